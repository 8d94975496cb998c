// Conversations end to end: headless clients logged in as different accounts at one scripted
// server, which relays what they send each other or keeps it for the next login.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChatRecordingView.h"
#include "ConfigFolders.h"
#include "FakeSecretStore.h"
#include "UserStoreCounts.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/UnreadMessages.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

namespace kal {
namespace {

using namespace std::chrono_literals;

// 10001 and 10002 are friends; 10001 lists 10003 as a stranger and 10004 on its blacklist and
// does not list 10005.
constexpr std::uint32_t kA = 10001, kB = 10002, kKnownStranger = 10003, kBlacklisted = 10004,
                        kUnlisted = 10005;

// Fixture for one scripted server and several client cores in one process. A test calls
// StartServer, then Start for each account it needs, then LogIn. All cores share one fake clock
// and one main queue, so nothing posted to that queue runs until PumpUntil is called. Helpers that
// assert must return void, because the ASSERT macros leave the function with a plain return.
class ConversationTest : public test::ConfigFolders {
protected:
    // The core is handed the view and the secret store, so they are declared before it. Members
    // are destroyed in reverse order, and the core is therefore gone before the things it was
    // given.
    struct Client {
        test::ChatRecordingView view;
        test::FakeSecretStore secrets;
        std::optional<TChatIMCore> core;
    };

    // Adds the three accounts that the two-account world lacks, with passwords such as pw10003,
    // and then puts two of them on the list of accounts[0], which is 10001. 10005 gets an account
    // but no list entry, so its first message comes from somebody the client does not know.
    void SetUp() override {
        test::ConfigFolders::SetUp();
        world_ = test::TwoAccountImWorld();
        for (const auto& [id, nick] :
             std::vector<std::pair<std::uint32_t, std::string>>{{kKnownStranger, "路人甲"},
                                                                {kBlacklisted, "坏人"},
                                                                {kUnlisted, "<b>新来的</b>"}}) {
            test::ImAccount account;
            account.record.UserID = id;
            account.record.NickName = nick;
            account.password = "pw" + std::to_string(id);
            world_.accounts.push_back(account);
        }
        world_.accounts[0].friends.push_back({kKnownStranger, kGroupStranger});
        world_.accounts[0].friends.push_back({kBlacklisted, kGroupBlacklist});
    }
    // The clients go first, while the server, the clock and the queue still exist. The folders go
    // last, because the base class owns them and the cores were configured from them.
    void TearDown() override {
        clients_.clear();
        server_.reset();
        test::ConfigFolders::TearDown();
    }

    // The server is built from world_ as it stands now, so changes to the accounts belong before
    // this call. It must exist before Config.ini is written, because its port goes into that file.
    // The file at WritePath is removed first, which leaves Config.ini as the settings the test
    // provides, with the address in enciphered hex text.
    void StartServer() {
        server_.emplace(world_);
        std::filesystem::remove(TkalChatCFG::WritePath());
        Write(ProgramDir() / "Config.ini",
              "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) +
                  "\nCount=1\nIP0=" + EncipherHexText("127.0.0.1", kHexKey) + "\n");
    }

    // The client is built completely before it enters the map, and starting the same id again
    // replaces and destroys the earlier one. GetFlash is the prefix that the magic emoticon test
    // expects in front of the file name.
    Client& Start(std::uint32_t id) {
        auto client = std::make_unique<Client>();
        client->core.emplace(TChatIMCore::Options{.View = client->view,
                                                  .Secrets = client->secrets,
                                                  .clock = clock_,
                                                  .Post = main_.Poster()});
        client->core->Create();
        client->core->ChatCFG.GetFlash = "http://flash.test/";
        client->core->UserCFG.MsgSound = "/sounds/msg.wav";
        return *(clients_[id] = std::move(client));
    }

    // at() throws for an id that was not started, where operator[] would add an empty pointer and
    // then dereference it.
    TChatIMCore& Core(std::uint32_t id) { return *clients_.at(id)->core; }
    test::ChatRecordingView& View(std::uint32_t id) { return clients_.at(id)->view; }

