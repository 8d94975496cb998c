#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "messenger/core/ChatMsgRecord.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/HistoryPage.h"
#include "messenger/core/UnreadMessage.h"
#include "platform/base/Sqlite.h"

namespace kal {

// The history file in each user's folder.
inline constexpr std::string_view kHistoryFileName = "kalChat.dat";

namespace historytext {
// The one notice after a damaged history file was set aside under `asideName`.
std::string SetAside(std::string_view asideName);
}  // namespace historytext

// A history operation that failed. what() is a text for the user; Detail() carries the
// database's or the file system's own words for the trace.
class HistoryError : public std::runtime_error {
public:
    enum class Kind {
        Busy,    // another client holds the user's history file
        Failed,  // anything else; the file was left as it was
    };

    HistoryError(Kind kind, const std::string& userText, std::string detail);

    Kind GetKind() const { return kind_; }
    const std::string& Detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

// One one-to-one message as stored. Names are cut to 30 GBK bytes when stored.
struct ChatMessageRow {
    std::uint32_t UserID = 0;  // the sender
    std::string Name;
    std::uint32_t FriendID = 0;  // the receiver
    std::string FriendName;
    std::string Content;
    TDateTime Time = 0;
    bool Read = false;
};

// One crowd message as stored.
struct CrowdMessageRow {
    std::uint32_t CrowdID = 0;
    std::uint32_t UserID = 0;
    std::string Name;
    std::string Content;
    TDateTime Time = 0;
    bool Read = false;
};

// A cached friend group (the main window's local lists).
struct FriendGroupRow {
    std::int32_t GroupID = 0;
    std::string GroupName;  // at most 30 GBK bytes

    bool operator==(const FriendGroupRow&) const = default;
};

// The profile a cached friend row and the own user's row share, column for column. Texts are
// cut to the GBK byte capacities of the fields when stored.
struct UserProfileRow {
    std::uint32_t UserID = 0;
    std::string NickName;  // 30
    std::int16_t HeadID = 0;
    std::int16_t Sex = 0;
    std::int16_t Age = 0;
    std::int16_t UserType = 0;
    std::int32_t UserScore = 0;
    std::int16_t UserLevel = 0;
    std::string Country;   // 50
    std::string Province;  // 50
    std::string Phone;     // 30
    std::string Mobile;    // 30
    std::string Email;     // 30
    std::string QQ;        // 30
    std::string Note;      // 250

    bool operator==(const UserProfileRow&) const = default;
};

// A cached friend record (the main window's local lists).
struct FriendInfoRow : UserProfileRow {
    std::string AliasName;  // 30
    std::int32_t FriendGroupID = 0;

    bool operator==(const FriendInfoRow&) const = default;
};

// The own user's saved login. The password is not part of it: a remembered password lives in
// the desktop's secret store only (SavedLogins.h).
struct OwnUserInfoRow : UserProfileRow {
    bool operator==(const OwnUserInfoRow&) const = default;
};

// The logged-in user's history store: kalChat.dat in the user's folder, an SQLite file that
// holds the one-to-one and crowd messages with their read flags, the cached friend list and
// groups, the own user's saved login and the recent contacts.
//
// While a store is open this connection keeps the file locked, so that a second client of the
// same user finds it busy instead of writing beside us. Every operation takes HistoryLock for
// its whole run, so callers need no lock of their own and may call from any thread.
// Every operation other than OpenDatabase and Close throws HistoryError when no store is open
// or the database fails.
//
// The file runs in write-ahead-log mode with normal syncing: each message is one small append,
// and a crash of the program keeps every message whose store call returned.
//
// A received message that cannot be written (no store open, a read-only or locked file) is not
// lost: the store keeps it unread in memory, hands it out with the partner's (or crowd's)
// unread rows, and writes what is still held when the same user's store opens again.
class TdatChatIM {
public:
    static constexpr std::size_t kMaxRecentContacts = 20;
    // Unwritten messages held in memory at most; beyond it the oldest are dropped, so a flood
    // while the file is unwritable cannot grow without bound.
    static constexpr std::size_t kMaxUnsaved = 2000;
    // How long a login waits for another client to let go of the file.
    static constexpr int kBusyTimeoutMs = 250;

    TdatChatIM() = default;
    TdatChatIM(const TdatChatIM&) = delete;
    TdatChatIM& operator=(const TdatChatIM&) = delete;

    // Opens, or creates with its tables, the store of a user; the store open before is closed.
    // A file that SQLite finds is not a database or is damaged is renamed aside
    // (kalChat.dat.broken-<yyyyMMdd-HHmmss>) and a new store made in its place. Throws
    // HistoryError: Busy when another client holds the file (which is left untouched), Failed
    // for anything else.
    bool OpenDatabase(std::uint32_t userId);
    // The name a damaged file was set aside under by the last OpenDatabase, handed out once.
    std::optional<std::filesystem::path> TakeSetAside();
    // True for the first failed write after an OpenDatabase that succeeded, so the user is told
    // once that history is not being saved; false after a failed OpenDatabase (its error text
    // already says so) and for every later failure.
    bool TakeNotSavedNotice();
    void Close();
    bool IsOpen() const;
    // The open store's file; empty while none is open.
    std::filesystem::path DBPath() const;

