#include "messenger/core/datChatIM.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

#include "messenger/core/HistorySchema.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

constexpr char kTextBusy[] =
    "聊天记录文件正被另一个客户端使用(该号码可能已在本机登录)，无法打开聊天记录，"
    "本次登录收到的消息不会被保存。";
constexpr char kTextOpenFailed[] = "无法打开聊天记录文件，本次登录收到的消息不会被保存。";
constexpr char kTextSetAsideFailed[] =
    "聊天记录文件已损坏且无法移开，未能建立新的聊天记录，本次登录收到的消息不会被保存。";
constexpr char kTextNotOpen[] = "聊天记录尚未打开。";
constexpr char kTextFailed[] = "读写聊天记录失败。";

// Field capacities in GBK bytes.
constexpr std::size_t kName = 30;
constexpr std::size_t kPlace = 50;
constexpr std::size_t kNote = 250;

constexpr std::string_view kInsertChat =
    "INSERT INTO kalChatMessage (UserID, Name, FriendID, FriendName, Content, fTime, fRead) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kInsertCrowd =
    "INSERT INTO kalCrowdMessage (CrowdID, UserID, Name, Content, fTime, fRead) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Queries that hand out messages select RecNo, UserID, Name, Content, fTime in this order.
// The unread ones name their partial index: without statistics the planner would rather walk
// the partner's whole history through the UserID and FriendID indexes.
struct TakeQueries {
    std::string_view select;
    std::string_view markRead;
};
constexpr TakeQueries kUnreadChat{
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "INDEXED BY kalChatMessage_Unread WHERE fRead = 0 AND (UserID = ?1 OR FriendID = ?1) "
    "ORDER BY RecNo",
    "UPDATE kalChatMessage INDEXED BY kalChatMessage_Unread SET fRead = 1 "
    "WHERE fRead = 0 AND (UserID = ?1 OR FriendID = ?1) AND RecNo <= ?2"};
// Read rows stay read: handing them out changes nothing.
constexpr TakeQueries kReadChat{
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "WHERE (UserID = ?1 OR FriendID = ?1) AND fRead = 1 ORDER BY RecNo",
    {}};
constexpr TakeQueries kUnreadCrowd{
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalCrowdMessage "
    "INDEXED BY kalCrowdMessage_Unread WHERE fRead = 0 AND CrowdID = ?1 ORDER BY RecNo",
    "UPDATE kalCrowdMessage INDEXED BY kalCrowdMessage_Unread SET fRead = 1 "
    "WHERE fRead = 0 AND CrowdID = ?1 AND RecNo <= ?2"};
constexpr TakeQueries kReadCrowd{
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalCrowdMessage "
    "WHERE CrowdID = ?1 AND fRead = 1 ORDER BY RecNo",
    {}};
// A conversation's rows are those sent by the partner and those sent to the partner by anyone
// else; their number is kept in kalChatCount. A page is read by key from its edge, in either
// direction: each half walks its own index (which keeps a partner's rows in RecNo order) from
// the edge, and the merge of the two stops once it has the page. No page reads the rows before
// it, so every page costs what the last one does; and nothing is sorted or gathered in a
// temporary table, whose memory each read would take and give back. A page read backwards
// comes newest first.
constexpr std::string_view kCountHistory = "SELECT Rows FROM kalChatCount WHERE PartnerID = ?1";
constexpr std::string_view kSelectHistoryPageAfter =
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "INDEXED BY kalChatMessage_UserID WHERE UserID = ?1 AND RecNo > ?2 UNION ALL "
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "INDEXED BY kalChatMessage_FriendID WHERE FriendID = ?1 AND UserID <> ?1 AND RecNo > ?2 "
    "ORDER BY RecNo LIMIT ?3";
constexpr std::string_view kSelectHistoryPageBefore =
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "INDEXED BY kalChatMessage_UserID WHERE UserID = ?1 AND RecNo < ?2 UNION ALL "
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "INDEXED BY kalChatMessage_FriendID WHERE FriendID = ?1 AND UserID <> ?1 AND RecNo < ?2 "
    "ORDER BY RecNo DESC LIMIT ?3";