    // Time moves on with the wall clock while the test waits.
    bool PumpUntil(std::function<bool()> done,
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        test::WallPace pace(clock_);
        return main_.PumpUntil(
            [&] {
                // Each round first moves the fake clock, then gives every client its timer call,
                // and only then asks whether the wait is over. All clients are served, not just
                // the one waited for, because an answer often depends on the other side doing its
                // part.
                pace.Step();
                for (auto& [id, client] : clients_) client->core->OnTimer(clock_.Now());
                return done();
            },
            limit);
    }

    // Being logged in is not enough for the tests, since the friend list is handled separately.
    // Both are waited for, and the closing Sync covers what the server pushed behind them, such as
    // messages kept from before the login.
    void LogIn(std::uint32_t id, const std::string& password) {
        TChatIMCore& core = Core(id);
        ASSERT_EQ(core.Login.StartAttempt(std::to_string(id), password, false, false),
                  TLoginExchange::StartResult::Started);
        ASSERT_TRUE(PumpUntil([&] { return core.OwnUser.IsLoggedIn(); }));
        ASSERT_TRUE(PumpUntil([&] { return core.SessionCommands().FriendListHandled(); }));
        Sync(id);
    }

    // A marker pushed behind whatever went to the client before: once it is handled, so is
    // everything earlier.
    void Sync(std::uint32_t id) {
        // Markers start at 900001, far from the account ids, and the counter is not reset, so a
        // marker from an earlier Sync cannot end a later wait.
        const std::uint32_t marker = 900000 + ++syncs_;
        ASSERT_TRUE(server_->SendCommandTo(id, test::ImFriendRequestAnswer(marker)));
        auto& sent = View(id).requestsSent;
        ASSERT_TRUE(PumpUntil([&] { return std::count(sent.begin(), sent.end(), marker) > 0; }));
        // The marker is taken out again, so that requestsSent holds only what the test itself
        // caused.
        std::erase(sent, marker);
    }

    // Returns once the client has handled the packet, so a test can check its effects on the very
    // next line.
    void Push(std::uint32_t to, const IMPacket& packet) {
        ASSERT_TRUE(server_->SendCommandTo(to, packet));
        Sync(to);
    }

    // A message as the account `from` sends it.
    IMPacket MessageFrom(std::uint32_t from, std::uint32_t to, const std::string& text) {
        // The sender comes from the world's accounts and not from a running client, so an account
        // that never logs in can still send. The time is fixed at noon on 1 May 2024, which a
        // later test finds again in the history.
        TUserRecord sender;
        for (const auto& a : world_.accounts)
            if (a.record.UserID == from) sender = a.record;
        return BuildChatMessage(sender, to, text, 0, EncodeDateTime(2024, 5, 1, 12, 0, 0));
    }

    // Picks out the requests whose own sender field names this user. The id takes the four bytes
    // from offset 18 to 21, so a request shorter than 22 bytes is passed over before anything is
    // read from it.
    std::vector<test::ImRequest> SentBy(std::uint32_t userId, std::uint32_t code) {
        std::vector<test::ImRequest> out;
        for (const auto& r : server_->RequestsOf(code))
            if (r.bytes.size() >= 22 && ByteReader(r.bytes).At(18).U32() == userId)
                out.push_back(r);
        return out;
    }

    // The entry as this client's list has it now. Status and group change as packets are handled,
    // so tests call it again for each check instead of keeping the result.
    std::optional<TUserRecord> Listed(std::uint32_t client, std::uint32_t id) {
        return Core(client).UserStore.FindFriend(id);
    }

    void ExpectNoViolations() {
        EXPECT_TRUE(server_->Violations().empty())
            << ::testing::PrintToString(server_->Violations());
    }

