#include "messenger/core/HistorySchema.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "messenger/core/datChatIM.h"
#include "platform/base/Sqlite.h"

namespace kal {
namespace {

// Every table and index of the first schema that later ones kept, each made when missing. RecNo
// keeps the stored order and names a row for updates; the Index on each table is the one the old
// store had, the others serve the per-partner and per-crowd queries.
constexpr std::string_view kTables[] = {
    "CREATE TABLE IF NOT EXISTS kalChatMessage (RecNo INTEGER PRIMARY KEY, UserID INTEGER, "
    "Name TEXT, FriendID INTEGER, FriendName TEXT, Content TEXT, fTime REAL, fRead INTEGER)",
    "CREATE INDEX IF NOT EXISTS kalChatMessage_Index ON kalChatMessage (fTime)",
    "CREATE INDEX IF NOT EXISTS kalChatMessage_UserID ON kalChatMessage (UserID)",
    "CREATE INDEX IF NOT EXISTS kalChatMessage_FriendID ON kalChatMessage (FriendID)",

    "CREATE TABLE IF NOT EXISTS kalCrowdMessage (RecNo INTEGER PRIMARY KEY, CrowdID INTEGER, "
    "UserID INTEGER, Name TEXT, Content TEXT, fTime REAL, fRead INTEGER)",
    "CREATE INDEX IF NOT EXISTS kalCrowdMessage_CrowdID ON kalCrowdMessage (CrowdID)",
    "CREATE INDEX IF NOT EXISTS kalCrowdMessage_Unread ON kalCrowdMessage (CrowdID) "
    "WHERE fRead = 0",

    "CREATE TABLE IF NOT EXISTS kalSysMessage (RecNo INTEGER PRIMARY KEY, UserID INTEGER, "
    "Name TEXT, Subject TEXT, Content TEXT, fTime REAL, fRead INTEGER)",
    "CREATE INDEX IF NOT EXISTS kalSysMessage_Index ON kalSysMessage (UserID)",

    "CREATE TABLE IF NOT EXISTS kalFriendInfo (RecNo INTEGER PRIMARY KEY, UserID INTEGER, "
    "NickName TEXT, AliasName TEXT, HeadID INTEGER, Sex INTEGER, Age INTEGER, UserType INTEGER, "
    "UserScore INTEGER, UserLevel INTEGER, Country TEXT, Province TEXT, Phone TEXT, Mobile TEXT, "
    "Email TEXT, QQ TEXT, Note TEXT, FriendGroupID INTEGER)",
    "CREATE INDEX IF NOT EXISTS kalFriendInfo_Index ON kalFriendInfo (UserID)",

    "CREATE TABLE IF NOT EXISTS kalUserInfo (RecNo INTEGER PRIMARY KEY, UserID INTEGER, "
    "NickName TEXT, HeadID INTEGER, Sex INTEGER, Age INTEGER, UserType INTEGER, "
    "UserScore INTEGER, UserLevel INTEGER, Country TEXT, Province TEXT, Phone TEXT, Mobile TEXT, "
    "Email TEXT, QQ TEXT, Note TEXT)",
    "CREATE INDEX IF NOT EXISTS kalUserInfo_Index ON kalUserInfo (UserID)",

    "CREATE TABLE IF NOT EXISTS kalFriendGroup (RecNo INTEGER PRIMARY KEY, GroupID INTEGER, "
    "GroupName TEXT)",

    "CREATE TABLE IF NOT EXISTS kalRecentlyFriend (RecNo INTEGER PRIMARY KEY, "
    "RecentlyType INTEGER, ID INTEGER, EndDateTime REAL)",

    "CREATE TABLE IF NOT EXISTS kalGroup (RecNo INTEGER PRIMARY KEY, GroupName TEXT)",
};

// Schema 1: a conversation's rows are those sent by the partner and those sent to the partner
// by anyone else; their number is kept per partner as rows come and go, so that a page count
// is one lookup. The index that the count was taken on goes.
constexpr std::string_view kCountTable =
    "CREATE TABLE IF NOT EXISTS kalChatCount (PartnerID INTEGER PRIMARY KEY, "
    "Rows INTEGER NOT NULL)";
constexpr std::string_view kCountTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS kalChatCount_Insert AFTER INSERT ON kalChatMessage BEGIN "
    "INSERT INTO kalChatCount (PartnerID, Rows) VALUES (new.UserID, 1) "
    "ON CONFLICT (PartnerID) DO UPDATE SET Rows = Rows + 1; "
    "INSERT INTO kalChatCount (PartnerID, Rows) SELECT new.FriendID, 1 "
    "WHERE new.FriendID IS NOT new.UserID ON CONFLICT (PartnerID) DO UPDATE SET Rows = Rows + 1; "
    "END",
    "CREATE TRIGGER IF NOT EXISTS kalChatCount_Delete AFTER DELETE ON kalChatMessage BEGIN "
    "UPDATE kalChatCount SET Rows = Rows - 1 WHERE PartnerID = old.UserID; "
    "UPDATE kalChatCount SET Rows = Rows - 1 "
    "WHERE PartnerID = old.FriendID AND old.FriendID IS NOT old.UserID; "
    "END",
    "CREATE TRIGGER IF NOT EXISTS kalChatCount_Update AFTER UPDATE OF UserID, FriendID "
    "ON kalChatMessage BEGIN "
    "UPDATE kalChatCount SET Rows = Rows - 1 WHERE PartnerID = old.UserID; "
    "UPDATE kalChatCount SET Rows = Rows - 1 "
    "WHERE PartnerID = old.FriendID AND old.FriendID IS NOT old.UserID; "
    "INSERT INTO kalChatCount (PartnerID, Rows) VALUES (new.UserID, 1) "
    "ON CONFLICT (PartnerID) DO UPDATE SET Rows = Rows + 1; "
    "INSERT INTO kalChatCount (PartnerID, Rows) SELECT new.FriendID, 1 "
    "WHERE new.FriendID IS NOT new.UserID ON CONFLICT (PartnerID) DO UPDATE SET Rows = Rows + 1; "
    "END",
};
constexpr std::string_view kFillCounts =
    "INSERT INTO kalChatCount (PartnerID, Rows) SELECT PartnerID, count(*) FROM ("
    "SELECT UserID AS PartnerID FROM kalChatMessage UNION ALL "
    "SELECT FriendID FROM kalChatMessage WHERE FriendID IS NOT UserID) "
    "WHERE true GROUP BY PartnerID";

// Schema 2: the unread one-to-one rows in stored order, each with its sender and receiver.
// Opening a window walks these (the unread rows of every partner, which are few) and reads the
// table only for the partner's own, already in the order they are shown: the first schema's
// index on (UserID, FriendID) gave them in another order, to be sorted on every opening.
constexpr std::string_view kUnreadInOrder =
    "CREATE INDEX IF NOT EXISTS kalChatMessage_Unread ON kalChatMessage (RecNo, UserID, "
    "FriendID) WHERE fRead = 0";

int SchemaVersion(SqliteDb& db) {
    SqliteStatement query = db.Prepare("PRAGMA user_version");
    return query.Step() ? static_cast<int>(query.Int64(0)) : 0;
}

void UpgradeToCounts(SqliteDb& db) {
    db.Exec(kCountTable);
    db.Exec("DELETE FROM kalChatCount");
    db.Exec(kFillCounts);
    for (const std::string_view sql : kCountTriggers) db.Exec(sql);
    db.Exec("DROP INDEX IF EXISTS kalChatMessage_Friend");
}

void UpgradeToUnreadInOrder(SqliteDb& db) {
    db.Exec("DROP INDEX IF EXISTS kalChatMessage_Unread");
    db.Exec(kUnreadInOrder);
}

// Each schema's step from the one before: kUpgrades[n] brings schema n up to n + 1.
constexpr void (*kUpgrades[])(SqliteDb&) = {UpgradeToCounts, UpgradeToUnreadInOrder};
static_assert(std::size(kUpgrades) == kHistorySchemaVersion);

}  // namespace

