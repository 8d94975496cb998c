/*
 * These tests drive the chat history store against real SQLite files: opening and creating them,
 * damaged and locked files, unread messages, search, import, paging, threads, killed processes and
 * upgrades of older files. The store keeps its file locked while it is open, so a test that wants
 * to see the stored rows closes it through Raw and has to call Open again before it uses db_.
 * Expected values come from the rows that a test wrote itself, from a raw query or from bytes read
 * before the step under test. Two tests fork a child, learn through a pipe how far it got and then
 * kill it.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HistoryDataDir.h"
#include "messenger/core/HistorySchema.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/Sqlite.h"
#include "support/PrivateFiles.h"
#include "tests/messenger/core/ImTestIds.h"

namespace kal {
namespace {

using test::kOther;
using test::kOwn;
using test::kPartner;

namespace fs = std::filesystem;

// Three rising times. A TDateTime counts days, so kT1 + i further down means i days later.
const TDateTime kT1 = EncodeDateTime(2024, 3, 1, 9, 15, 30);
const TDateTime kT2 = EncodeDateTime(2024, 3, 1, 9, 16, 0);
const TDateTime kT3 = EncodeDateTime(2024, 3, 2, 20, 0, 5);

class History : public test::HistoryDataDir {
protected:
    // A failed assertion here ends only this helper and not the test that called it. It can be
    // called again on an open or closed store.
    void Open() { ASSERT_TRUE(db_.OpenDatabase(kOwn)); }

    // A connection of the test's own on a closed store, to look at what is really stored.
    SqliteDb Raw() {
        // The store has to let go of the file first, or the second connection would be locked out.
        // From here on db_ is closed, and operations that need an open store throw until Open is
        // called.
        db_.Close();
        return SqliteDb::Open(HistoryFile(kOwn), SqliteDb::Mode::ReadWrite);
    }
    static std::vector<std::string> Names(SqliteDb& raw, const char* type) {
        SqliteStatement q =
            raw.Prepare("SELECT name FROM sqlite_master WHERE type = ?1 ORDER BY name");
        q.Bind(1, type);
        std::vector<std::string> names;
        while (q.Step()) names.push_back(q.Text(0));
        return names;
    }
    static std::int64_t Count(SqliteDb& raw, const std::string& table) {
        // A table name cannot be bound as a parameter, so it is joined into the SQL text. Pass
        // only fixed names from the tests.
        SqliteStatement q = raw.Prepare("SELECT count(*) FROM " + table);
        q.Step();
        return q.Int64(0);
    }

    static std::vector<std::string> Contents(const ChatMsgList& list) {
        std::vector<std::string> out;
        for (const ChatMsgLine& line : list) out.push_back(line.Content);
        return out;
    }
    static std::vector<std::string> Contents(const std::vector<TUnreadMessage>& messages) {
        std::vector<std::string> out;
        for (const TUnreadMessage& m : messages) out.push_back(m.Text);
        return out;
    }

    TdatChatIM db_;
};

// --- opening ---

TEST_F(History, FirstOpenMakesTheUserFolderAndEveryTable) {
    // The folder must be absent at first, or the test could not show that opening creates it.
    ASSERT_FALSE(fs::exists(UserFolder(kOwn)));
    Open();
    EXPECT_TRUE(db_.IsOpen());
    EXPECT_EQ(db_.DBPath(), HistoryFile(kOwn));
    ASSERT_TRUE(fs::is_regular_file(HistoryFile(kOwn)));
    struct stat st {};
    ASSERT_EQ(::stat(UserFolder(kOwn).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SqliteDb raw = Raw();
    EXPECT_EQ(Names(raw, "table"),
              (std::vector<std::string>{"kalChatCount", "kalChatMessage", "kalCrowdMessage",
                                        "kalFriendGroup", "kalFriendInfo", "kalGroup",
                                        "kalRecentlyFriend", "kalSysMessage", "kalUserInfo"}));
    // The indexes are looked up one by one instead of as a whole list, so further indexes do not
    // break the test.
    const std::vector<std::string> indexes = Names(raw, "index");
    for (const char* name : {"kalChatMessage_Index", "kalSysMessage_Index", "kalFriendInfo_Index",
                             "kalUserInfo_Index"}) {
        EXPECT_NE(std::find(indexes.begin(), indexes.end(), name), indexes.end()) << name;
    }
}

// The history holds the user's conversations: owner-only whatever the umask and the folder.
TEST_F(History, TheHistoryFileAndItsLogAreOwnerOnlyWhateverTheUmask) {
    Open();
    db_.Close();
    // The file from the first open is removed so that the next Open has to create it under the
    // careless umask. The folder stays in place.
    fs::remove(HistoryFile(kOwn));
    test::CarelessUmask careless(UserFolder(kOwn));
    Open();
    // A write gives SQLite a reason to create the log file beside the database.
    db_.StoreReceivedMessage({kPartner, "f", kOwn, "o", "one", kT1, false}, kT1);
    EXPECT_EQ(test::ModeOf(HistoryFile(kOwn)), 0600u);
    const fs::path log = HistoryFile(kOwn).string() + "-wal";
    // The log may have been merged and removed by now, so its mode is checked only if it exists.
    if (fs::exists(log)) EXPECT_EQ(test::ModeOf(log), 0600u);
}

TEST_F(History, MissingTablesAreAddedAndStoredRowsSurvive) {
    {
        fs::create_directories(UserFolder(kOwn));
        SqliteDb raw = SqliteDb::Open(HistoryFile(kOwn));
        // Just one of the nine tables, without indexes. Opening has to add the other eight and
        // leave this one and its row alone.
        raw.Exec(
            "CREATE TABLE kalChatMessage (RecNo INTEGER PRIMARY KEY, UserID INTEGER, Name TEXT, "
            "FriendID INTEGER, FriendName TEXT, Content TEXT, fTime REAL, fRead INTEGER)");
        raw.Prepare(
               "INSERT INTO kalChatMessage (UserID, Name, FriendID, FriendName, Content, "
               "fTime, fRead) VALUES (?1, 'f', ?2, 'o', 'kept', ?3, 1)")
            .Bind(1, kPartner)
            .Bind(2, kOwn)
            .Bind(3, kT1)
            .Run();
    }
    Open();
    EXPECT_EQ(Contents(db_.GetChatHistory(kPartner)), std::vector<std::string>{"kept"});
    SqliteDb raw = Raw();
    EXPECT_EQ(Names(raw, "table").size(), 9u);
}

TEST_F(History, ReopeningAnotherUserSwitchesTheStore) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "for the first user", kT1, false);
    // Opening for another user while a store is open switches db_ to that user's file. The first
    // user's row is absent there and is found again after switching back.
    ASSERT_TRUE(db_.OpenDatabase(kOther));
    EXPECT_EQ(db_.DBPath(), HistoryFile(kOther));
    EXPECT_TRUE(db_.GetChatHistory(kPartner).empty());
    Open();
    EXPECT_EQ(db_.GetChatHistory(kPartner).size(), 1u);
}

TEST_F(History, OperationsWithoutAnOpenStoreThrow) {
    // Nothing has been opened yet. The same error is expected further down, once a store has been
    // opened and closed again.
    EXPECT_THROW(db_.AddChatMessage(kPartner, "f", kOwn, "o", "x", kT1, false), HistoryError);
    EXPECT_THROW(db_.GetChatMessages(kPartner, false), HistoryError);
    Open();
    db_.Close();
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_TRUE(db_.DBPath().empty());
    EXPECT_THROW(db_.LoadRecentContacts(), HistoryError);
}

// --- damaged and locked files ---

struct DamagedCase {
    const char* name;
    std::string (*make)(const fs::path& file);  // writes the damaged file, returns its bytes
};

std::string GarbageFile(const fs::path& file) {
    std::string bytes(5000, '\0');
    // The bytes follow a fixed pattern that starts 3, 10, 17, so the file cannot pass for one with
    // SQLite's header text.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return bytes;
}

// A real store whose header is intact but whose schema page is overwritten.
std::string CorruptSchemaPage(const fs::path& file) {
    fs::create_directories(file.parent_path());
    {
        // The inner block closes the connection before the bytes are read, so the file on disk is
        // complete.
        SqliteDb raw = SqliteDb::Open(file);
        raw.Exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('some history')");
    }
    std::string bytes = test::HistoryDataDir::Read(file);
    // The first 100 bytes are SQLite's file header and stay intact. The rest of the first page
    // holds the schema, so the file looks like a database until the schema is read.
    for (std::size_t i = 100; i < 4096 && i < bytes.size(); ++i) bytes[i] = '\xA5';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

class DamagedHistory : public History, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHistory, IsSetAsideWithItsBytesAndReplacedByANewStore) {
    const std::string original = GetParam().make(HistoryFile(kOwn));
    // Opening succeeds in spite of the damage, and the message added next goes into the new file
    // that took the old one's place.
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "after the repair", kT1, false);
    EXPECT_EQ(db_.GetChatMessages(kPartner, false).size(), 1u);

    const auto aside = FilesStartingWith(UserFolder(kOwn), "kalChat.dat.broken-");
    ASSERT_EQ(aside.size(), 1u);
    // The file set aside must match the original byte for byte, so whatever could still be
    // recovered from it is not lost.
    EXPECT_EQ(Read(aside[0]), original);
    // The name it went under is told once.
    EXPECT_EQ(db_.TakeSetAside(), aside[0]);
    EXPECT_EQ(db_.TakeSetAside(), std::nullopt);
    EXPECT_NE(
        historytext::SetAside(aside[0].filename().string()).find(aside[0].filename().string()),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedHistory,
                         ::testing::Values(DamagedCase{"garbage", GarbageFile},
                                           DamagedCase{"corrupt_schema", CorruptSchemaPage}),
                         [](const auto& param) { return std::string(param.param.name); });

// A journal or log beside a damaged file may hold its last commits: they go aside with the
// file instead of being dropped (or replayed into the new store).
TEST_F(History, AJournalAndALogBesideADamagedFileGoAsideWithIt) {
    GarbageFile(HistoryFile(kOwn));
    const std::pair<const char*, const char*> companions[] = {
        {"-journal", "journal of the old store"}, {"-wal", "last commits of the old store"}};
    for (const auto& [suffix, bytes] : companions) {
        fs::path companion = HistoryFile(kOwn);
        // The += operator on a path appends to the file name, giving a companion beside the file.
        // The / operator would name something inside it.
        companion += suffix;
        Write(companion, bytes);
    }
    Open();
    const auto aside = FilesStartingWith(UserFolder(kOwn), "kalChat.dat.broken-");
    // Three files: the damaged one, its journal and its log. Their contents are collected in a set
    // because the order of the names does not matter.
    ASSERT_EQ(aside.size(), 3u);
    std::set<std::string> contents;
    for (const fs::path& path : aside) contents.insert(Read(path));
    for (const auto& [suffix, bytes] : companions) {
        EXPECT_TRUE(contents.count(bytes)) << suffix;
        fs::path companion = HistoryFile(kOwn);
        companion += suffix;
        // The new store may have a log of its own under the same name, so the test compares
        // contents instead of expecting the name to be free.
        EXPECT_NE(Read(companion), bytes) << suffix;
    }
}

// Both opens can fall within one second, so a name built from the time alone could repeat and the
// second move would overwrite the first file.
TEST_F(History, ASecondSetAsideOnTheSameSecondKeepsBothFiles) {
    const std::string first = GarbageFile(HistoryFile(kOwn));
    Open();
    db_.Close();
    Write(HistoryFile(kOwn),
          "second garbage, clearly not a database file at all........"
          "................................................................");
    Open();
    const auto aside = FilesStartingWith(UserFolder(kOwn), "kalChat.dat.broken-");
    ASSERT_EQ(aside.size(), 2u);
    std::set<std::string> contents{Read(aside[0]), Read(aside[1])};
    EXPECT_TRUE(contents.count(first));
}

TEST_F(History, AFileThatCannotBeOpenedIsAnErrorNotAReplacement) {
    fs::create_directories(HistoryFile(kOwn));  // a folder where the file should be
    // The error is caught by hand because its kind and detail are checked. FAIL reports the case
    // in which nothing was thrown.
    try {
        db_.OpenDatabase(kOwn);
        FAIL() << "opened a folder as the history";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error.GetKind(), HistoryError::Kind::Failed);
        EXPECT_FALSE(error.Detail().empty());
    }
    EXPECT_FALSE(db_.IsOpen());
    // A path that cannot be opened is not treated as a damaged file: the folder stays where it is
    // and nothing is set aside.
    EXPECT_TRUE(fs::is_directory(HistoryFile(kOwn)));
    EXPECT_TRUE(FilesStartingWith(UserFolder(kOwn), "kalChat.dat.broken-").empty());
}

TEST_F(History, ASecondClientOfTheSameUserIsBusyAndTouchesNothing) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "first client's", kT1, false);
    const std::string before = Read(HistoryFile(kOwn));

    // A second store object in the same process plays the other client, so the lock has to hold
    // between connections and not just between processes.
    TdatChatIM second;
    try {
        second.OpenDatabase(kOwn);
        FAIL() << "a held history file opened twice";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error.GetKind(), HistoryError::Kind::Busy);
        EXPECT_NE(std::string(error.what()).find("聊天记录"), std::string::npos);
    }
    EXPECT_FALSE(second.IsOpen());
    // The refused open must not have written to the file or moved it away, since the first client
    // is still working with it.
    EXPECT_EQ(Read(HistoryFile(kOwn)), before);
    EXPECT_TRUE(FilesStartingWith(UserFolder(kOwn), "kalChat.dat.broken-").empty());

    // The first client goes on as if nothing happened; once it lets go, the second gets in.
    EXPECT_EQ(db_.GetChatMessages(kPartner, false).size(), 1u);
    db_.Close();
    ASSERT_TRUE(second.OpenDatabase(kOwn));
    EXPECT_EQ(Contents(second.GetChatHistory(kPartner)),
              std::vector<std::string>{"first client's"});
}

TEST_F(History, AnExclusiveTransactionOfAnotherConnectionMakesTheOpenBusy) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "stored", kT1, false);
    db_.Close();

    SqliteDb other = SqliteDb::Open(HistoryFile(kOwn), SqliteDb::Mode::ReadWrite);
    {
        // The lock is held by a plain connection this time. The open has to report a busy file and
        // must not take the failed access for damage.
        SqliteTransaction held(other, SqliteTransaction::Kind::Exclusive);
        const std::string before = Read(HistoryFile(kOwn));
        try {
            db_.OpenDatabase(kOwn);
            FAIL() << "opened a file another connection holds";
        } catch (const HistoryError& error) {
            EXPECT_EQ(error.GetKind(), HistoryError::Kind::Busy);
        }
        EXPECT_EQ(Read(HistoryFile(kOwn)), before);
        EXPECT_TRUE(FilesStartingWith(UserFolder(kOwn), "kalChat.dat.broken-").empty());
    }
    // The transaction ended with the block above, and this connection is closed as well before the
    // store tries again.
    other.Close();
    Open();
    EXPECT_EQ(Contents(db_.GetChatHistory(kPartner)), std::vector<std::string>{"stored"});
}

// --- messages ---

TEST_F(History, UnreadMessagesOfAFriendComeBackOnceInStoredOrder) {
    Open();
    db_.AddChatMessage(kPartner, "朋友", kOwn, "我", "first", kT1, false);
    // A message from someone else lies between the two, so both the filter and the stored order
    // are tested.
    db_.AddChatMessage(kOther, "other", kOwn, "我", "not this partner", kT2, false);
    db_.AddChatMessage(kPartner, "朋友", kOwn, "我", "second", kT3, false);

    const ChatMsgList unread = db_.GetChatMessages(kPartner, false);
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0], (ChatMsgLine{"first", {kPartner, "朋友", "2024-03-01 09:15:30"}}));
    EXPECT_EQ(unread[1], (ChatMsgLine{"second", {kPartner, "朋友", "2024-03-02 20:00:05"}}));
    // The call with false marks what it returns as read, so a second one finds nothing. The call
    // with true returns read and unread messages alike.
    EXPECT_TRUE(db_.GetChatMessages(kPartner, false).empty());
    EXPECT_EQ(Contents(db_.GetChatMessages(kPartner, true)),
              (std::vector<std::string>{"first", "second"}));

    // Marked read in the file, and nobody else's rows were touched.
    Open();
    EXPECT_TRUE(db_.GetChatMessages(kPartner, false).empty());
    EXPECT_EQ(Contents(db_.GetChatMessages(kOther, false)),
              std::vector<std::string>{"not this partner"});
}

// A window reads its unread messages, shows them, then marks them read: until then they stay
// unread, and one that arrived in between stays unread after the mark.
TEST_F(History, UnreadMessagesBecomeReadOnlyUpToTheLastOneShown) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "one", kT1, false);
    // The user's own message to the partner is stored as unread too, and it belongs to the same
    // conversation.
    db_.AddChatMessage(kOwn, "o", kPartner, "f", "two", kT2, false);
    db_.AddChatMessage(kOther, "x", kOwn, "o", "other", kT2, false);
    const TUnreadBatch shown = db_.ReadUnreadChatMessages(kPartner);
    ASSERT_EQ(shown.Messages.size(), 2u);
    EXPECT_EQ(shown.Messages[0], (TUnreadMessage{kPartner, "f", "one", kT1}));
    EXPECT_EQ(shown.Messages[1], (TUnreadMessage{kOwn, "o", "two", kT2}));
    // Reading a second time gives the same messages, so this call leaves them unread. Only the
    // mark below changes that.
    EXPECT_EQ(db_.ReadUnreadChatMessages(kPartner).Messages, shown.Messages);

    db_.AddChatMessage(kPartner, "f", kOwn, "o", "three", kT3, false);
    // The key of the last message shown limits the mark. The message "three" was stored after the
    // batch was read and has a later key, so it stays unread.
    db_.MarkChatMessagesRead(kPartner, shown.LastKey);
    EXPECT_EQ(Contents(db_.GetChatMessages(kPartner, false)), std::vector<std::string>{"three"});
    EXPECT_EQ(Contents(db_.GetChatMessages(kOther, false)), std::vector<std::string>{"other"});
    EXPECT_EQ(Contents(db_.GetChatMessages(kPartner, true)),
              (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(History, MessagesBothWaysAreFoundByThePartnersId) {
    Open();
    db_.AddChatMessage(kOwn, "me", kPartner, "friend", "to the friend", kT1, false);
    db_.AddChatMessage(kPartner, "friend", kOwn, "me", "from the friend", kT2, false);
    EXPECT_EQ(Contents(db_.GetChatHistory(kPartner)),
              (std::vector<std::string>{"to the friend", "from the friend"}));
    EXPECT_EQ(db_.SearchChatHistory(kPartner, "the friend").size(), 2u);
    // This call marks both messages as read. The next one still finds them because it asks for
    // read messages too.
    EXPECT_EQ(db_.GetChatMessages(kPartner, false).size(), 2u);
    EXPECT_EQ(db_.GetChatMessages(kPartner, true).size(), 2u);
}

TEST_F(History, GetChatHistoryChangesNothing) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "unread", kT1, false);
    EXPECT_EQ(db_.GetChatHistory(kPartner).size(), 1u);
    EXPECT_EQ(db_.GetChatMessages(kPartner, false).size(), 1u);
}

TEST_F(History, UnreadCrowdMessagesComeBackOncePerCrowd) {
    constexpr std::uint32_t kCrowd = 777;
    Open();
    db_.AddCrowdMessage(kCrowd, kPartner, "a", "one", kT1, false);
    db_.AddCrowdMessage(kCrowd + 1, kPartner, "a", "other crowd", kT1, false);
    db_.AddCrowdMessage(kCrowd, kOther, "b", "two", kT2, false);
    // This one is stored as already read, so it is missing from the two unread messages below but
    // counts among the three in the full list.
    db_.AddCrowdMessage(kCrowd, kOther, "b", "seen", kT3, true);

    const ChatMsgList unread = db_.GetCrowdMessages(kCrowd, false);
    ASSERT_EQ(Contents(unread), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(unread[1].Record, (TChatMsgRecord{kOther, "b", "2024-03-01 09:16:00"}));
    EXPECT_TRUE(db_.GetCrowdMessages(kCrowd, false).empty());
    EXPECT_EQ(db_.GetCrowdMessages(kCrowd, true).size(), 3u);
    EXPECT_EQ(db_.GetCrowdMessages(kCrowd + 1, false).size(), 1u);
}

TEST_F(History, NamesAreCutToThirtyGbkBytesOnACharacterBoundary) {
    Open();
    const std::string longName = "一二三四五六七八九十一二三四五六";  // 16 characters, 32 bytes
    db_.AddChatMessage(kPartner, longName, kOwn, "o", "x", kT1, false);
    db_.AddChatMessage(kPartner, std::string(40, 'n'), kOwn, "o", "y", kT1, false);
    const ChatMsgList rows = db_.GetChatHistory(kPartner);
    ASSERT_EQ(rows.size(), 2u);
    // The name is cut after 15 of its 16 characters, which is 30 GBK bytes. The Latin name of 40
    // letters keeps 30.
    EXPECT_EQ(rows[0].Record.Name, "一二三四五六七八九十一二三四五");
    EXPECT_EQ(rows[1].Record.Name, std::string(30, 'n'));
}

TEST_F(History, ValuesStayLiteralWhateverSqlTheyHold) {
    Open();
    const std::string nick = "O'Brien\"; DROP TABLE kalChatMessage; --";
    const std::string content = "' OR 1=1; DELETE FROM kalChatMessage; --";
    db_.AddChatMessage(kPartner, nick, kOwn, "o'", content, kT1, false);
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "100% sure_thing", kT2, false);

    const ChatMsgList rows = db_.GetChatHistory(kPartner);
    ASSERT_EQ(rows.size(), 2u);
    // The nickname is longer than 30 bytes and is cut like any other name, while the content is
    // kept whole. Both rows are still there, so neither text ran as SQL.
    EXPECT_EQ(rows[0].Record.Name, nick.substr(0, 30));
    EXPECT_EQ(rows[0].Content, content);
    // LIKE wildcards and quotes in a search text are plain characters.
    EXPECT_EQ(Contents(db_.SearchChatHistory(0, "%")), std::vector<std::string>{"100% sure_thing"});
    EXPECT_EQ(Contents(db_.SearchChatHistory(0, "_")), std::vector<std::string>{"100% sure_thing"});
    EXPECT_EQ(Contents(db_.SearchChatHistory(kPartner, "' OR")), std::vector<std::string>{content});
    // A partner id of 0 searches all conversations. Pasted into the SQL, this text would make the
    // condition true for each row; as plain text it matches none.
    EXPECT_TRUE(db_.SearchChatHistory(0, "' OR '1'='1").empty());
}

TEST_F(History, SearchIgnoresTheCaseOfAsciiLettersAcrossConversations) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "xxABCxx", kT1, true);
    db_.AddChatMessage(kOwn, "o", kOther, "b", "abc again", kT2, true);
    db_.AddChatMessage(kOther, "b", kOwn, "o", "nothing here", kT3, true);

    EXPECT_EQ(Contents(db_.SearchChatHistory(0, "abc")),
              (std::vector<std::string>{"xxABCxx", "abc again"}));
    EXPECT_EQ(Contents(db_.SearchChatHistory(kOther, "ABC")),
              std::vector<std::string>{"abc again"});
    // An empty search text matches each message of the conversation, in both directions.
    EXPECT_EQ(Contents(db_.SearchChatHistory(kOther, "")),
              (std::vector<std::string>{"abc again", "nothing here"}));
    EXPECT_TRUE(db_.SearchChatHistory(kPartner, "again").empty());
}

TEST_F(History, DeleteRemovesOnlyThePartnersMessages) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "from", kT1, true);
    db_.AddChatMessage(kOwn, "o", kPartner, "f", "to", kT2, false);
    db_.AddChatMessage(kOther, "b", kOwn, "o", "keep", kT3, false);

    // Deleting for an id without messages is not an error and leaves the three rows in place.
    db_.DeleteChatHistory(4242);  // nobody
    EXPECT_EQ(db_.SearchChatHistory(0, "").size(), 3u);

    db_.DeleteChatHistory(kPartner);
    EXPECT_TRUE(db_.GetChatHistory(kPartner).empty());
    EXPECT_EQ(Contents(db_.SearchChatHistory(0, "")), std::vector<std::string>{"keep"});
}

TEST_F(History, ImportStoresAnExportedConversationAsReadWithSenderAndReceiver) {
    Open();
    db_.AddChatMessage(kOwn, "me", kPartner, "friend", "<b>hi</b>", kT1, true);
    db_.AddChatMessage(kPartner, "friend", kOwn, "me", "hello", kT2, false);
    // An exported line names its sender and time but not its receiver, and that is what the import
    // has to work out.
    const ChatMsgList exported = db_.GetChatHistory(kPartner);
    ASSERT_TRUE(db_.OpenDatabase(kOther));  // another user's machine, say

    // A line sent by the partner gets the importing user as its receiver, and a line from anyone
    // else gets the partner. Here the first sender is kOwn, who is neither of the two, so that
    // line goes to kPartner and keeps its sender.
    ASSERT_TRUE(db_.ImportChatHistory(kOther, "other me", exported, "friend", kPartner));
    EXPECT_TRUE(db_.GetChatMessages(kPartner, false).empty());
    EXPECT_EQ(db_.GetChatHistory(kPartner), exported);

    db_.Close();
    SqliteDb raw = SqliteDb::Open(HistoryFile(kOther), SqliteDb::Mode::ReadWrite);
    SqliteStatement q = raw.Prepare(
        "SELECT UserID, FriendID, FriendName, fRead FROM kalChatMessage ORDER BY RecNo");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int64(0), kOwn);  // not the partner: sent to the partner
    EXPECT_EQ(q.Int64(1), kPartner);
    EXPECT_EQ(q.Text(2), "friend");
    EXPECT_EQ(q.Int64(3), 1);
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int64(0), kPartner);  // the partner's: sent to the importing user
    EXPECT_EQ(q.Int64(1), kOther);
    EXPECT_EQ(q.Text(2), "other me");
    EXPECT_EQ(q.Int64(3), 1);
}

TEST_F(History, AnImportWithABadTimeTextStoresNothing) {
    Open();
    // The first line is valid and comes before the bad one. It must not remain in the file, so the
    // import stores the list as a whole or not at all.
    const ChatMsgList list{{"good", {kPartner, "f", "2024-03-01 09:15:30"}},
                           {"bad", {kPartner, "f", "yesterday"}}};
    EXPECT_FALSE(db_.ImportChatHistory(kOwn, "o", list, "f", kPartner));
    EXPECT_TRUE(db_.GetChatHistory(kPartner).empty());
}

TEST_F(History, ATimeThatIsNotANumberIsStoredAsZero) {
    Open();
    db_.AddChatMessage(kPartner, "f", kOwn, "o", "x", std::nan(""), false);
    // Day 0 of a TDateTime is midnight on 1899-12-30, which is how the stored zero reads back.
    EXPECT_EQ(db_.GetChatHistory(kPartner).at(0).Record.Time, "1899-12-30 00:00:00");
}

TEST_F(History, ReadersAndWritersOnManyThreadsLoseAndRepeatNothing) {
    Open();
    constexpr int kWriters = 3;
    constexpr int kEach = 40;
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    // Only the reader thread appends to this vector until it is joined. After that the main thread
    // has it to itself, so it needs no lock.
    std::vector<std::string> taken;
    std::thread reader([&] {
        while (writing) {
            try {
                // Each pass takes the unread messages and marks them. If another thread could
                // write between the two steps, a message might be marked without having been
                // returned.
                for (const ChatMsgLine& line : db_.GetChatMessages(kPartner, false)) {
                    taken.push_back(line.Content);
                }
            } catch (const HistoryError&) {
                ++failures;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                // The text is unique: writer 2 uses 2000 to 2039, and with 40 messages each the
                // ranges do not meet.
                const std::string text = std::to_string(w * 1000 + i);
                try {
                    db_.AddChatMessage(kPartner, "f", kOwn, "o", text, kT1, false);
                    // A transaction of its own beside the reader's.
                    db_.SaveFriendGroups({{w, text}});
                } catch (const HistoryError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : writers) t.join();
    // The writers are joined first, so the reader keeps running for as long as there is something
    // to compete with.
    writing = false;
    reader.join();
    // Messages stored after the reader's last pass are still unread and are picked up here.
    for (const ChatMsgLine& line : db_.GetChatMessages(kPartner, false)) {
        taken.push_back(line.Content);
    }
    EXPECT_EQ(failures, 0);
    // A total of 3 * 40 = 120 shows that nothing was lost. The set in the next check drops
    // duplicates, so equal sizes mean that no message was handed out twice.
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(kWriters * kEach));
    EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(), taken.size());
}

// --- the main window's local lists ---

TEST_F(History, FriendGroupsAndFriendsAreReplacedWholeAndReadBack) {
    Open();
    db_.SaveFriendGroups({{1, "我的好友"}, {2, "同事"}});
    // The second save does not mention groups 1 and 2, so they have to be gone afterwards.
    db_.SaveFriendGroups({{3, "陌生人"}});
    EXPECT_EQ(db_.LoadFriendGroups(), (std::vector<FriendGroupRow>{{3, "陌生人"}}));

    FriendInfoRow f;
    f.UserID = kPartner;
    f.NickName = "小明";
    f.AliasName = "明";
    f.HeadID = 12;
    f.Sex = 1;
    f.Age = 23;
    f.UserType = 2;
    f.UserScore = 123456;
    f.UserLevel = 4;
    f.Country = "中国";
    f.Province = "广东";
    f.Phone = "020-1234";
    f.Mobile = "13800000000";
    f.Email = "a@b.c";
    f.QQ = "12345";
    f.Note = std::string(300, 'n');
    f.FriendGroupID = 3;
    FriendInfoRow g;
    g.UserID = kOther;
    g.NickName = "other";
    db_.SaveFriendInfo({f, g});
    // Saving the same list again must replace the rows and not add to them, hence the two rows
    // expected below.
    db_.SaveFriendInfo({f, g});

    const std::vector<FriendInfoRow> loaded = db_.LoadFriendInfo();
    ASSERT_EQ(loaded.size(), 2u);
    FriendInfoRow expected = f;
    // The note is cut to 250 on its way into the file. The other fields of the row must come back
    // unchanged.
    expected.Note = std::string(250, 'n');
    EXPECT_EQ(loaded[0], expected);
    EXPECT_EQ(loaded[1], g);
}

TEST_F(History, TheOwnUsersRowIsKeptOnce) {
    Open();
    // An empty result means that no row has been saved yet, which is different from a row with
    // blank fields.
    EXPECT_FALSE(db_.LoadOwnUserInfo().has_value());
    OwnUserInfoRow own;
    own.UserID = kOwn;
    own.NickName = "me";
    own.UserScore = 99;
    db_.SaveOwnUserInfo(own);
    own.NickName = "me again";
    db_.SaveOwnUserInfo(own);
    EXPECT_EQ(db_.LoadOwnUserInfo(), own);
    SqliteDb raw = Raw();
    // The read above returns a single row in any case, so the raw count is what shows that the
    // second save left no duplicate behind.
    EXPECT_EQ(Count(raw, "kalUserInfo"), 1);
}

// Each profile field lands in the column of its own name, in both tables: a read-back alone
// would not see two fields that trade columns.
TEST_F(History, ProfileFieldsAreStoredUnderTheirOwnColumnNames) {
    Open();
    // The inner braces fill the profile part that both row types share. The alias and the friend
    // group follow as the row's own fields.
    const FriendInfoRow f{{kPartner, "小明", 11, 1, 23, 2, 123456, 4, "中国", "广东", "020-1234",
                           "13800000000", "a@b.c", "12345", "note"},
                          "明",
                          7};
    db_.SaveFriendInfo({f});
    // Only the shared profile part is taken from f, and the id is then replaced by the user's own.
    OwnUserInfoRow own{f};
    own.UserID = kOwn;
    db_.SaveOwnUserInfo(own);

    // All values are compared as text, the numbers included. No two of them are equal, so a pair
    // of swapped columns cannot go unnoticed.
    const std::vector<std::pair<std::string, std::string>> profile = {
        {"NickName", "小明"},  {"HeadID", "11"},          {"Sex", "1"},
        {"Age", "23"},         {"UserType", "2"},         {"UserScore", "123456"},
        {"UserLevel", "4"},    {"Country", "中国"},       {"Province", "广东"},
        {"Phone", "020-1234"}, {"Mobile", "13800000000"}, {"Email", "a@b.c"},
        {"QQ", "12345"},       {"Note", "note"}};
    struct Table {
        std::string name;
        std::uint32_t userId;
        std::vector<std::pair<std::string, std::string>> own;  // columns beyond the profile
    };
    const Table tables[] = {
        {"kalFriendInfo", kPartner, {{"AliasName", "明"}, {"FriendGroupID", "7"}}},
        {"kalUserInfo", kOwn, {}},
    };
    SqliteDb raw = Raw();
    for (const Table& table : tables) {
        auto columns = profile;
        columns.insert(columns.end(), table.own.begin(), table.own.end());
        for (const auto& [column, expected] : columns) {
            SqliteStatement q =
                raw.Prepare("SELECT " + column + " FROM " + table.name + " WHERE UserID = ?1");
            q.Bind(1, table.userId);
            ASSERT_TRUE(q.Step()) << table.name;
            EXPECT_EQ(q.Text(0), expected) << table.name << "." << column;
        }
    }
}

// --- speed-related behaviour ---

TEST_F(History, AnOpenStoreRunsInWriteAheadLogMode) {
    Open();
    SqliteDb raw = Raw();
    SqliteStatement mode = raw.Prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    // The log mode is stored in the database file, so a new connection still reports it after the
    // store has closed.
    EXPECT_EQ(mode.Text(0), "wal");
}

TEST_F(History, AReceivedMessageAndItsRecentContactAreStoredTogether) {
    Open();
    // The result tells whether the sender was new among the recent contacts: true for the first
    // message and false for the second from the same person.
    EXPECT_TRUE(db_.StoreReceivedMessage({kPartner, "f", kOwn, "o", "one", kT1, false}, kT1));
    EXPECT_FALSE(db_.StoreReceivedMessage({kPartner, "f", kOwn, "o", "two", kT2, false}, kT2));
    // A blacklisted sender's message is stored without a recent-contact row.
    EXPECT_FALSE(db_.StoreReceivedMessage({kOther, "b", kOwn, "o", "three", kT3, false}, {}));
    // One entry only: the partner is not repeated and the third message's sender is absent.
    EXPECT_EQ(db_.LoadRecentContacts(), std::vector<std::uint32_t>{kPartner});
    EXPECT_EQ(Contents(db_.GetChatMessages(kPartner, false)),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Contents(db_.GetChatMessages(kOther, false)), std::vector<std::string>{"three"});
}

// Pages read by key, forwards from the first message and backwards from the last, are the
// same slices of the conversation as the whole of it; the count is the conversation's.
TEST_F(History, HistoryPagesReadByKeyAreSlicesOfTheWholeConversation) {
    Open();
    for (int i = 0; i < 45; ++i) {
        const bool own = i % 3 == 0;
        db_.AddChatMessage(own ? kOwn : kPartner, "n", own ? kPartner : kOwn, "m",
                           "m" + std::to_string(i), kT1 + i, i % 2 == 0);
        // A foreign message after each one leaves gaps in the keys, so a page that treated keys as
        // positions would come out wrong.
        db_.AddChatMessage(kOther, "x", kOwn, "o", "other", kT1, false);  // another conversation
    }
    // Sender and receiver are both the partner here. The row matches the conversation on both
    // sides but must be listed and counted once, which makes 46.
    db_.AddChatMessage(kPartner, "n", kPartner, "n", "to self", kT2, true);
    const ChatMsgList whole = db_.GetChatHistory(kPartner);
    ASSERT_EQ(whole.size(), 46u);
    EXPECT_EQ(db_.CountChatHistory(kPartner), 46u);
    EXPECT_EQ(db_.CountChatHistory(999), 0u);
    const auto slice = [&](std::size_t first, std::size_t count) {
        return ChatMsgList(whole.begin() + first, whole.begin() + first + count);
    };
    // The sizes cover single lines, an uneven split (46 is 6 * 7 + 4), an ordinary page, exactly
    // the whole and more than the whole.
    for (const std::size_t size : {1u, 7u, 20u, 46u, 60u}) {
        SCOPED_TRACE(size);
        HistoryPage page = db_.GetChatHistoryPage(kPartner, HistoryPageRequest::First(size));
        for (std::size_t first = 0; first < whole.size(); first += size) {
            const std::size_t count = std::min(size, whole.size() - first);
            ASSERT_EQ(page.Lines, slice(first, count)) << "forwards from " << first;
            // The next page starts after the last key of the current one. The final round
            // therefore asks beyond the end and has to get an empty page.
            page =
                db_.GetChatHistoryPage(kPartner, {HistoryPageRequest::After, page.LastKey, size});
        }
        EXPECT_TRUE(page.Lines.empty());  // past the last message

        page = db_.GetChatHistoryPage(kPartner, HistoryPageRequest::Last(size));
        for (std::size_t end = whole.size(); end > 0; end -= std::min(end, size)) {
            const std::size_t count = std::min(size, end);
            ASSERT_EQ(page.Lines, slice(end - count, count)) << "backwards to " << end;
            page =
                db_.GetChatHistoryPage(kPartner, {HistoryPageRequest::Before, page.FirstKey, size});
        }
        EXPECT_TRUE(page.Lines.empty());  // before the first message
    }
}

// The pages that the history pane reads by key, in both directions, against the same pages
// read by LIMIT and OFFSET on a file of 10,000 messages among several partners.
TEST_F(History, PagesByKeyMatchPagesByOffsetOnTenThousandRows) {
    constexpr int kRows = 10'000;
    constexpr std::uint32_t kPartners[] = {kPartner, kOther, 40004};
    Open();
    {
        SqliteDb raw = Raw();
        // One transaction around the 10,000 inserts avoids a commit for each row. It has to be
        // committed before the connection goes away.
        SqliteTransaction fill(raw);
        SqliteStatement insert = raw.Prepare(
            "INSERT INTO kalChatMessage (UserID, Name, FriendID, FriendName, Content, fTime, "
            "fRead) VALUES (?1, 'n', ?2, 'm', ?3, ?4, 1)");
        for (int i = 0; i < kRows; ++i) {
            // The integer division mixes the partners unevenly: the first six rows use indexes 0,
            // 2, 1, 1, 0, 2. Neighbouring rows of one partner are therefore not evenly spaced.
            const std::uint32_t partner = kPartners[(i * 7 / 3) % 3];
            const bool own = i % 4 == 0;
            insert.Bind(1, own ? kOwn : partner)
                .Bind(2, own ? partner : kOwn)
                .Bind(3, "row " + std::to_string(i))
                .Bind(4, kT1 + i)
                .Run();
            insert.Reset();
        }
        fill.Commit();
    }
    struct Walk {
        std::uint32_t partner;
        std::size_t pageSize;
    };
    // A page size of 1 makes each key a page limit, and 5000 is large enough to take a whole
    // conversation in one page.
    const Walk walks[] = {{kPartner, 20}, {kOther, 20}, {40004, 37}, {kPartner, 1}, {kOther, 5000}};
    // The pages by offset, read first: the store keeps its file locked while it is open.
    std::vector<std::vector<std::vector<std::string>>> offsetPages;
    {
        SqliteDb raw = Raw();
        SqliteStatement q = raw.Prepare(
            "SELECT Content FROM kalChatMessage WHERE UserID = ?1 OR FriendID = ?1 "
            "ORDER BY RecNo LIMIT ?2 OFFSET ?3");
        for (const Walk& w : walks) {
            auto& pages = offsetPages.emplace_back();
            // The loop has no end condition because the number of pages is not known in advance;
            // the first empty page ends it.
            for (std::size_t first = 0;; first += w.pageSize) {
                q.Reset();
                q.Bind(1, w.partner).Bind(2, w.pageSize).Bind(3, first);
                std::vector<std::string> page;
                while (q.Step()) page.push_back(q.Text(0));
                if (page.empty()) break;
                pages.push_back(std::move(page));
            }
        }
    }
    Open();
    for (std::size_t k = 0; k < std::size(walks); ++k) {
        const Walk& w = walks[k];
        const auto& expected = offsetPages[k];
        SCOPED_TRACE(std::to_string(w.partner) + " by " + std::to_string(w.pageSize));
        const std::size_t total = db_.CountChatHistory(w.partner);
        // Division rounded up: 45 messages in pages of 20 give (45 + 19) / 20 = 3 pages.
        const std::size_t pages = (total + w.pageSize - 1) / w.pageSize;
        ASSERT_GT(pages, 0u);
        ASSERT_EQ(pages, expected.size());
        HistoryPage page = db_.GetChatHistoryPage(w.partner, HistoryPageRequest::First(w.pageSize));
        for (std::size_t n = 0; n < pages; ++n) {
            ASSERT_EQ(Contents(page.Lines), expected[n]) << "page " << n + 1 << " forwards";
            page = db_.GetChatHistoryPage(w.partner,
                                          {HistoryPageRequest::After, page.LastKey, w.pageSize});
        }
        // The last page holds what the full ones leave over, 45 - 2 * 20 = 5 in the same example.
        // Starting backwards with that size lines the later pages up with the forward ones, so
        // both can be compared with the same list.
        const std::size_t lastSize = total - (pages - 1) * w.pageSize;
        page = db_.GetChatHistoryPage(w.partner, HistoryPageRequest::Last(lastSize));
        for (std::size_t n = pages; n > 0; --n) {
            ASSERT_EQ(Contents(page.Lines), expected[n - 1]) << "page " << n << " backwards";
            page = db_.GetChatHistoryPage(w.partner,
                                          {HistoryPageRequest::Before, page.FirstKey, w.pageSize});
        }
    }
}

// Messages that could not be written are held, handed out with the unread ones and written
// when the same user's store opens again; another user's login drops them.
TEST_F(History, UnwrittenMessagesAreHeldForTheirWindowAndWrittenLater) {
    Open();
    db_.Close();
    // The exception says that the message is not in the file. It has still been accepted and is
    // held in memory.
    EXPECT_THROW(db_.StoreReceivedMessage({kPartner, "f", kOwn, "o", "held", kT1, false}, kT1),
                 HistoryError);
    EXPECT_THROW(db_.StoreCrowdMessage({7, kPartner, "f", "crowd held", kT1, false}), HistoryError);
    // The store is closed, yet this call does not throw, because there is a held message to
    // return. Handing it out also removes it from the held ones.
    EXPECT_EQ(Contents(db_.GetChatMessages(kPartner, false)), std::vector<std::string>{"held"});
    EXPECT_EQ(Contents(db_.GetCrowdMessages(7, false)), std::vector<std::string>{"crowd held"});
    EXPECT_THROW(db_.GetChatMessages(kPartner, false), HistoryError);  // nothing left, no store

    EXPECT_THROW(db_.StoreReceivedMessage({kPartner, "f", kOwn, "o", "kept", kT2, false}, kT2),
                 HistoryError);
    Open();
    // Only "kept" is written. The message "held" had already gone to its window before the store
    // opened again, so it does not appear in the file.
    EXPECT_EQ(Contents(db_.GetChatHistory(kPartner)), std::vector<std::string>{"kept"});

    db_.Close();
    EXPECT_THROW(db_.StoreReceivedMessage({kPartner, "f", kOwn, "o", "lost", kT3, false}, kT3),
                 HistoryError);
    // Opening for a different user discards what was held for the first one, so one user's
    // messages do not end up in another's file.
    ASSERT_TRUE(db_.OpenDatabase(kOther));
    EXPECT_TRUE(db_.GetChatMessages(kPartner, false).empty());
}

TEST_F(History, TheNotSavedNoticeIsDueOnceAfterEachGoodOpen) {
    EXPECT_TRUE(db_.TakeNotSavedNotice());  // nothing opened yet: the first failure is news
    EXPECT_FALSE(db_.TakeNotSavedNotice());
    Open();
    // The successful open made the notice due again, and taking it uses it up until the next good
    // open.
    EXPECT_TRUE(db_.TakeNotSavedNotice());
    EXPECT_FALSE(db_.TakeNotSavedNotice());
    Open();
    EXPECT_TRUE(db_.TakeNotSavedNotice());
    db_.Close();
    // A plain file takes the folder's place, so the user folder cannot be created and the next
    // open has to fail.
    std::filesystem::remove_all(UserFolder(kOwn));
    { std::ofstream(UserFolder(kOwn)) << "in the way"; }
    EXPECT_THROW(db_.OpenDatabase(kOwn), HistoryError);
    EXPECT_FALSE(db_.TakeNotSavedNotice());  // the failed open's own text said it
}

// A process killed in the middle of a burst leaves an intact file that holds every message
// whose store call had returned.
TEST_F(History, AKillMidBurstKeepsEveryMessageStoredBeforeIt) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        TdatChatIM store;
        store.OpenDatabase(kOwn);
        // The child stores without end until it is killed. It reports a number only after the
        // store call has returned, so a reported number stands for a finished write.
        for (std::uint32_t i = 1;; ++i) {
            store.StoreReceivedMessage(
                {kPartner + i % 5, "f", kOwn, "o", "burst " + std::to_string(i), kT1, false}, kT1);
            // If the parent is gone or the pipe fails, the child leaves through _exit, which skips
            // the test framework's cleanup in this copy of the process.
            if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
        }
    }
    ::close(fds[1]);
    // The parent has just closed its own copy of the write end. Without that, the later read loop
    // would wait for ever instead of seeing the end of the data once the child is dead.
    std::vector<std::uint32_t> reported;
    std::uint32_t id = 0;
    // Waiting for 300 reports makes sure that the kill lands in the middle of the burst and not
    // before it starts.
    while (reported.size() < 300 && ::read(fds[0], &id, sizeof id) == sizeof id) {
        reported.push_back(id);
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting for the child also ensures that it has let go of the file before the parent opens
    // it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Whatever the child reported before it died was stored before it was reported.
    while (::read(fds[0], &id, sizeof id) == sizeof id) reported.push_back(id);
    ::close(fds[0]);
    ASSERT_GE(reported.size(), 300u);

    {
        // The file is checked through a plain connection first, and the block closes it so that
        // the store can take its lock.
        SqliteDb raw = SqliteDb::Open(HistoryFile(kOwn), SqliteDb::Mode::ReadWrite);
        SqliteStatement check = raw.Prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");
    }
    Open();
    std::set<std::string> stored;
    // The child spread its messages over five partner ids, so all five conversations are
    // collected.
    for (std::uint32_t k = 0; k < 5; ++k) {
        for (const ChatMsgLine& line : db_.GetChatHistory(kPartner + k))
            stored.insert(line.Content);
    }
    for (const std::uint32_t i : reported) {
        // The check goes one way only. The child may have stored one more message and been killed
        // before it could report it.
        EXPECT_TRUE(stored.count("burst " + std::to_string(i))) << i;
    }
}

// --- files of the first schema ---

// A history file as the first schema wrote it (no schema number, the conversation counted on
// an index), with messages both ways among three partners, some unread, and a crowd's.
class FirstSchemaFile : public History {
protected:
    // What was written for one message. The tests compare what the store returns with these rows.
    struct Row {
        std::uint32_t from, to;
        std::string content;
        bool read;
    };

    void WriteFirstSchemaFile(int rows) {
        fs::create_directories(UserFolder(kOwn));
        SqliteDb raw = SqliteDb::Open(HistoryFile(kOwn));
        // The journal mode is set outside a transaction because SQLite cannot switch to the log
        // from within one.
        raw.Exec("PRAGMA journal_mode = WAL");
        for (const char* sql : {
                 "CREATE TABLE kalChatMessage (RecNo INTEGER PRIMARY KEY, UserID INTEGER, "
                 "Name TEXT, FriendID INTEGER, FriendName TEXT, Content TEXT, fTime REAL, "
                 "fRead INTEGER)",
                 "CREATE INDEX kalChatMessage_Index ON kalChatMessage (fTime)",
                 "CREATE INDEX kalChatMessage_UserID ON kalChatMessage (UserID)",
                 "CREATE INDEX kalChatMessage_FriendID ON kalChatMessage (FriendID)",
                 "CREATE INDEX kalChatMessage_Friend ON kalChatMessage (FriendID, UserID)",
                 "CREATE INDEX kalChatMessage_Unread ON kalChatMessage (UserID, FriendID) "
                 "WHERE fRead = 0",
                 "CREATE TABLE kalCrowdMessage (RecNo INTEGER PRIMARY KEY, CrowdID INTEGER, "
                 "UserID INTEGER, Name TEXT, Content TEXT, fTime REAL, fRead INTEGER)",
             }) {
            raw.Exec(sql);
        }
        SqliteTransaction fill(raw);
        SqliteStatement insert = raw.Prepare(
            "INSERT INTO kalChatMessage (UserID, Name, FriendID, FriendName, Content, fTime, "
            "fRead) VALUES (?1, 'n', ?2, 'm', ?3, ?4, ?5)");
        const std::uint32_t partners[] = {kPartner, kOther, 40004};
        for (int i = 0; i < rows; ++i) {
            const std::uint32_t partner = partners[i % 3];
            // Every fourth message is the user's own, and every fifth is unread. The two cycles
            // and the three partners do not line up, so the combinations mix.
            const bool own = i % 4 == 1;
            Row row{own ? kOwn : partner, own ? partner : kOwn, "first schema " + std::to_string(i),
                    i % 5 != 0};
            // For i = 0 the sender is a partner, so the row counts once for that partner. For i =
            // 97 the sender is kOwn and both columns hold kOwn, which puts the row in none of the
            // three conversations.
            if (i % 97 == 0) row.to = row.from;  // a note to oneself counts once
            insert.Bind(1, row.from).Bind(2, row.to).Bind(3, row.content).Bind(4, kT1 + i);
            insert.Bind(5, row.read).Run();
            insert.Reset();
            // The row is moved away only after the statement has run, since the bindings above use
            // its content.
            rows_.push_back(std::move(row));
        }
        raw.Exec(
            "INSERT INTO kalCrowdMessage (CrowdID, UserID, Name, Content, fTime, fRead) "
            "VALUES (7, 20002, 'n', 'crowd line', 45000, 0)");
        fill.Commit();
    }

    // The contents of the messages with a partner, in the order they were written.
    std::vector<std::string> Written(std::uint32_t partner) const {
        std::vector<std::string> contents;
        for (const Row& row : rows_) {
            // A row to oneself meets both conditions but is added once, which is how the store has
            // to count it.
            if (row.from == partner || row.to == partner) contents.push_back(row.content);
        }
        return contents;
    }

    static void ExpectIntact(SqliteDb& raw) {
        // SQLite answers with the single row "ok" for a sound file and with descriptions of the
        // problems otherwise.
        SqliteStatement check = raw.Prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_EQ(check.Text(0), "ok");
    }

    // Forks a child that runs `child` with the write end of a pipe and never returns; the
    // parent keeps the read end.
    template <typename Child>
    static pid_t ForkWithPipe(int& readEnd, Child&& child) {
        // Returns -1 if the pipe or the fork fails. The read end is handed over only when the pipe
        // was made, and the caller has to close it and wait for the child.
        int fds[2];
        if (::pipe(fds) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // If the callable returns after all, the exit below stops the child. Otherwise it
            // would carry on as a second copy of the test program.
            child(fds[1]);
            ::_exit(2);
        }
        ::close(fds[1]);
        // With its own write end closed, the parent sees the end of the data when the child dies.
        readEnd = fds[0];
        return pid;
    }

    static int SchemaNumber(SqliteDb& raw) {
        // SQLite reports 0 for a file in which no number was ever set, and that is how a
        // first-schema file is recognised here. The value -1 means that the query gave no row.
        SqliteStatement q = raw.Prepare("PRAGMA user_version");
        return q.Step() ? static_cast<int>(q.Int64(0)) : -1;
    }

    // Every message reads back through the store, whole and in pages, with its count.
    void ExpectEveryMessageReadsBack() {
        for (const std::uint32_t partner : {kPartner, kOther, std::uint32_t{40004}}) {
            SCOPED_TRACE(partner);
            const std::vector<std::string> written = Written(partner);
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(Contents(db_.GetChatHistory(partner)), written);
            ASSERT_EQ(db_.CountChatHistory(partner), written.size());
            std::vector<std::string> paged;
            // The first page is read from the start and each later one after the last key. The
            // loop ends at the first empty page, so the number of lines need not divide evenly by
            // 20.
            HistoryPage page = db_.GetChatHistoryPage(partner, HistoryPageRequest::First(20));
            while (!page.Lines.empty()) {
                for (const std::string& c : Contents(page.Lines)) paged.push_back(c);
                page =
                    db_.GetChatHistoryPage(partner, {HistoryPageRequest::After, page.LastKey, 20});
            }
            EXPECT_EQ(paged, written);
        }
        // This read marks the crowd's line as read, so the helper can succeed only once on the
        // same file.
        EXPECT_EQ(Contents(db_.GetCrowdMessages(7, false)), std::vector<std::string>{"crowd line"});
    }

    // Every partner's unread messages are still unread: a window's read finds them in the
    // order they were written, and they are handed out once.
    void ExpectUnreadKept() {
        for (const std::uint32_t partner : {kPartner, kOther, std::uint32_t{40004}}) {
            SCOPED_TRACE(partner);
            std::vector<std::string> unread;
            for (const Row& row : rows_) {
                if (!row.read && (row.from == partner || row.to == partner))
                    unread.push_back(row.content);
            }
            ASSERT_FALSE(unread.empty());
            // The first read leaves the messages unread, and the next one hands them out and marks
            // them. For that reason this helper, too, works once per file.
            EXPECT_EQ(Contents(db_.ReadUnreadChatMessages(partner).Messages), unread);
            EXPECT_EQ(Contents(db_.GetChatMessages(partner, false)), unread);
            EXPECT_TRUE(db_.GetChatMessages(partner, false).empty());
        }
    }

    static std::vector<std::string> IndexColumns(SqliteDb& raw, const char* index) {
        SqliteStatement q = raw.Prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
        q.Bind(1, index);
        std::vector<std::string> columns;
        while (q.Step()) columns.push_back(q.Text(0));
        return columns;
    }

    // The upgraded file's unread index lists the unread rows in stored order.
    static void ExpectUnreadInStoredOrder(SqliteDb& raw) {
        // With RecNo in front, walking the index gives the unread rows in the order they were
        // stored. The older index began with UserID.
        EXPECT_EQ(IndexColumns(raw, "kalChatMessage_Unread"),
                  (std::vector<std::string>{"RecNo", "UserID", "FriendID"}));
    }

    // Filled by WriteFirstSchemaFile in the order of the inserts, and left unchanged by the
    // checks.
    std::vector<Row> rows_;
};

TEST_F(FirstSchemaFile, IsUpgradedInPlaceAndEveryMessageReadsBack) {
    WriteFirstSchemaFile(600);
    Open();
    // The checks through the store come first, because Raw closes it further down.
    ExpectEveryMessageReadsBack();
    ExpectUnreadKept();

    // What comes and goes after the upgrade keeps the counts.
    db_.AddChatMessage(kPartner, "n", kOwn, "m", "after", kT2, false);
    // The stored count must follow new messages as well as the ones that the upgrade counted.
    EXPECT_EQ(db_.CountChatHistory(kPartner), Written(kPartner).size() + 1);
    db_.DeleteChatHistory(kOther);
    // Deleting one conversation brings its count to 0, and the check after it shows that another
    // partner's count is untouched.
    EXPECT_EQ(db_.CountChatHistory(kOther), 0u);
    EXPECT_EQ(db_.CountChatHistory(40004), Written(40004).size());

    SqliteDb raw = Raw();
    EXPECT_EQ(SchemaNumber(raw), kHistorySchemaVersion);
    const std::vector<std::string> indexes = Names(raw, "index");
    // The index on both ids must be gone after the upgrade, where an upgrade that only added
    // things would leave it.
    EXPECT_EQ(std::count(indexes.begin(), indexes.end(), "kalChatMessage_Friend"), 0);
    ExpectUnreadInStoredOrder(raw);
    ExpectIntact(raw);
}

// A file as the counted schema left it (a first-schema file that the program of that schema
// upgraded) gets the unread index in stored order: every message reads back and the unread
// ones are still unread.
TEST_F(FirstSchemaFile, AFileOfTheCountedSchemaIsUpgradedAndKeepsItsUnreadMessages) {
    WriteFirstSchemaFile(600);
    {
        SqliteDb raw = SqliteDb::Open(HistoryFile(kOwn), SqliteDb::Mode::ReadWrite);
        // The last argument stops the upgrade at schema 1, and the empty second one means that
        // there is nothing to call before the commit. This turns the first-schema file into one of
        // the schema in between.
        PrepareHistoryFile(raw, {}, 1);
        ASSERT_EQ(SchemaNumber(raw), 1);
        // At this stage the unread index still has its old columns. Without this check the test
        // could pass on a file that had already been fully upgraded.
        ASSERT_EQ(IndexColumns(raw, "kalChatMessage_Unread"),
                  (std::vector<std::string>{"UserID", "FriendID"}));
    }
    Open();
    ExpectEveryMessageReadsBack();
    ExpectUnreadKept();
    SqliteDb raw = Raw();
    EXPECT_EQ(SchemaNumber(raw), kHistorySchemaVersion);
    ExpectUnreadInStoredOrder(raw);
    ExpectIntact(raw);
}

// A program killed while it upgrades a file leaves it as the first schema had it: the next
// open finds every message, and upgrades it.
TEST_F(FirstSchemaFile, AKillDuringTheUpgradeLeavesAFileTheNextOpenUpgrades) {
    WriteFirstSchemaFile(3000);
    int readEnd = -1;
    // The child must not use the fixture's store. It opens the file on its own connection and runs
    // the upgrade up to the callback.
    const pid_t child = ForkWithPipe(readEnd, [this](int writeEnd) {
        try {
            SqliteDb db = SqliteDb::Open(HistoryFile(kOwn));
            PrepareHistoryFile(db, [&] {
                // The upgrade is written and not yet committed: the parent kills us here.
                const char mark = 'u';
                // The mark tells the parent that the upgrade has reached this point. The endless
                // pause then keeps the transaction open until the signal arrives.
                if (::write(writeEnd, &mark, 1) != 1) ::_exit(1);
                for (;;) ::pause();
            });
        } catch (...) {
        }
    });
    ASSERT_GT(child, 0);
    pollfd ready{readEnd, POLLIN, 0};
    // The wait is limited to 60 seconds, so a child that gets stuck fails the test instead of
    // hanging it.
    const int polled = ::poll(&ready, 1, 60'000);
    char mark = 0;
    // A child that has died also makes the pipe readable, but then the read returns 0 bytes. Both
    // conditions together mean that the mark really arrived.
    const bool upgrading = polled == 1 && ::read(readEnd, &mark, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    // The child is killed and collected before the result is judged, so a failed assertion leaves
    // no process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(readEnd);
    ASSERT_TRUE(upgrading) << "the child never reached the end of the upgrade, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status));

    {
        SqliteDb raw = SqliteDb::Open(HistoryFile(kOwn), SqliteDb::Mode::ReadWrite);
        ExpectIntact(raw);
        // The number is still 0 and the rows are all there: SQLite discarded the uncommitted
        // upgrade when the file was opened again.
        EXPECT_EQ(SchemaNumber(raw), 0);
        EXPECT_EQ(Count(raw, "kalChatMessage"), static_cast<std::int64_t>(rows_.size()));
    }
    // The store now meets an ordinary first-schema file and runs the upgrade from the start.
    Open();
    ExpectEveryMessageReadsBack();
    SqliteDb raw = Raw();
    EXPECT_EQ(SchemaNumber(raw), kHistorySchemaVersion);
}

}  // namespace
}  // namespace kal