constexpr std::string_view kSelectHistory =
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "WHERE FriendID = ?1 OR UserID = ?1 ORDER BY RecNo";
// upper() changes ASCII letters only, as the old store's comparison did.
constexpr std::string_view kSearchAll =
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "WHERE instr(upper(Content), upper(?1)) > 0 ORDER BY RecNo";
constexpr std::string_view kSearchPartner =
    "SELECT RecNo, UserID, Name, Content, fTime FROM kalChatMessage "
    "WHERE (FriendID = ?2 OR UserID = ?2) AND instr(upper(Content), upper(?1)) > 0 "
    "ORDER BY RecNo";

// One stored column of a profile and the member that holds it.
struct ProfileColumn {
    std::string_view name;
    std::variant<std::uint32_t UserProfileRow::*, std::int16_t UserProfileRow::*,
                 std::int32_t UserProfileRow::*, std::string UserProfileRow::*>
        member;
    std::size_t capacity = 0;  // of a text, in GBK bytes
};

// The columns that kalFriendInfo and kalUserInfo share, in the order they are bound and read;
// a table's own columns follow them.
constexpr ProfileColumn kProfileColumns[] = {
    {"UserID", &UserProfileRow::UserID},
    {"NickName", &UserProfileRow::NickName, kName},
    {"HeadID", &UserProfileRow::HeadID},
    {"Sex", &UserProfileRow::Sex},
    {"Age", &UserProfileRow::Age},
    {"UserType", &UserProfileRow::UserType},
    {"UserScore", &UserProfileRow::UserScore},
    {"UserLevel", &UserProfileRow::UserLevel},
    {"Country", &UserProfileRow::Country, kPlace},
    {"Province", &UserProfileRow::Province, kPlace},
    {"Phone", &UserProfileRow::Phone, kName},
    {"Mobile", &UserProfileRow::Mobile, kName},
    {"Email", &UserProfileRow::Email, kName},
    {"QQ", &UserProfileRow::QQ, kName},
    {"Note", &UserProfileRow::Note, kNote},
};
constexpr int kProfileColumnCount = static_cast<int>(std::size(kProfileColumns));

// kalFriendInfo's columns after the profile.
constexpr std::string_view kFriendOwnColumns[] = {"AliasName", "FriendGroupID"};

// The time as stored: a value that is not a number would be stored as NULL.
double StoredTime(TDateTime time) { return std::isfinite(time) ? time : 0.0; }

HistoryError Failure(const SqliteError& error, const char* userText) {
    if (error.IsBusy()) return {HistoryError::Kind::Busy, kTextBusy, error.what()};
    return {HistoryError::Kind::Failed, userText, error.what()};
}

// "yyyyMMdd-HHmmss" of now.
std::string FileStamp() {
    std::string stamp;
    for (const char c : DateTimeText(NowDateTime())) {
        if (c >= '0' && c <= '9') stamp += c;
        if (c == ' ') stamp += '-';
    }
    return stamp;
}

// Renames without replacing an existing file.
bool RenameNoReplace(const fs::path& from, const fs::path& to, std::error_code& ec) {
    ec.clear();
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) {
        ec.assign(err, std::generic_category());
        return false;
    }
    // A file system without the flag: look first (the user's folder is ours alone).
    if (fs::exists(to, ec) || ec) {
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        return false;
    }
    fs::rename(from, to, ec);
    return !ec;
}

// Moves the damaged file, and any journal or log beside it, to kalChat.dat.broken-<stamp>[-n]
// (+ the same suffix); the bytes are kept for whoever wants them.
fs::path SetAside(const fs::path& file) {
    const std::string base = file.filename().string() + ".broken-" + FileStamp();
    fs::path aside;
    std::error_code ec;
    for (int n = 0; n < 1000; ++n) {
        aside = file.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
        if (RenameNoReplace(file, aside, ec)) break;
        if (ec != std::errc::file_exists) {
            throw HistoryError(HistoryError::Kind::Failed, kTextSetAsideFailed, ec.message());
        }
    }
    if (ec) throw HistoryError(HistoryError::Kind::Failed, kTextSetAsideFailed, ec.message());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path companion = file;
        companion += suffix;
        fs::path companionAside = aside;
        companionAside += suffix;
        if (!fs::exists(companion, ec)) continue;
        if (!RenameNoReplace(companion, companionAside, ec)) {
            throw HistoryError(HistoryError::Kind::Failed, kTextSetAsideFailed, ec.message());
        }
    }
    DebugMsg("history file damaged, set aside as " + aside.filename().string());
    return aside;
}

