// The session, contact, settings, notice and room-list commands: a headless client logged in
// at the scripted server, which answers its requests and pushes notices, with a recording
// view in place of the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFolders.h"
#include "FakeSecretStore.h"
#include "UserStoreCounts.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/ChatCommands.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/SessionCommands.h"
#include "messenger/core/datChatIM.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

namespace kal {
namespace {

using namespace std::chrono_literals;
using test::ImServer;

constexpr const char* kPassword = "secret";
constexpr std::uint32_t kOwnId = 10000;  // the scripted account
// The scripted account's two friends. The second starts out offline, which the status test relies
// on.
constexpr std::uint32_t kXiaoMing = 100001, kXiaoHong = 100002;

// Everything the engine asks of its windows, as it asked.
struct RecordingView : TChatIMView {
    std::vector<std::string> boxes, popups, webPages, sounds;
    // Ids are kept in call order with duplicates, so a test notices a call that came twice or for
    // the wrong user.
    std::vector<std::uint32_t> updatedFriends, detailsArrived, addFailed, requestsSent;
    std::vector<std::uint32_t> addSucceeded;
    std::vector<std::vector<TFindUserRecord>> searches;
    std::vector<TFriendRequestNotice> notices;
    std::vector<TRoomInvitation> invitations;
    std::vector<std::vector<std::string>> registrations;
    std::vector<std::string> tips;  // every tip of the dialogs, in order
    std::vector<std::int32_t> coinBalances;
    int roomRebuilds = 0, tipTimers = 0, mainWindowShown = 0, ownPanelRefreshes = 0;
    int detailsSaved = 0, passwordsChanged = 0, limitAnswers = 0;

    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    void RefreshOwnPanel() override { ++ownPanelRefreshes; }
    void ShowMainWindow() override { ++mainWindowShown; }
    void UpdateFriendNode(std::uint32_t id) override { updatedFriends.push_back(id); }
    void RebuildRoomNodes() override { ++roomRebuilds; }
    void EnableTipTimer() override { ++tipTimers; }
    void PlaySound(const std::string& file) override { sounds.push_back(file); }
    void ShowMsgPopup(const std::string& text) override { popups.push_back(text); }
    void ShowWebPage(const std::string& url) override { webPages.push_back(url); }
    void ShowRoomInvitation(const TRoomInvitation& v) override { invitations.push_back(v); }
    // Stored as id, nickname, password, in the order of the arguments.
    void ShowRegisterNotify(std::uint32_t id, const std::string& nick,
                            const std::string& pwd) override {
        registrations.push_back({std::to_string(id), nick, pwd});
    }
    void FindUserResultsArrived(const std::vector<TFindUserRecord>& r) override {
        searches.push_back(r);
    }
    void AddFriendSucceeded(std::uint32_t id, const std::string& tip) override {
        addSucceeded.push_back(id);
        tips.push_back(tip);
    }
    void AddFriendFailed(std::uint32_t id, const std::string& tip) override {
        addFailed.push_back(id);
        tips.push_back(tip);
    }
    void FriendRequestSent(std::uint32_t id, const std::string& tip) override {
        requestsSent.push_back(id);
        tips.push_back(tip);
    }
    void FriendRequestNotice(const TFriendRequestNotice& n) override { notices.push_back(n); }
    void UserDetailsArrived(std::uint32_t id) override { detailsArrived.push_back(id); }
    void DetailsSaved(const std::string& tip) override {
        ++detailsSaved;
        tips.push_back(tip);
    }
    void PasswordChanged(const std::string& tip) override {
        ++passwordsChanged;
        tips.push_back(tip);
    }
    void LimitLoginAnswered(const std::string& tip) override {
        ++limitAnswers;
        tips.push_back(tip);
    }
    void PostCoinBalance(std::int32_t balance) override { coinBalances.push_back(balance); }
};

// The requests of the windows that these answers belong to, at the offsets of their layouts.
ByteWriter HeaderRequest(const TUserRecord& own, std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    TIMRequestHeader::From(own, code).Write(w);
    return w;
}

// The nickname fills +26 to +56, the friend's id is at +57 and the group at +61, together 65
// bytes.
IMPacket AddFriendRequest(const TUserRecord& own, std::uint32_t friendId, std::int32_t group) {
    ByteWriter w = HeaderRequest(own, 10046, 65);
    Gbk::WriteShortUtf8(w.At(26), own.NickName, 30);
    w.At(57).U32(friendId).I32(group);
    return w.Take();
}

// This request does not use the common header. The fields follow one another: user id at +14,
// login value at +18, session id at +22, name at +26. After the target at +57 the text needs no
// At, as it starts at +61 and its 51 bytes end at 112.
IMPacket FriendRequest(const TUserRecord& own, std::uint32_t target, const std::string& text) {
    ByteWriter w(112);
    w.At(0).U32(56).U32(10081).U32(own.PublicAddress).U16(own.PublicPort);
    w.U32(own.UserID).U32(own.LoginValue).U32(own.SessionID);
    Gbk::WriteShortUtf8(w, own.NickName, 30);
    w.At(57).U32(target);
    Gbk::WriteShortUtf8(w, text, 50);
    return w.Take();
}

// The own id is at +18 here, not at +14 as in the friend request, so the cursor has to be moved
// past bytes 14 to 17. The flag at +26 is followed by the machine code, 51 bytes that end at 78.
IMPacket LimitLoginRequest(const TUserRecord& own, bool on) {
    ByteWriter w(78);
    w.At(0).U32(56).U32(10058).U32(own.PublicAddress).U16(own.PublicPort);
    w.At(18).U32(own.UserID).U32(own.SessionID).U8(on ? 1 : 0);
    Gbk::WriteShortUtf8(w, own.MachineCode, 50);
    return w.Take();
}

// A 26-byte header and a 756-byte user record give 782. The offsets are the record's own plus 26,
// so the nickname at +4 of the record lands on +30. The record's user id at +26 and its score are
// left unfilled, and the test of the saved details counts on the client keeping its own values for
// both.
IMPacket OwnDetailsRequest(const TUserRecord& own, const TUserRecord& edited) {
    ByteWriter w = HeaderRequest(own, 10066, 782);
    Gbk::WriteShortUtf8(w.At(30), edited.NickName, 30);
    w.At(158).U16(edited.HeadID).U16(edited.Sex).U16(edited.Age);
    Gbk::WriteShortUtf8(w.At(180), edited.Country, 50);
    Gbk::WriteShortUtf8(w.At(231), edited.Province, 50);
    Gbk::WriteShortUtf8(w.At(282), edited.Phone, 30);
    Gbk::WriteShortUtf8(w.At(313), edited.Mobile, 30);
    Gbk::WriteShortUtf8(w.At(344), edited.Email, 30);
    Gbk::WriteShortUtf8(w.At(375), edited.QQ, 30);
    Gbk::WriteShortUtf8(w.At(406), edited.Note, 250);
    w.At(693).U16(edited.FriendRequestMode);
    return w.Take();
}

// A test first edits world_, then calls StartServer and usually LogIn, and from there drives the
// client with Push or Request. The engine's callbacks land in view_ while the test pumps the main
// queue, so nothing arrives between two pumps.
class SessionCommandsTest : public test::ConfigFolders {
protected:
    void SetUp() override {
        test::ConfigFolders::SetUp();
        world_ = test::DefaultImWorld();
        // One sender is a friend and the other is not, so every login with this world delivers one
        // message to keep and one to drop.
        world_.stored.push_back({kXiaoHong, 45001.5, "<b>离线</b>消息"});
        world_.stored.push_back({777, 45001.6, "陌生人的消息"});  // no friend: dropped
    }
    void TearDown() override {
        // The engine goes first, while the server it talks to and the folders it writes to still
        // exist.
        core_.reset();
        server_.reset();
        test::ConfigFolders::TearDown();
    }

