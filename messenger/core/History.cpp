/*
 * Shows a stored chat page by page, searches it, and writes it to or reads it from a text file.
 * Load has to come before the page moves: it sets the partner and the page count, and the moves
 * then all go through MoveTo, RenderPage and RenderLine. Messages come from callbacks that
 * BindHistoryStore connects to the store; in paged mode messages_ holds just the page on show,
 * otherwise the whole chat. Export and Import share one layout, two lead lines and then three
 * lines per message, so a change to one needs the other.
 */
#include "messenger/core/History.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "messenger/core/MessageHtml.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

// Export strips the formatting, so an imported message gets this one style around its text.
constexpr std::string_view kImportedStyle = "<FONT STYLE=\"font:10pt 宋体; color:#000000\">";
constexpr std::string_view kImportedEnd = "</FONT>";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kEmotionCodeLength = 4;

bool IsDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal user id, blanks around it allowed; nothing for anything else.
std::optional<std::uint32_t> ParseId(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || !IsDigits(text)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not make an id: 4294967296 exceeds 32 bits, from_chars reports it and the
    // text is refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The file's lines without their line ends; the break after the last line ends it and opens
// no line of its own.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    // A file written by an older client holds GBK text.
    if (!Gbk::IsValidUtf8(bytes)) bytes = Gbk::ToUtf8(bytes);
    return bytes;
}

// Header line: time text TAB name TAB sender id (the id is what follows the last TAB).
std::optional<TChatMsgRecord> ParseHeader(std::string_view line) {
    const std::size_t first = line.find('\t');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find('\t', first + 1);
    const std::size_t last = line.rfind('\t');
    const auto id = ParseId(line.substr(last + 1));
    if (!id) return std::nullopt;
    const std::string_view name = second == std::string_view::npos
                                      ? line.substr(first + 1)
                                      : line.substr(first + 1, second - first - 1);
    TChatMsgRecord record;
    record.UserID = *id;
    // Unescaped first and cut afterwards, so the capacity applies to the real text and not to the
    // escape marks.
    record.Time =
        CutToGbkCapacity(UnescapeExportField(line.substr(0, first)), TChatMsgRecord::kTimeCapacity);
    record.Name = CutToGbkCapacity(UnescapeExportField(name), TChatMsgRecord::kNameCapacity);
    return record;
}

}  // namespace

// Drops what stands between angle brackets, the brackets included, and keeps the rest as it is,
// character entities too. An opening bracket that is never closed drops all text after it.
std::string RemoveHtml(std::string_view html) {
    std::string out;
    bool inTag = false;
    for (const char c : html) {
        if (inTag) {
            inTag = c != '>';
        } else if (c == '<') {
            inTag = true;
        } else {
            out += c;
        }
    }
    return out;
}

std::string EscapeExportField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\': {
                // Only a backslash that would read as an escape is doubled.
                const char next = i + 1 < text.size() ? text[i + 1] : '\0';
                // C:\dir keeps its single backslash, as \d is no escape, while C:\temp is written
                // C:\\temp. Emoticon codes such as \e0012 pass unchanged for the same reason.
                const bool ambiguous = next == '\\' || next == 'r' || next == 'n' || next == 't';
                out += ambiguous ? "\\\\" : "\\";
                break;
            }
            default:
                out += c;
        }
    }
    return out;
}

std::string UnescapeExportField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c != '\\') {
            out += c;
            continue;
        }
        switch (next) {
            case '\\':
                out += '\\';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += c;  // any other backslash is text
                // Goes on with the loop and bypasses the ++i below, so the character after the
                // backslash is handled by itself.
                continue;
        }
        ++i;
    }
    return out;
}

// A page size below 1 becomes 1, since Load divides by it. ShowEmotions puts the folder directly
// in front of "Picture/", so a folder given without its final separator would yield a wrong path.
THistory::THistory(std::uint32_t ownId, int pageSize, std::string folder, std::string ownName)
    : ownId_(ownId),
      pageSize_(std::max(pageSize, 1)),
      folder_(std::move(folder)),
      ownName_(std::move(ownName)) {}

bool THistory::Load(std::uint32_t partnerId, std::string partnerName) {
    partnerId_ = partnerId;
    partnerName_ = std::move(partnerName);
    messages_.clear();
    messagesFirst_ = 0;
    // Paged mode asks just for the number of messages here; RenderPage fetches the lines when a
    // page is shown. Otherwise the whole chat is loaded at once, and an unset OnLoad counts as an
    // empty chat.
    if (Paged()) {
        messageCount_ = OnCount(partnerId_);
    } else {
        if (OnLoad) messages_ = OnLoad(partnerId_, ownId_);
        messageCount_ = messages_.size();
    }
    const auto count = static_cast<int>(messageCount_);
    // Rounds up: 45 messages at 20 a page give 2 + 1 = 3 pages, 40 give 2, and none give 0.
    pageCount_ = count / pageSize_ + (count % pageSize_ != 0 ? 1 : 0);
    // 0 means that no page has been shown yet. The first NextPage makes 1 of it, and PageRequest
    // takes it as the sign that there are no keys to start from.
    page_ = 0;
    canNext_ = canPrev_ = canFirst_ = canLast_ = false;
    return true;
}