// Parses what a chat window's opening runs (its unread messages, their marking, the history
// pane's count and last page) while the store opens at login, so that no window pays for it.
// A statement that cannot be prepared now fails where it is used, as it would have.
void PrepareWindowStatements(SqliteDb& db) {
    try {
        for (const std::string_view sql :
             {kUnreadChat.select, kUnreadChat.markRead, kCountHistory, kSelectHistoryPageBefore}) {
            db.Cached(sql);
        }
    } catch (const SqliteError& error) {
        DebugMsg(std::string("history statements not prepared: ") + error.what());
    }
}

ChatMsgLine LineOf(const SqliteStatement& row) {
    ChatMsgLine line;
    line.Record.UserID = static_cast<std::uint32_t>(row.Int64(1));
    line.Record.Name = CutToGbkCapacity(row.Text(2), TChatMsgRecord::kNameCapacity);
    line.Content = row.Text(3);
    line.Record.Time = DateTimeText(row.Double(4));
    return line;
}

ChatMsgList Lines(SqliteStatement& query) {
    ChatMsgList list;
    while (query.Step()) list.push_back(LineOf(query));
    return list;
}

// The rows of a query with the keys of the first and the last.
HistoryPage KeyedLines(SqliteStatement& query) {
    HistoryPage page;
    while (query.Step()) {
        if (page.Lines.empty()) page.FirstKey = query.Int64(0);
        page.LastKey = query.Int64(0);
        page.Lines.push_back(LineOf(query));
    }
    return page;
}

// Marks the unread rows of the select's key read, up to the row `upTo`: one statement on the
// index of unread rows, which meets only rows that were handed out.
void MarkRead(SqliteDb& db, const TakeQueries& queries, std::uint32_t key, std::int64_t upTo) {
    db.Cached(queries.markRead)->Bind(1, key).Bind(2, upTo).Run();
}

// Hands out the rows of the select (bound to key) and marks them read in the same
// transaction, which holds the write lock throughout.
ChatMsgList TakeMessages(SqliteDb& db, const TakeQueries& queries, std::uint32_t key) {
    SqliteTransaction transaction(db);
    HistoryPage rows;
    {
        auto query = db.Cached(queries.select);
        query->Bind(1, key);
        rows = KeyedLines(*query);
    }
    if (!rows.Lines.empty() && !queries.markRead.empty()) {
        MarkRead(db, queries, key, rows.LastKey);
    }
    transaction.Commit();
    return std::move(rows.Lines);
}

// A stored message as a window appends it. Its own flag is left to the caller, who knows whose
// store it is.
TUnreadMessage UnreadOf(const SqliteStatement& row) {
    TUnreadMessage message;
    message.SenderID = static_cast<std::uint32_t>(row.Int64(1));
    message.SenderName = CutToGbkCapacity(row.Text(2), TChatMsgRecord::kNameCapacity);
    message.Text = row.Text(3);
    message.Time = row.Double(4);
    return message;
}

TUnreadMessage UnreadOf(const ChatMessageRow& row) {
    return {row.UserID, CutToGbkCapacity(row.Name, TChatMsgRecord::kNameCapacity), row.Content,
            row.Time};
}

// The partner's unread messages in stored order, one statement on the index of unread rows,
// read straight into the window's form: no time text is made to be parsed back.
TUnreadBatch ReadUnread(SqliteDb& db, std::uint32_t partnerId) {
    auto query = db.Cached(kUnreadChat.select);
    query->Bind(1, partnerId);
    TUnreadBatch batch;
    while (query->Step()) {
        batch.LastKey = query->Int64(0);
        batch.Messages.push_back(UnreadOf(*query));
    }
    return batch;
}

void InsertChat(SqliteDb& db, const ChatMessageRow& row) {
    auto insert = db.Cached(kInsertChat);
    insert->Bind(1, row.UserID)
        .Bind(2, CutToGbkCapacity(row.Name, kName))
        .Bind(3, row.FriendID)
        .Bind(4, CutToGbkCapacity(row.FriendName, kName))
        .Bind(5, row.Content)
        .Bind(6, StoredTime(row.Time))
        .Bind(7, row.Read)
        .Run();
}