    test::ImWorld world_;
    test::FakeClock clock_{50000};
    test::MainQueue main_;
    std::optional<test::ImServer> server_;
    // Declared last of the objects the cores depend on, so that even without TearDown the clients
    // would be destroyed before the server, the queue and the clock.
    std::map<std::uint32_t, std::unique_ptr<Client>> clients_;
    std::uint32_t syncs_ = 0;
};

// --- the one-to-one message's rules
// -----------------------------------------------------------------

TEST_F(ConversationTest, EachKindOfSenderIsStoredAndAnnouncedAsItsGroupSays) {
    StartServer();
    Start(kA);
    LogIn(kA, "pass1");
    TChatIMCore& a = Core(kA);
    auto& view = View(kA);
    a.UserCFG.SoundOpen = true;
    // Three entries: the friend 10002, the stranger 10003 and the blacklisted 10004. The unlisted
    // sender makes it four further down.
    const std::size_t listed = test::FriendCount(a.UserStore);
    ASSERT_EQ(listed, 3u);

    struct Row {
        std::uint32_t sender;
        bool announced;  // pending, sound, tray, recent contact
        bool friendWindow, tempWindow;
        std::int32_t groupAfter;
    };
    // A friend goes to the friend window and a listed stranger to the temporary one. A blacklisted
    // sender is stored and nothing more. The unlisted sender is announced and joins the strangers,
    // but no window is told of this first message. That row has to stay last, because the checks
    // after the loop read the view it leaves behind.
    const Row rows[] = {
        {kB, true, true, false, 0},
        {kKnownStranger, true, false, true, kGroupStranger},
        {kBlacklisted, false, false, false, kGroupBlacklist},
        {kUnlisted, true, false, false, kGroupStranger},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sender);
        // A fresh view and an empty pending list make each count below belong to this row alone.
        // The history is not reset, which is why the recent contacts are counted per sender.
        view = test::ChatRecordingView{};
        a.PendingSenders.Clear();
        Push(kA, MessageFrom(row.sender, kA, "<FONT>你好</FONT>"));
        const ChatMsgList stored = a.History.GetChatHistory(row.sender);
        ASSERT_EQ(stored.size(), 1u);  // every message is kept
        EXPECT_EQ(stored[0].Content, "<FONT>你好</FONT>");
        EXPECT_EQ(a.PendingSenders.Contains(row.sender), row.announced);
        EXPECT_EQ(view.tipTimers, row.announced ? 1 : 0);
        EXPECT_EQ(view.sounds.size(), row.announced ? 1u : 0u);
        const auto recent = a.History.LoadRecentContacts();
        EXPECT_EQ(std::count(recent.begin(), recent.end(), row.sender), row.announced ? 1 : 0);
        EXPECT_EQ(view.chatArrived, row.friendWindow ? std::vector<std::uint32_t>{row.sender}
                                                     : std::vector<std::uint32_t>{});
        EXPECT_EQ(view.tempArrived, row.tempWindow ? std::vector<std::uint32_t>{row.sender}
                                                   : std::vector<std::uint32_t>{});
        const std::optional<TUserRecord> record = Listed(kA, row.sender);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GroupID, row.groupAfter);
    }
    // The one the list lacked is a stranger now, named as the message said, asked about once.
    EXPECT_EQ(Listed(kA, kUnlisted)->NickName, "新来的");
    EXPECT_EQ(view.friendRebuilds, 1);
    // The question travels over the network, so the server may get it a little after the client
    // has handled the message. The id asked about stands at offset 30 of that request.
    ASSERT_TRUE(server_->WaitForRequest(cmd::UserDetails, 1, 2000ms));
    EXPECT_EQ(ByteReader(server_->RequestsOf(cmd::UserDetails)[0].bytes).At(30).U32(), kUnlisted);

    // A second message finds the stranger: no second entry, no second question.
    view = test::ChatRecordingView{};
    Push(kA, MessageFrom(kUnlisted, kA, "又是我"));
    EXPECT_EQ(view.tempArrived, (std::vector<std::uint32_t>{kUnlisted}));
    EXPECT_EQ(view.friendRebuilds, 0);
    EXPECT_EQ(test::FriendCount(a.UserStore), listed + 1);
    EXPECT_EQ(server_->RequestCount(cmd::UserDetails), 1u);
    EXPECT_TRUE(SentBy(kA, 10086).empty());  // online: nobody is answered
    ExpectNoViolations();
}