std::string THistory::FirstPage(bool html) { return MoveTo(1, html); }
std::string THistory::LastPage(bool html) { return MoveTo(pageCount_, html); }
std::string THistory::NextPage(bool html) { return MoveTo(page_ + 1, html); }
std::string THistory::PrevPage(bool html) { return MoveTo(page_ - 1, html); }

std::string THistory::MoveTo(int page, bool html) {
    // An empty chat stops here with the four flags still false from Load. The check also keeps
    // clamp from getting an upper bound below its lower one.
    if (pageCount_ == 0) return {};
    // Kept before page_ changes, as PageRequest compares the old page with the new one to find the
    // direction.
    const int from = page_;
    page_ = std::clamp(page, 1, pageCount_);
    canPrev_ = page_ > 1;
    canNext_ = page_ < pageCount_;
    canFirst_ = canPrev_;
    canLast_ = canNext_;
    const std::string text = RenderPage(from, html);
    return html ? ShowEmotions(text) : text;
}

HistoryPageRequest THistory::PageRequest(int from, std::size_t count) const {
    if (from > 0 && page_ == from + 1) return {HistoryPageRequest::After, lastKey_, count};
    if (from > 0 && page_ == from - 1) return {HistoryPageRequest::Before, firstKey_, count};
    // The same page again, as when NextPage is held at the last page: asking for what follows
    // firstKey_ - 1 brings the line with firstKey_ back in.
    if (from > 0 && page_ == from) return {HistoryPageRequest::After, firstKey_ - 1, count};
    // The moves reach any page that is not a neighbour only at either end.
    return page_ == 1 ? HistoryPageRequest::First(count) : HistoryPageRequest::Last(count);
}

std::string THistory::RenderPage(int from, bool html) {
    const std::size_t first = static_cast<std::size_t>(page_ - 1) * pageSize_;
    // The last page may be short: with 45 messages at 20 a page, page 3 runs from 40 to 45 and
    // asks for 5 lines. A full 20 counted from the end would repeat lines of page 2.
    const std::size_t end = std::min(messageCount_, first + pageSize_);
    if (Paged()) {
        HistoryPage page = OnLoadPage(partnerId_, PageRequest(from, end - first));
        messages_ = std::move(page.Lines);
        firstKey_ = page.FirstKey;
        lastKey_ = page.LastKey;
        messagesFirst_ = first;
    }
    std::string text;
    // i counts over the whole chat, and messagesFirst_ turns it into a place in messages_. The
    // second test matters when fewer lines arrive than were counted, as with the empty page
    // returned after a failed read.
    for (std::size_t i = first; i < end && i - messagesFirst_ < messages_.size(); ++i) {
        text += RenderLine(messages_[i - messagesFirst_], html);
    }
    return text;
}

std::string THistory::RenderLine(const ChatMsgLine& line, bool html) const {
    const std::string head = line.Record.Name + "   " + line.Record.Time;
    if (!html) return head + "\r" + RemoveHtml(line.Content) + "\r";
    const char* colour = line.Record.UserID == ownId_ ? "green" : "blue";
    return std::string("<FONT color=") + colour + ">" + EscapeHtmlText(head) + "</FONT><BR>" +
           "&nbsp;&nbsp;" + line.Content + "<br><br>";
}

// "\e" and "\E" with a four-digit code become the ordinary and the 3D emoticon's picture; a
// code that is not four digits stays text.
std::string THistory::ShowEmotions(std::string_view text) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t mark = text.find('\\', i);
        if (mark == std::string_view::npos) break;
        out.append(text.substr(i, mark - i));
        const char kind = mark + 1 < text.size() ? text[mark + 1] : '\0';
        const std::string_view code = text.substr(mark + 2, kEmotionCodeLength);
        if ((kind == 'e' || kind == 'E') && code.size() == kEmotionCodeLength && IsDigits(code)) {
            const char* sub = kind == 'e' ? "Picture/Emotion/" : "Picture/Emotion3D/";
            out += "<img src=\"" + folder_ + sub + std::string(code) + ".gif\">";
            i = mark + 2 + kEmotionCodeLength;
        } else {
            out += '\\';
            // Goes on right after this backslash, so of two backslashes before e0012 the first
            // stays text and the second opens the picture code.
            i = mark + 1;
        }
    }
    if (i < text.size()) out.append(text.substr(i));
    return out;
}