void PrepareHistoryFile(SqliteDb& db, const std::function<void()>& beforeCommit, int upTo) {
    db.SetBusyTimeout(TdatChatIM::kBusyTimeoutMs);
    // The connection keeps the file's lock until it closes: a second client of the same user
    // then fails as busy at its login instead of writing beside us. Exclusive also lets the
    // write-ahead log live without a shared-memory file.
    db.Exec("PRAGMA locking_mode = EXCLUSIVE");
    // A new file gives back the pages of deleted rows at each open (incremental_vacuum below);
    // a file that already has tables keeps the mode it was made with.
    db.Exec("PRAGMA auto_vacuum = INCREMENTAL");
    // A message costs one append to the log and no sync: a crash (even kill -9) keeps every
    // committed message; only a power cut may lose the last few, never the file.
    db.Exec("PRAGMA journal_mode = WAL");
    db.Exec("PRAGMA synchronous = NORMAL");
    SqliteTransaction schema(db, SqliteTransaction::Kind::Exclusive);
    for (const std::string_view sql : kTables) db.Exec(sql);
    const int version = SchemaVersion(db);
    upTo = std::min(upTo, kHistorySchemaVersion);
    for (int step = std::max(version, 0); step < upTo; ++step) kUpgrades[step](db);
    // A file of a later client keeps its number; its tables are a superset of ours.
    if (version < upTo) db.Exec("PRAGMA user_version = " + std::to_string(upTo));
    if (beforeCommit) beforeCommit();
    schema.Commit();
    db.Exec("PRAGMA incremental_vacuum");
}

}  // namespace kal
