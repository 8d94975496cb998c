#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "chatroom/hall/kalUtils.h"  // StripAngleChars, LastPos, TrimBlanks

// Text and HTML of the room window's lines. Every text that comes from a server or a member
// (nicknames, reasons, addresses, template values) enters a line escaped; HTML from them goes
// through SanitizeRoomHtml. UTF-8 throughout.
namespace kal::room {

class TUserInfo_Chat;

// & < > " ' as entities.
std::string EscapeHtml(std::string_view text);

// How a line names a member: the escaped nickname and a link "[id]" to "link[id]"; the own user
// is "你".
std::string MemberLink(std::uint32_t userId, std::string_view nickName, std::uint32_t ownId);
// The link target of a member, "link[id]".
std::string MemberTarget(std::uint32_t userId);

// HTML from a server or a member, reduced to what a pane may show (pictures only from the
// program's Picture folder).
std::string SanitizeRoomHtml(std::string_view html);
// A style text (the welcome style) reduced to checked font, colour and decoration
// declarations; empty when nothing passes.
std::string CheckedFontStyle(std::string_view style);

// The values a level's welcome template may take.
struct TWelcomeValues {
    std::string Line;         // the built welcome line (HTML)
    std::string Picture;      // the level picture part (HTML, may be empty)
    std::string WelcomeText;  // the member's welcome text (plain; escaped here)
    std::string Member;       // MemberLink of the member (HTML)
    std::uint32_t UserID = 0;
};
// A template with exactly one %s gets the built line; the default's shape "%s %s %s(%d)" gets
// picture, welcome text, member and id; any other shape gives the line alone. "%%" is a
// percent sign. Nothing is read that the template does not hold.
std::string FillWelcomeTemplate(std::string_view tmpl, const TWelcomeValues& values);

// --- the program's text utilities ---
inline constexpr std::string_view kLineBreakToken = "<BR><!--  -->";

// The text before the first CR LF (the whole text without one).
std::string_view FirstLine(std::string_view text);
// Deletes every tag from "<" to the next ">" while the first ">" follows the first "<", then
// keeps the first line.
std::string StripHtmlTags(std::string_view text);
inline std::string DeleteHtmlTags(std::string_view text) { return StripHtmlTags(text); }
// Reduces each "<A" ... "A>" span to its text, drops one trailing line-break token, keeps the
// first line.
std::string StripLinks(std::string_view text);
// Every CR LF becomes the line-break token; one trailing token is dropped.
std::string CrLfToHtmlBreaks(std::string_view text);
// 0x00BBGGRR as "#RRGGBB" (upper-case digits), and back (0 when the text does not read).
std::string ColorToHtml(std::uint32_t color);
std::uint32_t HtmlToColor(std::string_view text);

// Room flag words: bit n, and pair n (bits 2n and 2n+1).
inline bool TestRoomFlag(std::uint32_t word, unsigned n) { return n < 32 && (word >> n) & 1; }
inline std::uint32_t MakeRoomFlag(unsigned n, bool on) { return on && n < 32 ? 1u << n : 0; }
inline void GetRoomFlagPair(std::uint32_t word, unsigned n, bool& first, bool& second) {
    first = TestRoomFlag(word, 2 * n);
    second = TestRoomFlag(word, 2 * n + 1);
}
inline std::uint32_t MakeRoomFlagPair(unsigned n, bool first, bool second) {
    return MakeRoomFlag(2 * n, first) | MakeRoomFlag(2 * n + 1, second);
}

// The hex string cipher under the installation's key (Keys.ini HexString): the media relay
// registration's scrambled words.
std::string EncryptToHex(std::string_view text);

// folder + the member's trimmed level name + extension when that file exists, else folder +
// "默认" + extension when that exists, else empty. The level name is reduced to a safe base
// name first: it comes from the server.
std::string GetPictureFile(const std::filesystem::path& folder, std::string_view extension,
                           const TUserInfo_Chat* user);
// GetPictureFile with ".gif", then with ".bmp".
std::string GetHeadPicture(const std::filesystem::path& folder, const TUserInfo_Chat* user);

}  // namespace kal::room
