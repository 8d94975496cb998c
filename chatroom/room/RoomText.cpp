/*
 * Builds the HTML of room lines from plain values and markup, and strips markup again where plain
 * text is wanted. Plain values are escaped, while HTML and styles pass through the sanitizers. A
 * welcome template is first classified by Directives, and Fill runs only for two accepted shapes,
 * so the number of values matches the template. The remaining functions convert colours, encipher
 * text and look up picture files with a default to fall back on. No state is kept here between
 * calls.
 */
#include "chatroom/room/RoomText.h"

#include <QString>
#include <QStringList>
#include <charconv>
#include <vector>

#include "chatroom/room/RoomRecords.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/MessageHtml.h"
#include "platform/base/Folders.h"
#include "platform/base/Keys.h"
#include "platform/html/HtmlSanitizer.h"

namespace kal::room {
namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// The directives of a format: 's', 'd', or '?' for anything else.
std::vector<char> Directives(std::string_view tmpl) {
    std::vector<char> out;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%') continue;
        const char next = i + 1 < tmpl.size() ? tmpl[i + 1] : '\0';
        if (next == '%') {
            ++i;
            continue;
        }
        out.push_back(next == 's' || next == 'd' ? next : '?');
        ++i;
    }
    return out;
}

// Fills %s and %d in order from `values`; the caller matched their number to the template.
std::string Fill(std::string_view tmpl, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%' || i + 1 >= tmpl.size()) {
            out += tmpl[i];
            continue;
        }
        if (tmpl[i + 1] == '%') {
            out += '%';
        } else if (next < values.size()) {
            out += values[next++];
        }
        ++i;
    }
    return out;
}

}  // namespace

std::string EscapeHtml(std::string_view text) { return EscapeHtmlText(text); }

std::string MemberTarget(std::uint32_t userId) { return "link[" + std::to_string(userId) + "]"; }

std::string MemberLink(std::uint32_t userId, std::string_view nickName, std::uint32_t ownId) {
    if (userId == ownId) return "你";
    // Only the nickname needs escaping; the target and the label are built from the number.
    return EscapeHtml(nickName) + "<a href=\"" + MemberTarget(userId) + "\">[" +
           std::to_string(userId) + "]</a>";
}

std::string SanitizeRoomHtml(std::string_view html) {
    const QString pictures = QString::fromStdString((Folders::ProgramDir() / "Picture").string());
    return S(SanitizeHtml(Q(html), QStringList{pictures}));
}

std::string CheckedFontStyle(std::string_view style) {
    // A rejected style comes back without a value and becomes an empty string, so callers need no
    // separate failure case.
    const auto safe = SanitizeStyle(Q(TrimBlanks(style)));
    return safe ? S(*safe) : std::string();
}

std::string FillWelcomeTemplate(std::string_view tmpl, const TWelcomeValues& v) {
    const std::vector<char> shape = Directives(tmpl);
    if (shape == std::vector<char>{'s'}) return Fill(tmpl, {v.Line});
    if (shape == std::vector<char>{'s', 's', 's', 'd'}) {
        // Picture and Member are already HTML and go in as they are; escaping them would show
        // their tags as text. WelcomeText is plain and must be escaped here.
        return Fill(tmpl,
                    {v.Picture, EscapeHtml(v.WelcomeText), v.Member, std::to_string(v.UserID)});
    }
    return v.Line;
}

std::string_view FirstLine(std::string_view text) {
    const auto crlf = text.find("\r\n");
    return crlf == std::string_view::npos ? text : text.substr(0, crlf);
}

std::string StripHtmlTags(std::string_view text) {
    std::string out(text);
    for (;;) {
        const auto open = out.find('<');
        const auto close = out.find('>');
        // The search restarts from the beginning after each deletion. It stops at the first ">"
        // that precedes every "<": "1 > 0 <b>" is left unchanged.
        if (open == std::string::npos || close == std::string::npos || close < open) break;
        out.erase(open, close - open + 1);
    }
    return std::string(FirstLine(out));
}

std::string StripLinks(std::string_view text) {
    std::string out(text);
    // Each pass replaces one span; bounding the passes by the input length guarantees an end
    // whatever the replacements contain. The match is case-sensitive.
    for (std::size_t pass = 0; pass < text.size(); ++pass) {
        const auto open = out.find("<A");
        const auto close = out.find("A>");
        if (open == std::string::npos || close == std::string::npos || close < open) break;
        const std::size_t end = close + 2;
        // "x<A href=1>go</A>y" becomes "xgoy". StripHtmlTags returns its own string, so replacing
        // does not read from the buffer being changed. It also cuts the span's text at its first
        // CR LF.
        out.replace(open, end - open,
                    StripHtmlTags(std::string_view(out).substr(open, end - open)));
    }
    if (out.ends_with(kLineBreakToken)) out.resize(out.size() - kLineBreakToken.size());
    return std::string(FirstLine(out));
}

std::string CrLfToHtmlBreaks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the full pair is converted; a single CR or LF is copied unchanged.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += kLineBreakToken;
            ++i;
        } else {
            out += text[i];
        }
    }
    // "a\r\nb\r\n" therefore ends after "b", while two CR LF at the end still leave one token.
    if (out.ends_with(kLineBreakToken)) out.resize(out.size() - kLineBreakToken.size());
    return out;
}

std::string ColorToHtml(std::uint32_t color) {
    // Swaps the red and blue bytes and drops the top byte: 0x000000FF becomes "#FF0000". The masks
    // keep the number to six digits, which with "#" and the terminator exactly fill the buffer.
    const std::uint32_t rgb = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    char text[8];
    std::snprintf(text, sizeof text, "#%.6X", rgb);
    return text;
}

std::uint32_t HtmlToColor(std::string_view text) {
    std::string digits(text);
    // Without "#" the text is read as decimal, so "255" means 0x0000FF before the swap and returns
    // 0x00FF0000.
    int base = 10;
    if (const auto hash = digits.find('#'); hash != std::string::npos) {
        if (hash != 0) return 0;  // a prefix in the middle does not read as a number
        digits.erase(0, 1);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole text must be consumed: "12px", a leading blank or a value over 32 bits gives 0,
    // which callers cannot tell from black.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

std::string EncryptToHex(std::string_view text) {
    return EncipherHexText(text, Keys::HexStringKey());
}

std::string GetPictureFile(const std::filesystem::path& folder, std::string_view extension,
                           const TUserInfo_Chat* user) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (user) {
        const std::string name(TrimBlanks(user->Level().Name()));
        const fs::path candidate = folder / (Folders::SafeBaseName(name) + std::string(extension));
        // An empty level name goes straight to the default picture. The error-code overload makes
        // a missing folder count as no file instead of throwing.
        if (!name.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    const fs::path fallback = folder / ("默认" + std::string(extension));
    return fs::is_regular_file(fallback, ec) ? fallback.string() : std::string();
}

std::string GetHeadPicture(const std::filesystem::path& folder, const TUserInfo_Chat* user) {
    // This call already tries the default ".gif", so that one wins over a level's own ".bmp".
    std::string path = GetPictureFile(folder, ".gif", user);
    return path.empty() ? GetPictureFile(folder, ".bmp", user) : path;
}

}  // namespace kal::room