TEST_F(ConversationTest, AwayTheClientAnswersEachPartnerOncePerAwayPeriod) {
    StartServer();
    Start(kA);
    LogIn(kA, "pass1");
    TChatIMCore& a = Core(kA);
    a.ChatCFG.StateMessages = {"我不在"};
    a.ChatCFG.AutoReplyIndex = 0;
    // Going through online first is what ends the old away period. It also makes the second wait
    // meaningful: with the status already at away, the condition would hold before the server had
    // answered.
    const auto goAway = [&] {
        a.Sender.SendCmdState(kStatusOnline);
        ASSERT_TRUE(PumpUntil([&] { return a.OwnUser.Status == kStatusOnline; }));
        a.Sender.SendCmdState(kStatusAway);
        ASSERT_TRUE(PumpUntil([&] { return a.OwnUser.Status == kStatusAway; }));
    };
    goAway();
    Push(kA, MessageFrom(kB, kA, "在吗"));
    Push(kA, MessageFrom(kB, kA, "在吗？"));
    Push(kA, MessageFrom(kBlacklisted, kA, "喂"));
    Push(kA, MessageFrom(kKnownStranger, kA, "你好"));
    // Four messages lead to two replies. The second message from 10002 falls in the same away
    // period, and the blacklisted sender gets no answer. The wait only shows that at least two
    // arrived, so the exact number is checked after a further Sync.
    ASSERT_TRUE(server_->WaitForRequest(10086, 2, 2000ms));
    Sync(kA);
    auto replies = SentBy(kA, 10086);
    ASSERT_EQ(replies.size(), 2u);
    std::vector<std::uint32_t> answered;
    for (const auto& r : replies) answered.push_back(ParseChatMessage(r.bytes)->ReceiverID);
    EXPECT_EQ(answered, (std::vector<std::uint32_t>{kB, kKnownStranger}));
    // The reply text is not sent bare: it goes through WrapAutoReplyText, and the receiver sees
    // the wrapped form.
    EXPECT_EQ(ParseChatMessage(replies[0].bytes)->Text, WrapAutoReplyText("我不在"));
    // Nobody was logged in to take them: the server keeps them for the next login.
    EXPECT_EQ(server_->KeptFor(kB).size(), 1u);

    goAway();  // a new away period
    Push(kA, MessageFrom(kB, kA, "现在呢"));
    ASSERT_TRUE(server_->WaitForRequest(10086, 3, 2000ms));
    EXPECT_EQ(SentBy(kA, 10086).size(), 3u);
    EXPECT_EQ(server_->KeptFor(kB).size(), 2u);
    ExpectNoViolations();
}

TEST_F(ConversationTest, TwoAwayClientsAnswerEachOtherOnceAndStop) {
    StartServer();
    for (const auto& account : {std::pair{kA, "pass1"}, std::pair{kB, "pass2"}}) {
        const auto id = account.first;
        const auto* password = account.second;
        Start(id);
        LogIn(id, password);
        Core(id).ChatCFG.StateMessages = {"自动回复" + std::to_string(id)};
        Core(id).ChatCFG.AutoReplyIndex = 0;
        Core(id).Sender.SendCmdState(kStatusAway);
        ASSERT_TRUE(PumpUntil([&] { return Core(id).OwnUser.Status == kStatusAway; }));
    }
    // Sent as a raw packet, so this first message does not count as an answer by A. B replies to
    // it, A replies to B's reply, and B has then already answered A in this away period. That
    // makes three messages in all.
    Core(kA).SendCommand(BuildChatMessage(Core(kA).OwnUser, kB, "你好", 0, NowDateTime()));
    ASSERT_TRUE(PumpUntil([&] { return server_->RequestCount(10086) >= 3; }));
    // The result is dropped on purpose: the condition is never true, so the call keeps both
    // clients running for the full 300 ms.
    PumpUntil([] { return false; }, 300ms);  // time for a fourth, which must not come
    Sync(kA);
    Sync(kB);
    EXPECT_EQ(server_->RequestCount(10086), 3u);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> flow;
    // Relays are listed in the order they were made, so the pairs show who answered whom as well
    // as how many messages there were. Both sides are logged in, so each one counts as delivered.
    for (const auto& relay : server_->Relays()) {
        EXPECT_TRUE(relay.delivered);
        flow.emplace_back(relay.from, relay.to);
    }
    EXPECT_EQ(flow,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kA, kB}, {kB, kA}, {kA, kB}}));
    const auto atB = LoadUnreadMessages(Core(kB), kA);
    ASSERT_EQ(atB.size(), 3u);  // A's message, B's own reply, A's reply
    EXPECT_EQ(atB[0].Text, "你好");
    EXPECT_TRUE(atB[1].OwnMessage);
    EXPECT_EQ(atB[2].Text, WrapAutoReplyText("自动回复10001"));
    ExpectNoViolations();
}