    // The server with the test's world, and a client configured for it.
    void StartServer() {
        server_.emplace(world_);
        // Going offline saves a copy into the data folder, which a later start would read.
        std::filesystem::remove(TkalChatCFG::WritePath());
        // The port is known only once the server exists, and the client needs it in its
        // configuration, so the file is written between the two. The address goes in enciphered,
        // and the AdLink shows up again in the text of the box for a closing server.
        Write(ProgramDir() / "Config.ini",
              "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) + "\nCount=1\nIP0=" +
                  EncipherHexText("127.0.0.1", kHexKey) + "\n[URL]\nAdLink=http://example.test/\n");
        // Work the engine posts goes to main_ and runs when the test pumps it, so the view is
        // called on the test's own thread.
        core_.emplace(TChatIMCore::Options{
            .View = view_, .Secrets = secrets_, .clock = clock_, .Post = main_.Poster()});
        core_->Create();
    }

    // Time moves on with the wall clock while the test waits.
    bool PumpUntil(std::function<bool()> done) {
        test::WallPace pace(clock_);
        return main_.PumpUntil(
            [&] {
                pace.Step();
                core_->OnTimer(clock_.Now());
                return done();
            },
            std::chrono::seconds(60));
    }

    // Logs in and waits until every answer of the login has been dispatched.
    void LogIn() {
        ASSERT_EQ(core_->Login.StartAttempt(std::to_string(kOwnId), kPassword, false, false),
                  TLoginExchange::StartResult::Started);
        ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
        ASSERT_TRUE(server_->WaitForRequest(cmd::RoomList1, 1, 2000ms));
        ASSERT_TRUE(PumpUntil([&] { return core_->SessionCommands().FriendListHandled(); }));
        Sync();
    }

    // Pushes a marker behind whatever went before and waits for it: packets are dispatched in
    // arrival order, so everything earlier has been handled by then.
    void Sync() {
        const std::uint32_t marker = 900000 + ++syncs_;
        ASSERT_TRUE(server_->SendCommand(test::ImFriendRequestAnswer(marker)));
        ASSERT_TRUE(PumpUntil([&] {
            return std::find(view_.requestsSent.begin(), view_.requestsSent.end(), marker) !=
                   view_.requestsSent.end();
        }));
        // The marker's traces are removed so that tests see their own entries alone. Its tip is
        // the last one, because nothing was sent behind it.
        std::erase(view_.requestsSent, marker);
        view_.tips.pop_back();
    }

    void Push(const std::vector<std::uint8_t>& packet) {
        ASSERT_TRUE(server_->SendCommand(packet));
        Sync();
    }

    // Sends a request the way the windows will and waits until its answer was handled.
    void Request(const IMPacket& packet) {
        const std::uint32_t code = ByteReader(packet).At(4).U32();
        // Counted before sending, so that an earlier request with the same code, such as the
        // login's own friend-list request, does not end the wait.
        const std::size_t before = server_->RequestCount(code);
        core_->SendCommand(packet);
        ASSERT_TRUE(server_->WaitForRequest(code, before + 1, 2000ms));
        // The marker goes out once the server has seen the request, which puts it behind the
        // answer in the stream.
        Sync();
    }

    void ExpectNoViolations() {
        EXPECT_TRUE(server_->Violations().empty())
            << ::testing::PrintToString(server_->Violations());
    }

    // The friend-list record itself (records never move), to see it change in place.
    TUserRecord* Friend(std::uint32_t id) {
        return core_->UserStore.Read([&](auto&, auto& friends, auto&) { return friends.Find(id); });
    }

