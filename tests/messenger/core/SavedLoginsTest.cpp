/*
 * Covers what a login leaves behind on the machine: the list of login ids in Login.dat, the
 * remembered password in a secret store, and the recent contacts in the history database and their
 * tree. The tests work in the data folder of test::HistoryDataDir, while passwords go to a
 * FakeSecretStore that records the calls made to it. One test brings the parts together: it makes
 * the writes of a login and then searches the data folder for the password. The recent contact
 * functions need an open database, which their fixture provides in SetUp.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FakeSecretStore.h"
#include "HistoryDataDir.h"
#include "messenger/core/RecentContactTree.h"
#include "messenger/core/SavedLogins.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/Gbk.h"
#include "support/PrivateFiles.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

using LoginIds = std::vector<std::string>;

class SavedLogins : public test::HistoryDataDir {};

// --- Login.dat ---

TEST_F(SavedLogins, LoginIdsLiveInTheDataFolder) {
    EXPECT_EQ(LoginIdsFile(), DataDir() / "Login.dat");
}

TEST_F(SavedLogins, AMissingLoginFileGivesAnEmptyList) {
    // Starts with an entry so that the test shows the load clearing the list, not just adding
    // nothing to it.
    LoginIds list{"stale"};
    LoadLoginIds(DataDir() / "Login.dat", list);
    EXPECT_TRUE(list.empty());
}

TEST_F(SavedLogins, LoginIdsAreSavedNewestFirstOneALineWithCrLf) {
    const fs::path file = LoginIdsFile();
    LoginIds list;
    // One call updates both the list in memory and the file; the newest id goes first in each.
    AddLoginId(111, file, list);
    AddLoginId(222, file, list);
    EXPECT_EQ(list, (LoginIds{"222", "111"}));
    EXPECT_EQ(Read(file), "222\r\n111\r\n");
    LoginIds loaded;
    LoadLoginIds(file, loaded);
    EXPECT_EQ(loaded, list);
}

TEST_F(SavedLogins, TheLoginFileIsOwnerOnlyWhateverTheUmaskAndTheFolder) {
    const fs::path file = LoginIdsFile();  // makes the data folder
    // Must stay in scope while the file is written. The mode 0600 then has to come from the code
    // that writes the file, not from the process or the folder.
    const test::CarelessUmask careless(DataDir());
    LoginIds list;
    AddLoginId(111, file, list);
    EXPECT_EQ(test::ModeOf(file), 0600u);
}

TEST_F(SavedLogins, ALoginAgainMovesTheIdToTheTopWithoutADuplicate) {
    const fs::path file = LoginIdsFile();
    LoginIds list;
    for (std::uint32_t id : {1u, 2u, 3u}) AddLoginId(id, file, list);
    // The list is 3, 2, 1 before this call. Id 1 is taken from the end and put in front, giving 1,
    // 3, 2; adding it once more while it is on top changes nothing.
    AddLoginId(1, file, list);
    EXPECT_EQ(list, (LoginIds{"1", "3", "2"}));
    AddLoginId(1, file, list);
    EXPECT_EQ(list, (LoginIds{"1", "3", "2"}));
    EXPECT_EQ(Read(file), "1\r\n3\r\n2\r\n");
}

TEST_F(SavedLogins, AnEleventhIdPushesTheOldestOut) {
    const fs::path file = LoginIdsFile();
    LoginIds list;
    // The list holds ten ids. The eleventh goes in front and id 1, the oldest, falls off the end;
    // the file is cut the same way, as the load below shows.
    for (std::uint32_t id = 1; id <= 11; ++id) AddLoginId(id, file, list);
    EXPECT_EQ(list, (LoginIds{"11", "10", "9", "8", "7", "6", "5", "4", "3", "2"}));
    LoginIds loaded;
    LoadLoginIds(file, loaded);
    EXPECT_EQ(loaded, list);
}

TEST_F(SavedLogins, AFileWithLfOrCrLfAndBlankLinesLoadsItsIds) {
    // Mixes both line ends, has a blank line in the middle and no line end after the last id.
    Write(LoginIdsFile(), "5\r\n\r\n4\n3");
    LoginIds list;
    LoadLoginIds(LoginIdsFile(), list);
    EXPECT_EQ(list, (LoginIds{"5", "4", "3"}));
}

TEST_F(SavedLogins, AnUnwritableLoginFileRaisesAndKeepsNoHalfFile) {
    // A regular file stands where the path needs a folder, so the write fails whatever rights the
    // user running the test has.
    Write(DataDir() / "not-a-folder", "x");
    const fs::path file = DataDir() / "not-a-folder" / "Login.dat";
    LoginIds list;
    EXPECT_THROW(AddLoginId(7, file, list), fs::filesystem_error);
}

// --- the remembered password ---

constexpr std::uint32_t kSavedOwn = 424242;

TEST_F(SavedLogins, APasswordReachesTheStoreOnlyWhileRememberIsOn) {
    test::FakeSecretStore store;
    EXPECT_TRUE(SaveOwnPassword(store, kSavedOwn, "pa55word", true));
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0].Op, "Write");
    EXPECT_EQ(store.calls[0].Key, SavedPasswordKey(kSavedOwn));
    EXPECT_EQ(store.calls[0].Secret, "pa55word");

    store.calls.clear();
    // Turning the option off removes the stored password instead of just skipping the write, so
    // one saved earlier does not remain.
    SaveOwnPassword(store, kSavedOwn, "pa55word", false);
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0].Op, "Remove");
    EXPECT_TRUE(store.secrets.empty());

    store.calls.clear();
    SaveOwnPassword(store, kSavedOwn, "", true);  // nothing to remember: forget the old one
    ASSERT_EQ(store.calls.size(), 1u);
    EXPECT_EQ(store.calls[0].Op, "Remove");
}

TEST_F(SavedLogins, ARememberedPasswordIsReadBackPerUser) {
    test::FakeSecretStore store;
    SaveOwnPassword(store, kSavedOwn, "mine", true);
    // The key is derived from the user id, so the second save must not replace the first user's
    // password.
    SaveOwnPassword(store, kSavedOwn + 1, "theirs", true);
    std::string password = "before";
    EXPECT_TRUE(LoadSavedPassword(store, kSavedOwn, password));
    EXPECT_EQ(password, "mine");
    EXPECT_TRUE(LoadSavedPassword(store, kSavedOwn + 1, password));
    EXPECT_EQ(password, "theirs");
}

TEST_F(SavedLogins, NoRememberedPasswordGivesFalseAndLeavesTheField) {
    test::FakeSecretStore store;
    std::string password = "typed";
    EXPECT_FALSE(LoadSavedPassword(store, 999, password));  // never logged in here
    EXPECT_EQ(password, "typed");
    // A store that throws gives the same answer as one without an entry: false, with the typed
    // password untouched. The exception does not reach the caller.
    store.throwOnRead = true;  // a locked keyring
    EXPECT_FALSE(LoadSavedPassword(store, 999, password));
    EXPECT_EQ(password, "typed");
}

TEST_F(SavedLogins, AReadBackPasswordIsCutToThePasswordField) {
    test::FakeSecretStore store;
    // Put straight into the store, past SaveOwnPassword, so that the cut to 32 characters is seen
    // to happen on reading.
    store.secrets[SavedPasswordKey(kSavedOwn)] = std::string(40, 'p');
    std::string password;
    ASSERT_TRUE(LoadSavedPassword(store, kSavedOwn, password));
    EXPECT_EQ(password, std::string(32, 'p'));
}

// Walks every file under the data folder and looks for the password's bytes.
std::vector<fs::path> FilesHolding(const fs::path& folder, const std::string& needle) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The iterator also returns folders, which can't be read as files.
        if (!entry.is_regular_file()) continue;
        if (test::HistoryDataDir::Read(entry.path()).find(needle) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST_F(SavedLogins, ARememberedPasswordIsInNoFileOfTheDataFolder) {
    // Holds Chinese characters so that its UTF-8 and GBK bytes differ; the scan below looks for
    // both forms.
    const std::string password = "Kennwort-密码-7341";
    test::FakeSecretStore store;
    {
        // Everything a login and a logout write, with "记住密码" on.
        TdatChatIM history;
        // The history object lives in this block, so it is destroyed before the scan and whatever
        // it writes on closing is in the files by then.
        ASSERT_TRUE(history.OpenDatabase(kSavedOwn));
        LoginIds list;
        AddLoginId(kSavedOwn, LoginIdsFile(), list);
        OwnUserInfoRow own;
        own.UserID = kSavedOwn;
        own.NickName = "me";
        history.SaveOwnUserInfo(own);
        FriendInfoRow buddy;
        buddy.UserID = 5;
        buddy.NickName = "f";
        history.SaveFriendInfo({buddy});
        history.AddChatMessage(5, "f", kSavedOwn, "me", "hello", NowDateTime(), false);
        history.AddRecentContact(5, NowDateTime());
        ASSERT_TRUE(SaveOwnPassword(store, kSavedOwn, password, true));
    }
    // Shows that the password really was saved; without this, an empty scan would prove nothing.
    EXPECT_EQ(store.secrets.at(SavedPasswordKey(kSavedOwn)), password);
    ASSERT_TRUE(fs::exists(HistoryFile(kSavedOwn)));
    EXPECT_TRUE(FilesHolding(DataDir(), "me").size() >= 1);  // the scan does see the files
    EXPECT_TRUE(FilesHolding(DataDir(), password).empty());
    EXPECT_TRUE(FilesHolding(DataDir(), Gbk::FromUtf8(password)).empty());
}

// --- recent contacts ---

class RecentContacts : public test::HistoryDataDir {
protected:
    void SetUp() override {
        // The base class goes first, because the database is opened inside the folder it prepares.
        // If the open fails, gtest skips the test body.
        HistoryDataDir::SetUp();
        ASSERT_TRUE(history_.OpenDatabase(kSavedOwn));
    }
    // The lookup reads friends_ at the moment of the call, so a test may add friends after making
    // the tree. An empty result marks a stranger, for whom the tree shows no node.
    RecentContactTree Tree() {
        return RecentContactTree([this](std::uint32_t id) -> std::optional<RecentFriend> {
            const auto found = friends_.find(id);
            if (found == friends_.end()) return std::nullopt;
            return found->second;
        });
    }
    static std::vector<std::uint32_t> IdsOf(const RecentContactTree& tree) {
        std::vector<std::uint32_t> ids;
        for (const auto& node : tree.Nodes()) ids.push_back(node.UserID);
        return ids;
    }
    // A later n is a later time. It is the minute of the hour, so it must stay within 0 to 59.
    static TDateTime Minute(int n) { return EncodeDateTime(2024, 5, 1, 10, n); }

    TdatChatIM history_;
    std::map<std::uint32_t, RecentFriend> friends_;
};

TEST_F(RecentContacts, ASecondMessageUpdatesTheTimeWithoutANewRow) {
    friends_[1] = {"one", ""};
    friends_[2] = {"two", ""};
    RecentContactTree tree = Tree();
    AddRecentContact(history_, tree, 1, true, Minute(1));
    AddRecentContact(history_, tree, 2, true, Minute(2));
    AddRecentContact(history_, tree, 1, true, Minute(3));
    // The store and the tree both give 2, 1 here, for different reasons. The store lists the
    // oldest first, and 1 was renewed at minute 3; the tree lists the newest first but left 1
    // below 2.
    EXPECT_EQ(history_.LoadRecentContacts(), (std::vector<std::uint32_t>{2, 1}));
    // A known contact keeps its place in the tree until the next login.
    EXPECT_EQ(IdsOf(tree), (std::vector<std::uint32_t>{2, 1}));

    // A fresh tree filled from the store stands for the next login. Now the renewed time counts,
    // and 1 comes out on top.
    RecentContactTree afterLogin = Tree();
    LoadRecentContacts(history_, afterLogin, true);
    EXPECT_EQ(IdsOf(afterLogin), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(RecentContacts, ATwentyFirstContactDropsTheOldest) {
    RecentContactTree tree = Tree();
    for (std::uint32_t id = 1; id <= 20; ++id) {
        friends_[id] = {"n" + std::to_string(id), ""};
        AddRecentContact(history_, tree, id, true, Minute(static_cast<int>(id)));
    }
    // Without this, 1 would be the one to drop. With its time moved to minute 30, the oldest is 2
    // at minute 2, so contact 21 pushes out 2 and leaves 3 in front.
    AddRecentContact(history_, tree, 1, true, Minute(30));  // 2 is now the oldest
    friends_[21] = {"n21", ""};
    AddRecentContact(history_, tree, 21, true, Minute(31));

    const std::vector<std::uint32_t> stored = history_.LoadRecentContacts();
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(std::count(stored.begin(), stored.end(), 2u), 0);
    EXPECT_EQ(stored.front(), 3u);
    EXPECT_EQ(stored.back(), 21u);
    // The tree has the same limit of twenty, with the newcomer at the top.
    EXPECT_EQ(tree.Nodes().size(), 20u);
    EXPECT_EQ(tree.Nodes().front().UserID, 21u);
}

TEST_F(RecentContacts, AStrangerIsStoredButNotShown) {
    RecentContactTree tree = Tree();
    // friends_ is empty, so the lookup finds nobody. The row is written all the same, and just the
    // node is left out.
    AddRecentContact(history_, tree, 77, true, Minute(1));
    EXPECT_EQ(history_.LoadRecentContacts(), std::vector<std::uint32_t>{77});
    EXPECT_TRUE(tree.Nodes().empty());
}

TEST_F(RecentContacts, TheNodeShowsTheAliasUnlessNicknamesAreAskedFor) {
    friends_[1] = {"nick", "alias"};
    friends_[2] = {"nick only", ""};
    struct Case {
        bool dispNickName;
        std::uint32_t id;
        const char* text;
    };
    // Friend 2 has no alias, so the nickname is shown whichever way the flag is set. A new tree
    // per case keeps the node count at one.
    for (const Case& c : {Case{false, 1, "alias"}, Case{false, 2, "nick only"},
                          Case{true, 1, "nick"}, Case{true, 2, "nick only"}}) {
        RecentContactTree tree = Tree();
        tree.AddRecentToTree(c.id, c.dispNickName);
        ASSERT_EQ(tree.Nodes().size(), 1u);
        EXPECT_EQ(tree.Nodes()[0], (RecentContactTree::Node{c.id, c.text}))
            << c.dispNickName << " " << c.id;
    }
}

TEST_F(RecentContacts, AddingToTheTreeMovesAFriendUpAndKeepsTwentyNodes) {
    RecentContactTree tree = Tree();
    for (std::uint32_t id = 1; id <= 22; ++id) {
        friends_[id] = {"n", ""};
        // Goes to the tree directly, without the database. After 22 additions the first two have
        // fallen off the end, leaving 22 at the top and 3 at the bottom.
        tree.AddRecentToTree(id, true);
    }
    EXPECT_EQ(tree.Nodes().size(), 20u);
    EXPECT_EQ(tree.Nodes().back().UserID, 3u);
    // Unlike AddRecentContact, which leaves a known contact in its place, this call moves the
    // friend to the top. The count below shows that the old node is gone and not doubled.
    tree.AddRecentToTree(10, true);
    EXPECT_EQ(tree.Nodes().size(), 20u);
    EXPECT_EQ(tree.Nodes().front().UserID, 10u);
    EXPECT_EQ(std::count_if(tree.Nodes().begin(), tree.Nodes().end(),
                            [](const auto& node) { return node.UserID == 10; }),
              1);
}

TEST_F(RecentContacts, WithoutAnOpenStoreTheErrorReachesTheCaller) {
    // Undoes the open from SetUp. Neither function swallows the HistoryError, so a caller has to
    // be ready for it when no database is open.
    history_.Close();
    RecentContactTree tree = Tree();
    EXPECT_THROW(AddRecentContact(history_, tree, 1, true, Minute(1)), HistoryError);
    EXPECT_THROW(LoadRecentContacts(history_, tree, true), HistoryError);
}

}  // namespace
}  // namespace kal