// --- the relay
// -------------------------------------------------------------------------------------

TEST_F(ConversationTest, AMessageCrossesTheServerByteForByteAndReachesTheFriendsWindow) {
    StartServer();
    Start(kA);
    Start(kB);
    LogIn(kA, "pass1");
    LogIn(kB, "pass2");
    const TDateTime sent = EncodeDateTime(2024, 5, 1, 8, 30, 15);
    const std::string html = "<FONT STYLE=\"font:10pt 宋体; color:#000000\">早上好\\e0003</FONT>";
    const IMPacket packet = BuildChatMessage(Core(kA).OwnUser, kB, html, 15, sent);
    Core(kA).SendCommand(packet);
    // A pending sender at B is the sign that the message has gone all the way through. The server
    // must have received it by then, so its record can be read without another wait.
    ASSERT_TRUE(PumpUntil([&] { return Core(kB).PendingSenders.Contains(kA); }));

    const auto received = server_->RequestsOf(10086);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].bytes, packet);
    // The layout, read at its offsets.
    const std::string gbk = Gbk::FromUtf8(html);
    // The fields follow each other without gaps. The name has a length byte at 26 and room for 30
    // bytes, which leads to 57. The eight-byte time leads to 65, two four-byte numbers to 73, one
    // byte to 74, and the four-byte length to 78, where the text begins and runs to the end.
    ByteReader r(received[0].bytes);
    EXPECT_EQ(r.At(18).U32(), kA);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(26), 30), "用户一");
    EXPECT_EQ(r.At(57).F64(), sent);
    EXPECT_EQ(r.At(65).U32(), kB);
    EXPECT_EQ(r.At(69).U32(), 15u);
    EXPECT_EQ(r.At(73).U8(), 0);
    EXPECT_EQ(r.At(74).U32(), gbk.size());
    EXPECT_EQ(std::string(packet.begin() + 78, packet.end()), gbk);

    EXPECT_EQ(View(kB).chatArrived, (std::vector<std::uint32_t>{kA}));
    const auto unread = LoadUnreadMessages(Core(kB), kA);
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0], (TUnreadMessage{kA, "用户一", html, sent, false}));
    // Loading the unread messages also takes the sender off the pending list, so this check has to
    // come after the load.
    EXPECT_FALSE(Core(kB).PendingSenders.Contains(kA));
    ExpectNoViolations();
}

// --- the own message: one send path for every window, and what happens when it is lost
// ------------------------------------------------------------------------------------------