    test::ImWorld world_;
    test::FakeClock clock_{50000};
    test::MainQueue main_;
    RecordingView view_;
    test::FakeSecretStore secrets_;
    std::optional<ImServer> server_;
    // Declared after the view, clock, queue and secret store it is given, so it is also destroyed
    // before them if a test ends early.
    std::optional<TChatIMCore> core_;
    std::uint32_t syncs_ = 0;
};

// --- the login's answers -------------------------------------------------------------------------

TEST_F(SessionCommandsTest, TheLoginsAnswersFillTheEmoticonsRoomsAndStoredMessages) {
    StartServer();
    LogIn();
    EXPECT_EQ(core_->Emotions, (std::vector<TEmotionItem>{{1, "微笑"}, {2, "大笑"}}));
    EXPECT_EQ(core_->Emotion3DPrices, (std::vector<TEmotion3DPrice>{{1, 10}, {2, 20}}));

    const auto& roots = core_->Rooms.Roots();
    ASSERT_EQ(roots.size(), 2u);  // the category and the favourites
    const auto category =
        std::find_if(roots.begin(), roots.end(), [](const TRoomNode& n) { return n.Data == "c1"; });
    ASSERT_NE(category, roots.end());
    ASSERT_EQ(category->Children.size(), 1u);  // 30012 came after 30016 here
    EXPECT_EQ(category->Children[0].Data, "8001");
    // A lower bound, as further rebuilds would do no harm.
    EXPECT_GE(view_.roomRebuilds, 4);  // the login's clearing and the three answers

    // The system message opened a pop-up and went nowhere else.
    EXPECT_EQ(view_.popups, (std::vector<std::string>{"欢迎使用"}));
    EXPECT_TRUE(core_->History.GetChatHistory(1000).empty());
    // The system's sender id must not be left pending either, or the client would go on signalling
    // an unread chat that does not exist.
    EXPECT_FALSE(core_->PendingSenders.Contains(1000));
    ExpectNoViolations();
}

TEST_F(SessionCommandsTest, OfflineMessagesBeforeTheFriendListWaitForItAndStrangersAreDropped) {
    StartServer();
    // Messages from before the friend list cannot be sorted into friends and strangers, so the
    // client has to keep both until the list is there.
    server_->Hold(cmd::FriendList);  // the 10032 answer is kept back
    ASSERT_EQ(core_->Login.StartAttempt(std::to_string(kOwnId), kPassword, false, false),
              TLoginExchange::StartResult::Started);
    // Both messages are held, the stranger's included. Waiting for the count also makes sure they
    // were handled before the list is released.
    ASSERT_TRUE(PumpUntil([&] { return core_->SessionCommands().HeldOfflineMessages() == 2; }));
    EXPECT_FALSE(core_->SessionCommands().FriendListHandled());
    EXPECT_TRUE(core_->History.GetChatHistory(kXiaoHong).empty());
    EXPECT_TRUE(core_->PendingSenders.Empty());

    server_->Release(cmd::FriendList);
    ASSERT_TRUE(PumpUntil([&] { return core_->SessionCommands().FriendListHandled(); }));
    EXPECT_EQ(core_->SessionCommands().HeldOfflineMessages(), 0u);
    const ChatMsgList unread = core_->History.GetChatMessages(kXiaoHong, false);
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].Content, "<b>离线</b>消息");
    EXPECT_EQ(unread[0].Record.UserID, kXiaoHong);
    // The stored message carries an id, a time and a text. The name can only come from the friend
    // list, which is a further reason for waiting for it.
    EXPECT_EQ(unread[0].Record.Name, "小红");
    EXPECT_EQ(core_->PendingSenders.Snapshot(), (std::vector<std::uint32_t>{kXiaoHong}));
    // One timer start for the one message kept; the dropped stranger causes none.
    EXPECT_EQ(view_.tipTimers, 1);
    EXPECT_TRUE(core_->History.GetChatHistory(777).empty());
    ExpectNoViolations();
}

// A session that ends before its friend list came keeps its held messages for the next login
// of the same account, and only for that one.
// After an exit that never saved the cached friend list (a crash, a kill), the store still
// holds the recent contacts: they show once the server's friend list names them.
TEST_F(SessionCommandsTest, RecentContactsComeBackAfterAnUncleanExit) {
    {
        // The block closes the store again before the engine opens the same user's database.
        TdatChatIM store;
        ASSERT_TRUE(store.OpenDatabase(kOwnId));
        store.AddRecentContact(kXiaoHong, 45000.0);
        store.AddRecentContact(777, 45000.1);  // not a friend: kept, never shown
        // Confirms the starting point: contacts are stored but no friends are cached, so the
        // contact can appear only through the server's list.
        ASSERT_TRUE(store.LoadFriendInfo().empty());
    }
    StartServer();
    LogIn();
    // The stranger's row has no matching friend and is passed over, leaving one node out of two
    // stored contacts.
    ASSERT_EQ(core_->Recent.Nodes().size(), 1u);
    EXPECT_EQ(core_->Recent.Nodes()[0].UserID, kXiaoHong);
    ExpectNoViolations();
}

// Both rounds lose the session while two messages are held. The next login uses the same account
// in the first round and account 20000 in the second.
TEST_F(SessionCommandsTest, HeldMessagesOutliveALostSessionForTheSameAccountOnly) {
    for (const bool sameAccount : {true, false}) {
        SCOPED_TRACE(sameAccount);
        StartServer();
        server_->Hold(cmd::FriendList);
        ASSERT_EQ(core_->Login.StartAttempt(std::to_string(kOwnId), kPassword, false, false),
                  TLoginExchange::StartResult::Started);
        ASSERT_TRUE(PumpUntil([&] { return core_->SessionCommands().HeldOfflineMessages() == 2; }));
        // With the stored messages gone from the server, whatever appears after the second login
        // must have been held by the client. The state answer is switched off so that it cannot
        // arrive in the middle of that login.
        server_->UpdateWorld([](test::ImWorld& w) {
            w.answerState = false;
            w.stored.clear();  // handed out once
        });
        core_->OfflineAction();
        server_->Release(cmd::FriendList);  // too late: the client is offline

        const std::uint32_t next = sameAccount ? kOwnId : 20000;
        // The scripted server knows one account, so its id is changed to that of the next login.
        server_->UpdateWorld([&](test::ImWorld& w) { w.account.UserID = next; });
        ASSERT_EQ(core_->Login.StartAttempt(std::to_string(next), kPassword, false, false),
                  TLoginExchange::StartResult::Started);
        ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
        ASSERT_TRUE(PumpUntil([&] { return core_->SessionCommands().FriendListHandled(); }));
        EXPECT_EQ(core_->SessionCommands().HeldOfflineMessages(), 0u);
        // The same account gets the friend's message once, while the stranger's is dropped as
        // usual. Another account must find nothing, since the messages were not addressed to it.
        EXPECT_EQ(core_->History.GetChatHistory(kXiaoHong).size(), sameAccount ? 1u : 0u);
        core_.reset();
        server_.reset();
    }
}

TEST_F(SessionCommandsTest, OfflineMessagesAfterTheFriendListAreStoredAtOnceOrDropped) {
    StartServer();
    LogIn();
    // The login already left a pending sender from the stored messages; without clearing, the
    // snapshot below would hold two ids.
    core_->PendingSenders.Clear();
    Push(test::ImStoredMessageAnswer({kXiaoMing, 45002.0, "你好"}));
    Push(test::ImStoredMessageAnswer({4242, 45002.0, "不是好友"}));
    Push(test::ImStoredMessageAnswer({1000, 45002.0, "<font>系统</font>通知\r\n第二行"}));
    EXPECT_EQ(core_->History.GetChatMessages(kXiaoMing, false).size(), 1u);
    EXPECT_TRUE(core_->History.GetChatHistory(4242).empty());
    EXPECT_EQ(core_->PendingSenders.Snapshot(), (std::vector<std::uint32_t>{kXiaoMing}));
    // A system message is shown without its tags and only up to the line break, so the second line
    // is missing here.
    EXPECT_EQ(view_.popups.back(), "系统通知");
}