void InsertCrowd(SqliteDb& db, const CrowdMessageRow& row) {
    db.Cached(kInsertCrowd)
        ->Bind(1, row.CrowdID)
        .Bind(2, row.UserID)
        .Bind(3, CutToGbkCapacity(row.Name, kName))
        .Bind(4, row.Content)
        .Bind(5, StoredTime(row.Time))
        .Bind(6, row.Read)
        .Run();
}

// Records a message with the user at `now`; true when the user was new to the recent contacts
// (and the oldest beyond the limit were dropped). Runs inside the caller's transaction.
bool RecordRecentContact(SqliteDb& db, std::uint32_t userId, TDateTime now) {
    std::optional<std::int64_t> existing;
    {
        auto find = db.Cached(
            "SELECT RecNo FROM kalRecentlyFriend WHERE RecentlyType = 0 AND ID = ?1 "
            "ORDER BY RecNo LIMIT 1");
        find->Bind(1, userId);
        if (find->Step()) existing = find->Int64(0);
    }
    if (existing) {
        db.Cached("UPDATE kalRecentlyFriend SET EndDateTime = ?1 WHERE RecNo = ?2")
            ->Bind(1, StoredTime(now))
            .Bind(2, *existing)
            .Run();
        return false;
    }
    db.Cached("INSERT INTO kalRecentlyFriend (RecentlyType, ID, EndDateTime) VALUES (0, ?1, ?2)")
        ->Bind(1, userId)
        .Bind(2, StoredTime(now))
        .Run();
    db.Cached(
          "DELETE FROM kalRecentlyFriend WHERE RecNo IN (SELECT RecNo FROM kalRecentlyFriend "
          "WHERE RecentlyType = 0 ORDER BY EndDateTime DESC, RecNo DESC LIMIT -1 OFFSET ?1)")
        ->Bind(1, TdatChatIM::kMaxRecentContacts)
        .Run();
    return true;
}

ChatMsgLine LineOf(const ChatMessageRow& row) {
    ChatMsgLine line;
    line.Record.UserID = row.UserID;
    line.Record.Name = CutToGbkCapacity(row.Name, TChatMsgRecord::kNameCapacity);
    line.Content = row.Content;
    line.Record.Time = DateTimeText(row.Time);
    return line;
}

ChatMsgLine LineOf(const CrowdMessageRow& row) {
    return LineOf(ChatMessageRow{row.UserID, row.Name, 0, {}, row.Content, row.Time, row.Read});
}

std::int32_t Int(const SqliteStatement& row, int column) {
    return static_cast<std::int32_t>(row.Int64(column));
}

std::string Text(const SqliteStatement& row, int column, std::size_t capacity) {
    return CutToGbkCapacity(row.Text(column), capacity);
}

// "INSERT INTO table (<profile columns>, <more>) VALUES (?1, ?2, ...)".
std::string InsertProfileSql(std::string_view table, std::span<const std::string_view> more) {
    std::string names;
    std::string values;
    int count = 0;
    const auto add = [&](std::string_view name) {
        if (count > 0) {
            names += ", ";
            values += ", ";
        }
        names += name;
        values += "?" + std::to_string(++count);
    };
    for (const ProfileColumn& column : kProfileColumns) add(column.name);
    for (const std::string_view name : more) add(name);
    return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ")";
}

// "SELECT <profile columns>, <more> FROM table <rest>".
std::string SelectProfileSql(std::string_view table, std::span<const std::string_view> more,
                             std::string_view rest) {
    std::string names;
    for (const ProfileColumn& column : kProfileColumns) {
        if (!names.empty()) names += ", ";
        names += column.name;
    }
    for (const std::string_view name : more) names += ", " + std::string(name);
    return "SELECT " + names + " FROM " + std::string(table) + " " + std::string(rest);
}

// Binds the profile to the parameters ?1 to ?kProfileColumnCount.
void BindProfile(SqliteStatement& statement, const UserProfileRow& profile) {
    int index = 1;
    for (const ProfileColumn& column : kProfileColumns) {
        std::visit(
            [&](auto member) {
                const auto& value = profile.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                    statement.Bind(index, CutToGbkCapacity(value, column.capacity));
                } else {
                    statement.Bind(index, value);
                }
            },
            column.member);
        ++index;
    }
}