TEST_F(ConversationTest, AnOwnMessageIsSentRecordedAndStoredAndOnceAcknowledgedNeverMarked) {
    StartServer();
    Start(kA);
    Start(kB);
    LogIn(kA, "pass1");
    LogIn(kB, "pass2");
    TChatIMCore& a = Core(kA);
    auto& view = View(kA);
    // Drops whatever the login did to the view, so that the single rebuild of the recent contacts
    // checked below comes from this message.
    view = test::ChatRecordingView{};
    const std::string html = "<FONT STYLE=\"font:10pt 宋体; color:#000000\">  你好\\E0011</FONT>";
    // SendChatMessage takes the time itself, so the test can only enclose it between two readings
    // of the clock.
    const TDateTime before = NowDateTime();
    a.SendChatMessage(kB, "用户二", html, 25, 42);
    ASSERT_TRUE(PumpUntil([&] { return Core(kB).PendingSenders.Contains(kA); }));

    // The server got the record as the layout says.
    const auto sent = SentBy(kA, cmd::SingleChat);
    ASSERT_EQ(sent.size(), 1u);
    const std::optional<TChatMessage> m = ParseChatMessage(sent[0].bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SenderName, "用户一");
    EXPECT_EQ(m->ReceiverID, kB);
    EXPECT_EQ(m->Price, 25u);
    EXPECT_EQ(m->Text, html);
    EXPECT_GE(m->SendTime, before);
    EXPECT_LE(m->SendTime, NowDateTime());
    // Builds the packet anew from the time just parsed and compares all bytes. This covers the
    // fields that are not checked one by one above, and shows that the window's send path uses the
    // same layout as BuildChatMessage.
    EXPECT_EQ(sent[0].bytes, BuildChatMessage(a.OwnUser, kB, html, 25, m->SendTime));
    // The partner is a recent contact, and the message is stored read, at its send time.
    const auto recent = a.History.LoadRecentContacts();
    EXPECT_EQ(std::count(recent.begin(), recent.end(), kB), 1);
    EXPECT_EQ(view.recentRebuilds, 1);
    const ChatMsgList rows = a.History.GetChatHistory(kB);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Content, html);
    EXPECT_EQ(rows[0].Record.UserID, kA);
    EXPECT_EQ(rows[0].Record.Name, "用户一");
    EXPECT_EQ(rows[0].Record.Time, DateTimeText(m->SendTime));
    // With false, only unread rows are asked for. The own message is in the full history but not
    // here, so it will not come up as something new to read.
    EXPECT_TRUE(a.History.GetChatMessages(kB, false).empty());
    const auto arrived = LoadUnreadMessages(Core(kB), kA);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].Text, html);

    // Acknowledged: through every resend pass the channel could still make, nothing is marked,
    // and afterwards the message is no longer tracked. The passes run on the test's clock, so
    // they start once the server's acknowledgement has reached A's channel (it may still be on
    // its way when B already has the message).
    ASSERT_TRUE(PumpUntil([&] { return a.CmdUdp.PendingCount() == 0; }));
    // An empty channel does not end the tracking: the tracker keeps the message for kKeepMs in
    // case the channel still gives it up.
    EXPECT_EQ(a.Deliveries().TrackedCount(), 1u);
    // The clock is moved by hand, so the keeping time passes at once. The loop includes the limit
    // and thus makes one more step. If kKeepMs were 1000, the three passes would add up to 1500,
    // so the clock goes beyond the limit and does not merely reach it.
    for (std::int32_t waited = 0; waited <= DeliveryTracker::kKeepMs; waited += 500) {
        clock_.Advance(500);
        a.OnTimer(clock_.Now());
    }
    EXPECT_TRUE(view.notDelivered.empty());
    EXPECT_EQ(a.Deliveries().TrackedCount(), 0u);
    EXPECT_FALSE(a.PendingSenders.Contains(kB));
    ExpectNoViolations();
}