    // --- one-to-one and crowd messages ---
    // A received one-to-one message, and (when recentAt is given) its sender as a recent
    // contact at that time, in one transaction. True when the sender was new to the recent
    // contacts. On HistoryError an unread message is kept in memory (see above).
    bool StoreReceivedMessage(const ChatMessageRow& row, std::optional<TDateTime> recentAt);
    // A received crowd message; on HistoryError an unread message is kept in memory.
    void StoreCrowdMessage(const CrowdMessageRow& row);
    void AddChatMessage(std::uint32_t userId, std::string_view name, std::uint32_t friendId,
                        std::string_view friendName, std::string_view content, TDateTime time,
                        bool read);
    void AddCrowdMessage(std::uint32_t crowdId, std::uint32_t userId, std::string_view name,
                         std::string_view content, TDateTime time, bool read);
    // The messages sent by or to the partner with the given read flag, in stored order; each
    // is handed out once and is marked read.
    ChatMsgList GetChatMessages(std::uint32_t partnerId, bool read);
    // The same for one crowd.
    ChatMsgList GetCrowdMessages(std::uint32_t crowdId, bool read);
    // The partner's unread messages in stored order, as a window appends them (the own flag
    // not set), without marking them: the window shows them first, then marks the stored ones
    // read up to the batch's LastKey with MarkChatMessagesRead (one statement). Those held in
    // memory come last, and only once.
    TUnreadBatch ReadUnreadChatMessages(std::uint32_t partnerId);
    void MarkChatMessagesRead(std::uint32_t partnerId, std::int64_t upToKey);
    // Every message with the partner, read or not, in stored order; nothing changes.
    ChatMsgList GetChatHistory(std::uint32_t partnerId);
    // The number of messages with the partner, and a page of them read by key from an edge
    // (see HistoryPageRequest), without reading the rest of the conversation.
    std::size_t CountChatHistory(std::uint32_t partnerId);
    HistoryPage GetChatHistoryPage(std::uint32_t partnerId, const HistoryPageRequest& at);
    // Stores the lines of a list (an exported conversation) as read messages: a line whose
    // sender is not the partner was sent to the partner, the others to the own user. All or
    // nothing: false, with nothing stored, when a record's time text is not a date-time.
    bool ImportChatHistory(std::uint32_t ownId, std::string_view ownName, const ChatMsgList& list,
                           std::string_view partnerName, std::uint32_t partnerId);
    // The messages with the partner (every partner for 0) whose content contains the text,
    // ASCII letters compared without regard to case; an empty text matches every message.
    ChatMsgList SearchChatHistory(std::uint32_t partnerId, std::string_view text);
    // Deletes every message sent by or to the partner.
    void DeleteChatHistory(std::uint32_t partnerId);

    // --- the main window's local lists ---
    // Each Save replaces the whole table at once.
    void SaveFriendGroups(const std::vector<FriendGroupRow>& groups);
    std::vector<FriendGroupRow> LoadFriendGroups();
    void SaveFriendInfo(const std::vector<FriendInfoRow>& friends);
    std::vector<FriendInfoRow> LoadFriendInfo();
    void SaveOwnUserInfo(const OwnUserInfoRow& own);
    std::optional<OwnUserInfoRow> LoadOwnUserInfo();

    // --- recent contacts ---
    // Records a message with the user at `now`. True when the user was not yet among the
    // recent contacts (the caller then puts the user at the top of its tree); only then are
    // the oldest contacts beyond kMaxRecentContacts dropped.
    bool AddRecentContact(std::uint32_t userId, TDateTime now);
    // The recent contacts' ids, the oldest first.
    std::vector<std::uint32_t> LoadRecentContacts();

private:
    // Runs operation(db_) under HistoryLock on the open store; SQLite's errors become
    // HistoryError.
    template <typename Operation>
    auto Run(Operation&& operation);

    // Runs write(db_) under HistoryLock on the open store; when it fails, an unread row is
    // held in memory and SQLite's error becomes HistoryError.
    template <typename Row, typename Write>
    auto StoreOrHold(const Row& row, Write&& write);

    using UnsavedRow = std::variant<ChatMessageRow, CrowdMessageRow>;
    // Whose messages: a one-to-one partner's or a crowd's.
    enum class Conversation { Chat, Crowd };

    // Throws HistoryError unless a store is open; HistoryLock held.
    void CheckOpen() const;
    // Writes what is held in memory for this user; HistoryLock held.
    void FlushUnsaved(std::uint32_t userId);
    void KeepUnsaved(UnsavedRow row);
    static bool IsHeldFor(const UnsavedRow& held, Conversation conversation, std::uint32_t id);
    // Takes the held unread messages of a partner (or of a crowd) out of memory.
    std::vector<UnsavedRow> TakeUnsaved(Conversation conversation, std::uint32_t id);
    // Runs read(db_) on the open store; HistoryLock held. Beside held messages a store that
    // cannot be read is only traced (as `what`), so that the held ones still reach the window.
    template <typename Read>
    void ReadStored(bool besideHeld, std::string_view what, Read&& read);
    // GetChatMessages and GetCrowdMessages: the stored messages, marked read in the same
    // transaction, then those held in memory.
    ChatMsgList TakeMessagesOf(Conversation conversation, std::uint32_t id, bool read);

    mutable std::mutex HistoryLock;
    SqliteDb db_;
    std::filesystem::path dbPath_;
    std::uint32_t userId_ = 0;  // whose store is (or was last) open
    std::optional<std::filesystem::path> setAside_;
    bool notSavedNoticeDue_ = true;
    std::deque<UnsavedRow> unsaved_;
};

}  // namespace kal