// Reads the profile from the columns 0 to kProfileColumnCount - 1.
void ReadProfile(const SqliteStatement& row, UserProfileRow& profile) {
    int index = 0;
    for (const ProfileColumn& column : kProfileColumns) {
        std::visit(
            [&](auto member) {
                auto& value = profile.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    value = Text(row, index, column.capacity);
                } else {
                    value = static_cast<Value>(row.Int64(index));
                }
            },
            column.member);
        ++index;
    }
}

}  // namespace

namespace historytext {
std::string SetAside(std::string_view asideName) {
    return "聊天记录文件已损坏，已改名为 " + std::string(asideName) +
           " 保留在原文件夹中，并建立了新的聊天记录。";
}
}  // namespace historytext

HistoryError::HistoryError(Kind kind, const std::string& userText, std::string detail)
    : std::runtime_error(userText), kind_(kind), detail_(std::move(detail)) {}

void TdatChatIM::CheckOpen() const {
    if (!db_.IsOpen()) {
        throw HistoryError(HistoryError::Kind::Failed, kTextNotOpen, "no history store is open");
    }
}

template <typename Operation>
auto TdatChatIM::Run(Operation&& operation) {
    std::lock_guard guard(HistoryLock);
    CheckOpen();
    try {
        return operation(db_);
    } catch (const SqliteError& error) {
        throw Failure(error, kTextFailed);
    }
}

bool TdatChatIM::OpenDatabase(std::uint32_t userId) {
    std::lock_guard guard(HistoryLock);
    db_.Close();
    dbPath_.clear();
    setAside_.reset();
    // The open's own error text tells the user that nothing will be saved; a successful open
    // makes the next failure worth a notice again.
    notSavedNoticeDue_ = false;
    if (userId != userId_) unsaved_.clear();  // held messages belong to the user they came to
    userId_ = userId;
    fs::path file;
    try {
        file = Folders::UserDir(userId) / kHistoryFileName;
    } catch (const fs::filesystem_error& error) {
        throw HistoryError(HistoryError::Kind::Failed, kTextOpenFailed, error.what());
    }
    SqliteDb db;
    try {
        // Made owner-only before SQLite sees it: the library would create it by the umask, and
        // its log file takes the file's mode.
        Folders::CreatePrivateFile(file);
        db = SqliteDb::Open(file);
        PrepareHistoryFile(db);
    } catch (const SqliteError& error) {
        // Only a file that SQLite itself calls damaged is replaced; a busy one belongs to
        // another client and anything else may be passing trouble (disk full, permissions).
        if (!error.IsDamaged()) throw Failure(error, kTextOpenFailed);
        DebugMsg(std::string("history file cannot be read: ") + error.what());
        // Aside before the failed connection closes: closing deletes the journal or log it
        // finds beside the file, and those may hold the file's last commits.
        setAside_ = SetAside(file);
        db.Close();
        try {
            Folders::CreatePrivateFile(file);
            db = SqliteDb::Open(file);
            PrepareHistoryFile(db);
        } catch (const SqliteError& again) {
            throw Failure(again, kTextOpenFailed);
        }
    }
    db_ = std::move(db);
    dbPath_ = file;
    notSavedNoticeDue_ = true;
    FlushUnsaved(userId);
    PrepareWindowStatements(db_);
    return true;
}

std::optional<std::filesystem::path> TdatChatIM::TakeSetAside() {
    std::lock_guard guard(HistoryLock);
    return std::exchange(setAside_, std::nullopt);
}

bool TdatChatIM::TakeNotSavedNotice() {
    std::lock_guard guard(HistoryLock);
    return std::exchange(notSavedNoticeDue_, false);
}

void TdatChatIM::Close() {
    std::lock_guard guard(HistoryLock);
    db_.Close();
    dbPath_.clear();
}

bool TdatChatIM::IsOpen() const {
    std::lock_guard guard(HistoryLock);
    return db_.IsOpen();
}

std::filesystem::path TdatChatIM::DBPath() const {
    std::lock_guard guard(HistoryLock);
    return dbPath_;
}

// --- messages held in memory ---

void TdatChatIM::KeepUnsaved(UnsavedRow row) {
    if (unsaved_.size() >= kMaxUnsaved) unsaved_.pop_front();
    unsaved_.push_back(std::move(row));
}