TEST_F(ConversationTest, AMessageTheChannelGivesUpIsMarkedOrKeptForThePartnersNextWindow) {
    StartServer();
    Start(kA);
    LogIn(kA, "pass1");
    TChatIMCore& a = Core(kA);
    auto& view = View(kA);
    EXPECT_EQ(a.CmdUdp.MaxSends(), 3);
    server_.reset();  // nothing acknowledges any more
    view = test::ChatRecordingView{};

    // The partner's window is open: it marks the line, nothing else announces it.
    a.SendChatMessage(kB, "用户二", "<FONT>第一条</FONT>", 0, 41);
    // The fake clock moves on during this wait, which lets the channel use up its sends and report
    // the message as lost.
    ASSERT_TRUE(PumpUntil([&] { return !view.notDelivered.empty(); }));
    ASSERT_EQ(view.notDelivered.size(), 1u);
    // This refers into the vector, so it is read only here, before the second lost message is
    // added and may move the elements.
    const TSentChatMessage& first = view.notDelivered[0];
    EXPECT_EQ(first.PartnerID, kB);
    EXPECT_EQ(first.LineKey, 41u);
    EXPECT_EQ(first.SenderName, "用户一");
    EXPECT_EQ(first.Text, "<FONT>第一条</FONT>");
    EXPECT_FALSE(a.PendingSenders.Contains(kB));
    EXPECT_EQ(view.tipTimers, 0);
    EXPECT_EQ(a.Deliveries().HeldCount(), 0u);
    // It stays in the history as typed: it is part of the conversation, sent or not.
    EXPECT_EQ(a.History.GetChatHistory(kB).size(), 1u);

    // The window was closed meanwhile: the message waits for the next one, and the partner is
    // announced as an unread one is.
    view.windowOpen = false;
    a.SendChatMessage(kB, "用户二", "<FONT>第二条</FONT>", 0, 42);
    // The view was not reset in between, so the second lost message makes the list two long, while
    // the tray timer goes from zero to one.
    ASSERT_TRUE(PumpUntil([&] { return view.notDelivered.size() == 2; }));
    EXPECT_EQ(view.notDelivered[1].LineKey, 42u);
    EXPECT_TRUE(a.PendingSenders.Contains(kB));
    EXPECT_EQ(view.tipTimers, 1);
    // The message is already in the history as read, so it is the tracker's held copy that brings
    // it back here. The first message is missing because its open window took care of it. Loading
    // also takes the partner off the pending list and uses up the held copy.
    const auto shown = LoadUnreadMessages(a, kB);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].SenderID, kA);
    EXPECT_EQ(shown[0].Text, "<FONT>第二条</FONT>");
    EXPECT_TRUE(shown[0].OwnMessage);
    EXPECT_TRUE(shown[0].NotDelivered);
    EXPECT_FALSE(a.PendingSenders.Contains(kB));
    EXPECT_TRUE(LoadUnreadMessages(a, kB).empty());  // shown once

    // Among unread messages it stands in order of time.
    a.History.AddChatMessage(kB, "用户二", kA, "用户一", "早", EncodeDateTime(2024, 5, 1, 8, 0, 0),
                             false);
    a.History.AddChatMessage(kB, "用户二", kA, "用户一", "晚", EncodeDateTime(2024, 5, 1, 9, 0, 0),
                             false);
    // Put in last but timed at 8:30, between the stored rows of 8:00 and 9:00. The expected order
    // can therefore come only from the times, not from the order of adding or from listing the two
    // sources one after the other.
    a.Deliveries().Hold({kB, 0, "用户一", "中", EncodeDateTime(2024, 5, 1, 8, 30, 0)});
    std::vector<std::string> texts;
    for (const TUnreadMessage& u : LoadUnreadMessages(a, kB)) texts.push_back(u.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"早", "中", "晚"}));
}

TEST_F(ConversationTest, AMessageForALoggedOutFriendWaitsForItsNextLogin) {
    StartServer();
    Start(kA);
    LogIn(kA, "pass1");
    Core(kA).SendCommand(MessageFrom(kA, kB, "留言"));
    // B has not even been started at this point. The wait makes sure the server has the message
    // before B logs in, so that it can only arrive as a kept one.
    ASSERT_TRUE(PumpUntil([&] { return server_->KeptFor(kB).size() == 1; }));
    EXPECT_FALSE(server_->Relays().at(0).delivered);

    Start(kB);
    LogIn(kB, "pass2");
    EXPECT_TRUE(server_->KeptFor(kB).empty());  // handed out once
    EXPECT_TRUE(Core(kB).PendingSenders.Contains(kA));
    const ChatMsgList rows = Core(kB).History.GetChatMessages(kA, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Content, "留言");
    // The time is the one in the message, not that of the login that delivered it.
    EXPECT_EQ(rows[0].Record.Time, "2024-05-01 12:00:00");
}

TEST_F(ConversationTest, ACrowdMessageReachesTheOtherMembersStoredUnread) {
    StartServer();
    Start(kA);
    Start(kB);
    LogIn(kA, "pass1");
    LogIn(kB, "pass2");
    // The crowd has to be known to B from its login. The assertion ends the test here if it is
    // not, because the pointer is used without a check further down.
    ASSERT_NE(Core(kB).Crowds.Find(5002), nullptr);
    Core(kA).SendCommand(BuildCrowdMessage(Core(kA).OwnUser, 5002, "<B>群消息</B>", 0, 45020.0));
    ASSERT_TRUE(PumpUntil([&] { return View(kB).crowdArrived.size() == 1; }));
    // Read before the messages are loaded, while the count still stands for a message nobody has
    // looked at.
    EXPECT_EQ(Core(kB).Crowds.Find(5002)->UnreadCount, 1);
    const auto messages = LoadUnreadCrowdMessages(Core(kB), 5002);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (TUnreadMessage{kA, "用户一", "<B>群消息</B>", 45020.0, false}));
    // Without this Sync an empty list could just mean that an echo is still on its way.
    Sync(kA);
    EXPECT_TRUE(View(kA).crowdArrived.empty());  // not back to its sender
    ExpectNoViolations();
}