TEST_F(SessionCommandsTest, TheRoomTreeIsBuiltAnewAtEveryLogin) {
    StartServer();
    LogIn();
    // A copy, because the tree itself is thrown away and rebuilt by the next login.
    const auto first = core_->Rooms.Roots();
    const int rebuilds = view_.roomRebuilds;
    // The server's answer to the state command would only race the new login.
    server_->UpdateWorld([](test::ImWorld& w) { w.answerState = false; });
    core_->OfflineAction();
    ASSERT_FALSE(core_->OwnUser.IsLoggedIn());
    // Taken before the new login, so that the wait below needs one more request than the first
    // login made.
    const std::size_t roomLists = server_->RequestCount(cmd::RoomList1);
    core_->LoginFromStateMenu(kStatusOnline);
    // Moves the fake clock on by the token interval, so that the second attempt does not have to
    // sit it out.
    clock_.Advance(TLoginExchange::kTokenInterval);
    ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
    ASSERT_TRUE(server_->WaitForRequest(cmd::RoomList1, roomLists + 1, 2000ms));
    Sync();
    // The second login brings the same four rebuilds as the first: one for clearing the tree and
    // one for each of the three room answers. Equal root and child counts below then show that
    // nothing was added twice.
    EXPECT_GE(view_.roomRebuilds, rebuilds + 4);
    const auto& again = core_->Rooms.Roots();
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].Data, first[i].Data);
        EXPECT_EQ(again[i].Children.size(), first[i].Children.size()) << again[i].Text;
    }
}

// --- own and friends' status ---------------------------------------------------------------------

TEST_F(SessionCommandsTest, StatusThreeGoesOfflineWithABoxOnlyWhenLoggedInElsewhere) {
    for (const std::uint32_t reason : {1u, 0u}) {
        SCOPED_TRACE(reason);
        StartServer();
        LogIn();
        view_.boxes.clear();
        // Offline, the client drops whatever comes after: no marker can follow this one.
        ASSERT_TRUE(server_->SendCommand(test::ImOwnStatusNotice(reason, kStatusOffline)));
        ASSERT_TRUE(PumpUntil([&] { return !core_->OwnUser.IsLoggedIn(); }));
        EXPECT_EQ(core_->OwnUser.Status, kStatusOffline);
        EXPECT_EQ(core_->ChatCFG.SessionServer.load(), 0u);
        // Friends are set to offline along with the own user, as no further status notices will
        // correct them.
        EXPECT_EQ(Friend(kXiaoMing)->Status, kStatusOffline);
        if (reason == 1) {
            EXPECT_EQ(view_.boxes, (std::vector<std::string>{sessiontext::kLoggedInElsewhere}));
        } else {
            EXPECT_TRUE(view_.boxes.empty());
        }
        core_.reset();
        server_.reset();
    }
}

TEST_F(SessionCommandsTest, TheStateCommandsAnswerSetsTheOwnStatusAndOpensAnAwayPeriod) {
    StartServer();
    LogIn();
    core_->ChatCFG.StateMessages = {"我不在"};
    core_->ChatCFG.AutoReplyIndex = 0;
    // Counts the automatic replies that reached the server, since the client's calls alone do not
    // show whether one was sent.
    const auto replies = [&] { return server_->RequestCount(10086); };
    core_->Sender.SendCmdAutoReply(kXiaoMing, "小明");
    core_->Sender.SendCmdAutoReply(kXiaoMing, "小明");  // once per away period
    ASSERT_TRUE(server_->WaitForRequest(10086, 1, 2000ms));

    const int refreshes = view_.ownPanelRefreshes;
    // The status is not set by sending: it changes when the server's answer arrives, hence the
    // wait on OwnUser rather than a direct check.
    core_->Sender.SendCmdState(kStatusAway);
    ASSERT_TRUE(server_->WaitForRequest(cmd::State, 1, 2000ms));
    ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.Status == kStatusAway; }));
    EXPECT_GT(view_.ownPanelRefreshes, refreshes);
    EXPECT_TRUE(core_->OwnUser.IsLoggedIn());
    EXPECT_TRUE(view_.boxes.empty());

    core_->Sender.SendCmdAutoReply(kXiaoMing, "小明");  // a new period answers again
    ASSERT_TRUE(server_->WaitForRequest(10086, 2, 2000ms));
    // The same status again changes nothing.
    const int after = view_.ownPanelRefreshes;
    Push(test::ImOwnStatusNotice(0, kStatusAway));
    EXPECT_EQ(view_.ownPanelRefreshes, after);
    // Three calls gave two replies. The second call fell into the same period as the first and
    // sent nothing, and the third was answered because the change to away opened a new period.
    EXPECT_EQ(replies(), 2u);
    ExpectNoViolations();
}

TEST_F(SessionCommandsTest, AFriendsStatusMovesOnlyThatFriendsNode) {
    StartServer();
    LogIn();
    ASSERT_EQ(Friend(kXiaoHong)->Status, kStatusOffline);
    Push(test::ImFriendStatusNotice(kXiaoHong, kStatusOnline));
    Push(test::ImFriendStatusNotice(kXiaoHong, kStatusOnline));  // unchanged: nothing
    Push(test::ImFriendStatusNotice(4242, kStatusOnline));       // no friend: nothing
    EXPECT_EQ(Friend(kXiaoHong)->Status, kStatusOnline);
    // Three notices, one entry: a repeated status and an unknown id must not redraw a node.
    EXPECT_EQ(view_.updatedFriends, (std::vector<std::uint32_t>{kXiaoHong}));
}

// --- friend groups and friend list ---------------------------------------------------------------

TEST_F(SessionCommandsTest, AnEmptyGroupListEmptiesTheGroupsAndStillAsksForTheFriendList) {
    world_.groups.clear();
    StartServer();
    LogIn();
    EXPECT_EQ(test::GroupCount(core_->UserStore), 0u);
    EXPECT_EQ(test::FriendCount(core_->UserStore), 2u);
    EXPECT_EQ(server_->RequestCount(cmd::FriendList), 1u);
}

