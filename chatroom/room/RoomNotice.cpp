/*
 * Prepares a notice for sending and keeps a user's saved notices in a text file. NoticeFile picks
 * the path, which ReadNotices and WriteNotices then use; both treat a line break as the end of a
 * notice.
 */
#include "chatroom/room/RoomNotice.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "chatroom/room/RoomText.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal::room {

namespace {

// Lone LFs become CR LF; CR LF pairs stay.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The test looks at the input, not at the output, so "a\n\nb" gets a CR before both LFs.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

}  // namespace

std::string NoticeHtml(std::string_view text) {
    return StripLinks(CrLfToHtmlBreaks(WithCrLf(text)));
}

std::optional<std::filesystem::path> NoticeFile(const std::filesystem::path& userFolder,
                                                std::string_view roomName) {
    // Separators become '_' first, so that "a/b" and "b" stay two rooms; the folder's own
    // guard then keeps every other name inside.
    std::string name(roomName);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return Folders::InsideFolder(userFolder, name + ".dat");
}

std::vector<std::string> ReadNotices(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Valid UTF-8 must skip the conversion, which would garble it by reading it as GBK.
    if (!Gbk::IsValidUtf8(bytes)) bytes = Gbk::ToUtf8(bytes);
    std::vector<std::string> notices;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::size_t cut = end;
        // Without the first test, a file that begins with LF would be indexed before its first
        // byte. A blank line is kept as an empty notice.
        if (cut > start && bytes[cut - 1] == '\r') --cut;
        notices.push_back(bytes.substr(start, cut - start));
        start = end + 1;
    }
    return notices;
}

bool WriteNotices(const std::filesystem::path& file, const std::vector<std::string>& notices) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return false;
    std::string bytes;
    for (const std::string& notice : notices) {
        // A notice must hold no line break of its own, or ReadNotices gives it back as several.
        bytes += notice;
        bytes += "\r\n";
    }
    return Folders::ReplaceFile(file, bytes);
}

}  // namespace kal::room