void TdatChatIM::FlushUnsaved(std::uint32_t userId) {
    if (unsaved_.empty() || userId != userId_) return;
    try {
        SqliteTransaction transaction(db_);
        for (const auto& row : unsaved_) {
            if (const auto* chat = std::get_if<ChatMessageRow>(&row)) InsertChat(db_, *chat);
            if (const auto* crowd = std::get_if<CrowdMessageRow>(&row)) InsertCrowd(db_, *crowd);
        }
        transaction.Commit();
        unsaved_.clear();
    } catch (const SqliteError& error) {
        DebugMsg(std::string("held messages not written: ") + error.what());
    }
}

bool TdatChatIM::IsHeldFor(const UnsavedRow& held, Conversation conversation, std::uint32_t id) {
    if (const auto* chat = std::get_if<ChatMessageRow>(&held))
        return conversation == Conversation::Chat && (chat->UserID == id || chat->FriendID == id);
    return conversation == Conversation::Crowd && std::get<CrowdMessageRow>(held).CrowdID == id;
}

std::vector<TdatChatIM::UnsavedRow> TdatChatIM::TakeUnsaved(Conversation conversation,
                                                            std::uint32_t id) {
    std::vector<UnsavedRow> taken;
    std::erase_if(unsaved_, [&](const UnsavedRow& held) {
        if (!IsHeldFor(held, conversation, id)) return false;
        taken.push_back(held);
        return true;
    });
    return taken;
}

template <typename Read>
void TdatChatIM::ReadStored(bool besideHeld, std::string_view what, Read&& read) {
    try {
        CheckOpen();
        read(db_);
    } catch (const SqliteError& error) {
        if (!besideHeld) throw Failure(error, kTextFailed);
        DebugMsg(std::string(what) + ": " + error.what());
    } catch (const HistoryError&) {
        if (!besideHeld) throw;
    }
}

// --- messages ---

template <typename Row, typename Write>
auto TdatChatIM::StoreOrHold(const Row& row, Write&& write) {
    std::lock_guard guard(HistoryLock);
    try {
        CheckOpen();
        return write(db_);
    } catch (const SqliteError& error) {
        if (!row.Read) KeepUnsaved(row);
        throw Failure(error, kTextFailed);
    } catch (const HistoryError&) {
        if (!row.Read) KeepUnsaved(row);
        throw;
    }
}

bool TdatChatIM::StoreReceivedMessage(const ChatMessageRow& row,
                                      std::optional<TDateTime> recentAt) {
    return StoreOrHold(row, [&](SqliteDb& db) {
        SqliteTransaction transaction(db);
        InsertChat(db, row);
        const bool newContact = recentAt && RecordRecentContact(db, row.UserID, *recentAt);
        transaction.Commit();
        return newContact;
    });
}

void TdatChatIM::StoreCrowdMessage(const CrowdMessageRow& row) {
    StoreOrHold(row, [&](SqliteDb& db) { InsertCrowd(db, row); });
}

void TdatChatIM::AddChatMessage(std::uint32_t userId, std::string_view name, std::uint32_t friendId,
                                std::string_view friendName, std::string_view content,
                                TDateTime time, bool read) {
    Run([&](SqliteDb& db) {
        InsertChat(db, {userId, std::string(name), friendId, std::string(friendName),
                        std::string(content), time, read});
    });
}

void TdatChatIM::AddCrowdMessage(std::uint32_t crowdId, std::uint32_t userId, std::string_view name,
                                 std::string_view content, TDateTime time, bool read) {
    Run([&](SqliteDb& db) {
        InsertCrowd(db, {crowdId, userId, std::string(name), std::string(content), time, read});
    });
}

ChatMsgList TdatChatIM::GetChatMessages(std::uint32_t partnerId, bool read) {
    return TakeMessagesOf(Conversation::Chat, partnerId, read);
}

ChatMsgList TdatChatIM::GetCrowdMessages(std::uint32_t crowdId, bool read) {
    return TakeMessagesOf(Conversation::Crowd, crowdId, read);
}