TEST_F(SessionCommandsTest, ASecondFriendListRefreshesTheSameRecords) {
    StartServer();
    LogIn();
    // The address is kept to show that the second list updates the record in place. Replacing it
    // would leave other holders of the pointer with a dead record.
    TUserRecord* before = Friend(kXiaoMing);
    server_->UpdateWorld([](test::ImWorld& w) { w.friends[0].NickName = "小明明"; });
    Request(imreq::HeaderOnly(core_->OwnUser, cmd::FriendList));
    EXPECT_EQ(test::FriendCount(core_->UserStore), 2u);
    EXPECT_EQ(Friend(kXiaoMing), before);
    EXPECT_EQ(core_->UserStore.FindFriend(kXiaoMing)->NickName, "小明明");
}

// --- search, friend requests, details ------------------------------------------------------------

TEST_F(SessionCommandsTest, TheOnlineListLeavesOutTheOwnUserWhileSearchesByIdOrNameKeepIt) {
    StartServer();
    LogIn();
    // The values follow the record's layout: id, nickname, head, sex, age, score, region, request
    // mode, flag.
    TFindUserRecord own{kOwnId, "<i>我</i>", 1, 0, 20, 0, "北京", 0, 0};
    TFindUserRecord other{555, "<b>别人</b>", 2, 1, 30, 600000, "上海", 1, 9};
    // Kind 10 is the online list, and 11 and 12 are searches. Four answers with the same two
    // records therefore give lists of one, two and two entries, and none for kind 13.
    for (const std::uint32_t kind : {10u, 11u, 12u, 13u})
        Push(test::ImFindUserAnswer(kind, {own, other}));
    ASSERT_EQ(view_.searches.size(), 3u);  // kind 13 is no search
    ASSERT_EQ(view_.searches[0].size(), 1u);
    EXPECT_EQ(view_.searches[0][0].UserID, 555u);
    // The tags that the parser leaves in a nickname are removed before the view gets the records.
    EXPECT_EQ(view_.searches[0][0].NickName, "别人");
    EXPECT_EQ(view_.searches[0][0].FriendRequestMode, 1);
    EXPECT_EQ(view_.searches[0][0].Flag, 9);
    for (int i : {1, 2}) {
        ASSERT_EQ(view_.searches[i].size(), 2u);
        EXPECT_EQ(view_.searches[i][0].UserID, kOwnId);
        EXPECT_EQ(view_.searches[i][0].NickName, "我");
    }
    // A count beyond the records present lists those present.
    Push(test::ImFindUserAnswer(11, {other}, 5000));
    ASSERT_EQ(view_.searches.size(), 4u);
    EXPECT_EQ(view_.searches[3].size(), 1u);
}

TEST_F(SessionCommandsTest, AnAcceptedAddFriendJoinsTheFriendListOnceAndARefusalReportsFailure) {
    world_.refuseAddFriend = {666};
    TUserRecord newFriend;
    newFriend.UserID = 555;
    newFriend.NickName = "新朋友";
    newFriend.GroupID = 1;
    // The scripted server needs a record for 555, as the answer to an accepted request carries the
    // new friend's full details.
    world_.details.push_back(newFriend);
    StartServer();
    LogIn();
    Request(AddFriendRequest(core_->OwnUser, 555, 1));
    Request(AddFriendRequest(core_->OwnUser, 555, 1));  // already a friend: stored once
    Request(AddFriendRequest(core_->OwnUser, 666, 1));
    // The dialog hears of success both times, although the second answer adds nothing to the list:
    // it holds the two scripted friends and 555.
    EXPECT_EQ(view_.addSucceeded, (std::vector<std::uint32_t>{555, 555}));
    EXPECT_EQ(view_.addFailed, (std::vector<std::uint32_t>{666}));
    EXPECT_EQ(view_.tips, (std::vector<std::string>{"添加成功", "添加成功", "添加失败"}));
    EXPECT_EQ(test::FriendCount(core_->UserStore), 3u);
    ASSERT_NE(Friend(555), nullptr);
    EXPECT_EQ(core_->UserStore.FindFriend(555)->NickName, "新朋友");
    // The friend list and the list of all users must share one record, or a later details answer
    // would update one and leave the other stale.
    EXPECT_EQ(Friend(555),
              core_->UserStore.Read([](auto& users, auto&, auto&) { return users.Find(555); }));
    EXPECT_EQ(Friend(666), nullptr);
    ExpectNoViolations();
}

TEST_F(SessionCommandsTest, AFriendRequestsAnswerReachesItsDialog) {
    StartServer();
    LogIn();
    Request(FriendRequest(core_->OwnUser, 555, "加我吧"));
    // One id is left because Sync took its own marker out again, although that marker is the same
    // kind of answer.
    EXPECT_EQ(view_.requestsSent, (std::vector<std::uint32_t>{555}));
    EXPECT_EQ(view_.tips.back(), "发送成功");
    ExpectNoViolations();
}

TEST_F(SessionCommandsTest, DetailsRefreshTheStoredUserAndEveryWindowOfThatUser) {
    StartServer();
    LogIn();
    // Only the details are changed, not the friend list, so new values in the store must have come
    // through the details answer.
    server_->UpdateWorld([](test::ImWorld& w) {
        w.details[0].NickName = "<b>小明</b>";
        w.details[0].Note = "新的说明";
        w.details[0].QQ = "12345";
        w.details[0].GroupID = 9;  // not taken
    });
    Request(imreq::UserDetails(core_->OwnUser, kXiaoMing));
    EXPECT_EQ(view_.detailsArrived, (std::vector<std::uint32_t>{kXiaoMing}));
    const std::optional<TUserRecord> u = core_->UserStore.FindFriend(kXiaoMing);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->NickName, "小明");
    EXPECT_EQ(u->Note, "新的说明");
    EXPECT_EQ(u->QQ, "12345");
    EXPECT_EQ(u->Age, 22);
    // The group of a friend is not overwritten by the 9 in the answer, or a look at the details
    // would move the friend to another group.
    EXPECT_EQ(u->GroupID, 0);
}

TEST_F(SessionCommandsTest, ADetailsAnswerThatFoundNobodyChangesNothing) {
    StartServer();
    LogIn();
    // Nobody has this id. The answer must neither create a user nor tell a window that its details
    // arrived.
    Request(imreq::UserDetails(core_->OwnUser, 4242));
    EXPECT_TRUE(view_.detailsArrived.empty());
}