std::string THistory::Search(std::uint32_t partnerId, const std::string& text, bool html) const {
    if (!OnSearch) return {};
    std::string out;
    for (const ChatMsgLine& line : OnSearch(partnerId, text)) out += RenderLine(line, html);
    return out;
}

bool THistory::Export(const std::filesystem::path& file) const {
    std::string out;
    out += std::to_string(partnerId_);
    out += kCrLf;
    out += EscapeExportField(partnerName_);
    out += kCrLf;
    // In paged mode messages_ holds one page at most, so the whole chat is loaded afresh;
    // messages_ serves when no OnLoad is set.
    const ChatMsgList all = OnLoad ? OnLoad(partnerId_, ownId_) : messages_;
    for (const ChatMsgLine& line : all) {
        out += EscapeExportField(line.Record.Time) + "\t" + EscapeExportField(line.Record.Name) +
               "\t" + std::to_string(line.Record.UserID);
        out += kCrLf;
        out += EscapeExportField(RemoveHtml(line.Content));
        out += kCrLf;
        out += kCrLf;
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (!stream) return false;
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closed before the check, because writing out the buffered bytes may fail just here.
    stream.close();
    return !stream.fail();
}

bool THistory::Import(const std::filesystem::path& file) const {
    const auto text = ReadFile(file);
    if (!text) return false;
    const std::vector<std::string> lines = SplitLines(*text);
    if (lines.size() < 2) return false;
    const auto partnerId = ParseId(lines[0]);
    if (!partnerId) return false;
    const std::string partnerName = UnescapeExportField(lines[1]);
    ChatMsgList list;
    // Header, content and blank line make up one message; fewer than three lines at the end are
    // left out.
    for (std::size_t i = 2; i + 3 <= lines.size(); i += 3) {
        const auto record = ParseHeader(lines[i]);
        // One unreadable header rejects the whole file; nothing has been handed to OnImport yet,
        // so no part of it is stored.
        if (!record) return false;
        std::string content(kImportedStyle);
        content += UnescapeExportField(lines[i + 1]);
        content += kImportedEnd;
        list.push_back({std::move(content), *record});
    }
    if (!OnImport) return false;
    return OnImport(*partnerId, partnerName, list, ownName_, ownId_);
}

void BindHistoryStore(THistory& history, TdatChatIM& store) {
    // Each event answers as an empty (or failed) result when the store cannot be read.
    auto guarded = [](const char* what, auto&& operation, auto fallback) {
        // HistoryError alone is turned into the fallback; other exceptions go on to the caller.
        // The fallback must have exactly the type that operation returns, as the lambda's return
        // type is deduced from both.
        try {
            return operation();
        } catch (const HistoryError& e) {
            DebugMsg(std::string(what) + e.Detail());
            return fallback;
        }
    };
    // The callbacks hold a reference to store, so it has to outlive their use through history.
    history.OnLoad = [&store, guarded](std::uint32_t partnerId, std::uint32_t) {
        return guarded(
            "history load: ", [&] { return store.GetChatHistory(partnerId); }, ChatMsgList{});
    };
    history.OnCount = [&store, guarded](std::uint32_t partnerId) {
        return guarded(
            "history count: ", [&] { return store.CountChatHistory(partnerId); }, std::size_t{0});
    };
    history.OnLoadPage = [&store, guarded](std::uint32_t partnerId, const HistoryPageRequest& at) {
        return guarded(
            "history page: ", [&] { return store.GetChatHistoryPage(partnerId, at); },
            HistoryPage{});
    };
    history.OnImport = [&store, guarded](std::uint32_t partnerId, const std::string& partnerName,
                                         const ChatMsgList& list, const std::string& ownName,
                                         std::uint32_t ownId) {
        return guarded(
            "history import: ",
            [&] { return store.ImportChatHistory(ownId, ownName, list, partnerName, partnerId); },
            false);
    };
    history.OnSearch = [&store, guarded](std::uint32_t partnerId, const std::string& text) {
        return guarded(
            "history search: ", [&] { return store.SearchChatHistory(partnerId, text); },
            ChatMsgList{});
    };
}

// Gives 第2页/共5页 for page 2 of 5, where the panel's label below has the shorter 第2/5页.
std::string HistoryViewerPageLabel(const THistory& history) {
    return "第" + std::to_string(history.Page()) + "页/共" + std::to_string(history.PageCount()) +
           "页";
}

std::string HistoryPanelPageLabel(const THistory& history) {
    return "第" + std::to_string(history.Page()) + "/" + std::to_string(history.PageCount()) + "页";
}

}  // namespace kal