TUnreadBatch TdatChatIM::ReadUnreadChatMessages(std::uint32_t partnerId) {
    std::lock_guard guard(HistoryLock);
    const std::vector<UnsavedRow> held = TakeUnsaved(Conversation::Chat, partnerId);
    TUnreadBatch batch;
    ReadStored(!held.empty(), "unread messages",
               [&](SqliteDb& db) { batch = ReadUnread(db, partnerId); });
    for (const UnsavedRow& row : held) {
        batch.Messages.push_back(UnreadOf(std::get<ChatMessageRow>(row)));
    }
    return batch;
}

void TdatChatIM::MarkChatMessagesRead(std::uint32_t partnerId, std::int64_t upToKey) {
    Run([&](SqliteDb& db) { MarkRead(db, kUnreadChat, partnerId, upToKey); });
}

ChatMsgList TdatChatIM::TakeMessagesOf(Conversation conversation, std::uint32_t id, bool read) {
    const bool crowd = conversation == Conversation::Crowd;
    std::lock_guard guard(HistoryLock);
    const std::vector<UnsavedRow> held =
        read ? std::vector<UnsavedRow>{} : TakeUnsaved(conversation, id);
    ChatMsgList rows;
    ReadStored(
        !held.empty(), crowd ? "unread crowd messages" : "unread messages", [&](SqliteDb& db) {
            const TakeQueries& queries =
                crowd ? (read ? kReadCrowd : kUnreadCrowd) : (read ? kReadChat : kUnreadChat);
            rows = TakeMessages(db, queries, id);
        });
    for (const UnsavedRow& row : held) {
        rows.push_back(std::visit([](const auto& r) { return LineOf(r); }, row));
    }
    return rows;
}

ChatMsgList TdatChatIM::GetChatHistory(std::uint32_t partnerId) {
    return Run([&](SqliteDb& db) {
        auto query = db.Cached(kSelectHistory);
        query->Bind(1, partnerId);
        return Lines(*query);
    });
}

std::size_t TdatChatIM::CountChatHistory(std::uint32_t partnerId) {
    return Run([&](SqliteDb& db) {
        auto query = db.Cached(kCountHistory);
        query->Bind(1, partnerId);
        return query->Step() ? static_cast<std::size_t>(std::max<std::int64_t>(0, query->Int64(0)))
                             : std::size_t{0};
    });
}

HistoryPage TdatChatIM::GetChatHistoryPage(std::uint32_t partnerId, const HistoryPageRequest& at) {
    return Run([&](SqliteDb& db) {
        const bool after = at.From == HistoryPageRequest::After;
        auto query = db.Cached(after ? kSelectHistoryPageAfter : kSelectHistoryPageBefore);
        query->Bind(1, partnerId).Bind(2, at.Edge).Bind(3, at.Count);
        HistoryPage page = KeyedLines(*query);
        if (!after) {
            std::reverse(page.Lines.begin(), page.Lines.end());
            std::swap(page.FirstKey, page.LastKey);
        }
        return page;
    });
}

bool TdatChatIM::ImportChatHistory(std::uint32_t ownId, std::string_view ownName,
                                   const ChatMsgList& list, std::string_view partnerName,
                                   std::uint32_t partnerId) {
    return Run([&](SqliteDb& db) {
        SqliteTransaction transaction(db);
        for (const ChatMsgLine& line : list) {
            const TChatMsgRecord& record = line.Record;
            const auto time = ParseDateTimeText(
                std::string_view(record.Time).substr(0, TChatMsgRecord::kTimeCapacity));
            if (!time) return false;  // the transaction rolls back: nothing half-imported
            const bool sentToPartner = record.UserID != partnerId;
            InsertChat(db, {record.UserID, record.Name, sentToPartner ? partnerId : ownId,
                            std::string(sentToPartner ? partnerName : ownName), line.Content, *time,
                            true});
        }
        transaction.Commit();
        return true;
    });
}

ChatMsgList TdatChatIM::SearchChatHistory(std::uint32_t partnerId, std::string_view text) {
    return Run([&](SqliteDb& db) {
        SqliteStatement query = db.Prepare(partnerId == 0 ? kSearchAll : kSearchPartner);
        query.Bind(1, text);
        if (partnerId != 0) query.Bind(2, partnerId);
        return Lines(query);
    });
}

