#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "messenger/core/ChatMsgRecord.h"
#include "messenger/core/HistoryPage.h"

namespace kal {

// The pager of the stored one-to-one conversation with one partner, as the history viewer and
// the one-to-one window's history panel show it: the loaded messages cut into pages, a page
// (or a search result) rendered as HTML for a web view or as plain text, and the conversation
// exported to and imported from a text file. It does not read the history store itself: its
// owner binds the events to the store's operations (BindHistoryStore). With OnCount and
// OnLoadPage bound, a page is read when it is shown and the rest of the conversation is never
// loaded; OnLoad (the whole conversation) then serves only the export.
//
// Export file (UTF-8, lines ended by CR LF): the partner's decimal id; the partner's name;
// then per message three lines: the header (time text TAB sender name TAB sender's decimal
// id), the content with its HTML removed, an empty line. Within a line, a line break, a tab
// or a backslash that would be read as an escape is written as "\n", "\r", "\t" or "\\", so a
// message with line breaks stays one record; other backslashes (the "\e0001" emoticon codes)
// are written as they are. Import also reads files in GBK.
class THistory {
public:
    // Fills a list with the partner's messages in stored order.
    using LoadEvent = std::function<ChatMsgList(std::uint32_t partnerId, std::uint32_t ownId)>;
    // The number of the partner's messages.
    using CountEvent = std::function<std::size_t(std::uint32_t partnerId)>;
    // A page of the partner's messages, read by key from the edge of a page shown before.
    using PageEvent =
        std::function<HistoryPage(std::uint32_t partnerId, const HistoryPageRequest& at)>;
    // Stores an imported list; the answer is the import's result.
    using ImportEvent = std::function<bool(std::uint32_t partnerId, const std::string& partnerName,
                                           const ChatMsgList& list, const std::string& ownName,
                                           std::uint32_t ownId)>;
    // The messages with the partner (every partner for 0) that contain the text.
    using SearchEvent =
        std::function<ChatMsgList(std::uint32_t partnerId, const std::string& text)>;

    // `folder` is the root of the emoticon pictures as a page refers to it (the program
    // folder, or its file URL), ending in a separator.
    THistory(std::uint32_t ownId, int pageSize, std::string folder, std::string ownName);

    // Replaces the loaded conversation with the partner's (its count through OnCount, or the
    // whole of it through OnLoad) and goes back before the first page: Page 0, every Can flag
    // false. Always true.
    bool Load(std::uint32_t partnerId, std::string partnerName);

    // The moves: the page's text with emoticon codes as pictures (html mode). A move stays
    // within pages 1 to PageCount (a move past either end shows the end page again); with no
    // pages every move gives an empty text and changes nothing.
    std::string FirstPage(bool html);
    std::string LastPage(bool html);
    std::string NextPage(bool html);
    std::string PrevPage(bool html);

    // Every match of OnSearch rendered as the pages are (emoticon codes as written). The loaded
    // conversation and the page stay as they are.
    std::string Search(std::uint32_t partnerId, const std::string& text, bool html) const;

    // Writes the whole conversation (OnLoad, or what is loaded when it is not bound; an existing
    // file is replaced); false when the file cannot be written.
    bool Export(const std::filesystem::path& file) const;
    // Reads an exported file and hands its messages to OnImport (the contents wrapped in the
    // 10 pt font); false when the file cannot be read, an id is not a number, or OnImport says
    // so. The loaded conversation is not changed.
    bool Import(const std::filesystem::path& file) const;

    std::uint32_t OwnID() const { return ownId_; }
    const std::string& OwnName() const { return ownName_; }
    int PageSize() const { return pageSize_; }
    std::uint32_t PartnerID() const { return partnerId_; }
    const std::string& PartnerName() const { return partnerName_; }
    // The loaded messages: the whole conversation, or only the shown page when paged.
    const ChatMsgList& Messages() const { return messages_; }
    int PageCount() const { return pageCount_; }
    int Page() const { return page_; }  // 1-based; 0 before a page was shown
    // Whether each of the owner's four paging buttons is usable. Before the first Load only
    // CanFirst is true.
    bool CanNext() const { return canNext_; }
    bool CanPrev() const { return canPrev_; }
    bool CanFirst() const { return canFirst_; }
    bool CanLast() const { return canLast_; }

    LoadEvent OnLoad;
    CountEvent OnCount;
    PageEvent OnLoadPage;
    ImportEvent OnImport;
    SearchEvent OnSearch;

private:
    std::string MoveTo(int page, bool html);
    bool Paged() const { return OnCount && OnLoadPage; }
    std::string RenderPage(int from, bool html);
    // How the page `page_` is read from the one shown before (`from`, 0 for none): by the key
    // of its edge when it neighbours it (or is it), else from the conversation's first or last
    // message.
    HistoryPageRequest PageRequest(int from, std::size_t count) const;
    std::string RenderLine(const ChatMsgLine& line, bool html) const;
    std::string ShowEmotions(std::string_view text) const;

    std::uint32_t ownId_;
    int pageSize_;
    std::string folder_;
    std::string ownName_;
    std::uint32_t partnerId_ = 0;
    std::string partnerName_;
    ChatMsgList messages_;
    std::size_t messagesFirst_ = 0;  // index of messages_[0] within the conversation
    std::size_t messageCount_ = 0;   // of the whole conversation
    std::int64_t firstKey_ = 0;      // of the page shown (paged)
    std::int64_t lastKey_ = 0;
    int pageCount_ = 0;
    int page_ = 0;
    bool canNext_ = false;
    bool canPrev_ = false;
    bool canFirst_ = true;
    bool canLast_ = false;
};

class TdatChatIM;

// Binds a pager's events to a history store: pages are read one at a time. A store error
// reads as no messages (or a failed import), with a trace line.
void BindHistoryStore(THistory& history, TdatChatIM& store);

// The history viewer's page label: "第" + page + "页/共" + page count + "页".
std::string HistoryViewerPageLabel(const THistory& history);
// The one-to-one window's page label: "第" + page + "/" + page count + "页".
std::string HistoryPanelPageLabel(const THistory& history);

// A content with its HTML removed: the text outside the tags; entities stay as written.
std::string RemoveHtml(std::string_view html);

// One field of an export line and back (see THistory).
std::string EscapeExportField(std::string_view text);
std::string UnescapeExportField(std::string_view text);

}  // namespace kal