TEST_F(SessionCommandsTest, FriendRequestNoticesOpenTheirWindowsWithTheirTexts) {
    StartServer();
    LogIn();
    core_->UserCFG.SoundOpen = true;
    core_->UserCFG.SysSound = "/sounds/system.wav";
    // The first two notices have the same type and differ in whether the sender is in the friend
    // list, which decides IsFriend.
    Push(test::ImFriendNotice(1, kXiaoMing, "<b>小明</b>"));
    Push(test::ImFriendNotice(1, 555, "路人"));
    Push(test::ImFriendNotice(2, 556, "同意者"));
    Push(test::ImFriendNotice(3, 557, "请求者", "我是你同学"));
    Push(test::ImFriendNotice(4, 558, "拒绝者"));
    Push(test::ImFriendNotice(9, 559, "未知"));
    // Six notices give five windows: type 9 is unknown and opens none.
    ASSERT_EQ(view_.notices.size(), 5u);
    const auto& n = view_.notices;
    EXPECT_EQ(n[0].Tip, "小明(100001) 把你加为好友");
    EXPECT_TRUE(n[0].IsFriend);
    EXPECT_EQ(n[1].UserID, 555u);
    EXPECT_FALSE(n[1].IsFriend);
    EXPECT_EQ(n[2].Type, 2u);
    EXPECT_EQ(n[2].UserID, 556u);
    EXPECT_EQ(n[2].NickName, "同意者");
    EXPECT_EQ(n[3].UserID, 557u);
    EXPECT_EQ(n[3].Tip, "请求者(557)希望加您为好友");
    EXPECT_EQ(n[3].RequestText, "我是你同学");
    EXPECT_EQ(n[4].Tip, "拒绝者(558) 拒绝把你加为好友");
    // The sound does not depend on the type, so the unknown notice is heard as well and the total
    // is six.
    EXPECT_EQ(view_.sounds, std::vector<std::string>(6, "/sounds/system.wav"));

    core_->UserCFG.SoundOpen = false;
    Push(test::ImFriendNotice(4, 558, "拒绝者"));
    EXPECT_EQ(view_.sounds.size(), 6u);
    // With sound off the window still opens: the sixth notice is recorded while the number of
    // sounds stays at six.
    EXPECT_EQ(view_.notices.size(), 6u);
}

// --- own settings --------------------------------------------------------------------------------

TEST_F(SessionCommandsTest, OwnDetailsSavedByTheServerReplaceTheOwnFields) {
    StartServer();
    LogIn();
    // A copy, so the request can carry new values while the own user keeps the old ones until the
    // server has confirmed them.
    TUserRecord edited = core_->OwnUser;
    edited.NickName = "<b>改名</b>";
    edited.HeadID = 12;
    edited.Age = 31;
    edited.Province = "上海";
    edited.QQ = "999";
    edited.Note = "新说明";
    edited.FriendRequestMode = 2;
    // The request does not carry the score. It is remembered here to show that the answer's record
    // does not overwrite it.
    const std::int32_t score = core_->OwnUser.UserScore;
    Request(OwnDetailsRequest(core_->OwnUser, edited));
    EXPECT_EQ(view_.detailsSaved, 1);
    EXPECT_EQ(view_.tips.back(), "你的资料已经被服务器接收");
    const TUserRecord& own = core_->OwnUser;
    EXPECT_EQ(own.UserID, kOwnId);  // the record's first field is not taken
    EXPECT_EQ(own.NickName, "改名");
    EXPECT_EQ(own.HeadID, 12);
    EXPECT_EQ(own.Age, 31);
    EXPECT_EQ(own.Province, "上海");
    EXPECT_EQ(own.QQ, "999");
    EXPECT_EQ(own.Note, "新说明");
    EXPECT_EQ(own.FriendRequestMode, 2);
    EXPECT_EQ(own.UserScore, score);
    // Another user's answer, or a failure, changes nothing.
    Push(test::ImOwnDetailsAnswer(kXiaoMing, 0, edited));
    Push(test::ImOwnDetailsAnswer(kOwnId, 1, TUserRecord{}));
    EXPECT_EQ(view_.detailsSaved, 1);
    EXPECT_EQ(core_->OwnUser.NickName, "改名");
    ExpectNoViolations();
}