void TdatChatIM::DeleteChatHistory(std::uint32_t partnerId) {
    Run([&](SqliteDb& db) {
        db.Prepare("DELETE FROM kalChatMessage WHERE FriendID = ?1 OR UserID = ?1")
            .Bind(1, partnerId)
            .Run();
    });
}

void TdatChatIM::SaveFriendGroups(const std::vector<FriendGroupRow>& groups) {
    Run([&](SqliteDb& db) {
        SqliteTransaction transaction(db);
        db.Exec("DELETE FROM kalFriendGroup");
        SqliteStatement insert =
            db.Prepare("INSERT INTO kalFriendGroup (GroupID, GroupName) VALUES (?1, ?2)");
        for (const FriendGroupRow& group : groups) {
            insert.Bind(1, group.GroupID).Bind(2, CutToGbkCapacity(group.GroupName, kName)).Run();
            insert.Reset();
        }
        transaction.Commit();
    });
}

std::vector<FriendGroupRow> TdatChatIM::LoadFriendGroups() {
    return Run([&](SqliteDb& db) {
        SqliteStatement query =
            db.Prepare("SELECT GroupID, GroupName FROM kalFriendGroup ORDER BY RecNo");
        std::vector<FriendGroupRow> groups;
        while (query.Step()) groups.push_back({Int(query, 0), Text(query, 1, kName)});
        return groups;
    });
}

void TdatChatIM::SaveFriendInfo(const std::vector<FriendInfoRow>& friends) {
    Run([&](SqliteDb& db) {
        SqliteTransaction transaction(db);
        db.Exec("DELETE FROM kalFriendInfo");
        SqliteStatement insert = db.Prepare(InsertProfileSql("kalFriendInfo", kFriendOwnColumns));
        for (const FriendInfoRow& f : friends) {
            BindProfile(insert, f);
            insert.Bind(kProfileColumnCount + 1, CutToGbkCapacity(f.AliasName, kName))
                .Bind(kProfileColumnCount + 2, f.FriendGroupID)
                .Run();
            insert.Reset();
        }
        transaction.Commit();
    });
}

std::vector<FriendInfoRow> TdatChatIM::LoadFriendInfo() {
    return Run([&](SqliteDb& db) {
        SqliteStatement query =
            db.Prepare(SelectProfileSql("kalFriendInfo", kFriendOwnColumns, "ORDER BY RecNo"));
        std::vector<FriendInfoRow> friends;
        while (query.Step()) {
            FriendInfoRow f;
            ReadProfile(query, f);
            f.AliasName = Text(query, kProfileColumnCount, kName);
            f.FriendGroupID = Int(query, kProfileColumnCount + 1);
            friends.push_back(std::move(f));
        }
        return friends;
    });
}

void TdatChatIM::SaveOwnUserInfo(const OwnUserInfoRow& own) {
    Run([&](SqliteDb& db) {
        SqliteTransaction transaction(db);
        db.Exec("DELETE FROM kalUserInfo");
        SqliteStatement insert = db.Prepare(InsertProfileSql("kalUserInfo", {}));
        BindProfile(insert, own);
        insert.Run();
        transaction.Commit();
    });
}

std::optional<OwnUserInfoRow> TdatChatIM::LoadOwnUserInfo() {
    return Run([&](SqliteDb& db) -> std::optional<OwnUserInfoRow> {
        SqliteStatement query =
            db.Prepare(SelectProfileSql("kalUserInfo", {}, "ORDER BY RecNo LIMIT 1"));
        if (!query.Step()) return std::nullopt;
        OwnUserInfoRow own;
        ReadProfile(query, own);
        return own;
    });
}

bool TdatChatIM::AddRecentContact(std::uint32_t userId, TDateTime now) {
    return Run([&](SqliteDb& db) {
        SqliteTransaction transaction(db);
        const bool added = RecordRecentContact(db, userId, now);
        transaction.Commit();
        return added;
    });
}

std::vector<std::uint32_t> TdatChatIM::LoadRecentContacts() {
    return Run([&](SqliteDb& db) {
        SqliteStatement query = db.Prepare(
            "SELECT ID FROM kalRecentlyFriend WHERE RecentlyType = 0 ORDER BY EndDateTime, RecNo");
        std::vector<std::uint32_t> ids;
        while (query.Step()) ids.push_back(static_cast<std::uint32_t>(query.Int64(0)));
        return ids;
    });
}

}  // namespace kal
