#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Room notices as the notice editor sends them, and the notices a user saved for reuse: one
// text file per user and room, one notice a line.
namespace kal::room {

// The notice in the program's HTML form: every line break (CR LF, or LF alone as an edit
// gives it) becomes the line-break token, one trailing token is dropped, and links are reduced
// to their text.
std::string NoticeHtml(std::string_view text);

// The saved-notices file of a room inside the user's folder: a harmless base name of the room
// name with ".dat". Nothing when no such name lies inside the folder.
std::optional<std::filesystem::path> NoticeFile(const std::filesystem::path& userFolder,
                                                std::string_view roomName);

// The saved notices, one a line (CR LF or LF), the last line's empty remainder dropped. The
// file is UTF-8; an older file that is not is read as GBK. A missing file gives no notices.
std::vector<std::string> ReadNotices(const std::filesystem::path& file);
// Writes the notices whole, each followed by CR LF, as UTF-8, making the folder when it is
// missing. False when the file could not be written (what was there stays).
bool WriteNotices(const std::filesystem::path& file, const std::vector<std::string>& notices);

}  // namespace kal::room