TEST_F(ConversationTest, AMagicEmoticonPlaysAtTheFriendAndItsResultShowsAtTheSender) {
    StartServer();
    Start(kA);
    Start(kB);
    LogIn(kA, "pass1");
    LogIn(kB, "pass2");
    Core(kA).SendCommand(BuildMagicEmotion(Core(kA).OwnUser, kB, "用户二", 7));
    ASSERT_TRUE(PumpUntil([&] { return !View(kB).flashes.empty(); }));
    // The emoticon's number is padded to four digits for the file name, so 7 becomes 0007.swf.
    EXPECT_EQ(View(kB).flashes, (std::vector<std::string>{"http://flash.test/0007.swf"}));
    EXPECT_EQ(View(kB).chatTips.at(0),
              std::make_pair(kA, std::string("你收到来自 用户一 的魔法表情 ")));
    // The sender's tip needs its own wait: it reports the result, which has to come back through
    // the server after the friend has got the emoticon.
    ASSERT_TRUE(PumpUntil([&] { return !View(kA).chatTips.empty(); }));
    EXPECT_EQ(View(kA).chatTips[0], std::make_pair(kB, std::string("魔法表情 用户二 发送成功")));

    Core(kB).OfflineAction();
    // The server decides by its own login state, so the next emoticon must not be sent before it
    // has noticed that B left. Otherwise it could still be delivered.
    ASSERT_TRUE(PumpUntil([&] { return !server_->LoggedIn(kB); }));
    Core(kA).SendCommand(BuildMagicEmotion(Core(kA).OwnUser, kB, "用户二", 8));
    ASSERT_TRUE(PumpUntil([&] { return View(kA).chatTips.size() == 2; }));
    EXPECT_EQ(View(kA).chatTips[1],
              std::make_pair(kB, std::string("魔法表情发送失败, 该好友不在线")));
    ExpectNoViolations();
}

TEST_F(ConversationTest, AccountsLogInAsThemselvesAndFriendsSeeThemComeAndGo) {
    StartServer();
    Start(kA);
    LogIn(kA, "pass1");
    EXPECT_EQ(Listed(kA, kB)->Status, kStatusOffline);

    Start(kB);
    // Calls StartAttempt directly, because LogIn would insist on success.
    ASSERT_EQ(Core(kB).Login.StartAttempt(std::to_string(kB), "pass1", false, false),
              TLoginExchange::StartResult::Started);  // the other account's password
    ASSERT_TRUE(PumpUntil([&] { return Core(kB).Login.FailureCode() != 0; }));
    EXPECT_EQ(Core(kB).Login.FailureCode(), 2);
    EXPECT_EQ(Core(kB).Login.FailureText(), "密码错误");
    EXPECT_FALSE(Core(kB).OwnUser.IsLoggedIn());
    EXPECT_FALSE(server_->LoggedIn(kB));

    // The same core tries again, so a refused attempt must leave it able to log in.
    LogIn(kB, "pass2");
    EXPECT_EQ(server_->LoggedInUsers(), (std::vector<std::uint32_t>{kA, kB}));
    EXPECT_EQ(Listed(kB, kA)->Status, kStatusOnline);
    // B's login tells A about the new status by a push, and this makes sure A has handled it
    // before its list is read.
    Sync(kA);
    EXPECT_EQ(Listed(kA, kB)->Status, kStatusOnline);

    Core(kB).OfflineAction();
    ASSERT_TRUE(PumpUntil([&] { return Listed(kA, kB)->Status == kStatusOffline; }));
    EXPECT_EQ(server_->LoggedInUsers(), (std::vector<std::uint32_t>{kA}));
    ExpectNoViolations();
}

}  // namespace
}  // namespace kal