TEST_F(SessionCommandsTest, LimitLoginAnswersSetTheFlagAndBalanceOrReportTooFewCoins) {
    // 15 coins pay for one activation at 10 and leave 5, which is too few for a second. One
    // account thus goes through success, switching off and refusal in turn.
    world_.account.CoinBalance = 15;
    world_.limitLoginCost = 10;
    StartServer();
    LogIn();
    Request(LimitLoginRequest(core_->OwnUser, true));
    EXPECT_EQ(core_->OwnUser.LimitLogin, 1);
    EXPECT_EQ(core_->OwnUser.CoinBalance, 5);
    EXPECT_EQ(view_.coinBalances, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(view_.tips.back(), "限制本机登陆设置成功！");

    Request(LimitLoginRequest(core_->OwnUser, false));
    EXPECT_EQ(core_->OwnUser.LimitLogin, 0);
    EXPECT_EQ(view_.coinBalances.size(), 1u);  // the balance is read only with the flag set

    // After the refusal the flag stays at 0 and the balance at 5: a request alone changes neither.
    Request(LimitLoginRequest(core_->OwnUser, true));  // 5 coins are too few
    EXPECT_EQ(core_->OwnUser.LimitLogin, 0);
    EXPECT_EQ(core_->OwnUser.CoinBalance, 5);
    EXPECT_EQ(view_.tips.back(), "金币不够设置限制本机登陆！");

    Push(test::ImLimitLoginAnswer(kOwnId, 3, 1, 100));  // another result clears the label
    EXPECT_EQ(view_.tips.back(), "");
    Push(test::ImLimitLoginAnswer(kXiaoMing, 0, 1, 100));  // not the own id: ignored
    // Three requests and the answer with result 3 make four. The answer for another user is not
    // counted, and although both pushed answers carry a set flag, the own one stays at 0.
    EXPECT_EQ(view_.limitAnswers, 4);
    EXPECT_EQ(core_->OwnUser.LimitLogin, 0);
    ExpectNoViolations();
}

TEST_F(SessionCommandsTest, APasswordChangedElsewhereIsReportedForTheOwnIdOnly) {
    StartServer();
    LogIn();
    Push(test::ImPasswordAnswer(kXiaoMing, 0));
    Push(test::ImPasswordAnswer(kOwnId, 1));
    EXPECT_EQ(view_.passwordsChanged, 0);
    // Neither a foreign id nor a failed change may write the own user to the store; the write
    // comes with the first success below.
    EXPECT_FALSE(core_->History.LoadOwnUserInfo().has_value());
    Push(test::ImPasswordAnswer(kOwnId, 0));
    EXPECT_EQ(view_.passwordsChanged, 1);
    EXPECT_EQ(view_.tips.back(), "密码修改成功");
    EXPECT_TRUE(core_->History.LoadOwnUserInfo().has_value());
}

TEST_F(SessionCommandsTest, ARegistrationShowsTheNewAccount) {
    StartServer();
    LogIn();
    Push(test::ImRegisterAnswer(123456, "pw密码", "<b>新人</b>"));
    // The nickname loses its tags, while the password is shown exactly as it came, since the user
    // has to type it.
    EXPECT_EQ(view_.registrations,
              (std::vector<std::vector<std::string>>{{"123456", "新人", "pw密码"}}));
}

// --- notices and the media relay -----------------------------------------------------------------

TEST_F(SessionCommandsTest, ServerNoticesOpenAPopupOrAWebPageWithTheMessageSound) {
    StartServer();
    LogIn();
    core_->UserCFG.SoundOpen = true;
    core_->UserCFG.MsgSound = "/sounds/msg.wav";
    // The login's system message has already opened a pop-up, so the test counts from here.
    const std::size_t popups = view_.popups.size();
    Push(test::ImServerNotice(0, "维护通知 <b>今晚</b>"));
    Push(test::ImServerNotice(1, "http://example.test/notice"));
    Push(test::ImServerNotice(2, "nothing"));
    ASSERT_EQ(view_.popups.size(), popups + 1);
    // Unlike stored system messages and nicknames, a server notice keeps its tags in the pop-up.
    EXPECT_EQ(view_.popups.back(), "维护通知 <b>今晚</b>");
    EXPECT_EQ(view_.webPages, (std::vector<std::string>{"http://example.test/notice"}));
    // Kind 2 opens nothing but is still heard, so there are three sounds for one pop-up and one
    // web page.
    EXPECT_EQ(view_.sounds, std::vector<std::string>(3, "/sounds/msg.wav"));
}

TEST_F(SessionCommandsTest, TheServerClosingSavesTheListsAndGoesOffline) {
    StartServer();
    LogIn();
    // Sent without Push: the notice takes the client offline, where it would drop the marker that
    // Push waits for.
    ASSERT_TRUE(server_->SendCommand(test::ImServerClosedNotice()));
    ASSERT_TRUE(PumpUntil([&] { return !core_->OwnUser.IsLoggedIn(); }));
    EXPECT_EQ(view_.boxes,
              (std::vector<std::string>{"服务器关闭！\rSevrin主页: http://example.test/"}));
    EXPECT_EQ(view_.mainWindowShown, 1);
    // Both friends must be in the store after the session ended, so that a later start can show
    // them without the server.
    EXPECT_EQ(core_->History.LoadFriendInfo().size(), 2u);
    EXPECT_TRUE(core_->History.LoadOwnUserInfo().has_value());
    EXPECT_EQ(Friend(kXiaoMing)->Status, kStatusOffline);
}

TEST_F(SessionCommandsTest, TheRelayAddressIsTakenForTheOwnIdOnly) {
    StartServer();
    LogIn();
    core_->Sender.SendCmdGetAVServer();
    ASSERT_TRUE(server_->WaitForRequest(19050, 1, 2000ms));
    Sync();
    EXPECT_EQ(core_->Sender.GetAVRelayIP(), test::ImLoopback());
    EXPECT_EQ(core_->Sender.GetAVRelayPort(), 9100);
    // An answer for another user is ignored. Taking it would replace the relay's port 9100 with 1.
    Push(test::ImRelayAddressAnswer(kXiaoMing, 0x01020304, 1));
    EXPECT_EQ(core_->Sender.GetAVRelayPort(), 9100);
    ExpectNoViolations();
}

// --- rooms ---------------------------------------------------------------------------------------

TEST_F(SessionCommandsTest, FavouritesShareOneNodeAndRoomsWithoutTheirCategoryAreLeftOut) {
    // Without favourites in the world, those counted below come from this test's own answers.
    world_.favouriteRooms.clear();
    StartServer();
    LogIn();
    const std::vector<test::ImRoom> two = {{"", 8101, "甲"}, {"", 8102, "乙"}};
    Push(test::ImRoomsAnswer(30014, two));
    // Looks the nodes up again on each call, because pushing another answer can move the roots and
    // leave older pointers dangling.
    const auto favourites = [&] {
        std::vector<const TRoomNode*> found;
        for (const auto& root : core_->Rooms.Roots())
            if (root.Data == "999999") found.push_back(&root);
        return found;
    };
    ASSERT_EQ(favourites().size(), 1u);
    EXPECT_EQ(favourites()[0]->Text, "收藏的房间");
    EXPECT_TRUE(favourites()[0]->Expanded);
    EXPECT_EQ(favourites()[0]->Children.size(), 2u);
    Push(test::ImRoomsAnswer(30014, two));
    ASSERT_EQ(favourites().size(), 1u);
    // The node is reused but its entries are not compared: the same two rooms sent again bring the
    // count to four.
    EXPECT_EQ(favourites()[0]->Children.size(), 4u);

    // A room of an unknown category, and a category with an empty key.
    Push(test::ImRoomsAnswer(30012, {{"zz", 8201, "孤儿"}}));
    // Keys are trimmed before use, so a key of two blanks counts as empty and makes no node.
    Push(test::ImRoomCategoriesAnswer({{"  ", "空键"}, {"c2", "游戏"}}));
    // The trailing blank in the key must not keep this room from its category c2.
    Push(test::ImRoomsAnswer(30012, {{"c2 ", 8301, "游戏房"}}));
    std::map<std::string, std::size_t> children;
    for (const auto& root : core_->Rooms.Roots()) children[root.Data] = root.Children.size();
    // c1 still has its one room from the login. The room of category zz appears nowhere, since no
    // node was made for it.
    EXPECT_EQ(children, (std::map<std::string, std::size_t>{{"999999", 4}, {"c1", 1}, {"c2", 1}}));
}

TEST_F(SessionCommandsTest, ARoomInvitationReachesItsDialogWhole) {
    StartServer();
    LogIn();
    Push(test::ImRoomInvitation(kXiaoMing, "小明", kOwnId, 8001));
    ASSERT_EQ(view_.invitations.size(), 1u);
    const TRoomInvitation& v = view_.invitations[0];
    EXPECT_EQ(v.InviterID, kXiaoMing);
    EXPECT_EQ(v.InviterName, "小明");
    EXPECT_EQ(v.FriendID, kOwnId);
    EXPECT_EQ(v.RoomID, 8001u);
    EXPECT_EQ(v.PublicAddress, test::ImLoopback());
}

// --- the dispatcher's table ----------------------------------------------------------------------

class DispatchTableTest : public test::ConfigFolders {
protected:
    void SetUp() override {
        test::ConfigFolders::SetUp();
        core_.emplace(TChatIMCore::Options{.View = view_,
                                           .Secrets = secrets_,
                                           .clock = clock_,
                                           .Post = [](std::function<void()> fn) { fn(); }});
    }
    void TearDown() override {
        core_.reset();
        test::ConfigFolders::TearDown();
    }
    // For a size below 8 the writer grows while marker and code are written, and the resize cuts
    // it back. The 7-byte packet for code 19003 is made this way.
    static IMPacket Packet(std::uint32_t code, std::size_t size) {
        ByteWriter w(size);
        w.At(0).U32(kIMMarker).U32(code);
        IMPacket p = w.Take();
        p.resize(size);  // below 8 bytes even the code is cut
        return p;
    }

    test::FakeClock clock_{1000};
    RecordingView view_;
    test::FakeSecretStore secrets_;
    std::optional<TChatIMCore> core_;
};

TEST_F(DispatchTableTest, EveryCodeOfTheTableHasItsHandler) {
    for (const TCommandCode& entry : kCommandCodes) {
        SCOPED_TRACE(entry.Code);
        EXPECT_EQ(core_->PackManage.Handles(entry.Code), IsDispatched(entry));
    }
    // One code that is missing from the table and one that is listed as ignored: an ignored code
    // still has an entry, so it can be told from an unknown one.
    EXPECT_FALSE(FindCommandCode(10099));
    EXPECT_EQ(FindCommandCode(19906)->Handling, CommandHandling::Ignored);
}

// The smallest packet of each layout runs its handler; one byte less never reaches it.
TEST_F(DispatchTableTest, EachHandlerTakesNoPacketShorterThanItsLayout) {
    // Written out here instead of being taken from the table, so that a wrong minimum in the table
    // is noticed.
    const std::map<std::uint32_t, std::size_t> sizes = {
        {10012, 23},  {10013, 23}, {10022, 26}, {10027, 26},  {10032, 26},  {10037, 30},
        {10047, 782}, {10057, 22}, {10059, 27}, {10062, 786}, {10067, 778}, {10072, 86},
        {10082, 26},  {10122, 38}, {10132, 26}, {10137, 26},  {19001, 73},  {19003, 8},
        {19010, 20},  {19051, 24}, {30012, 30}, {30014, 30},  {30016, 30},  {30090, 61},
    };
    for (const TCommandCode& entry : kCommandCodes) {
        // A session code added to the table without a size in this map fails here instead of going
        // untested.
        if (entry.Handling == CommandHandling::Session) {
            EXPECT_TRUE(sizes.count(entry.Code)) << entry.Code;
        }
    }
    for (const auto& [code, size] : sizes) {
        SCOPED_TRACE(code);
        // The size is checked before the handler runs, so a refusal must leave no trace in the
        // view or the engine, as the checks below confirm.
        EXPECT_FALSE(core_->PackManage.Dispatch(Packet(code, size - 1)));
    }
    // Nothing a handler shows was shown, and nothing it fills was filled.
    EXPECT_TRUE(view_.boxes.empty() && view_.popups.empty() && view_.notices.empty() &&
                view_.searches.empty() && view_.invitations.empty() &&
                view_.registrations.empty() && view_.tips.empty() && view_.sounds.empty());
    EXPECT_EQ(view_.roomRebuilds + view_.ownPanelRefreshes, 0);
    EXPECT_EQ(core_->Friends.Count(), 0u);
    for (const auto& [code, size] : sizes) {
        SCOPED_TRACE(code);
        // The other side of the limit: one byte more and the same packet is accepted.
        EXPECT_TRUE(core_->PackManage.Dispatch(Packet(code, size)));
    }
}

// Beside the whole engine, each handler set registers alone, so that every code is seen to
// reach the handlers its table row names.
TEST_F(DispatchTableTest, EveryHandlerIsARowOfTheTableWithItsSmallestPacket) {
    const TPackManage& dispatcher = core_->PackManage;
    // First from the handlers to the table, then back. One direction alone would miss either a
    // handler without a row or a row without a handler.
    for (const std::uint32_t code : dispatcher.Codes()) {
        SCOPED_TRACE(code);
        const auto entry = FindCommandCode(code);
        ASSERT_TRUE(entry) << "a handler for a code the table lacks";
        EXPECT_TRUE(IsDispatched(*entry));
        EXPECT_EQ(dispatcher.MinSize(code), entry->MinSize);
    }
    for (const TCommandCode& entry : kCommandCodes) {
        SCOPED_TRACE(entry.Code);
        EXPECT_EQ(dispatcher.Handles(entry.Code), IsDispatched(entry));
    }
}

TEST_F(DispatchTableTest, EachHandlerSetTakesExactlyTheCodesOfItsHandling) {
    // Separate dispatchers show which set registered a code; in the engine's own one the sets are
    // mixed. They are asked for sizes and never dispatch, so the command objects need not outlive
    // their registration.
    TPackManage session, chat;
    TSessionCommands(*core_, view_).Register(session);
    TChatCommands(*core_, view_).Register(chat);
    for (const TCommandCode& entry : kCommandCodes) {
        SCOPED_TRACE(entry.Code);
        // Ignored codes belong to the session set too: they need a handler that accepts them, even
        // if it does nothing with them.
        const bool bySession = entry.Handling == CommandHandling::Session ||
                               entry.Handling == CommandHandling::Ignored;
        const bool byChat = entry.Handling == CommandHandling::Conversation;
        // An empty optional means that the set has no handler for the code, so this one comparison
        // checks both who takes a code and with which minimum.
        EXPECT_EQ(session.MinSize(entry.Code),
                  bySession ? std::optional(entry.MinSize) : std::nullopt);
        EXPECT_EQ(chat.MinSize(entry.Code), byChat ? std::optional(entry.MinSize) : std::nullopt);
        // The login answer and the engine's own answers are registered by the engine alone.
        const bool byEngine =
            entry.Handling == CommandHandling::Login || entry.Handling == CommandHandling::Engine;
        if (byEngine) EXPECT_TRUE(core_->PackManage.Handles(entry.Code));
    }
}

}  // namespace
}  // namespace kal
