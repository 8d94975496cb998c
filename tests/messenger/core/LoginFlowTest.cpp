// A headless messaging client against the scripted server on loopback, with a fake clock for
// every timer of the client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChatRecordingView.h"
#include "ConfigFolders.h"
#include "FakeSecretStore.h"
#include "UserStoreCounts.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "kalVCL/kalUdp/MD5.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/HardwareInfo.h"
#include "messenger/core/IMRequests.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

namespace kal {
namespace {

using namespace std::chrono_literals;
using test::ImServer;

constexpr const char* kChinesePassword = "密码abc";

// Records what the engine shows.
struct LoginRecordingView : test::ChatRecordingView {
    std::vector<std::string> boxes;
    std::vector<std::string> refusals;
    std::vector<int> loginStates;
    void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
    void LoginRefused(const std::string& text) override { refusals.push_back(text); }
    void ShowLoginState(int state) override { loginStates.push_back(state); }
};

TUserRecord Account() {
    TUserRecord a;
    a.UserID = 100234;
    a.NickName = "<b>小明</b>";
    a.AliasName = "alias-not-taken";
    a.UserPwd = "pwd-not-taken";
    a.String99 = "second";
    a.HeadID = 7;
    a.Sex = 1;
    a.Age = 23;
    a.Value138 = 0x138;
    a.CoinBalance = -5;
    a.UserType = 2;
    a.UserScore = 999;
    a.UserLevel = 4;
    a.Country = "中国";
    a.Province = "广东";
    a.Phone = "123";
    a.Mobile = "456";
    a.Email = "a@b.c";
    a.QQ = "789";
    a.Note = "备注";
    a.Value655 = 0x655;  // not copied
    a.Value663 = 0x663;
    a.Value665 = 0x665;
    a.FriendRequestMode = 1;
    a.LimitLogin = 1;
    a.MachineCode = "not-taken";
    a.LoginState = 5;  // not taken
    a.GroupID = 9;     // not taken
    a.Status = 2;
    a.LoginValue = 0x01020304;
    a.PublicAddress = inet_addr("10.9.8.7");
    a.PublicPort = 5555;
    a.SessionID = 0x00A1B2C3;
    a.Value755 = 0x55;
    return a;
}

class LoginFlow : public test::ConfigFolders {
protected:
    void SetUp() override {
        test::ConfigFolders::SetUp();
        test::ImWorld world = test::DefaultImWorld();
        world.account = Account();
        world.stampNetworkFields = false;
        // Three friends, two crowds that share some of them.
        TNetUserRecord third = world.friends.back();
        third.UserID = 100003;
        third.NickName = "小刚";
        world.friends.push_back(third);
        TCrowdRecord second = world.crowds.front();
        second.CrowdID = 5002;
        second.Name = "第二个群";
        second.Members[2] = 100003;
        world.crowds.push_back(second);
        server_.emplace(world);
        WriteConfig({"127.0.0.1", "localhost"});
        core_.emplace(TChatIMCore::Options{
            .View = view_, .Secrets = secrets_, .clock = clock_, .Post = main_.Poster()});
        core_->Create();
    }
    void TearDown() override {
        core_.reset();
        server_.reset();
        test::ConfigFolders::TearDown();
    }

    void WriteConfig(const std::vector<std::string>& servers) {
        std::string text = "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) +
                           "\nCount=" + std::to_string(servers.size()) + "\n";
        for (std::size_t i = 0; i < servers.size(); ++i)
            text += "IP" + std::to_string(i) + "=" + EncipherHexText(servers[i], kHexKey) + "\n";
        Write(ProgramDir() / "Config.ini", text);
    }

    // Moves the client's clock in 100 ms steps, running its timers and posted calls, and
    // notes the ticks at which `counter` grew.
    template <class Counter>
    std::vector<std::uint32_t> Run(std::uint32_t ms, Counter counter) {
        std::vector<std::uint32_t> grew;
        int last = counter();
        for (std::uint32_t t = 0; t < ms; t += 100) {
            clock_.Advance(100);
            core_->OnTimer(clock_.Now());
            main_.Pump();
            std::this_thread::sleep_for(1ms);
            main_.Pump();
            if (counter() > last) grew.push_back(clock_.Now() - start_);
            last = counter();
        }
        return grew;
    }
    // Unless a test counts periods itself, time moves on with the wall clock while it waits.
    bool PumpUntil(std::function<bool()> done) {
        test::WallPace pace(clock_);
        return main_.PumpUntil(
            [&] {
                if (letTimePass_) pace.Step();
                core_->OnTimer(clock_.Now());
                return done();
            },
            std::chrono::seconds(60));
    }
    void Start() {
        start_ = clock_.Now();
        ASSERT_EQ(core_->Login.StartAttempt("100234", kChinesePassword, false, false),
                  TLoginExchange::StartResult::Started);
    }
    std::vector<std::uint32_t> CodesAfter(std::uint32_t code) {
        std::vector<std::uint32_t> codes;
        bool seen = false;
        for (const auto& r : server_->Requests()) {
            // The token channel is a socket of its own: its late resends may land anywhere.
            if (r.channel != test::ImChannel::Command) continue;
            if (seen) codes.push_back(r.code);
            if (r.code == code) seen = true;
        }
        return codes;
    }

    test::FakeClock clock_{50000};
    bool letTimePass_ = true;
    std::uint32_t start_ = 0;
    test::MainQueue main_;
    LoginRecordingView view_;
    test::FakeSecretStore secrets_;
    std::optional<ImServer> server_;
    std::optional<TChatIMCore> core_;
};

TEST_F(LoginFlow, TokenPassesGoToEveryServerAtZeroThreeAndSixSecondsThenTimeOutAtNine) {
    server_->SetTokenSilent(true);
    Start();
    const auto passes = Run(10000, [&] { return core_->Login.TokenPasses(); });
    EXPECT_EQ(passes, (std::vector<std::uint32_t>{3000, 6000}));  // the first went at 0
    // Each pass addresses both configured entries (both name this machine).
    ASSERT_TRUE(server_->WaitForRequest(cmd::Token, 6, 2000ms));
    std::this_thread::sleep_for(50ms);
    const auto tokens = server_->RequestsOf(cmd::Token);
    EXPECT_EQ(tokens.size(), 6u);
    for (const auto& r : tokens)
        EXPECT_EQ(ByteReader(r.bytes).At(14).U32(), inet_addr("127.0.0.1"));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].rfind("连接服务器超时, 请稍候再试\rSevrin主页: ", 0), 0u);
    EXPECT_EQ(view_.loginStates.back(), TLoginExchange::kLoginPanel);
    EXPECT_FALSE(core_->Login.AttemptRunning());
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

TEST_F(LoginFlow, LoginSendsAtZeroToTwentySecondsThenTimesOutAtTwentyFive) {
    letTimePass_ = false;  // the login sends are timed below
    server_->SetCommandSilent(true);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return core_->Login.LoginSends() == 1; }));
    start_ = clock_.Now();
    const auto sends = Run(26000, [&] { return core_->Login.LoginSends(); });
    EXPECT_EQ(sends, (std::vector<std::uint32_t>{5000, 10000, 15000, 20000}));
    ASSERT_TRUE(server_->WaitForRequest(cmd::Login, 5, 2000ms));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0], "连接服务器超时, 请稍候再试\r" + core_->ChatCFG.SiteName + ":" +
                                  core_->ChatCFG.AdLink);
    EXPECT_FALSE(core_->OwnUser.IsLoggedIn());
    EXPECT_EQ(core_->ChatCFG.SessionServer.load(), 0u);
    // A new press runs a complete new attempt.
    view_.boxes.clear();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return core_->Login.LoginSends() == 1; }));
}

TEST_F(LoginFlow, AcceptedLoginFillsTheOwnRecordAndSendsThePostLoginRequestsInOrder) {
    server_->SetHeartbeatSilent(true);  // its answer would refresh the public address
    Start();
    ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
    const TUserRecord& own = core_->OwnUser;
    const TUserRecord a = Account();

    // The login request carried the digest of the GBK password and the machine code.
    const auto logins = server_->RequestsOf(cmd::Login);
    ASSERT_EQ(logins.size(), 1u);
    ByteReader login(logins[0].bytes);
    EXPECT_EQ(login.At(14).U32(), 100234u);
    EXPECT_EQ(Gbk::ReadShortUtf8(login.At(26), 32), MD5DigestToHex(MD5String("\xC3\xDC\xC2\xEB"
                                                                             "abc")));
    EXPECT_EQ(Gbk::ReadShortUtf8(login.At(60), 50), THardwareInfo::MachineCode());

    // Exactly the copied fields.
    EXPECT_EQ(own.NickName, "小明");
    EXPECT_EQ(own.UserPwd, kChinesePassword);
    EXPECT_EQ(own.AliasName, "");
    EXPECT_EQ(own.MachineCode, THardwareInfo::MachineCode());
    EXPECT_EQ(own.LoginState, kLoginStateLoggedIn);
    EXPECT_EQ(own.GroupID, 0);
    EXPECT_EQ(own.Value655, 0u);
    for (auto [got, want] : {std::pair{own.HeadID, a.HeadID},
                             {own.Sex, a.Sex},
                             {own.Age, a.Age},
                             {own.UserType, a.UserType},
                             {own.UserLevel, a.UserLevel},
                             {own.Value663, a.Value663},
                             {own.Value665, a.Value665},
                             {own.FriendRequestMode, a.FriendRequestMode},
                             {own.PublicPort, a.PublicPort}})
        EXPECT_EQ(got, want);
    EXPECT_EQ(own.String99, a.String99);
    EXPECT_EQ(own.Value138, a.Value138);
    EXPECT_EQ(own.CoinBalance, a.CoinBalance);
    EXPECT_EQ(own.UserScore, a.UserScore);
    EXPECT_EQ(own.Country, a.Country);
    EXPECT_EQ(own.Province, a.Province);
    EXPECT_EQ(own.Phone, a.Phone);
    EXPECT_EQ(own.Mobile, a.Mobile);
    EXPECT_EQ(own.Email, a.Email);
    EXPECT_EQ(own.QQ, a.QQ);
    EXPECT_EQ(own.Note, a.Note);
    EXPECT_EQ(own.LimitLogin, a.LimitLogin);
    EXPECT_EQ(own.Status, a.Status);
    EXPECT_EQ(own.LoginValue, a.LoginValue);
    EXPECT_EQ(own.PublicAddress, a.PublicAddress);
    EXPECT_EQ(own.SessionID, a.SessionID);
    EXPECT_EQ(own.Value755, a.Value755);

    // The post-login requests leave in their order (the heartbeat and the friend list, which
    // follow answers, are left aside).
    ASSERT_TRUE(server_->WaitForRequest(cmd::RoomList1, 1, 2000ms));
    std::vector<std::uint32_t> codes;
    for (auto code : CodesAfter(cmd::Login))
        if (code != cmd::ShakeHand && code != cmd::FriendList && code != cmd::UserDetails)
            codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::uint32_t>{10006, 10026, 11081, 10121, 10131, 10136, 30013,
                                                 30015, 30011}));
    EXPECT_EQ(view_.loginStates.back(), TLoginExchange::kLoggedIn);
    EXPECT_TRUE(std::filesystem::exists(DataDir() / "100234" / "kalChat.dat"));
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

TEST_F(LoginFlow, ARefusalKeepsTheServersTextVerbatim) {
    server_->RefuseLogin(5, "密码错误 <请重试>!");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return !view_.refusals.empty(); }));
    EXPECT_EQ(view_.refusals[0], "密码错误 <请重试>!");
    EXPECT_EQ(core_->Login.FailureCode(), 5);
    EXPECT_FALSE(core_->OwnUser.IsLoggedIn());
    EXPECT_EQ(view_.loginStates.back(), TLoginExchange::kLoginPanel);
}

TEST_F(LoginFlow, ACancelledAttemptIgnoresALateTokenAnswer) {
    server_->Hold(cmd::Token);
    Start();
    ASSERT_TRUE(server_->WaitForRequest(cmd::Token, 2, 2000ms));
    core_->Login.Cancel();
    server_->Release(cmd::Token);
    std::this_thread::sleep_for(100ms);
    Run(6000, [] { return 0; });
    EXPECT_EQ(core_->ChatCFG.SessionServer.load(), 0u);
    EXPECT_EQ(core_->OwnUser.SessionID, 0u);
    EXPECT_EQ(server_->RequestCount(cmd::Login), 0u);
}

TEST_F(LoginFlow, ContactAnswersFillTheStoresAndCrowdsShareTheFriendsRecords) {
    Start();
    ASSERT_TRUE(PumpUntil([&] {
        return test::FriendCount(core_->UserStore) == server_->World().friends.size() &&
               core_->Crowds.Count() == server_->World().crowds.size();
    })) << test::FriendCount(core_->UserStore)
        << " friends, " << core_->Crowds.Count() << " crowds, "
        << test::GroupCount(core_->UserStore) << " groups; requests " << server_->Requests().size();
    const auto world = server_->World();
    ASSERT_EQ(world.friends.size(), 3u);
    ASSERT_GE(world.crowds.size(), 2u);
    EXPECT_EQ(test::GroupCount(core_->UserStore), world.groups.size());
    for (std::size_t i = 0; i < world.crowds.size(); ++i) {
        const TCrowd* crowd = core_->Crowds.Find(world.crowds[i].CrowdID);
        ASSERT_NE(crowd, nullptr);
        for (const auto& member : crowd->Members()) {
            const TUserRecord* f = core_->UserStore.Read(
                [&](auto&, auto& friends, auto&) { return friends.Find(member.UserID); });
            if (f) {
                EXPECT_EQ(member.User, f);
            }
        }
    }
    int shared = 0;
    for (const auto& crowd : world.crowds)
        for (const auto& member : core_->Crowds.Find(crowd.CrowdID)->Members())
            shared += core_->Friends.Find(member.UserID) != nullptr;
    EXPECT_GT(shared, 0) << "the scripted world should put a friend into a crowd";
}

TEST_F(LoginFlow, ASilentServerTakesTheClientOfflineOnceAndNothingMoreIsSent) {
    letTimePass_ = false;  // the heartbeat periods are counted below
    Start();
    ASSERT_TRUE(
        PumpUntil([&] { return core_->OwnUser.IsLoggedIn() && core_->ShakeHand().Sent() >= 1; }));
    // Every answer of the login, the first heartbeat's included, has been dispatched.
    ASSERT_TRUE(server_->WaitForRequest(cmd::ShakeHand, 1, 2000ms));
    ASSERT_TRUE(PumpUntil([&] { return core_->OnlineUsers > 0 && core_->PackQueue.Count() == 0; }));
    server_->SetHeartbeatSilent(true);
    auto& beat = core_->ShakeHand();
    bool lost = false;
    for (int period = 0; period < 20 && !lost; ++period) {
        // Let the thread start its wait after the latest heartbeat, then move a period on.
        ASSERT_TRUE(PumpUntil([&] { return beat.Waits() == beat.Sent(); }));
        const auto sent = beat.Sent();
        clock_.Advance(20010);  // 2001 steps of 10 ms
        ASSERT_TRUE(PumpUntil([&] {
            lost = !core_->OwnUser.IsLoggedIn();
            return lost || (beat.Sent() == sent + 1 && beat.Waits() == beat.Sent());
        }));
    }
    ASSERT_FALSE(core_->OwnUser.IsLoggedIn());
    // The first check more than 300 s after the last answer reported it: 15 heartbeats went.
    EXPECT_EQ(beat.Sent(), 15u);
    // The thread paused itself: however much time passes, nothing more goes out.
    const auto sent = beat.Sent();
    ASSERT_TRUE(PumpUntil([&] { return !beat.Running(); }));
    clock_.Advance(20010 * 3);
    core_->ShakeHand().Terminate();
    EXPECT_EQ(beat.Sent(), sent);
    EXPECT_EQ(std::count(view_.boxes.begin(), view_.boxes.end(), "因网络问题导致掉线"), 1);
    core_->UserStore.Read([](auto&, auto& friends, auto&) {
        for (int i = 0; i <= friends.LastIndex(); ++i)
            EXPECT_EQ(friends.GetItem(i)->Status, kStatusOffline);
    });
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// Every sender's record reaches the server, deciphered, exactly as its builder makes it.
TEST_F(LoginFlow, EverySenderArrivesAtTheServerByteForByte) {
    server_->SetHeartbeatSilent(true);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
    ASSERT_TRUE(server_->WaitForRequest(cmd::RoomList1, 1, 2000ms));
    ASSERT_TRUE(PumpUntil(
        [&] { return test::FriendCount(core_->UserStore) == 3 && core_->PackQueue.Count() == 0; }));
    server_->ClearRecords();

    TCommandSender& s = core_->Sender;
    const TUserRecord& own = core_->OwnUser;
    // The relay that the server hands out, as if its 19051 had come.
    const std::uint32_t relayIP = server_->World().relayIP;
    const std::uint16_t relayPort = server_->World().relayPort;
    s.SetAVRelayIP(relayIP);
    s.SetAVRelayPort(relayPort);
    TGroupEntry group{3, "同事们"};
    struct Row {
        std::function<void()> send;
        IMPacket expected;
    };
    const std::vector<Row> rows = {
        {[&] { s.SendCmdAddGroup(group); }, BuildAddGroup(own, group)},
        {[&] { s.SendCmdRenameGroup(group); }, BuildRenameGroup(own, group)},
        {[&] { s.SendCmdDeleteGroup(group); }, BuildDeleteGroup(own, group)},
        {[&] { s.SendCmdDeleteFriend(100002); }, BuildDeleteFriend(own, 100002)},
        {[&] { s.SendCmdMoveFriend(100002, 3); }, BuildMoveFriend(own, 100002, 3)},
        {[&] { s.SendCmdState(1); }, BuildState(own, 1)},
        {[&] { s.SendCmdCreateCrowd(7, "新群", "介绍"); },
         BuildCreateCrowd(own, 7, "新群", "介绍")},
        {[&] { s.SendCmdSetCrowdInfo(7, 5001, "群", "新介绍"); },
         BuildSetCrowdInfo(7, 5001, "群", "新介绍")},
        {[&] { s.SendCmdAddCrowdAdmin(7, 5001, 100001); },
         BuildAddCrowdAdmin(own, 7, 5001, 100001)},
        {[&] { s.SendCmdDelCrowdAdmin(7, 5001, 100001); },
         BuildDelCrowdAdmin(own, 7, 5001, 100001)},
        {[&] { s.SendCmdAddCrowdMember(7, 5001, 100003); },
         BuildAddCrowdMember(own, 7, 5001, 100003)},
        {[&] { s.SendCmdDelCrowdMember(7, 5001, 100003); },
         BuildDelCrowdMember(own, 7, 5001, 100003)},
        {[&] { s.SendCmdExitCrowd(0, 5001, own.UserID); },
         BuildExitCrowd(own, 0, 5001, own.UserID)},
        {[&] { s.SendCmdGetAVServer(); }, BuildGetAVServer(own)},
        // Between two friends the signalling carries no session id.
        {[&] { s.SendCmdAVRequest(100001, "", false); },
         BuildAVRequest(own, 100001, "", false, relayIP, relayPort)},
        {[&] { s.SendCmdAVResponse(100001, false, "12345", true); },
         BuildAVResponse(own, 100001, false, "12345", true, relayIP, relayPort)},
        {[&] { s.SendCmdAVCancel(100001, "", false); }, BuildAVCancel(own, 100001, "", false)},
        {[&] { s.SendCmdAVStop(100001, "12345", true); }, BuildAVStop(own, 100001, "12345", true)},
        {[&] { s.SendCmdAVAddress(100001); }, BuildAVAddress(own, 100001, relayIP, relayPort)},
        // The relay given back last: what was sent before named it.
        {[&] { s.SendCmdReleaseAVServer(); }, BuildReleaseAVServer(own)},
    };
    for (const auto& row : rows) row.send();
    ASSERT_TRUE(main_.PumpUntil([&] { return server_->Requests().size() >= rows.size(); }));
    std::this_thread::sleep_for(50ms);
    std::vector<test::ImRequest> got;
    for (const auto& r : server_->Requests())  // leave aside the details walk and heartbeats
        if (r.code != cmd::UserDetails && r.code != cmd::ShakeHand) got.push_back(r);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(got[i].bytes, rows[i].expected) << "row " << i;
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

// Hostile packets from the server: too short, counts and lengths beyond the packet, wrong
// cipher trailers. The client drops them and goes on.
TEST_F(LoginFlow, HostilePacketsChangeNothingAndTheSessionGoesOn) {
    server_->SetHeartbeatSilent(true);
    Start();
    ASSERT_TRUE(PumpUntil([&] {
        return core_->OwnUser.IsLoggedIn() && test::FriendCount(core_->UserStore) == 3 &&
               core_->Crowds.Count() == 2;
    }));
    const std::uint32_t key = server_->World().cipherKey;
    auto packet = [](std::uint32_t code, std::size_t size, std::size_t countAt = 0,
                     std::uint32_t count = 0) {
        ByteWriter w(size);
        w.At(0).U32(kIMMarker).U32(code);
        if (countAt) w.At(countAt).U32(count);
        return w.Take();
    };
    const std::vector<IMPacket> hostile = {
        packet(cmd::LoginAnswer, 802),                             // a login answer one byte short
        packet(cmd::ShakeHandAnswer, 12),                          // a heartbeat answer cut short
        packet(cmd::FriendGroupsAnswer, 26 + 33, 22, 0x7FFFFFFF),  // count cut to one entry
        packet(cmd::FriendListAnswer, 26 + 50, 22, 500),           // half a record
        packet(cmd::CrowdAnswer, 200),                             // crowd record cut short
        packet(9, 8),                                              // unknown code
        IMPacket{56, 0, 0},                                        // not even a code
    };
    for (const auto& p : hostile) ASSERT_TRUE(server_->SendRawCommand(p, key));
    // Wrong trailers: longer than the blocks, and a size that is not blocks plus trailer.
    IMPacket forged = packet(cmd::ShakeHandAnswer, 26);
    TEAEncryptStream(forged, TeaKeyFromSession(key));
    forged[forged.size() - 4] = 0xFF;
    ASSERT_TRUE(server_->SendRawCommand(forged, std::nullopt));
    ASSERT_TRUE(server_->SendRawCommand(IMPacket{1, 2, 3, 4, 5, 6, 7}, std::nullopt));
    // Then a sound heartbeat answer, which must still be taken.
    ByteWriter good(26);
    good.At(0).U32(kIMMarker).U32(cmd::ShakeHandAnswer).At(22).U32(4242);
    ASSERT_TRUE(server_->SendRawCommand(good.Data(), key));
    ASSERT_TRUE(PumpUntil([&] { return core_->OnlineUsers == 4242; }));
    EXPECT_TRUE(core_->OwnUser.IsLoggedIn());
    EXPECT_EQ(test::FriendCount(core_->UserStore), 3u);
    // The lying count was cut to the one entry sent.
    EXPECT_EQ(test::GroupCount(core_->UserStore), 1u);
    EXPECT_EQ(core_->Crowds.Count(), 2u);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// The user goes offline, the server restarts (its channels number their datagrams from 1
// again) and the user logs in again at once: the first attempt gets through, carrying the
// login value of the last login.
TEST_F(LoginFlow, AfterTheServerRestartsTheFirstLoginAttemptGetsThrough) {
    Start();
    ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
    ASSERT_TRUE(server_->WaitForRequest(cmd::RoomList1, 1, 2000ms));
    ASSERT_TRUE(PumpUntil([&] { return core_->PackQueue.Count() == 0 && core_->OnlineUsers > 0; }));
    core_->OfflineAction();
    ASSERT_FALSE(core_->OwnUser.IsLoggedIn());
    ASSERT_TRUE(server_->WaitForRequest(cmd::State, 1, 5000ms));
    const test::ImWorld world = server_->World();
    const std::uint16_t port = server_->TokenPort();
    server_.reset();
    server_.emplace(world, port);

    core_->LoginFromStateMenu(kStatusOnline);
    ASSERT_TRUE(
        PumpUntil([&] { return core_->OwnUser.IsLoggedIn() || !core_->Login.AttemptRunning(); }));
    EXPECT_TRUE(core_->OwnUser.IsLoggedIn()) << ::testing::PrintToString(view_.boxes);
    EXPECT_TRUE(view_.boxes.empty()) << ::testing::PrintToString(view_.boxes);
    const auto logins = server_->RequestsOf(cmd::Login);
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(ByteReader(logins[0].bytes).At(18).U32(), Account().LoginValue);
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

constexpr const char* kTestPassed = "服务器连接测试成功！";

IMPacket TokenAnswerPacket(std::uint32_t key, std::uint32_t server, std::uint32_t session) {
    ByteWriter w(22);
    w.At(0).U32(kIMMarker).U32(cmd::TokenAnswer).U32(key).At(14).U32(server).U32(session);
    return w.Take();
}

IMPacket ServerTestAnswerPacket() {
    ByteWriter w(8);
    w.At(0).U32(kIMMarker).U32(cmd::ServerTestAnswer);
    return w.Take();
}

TEST_F(LoginFlow, ALoginIdMustBeANumberAndBothFieldsFilled) {
    server_->SetTokenSilent(true);
    struct Case {
        const char* id;
        const char* password;
        TLoginExchange::StartResult result;
        const char* box;  // nullptr: none
    };
    using R = TLoginExchange::StartResult;
    const Case cases[] = {
        {"", "pw", R::EmptyFields, "用户号,密码不能为空"},
        {"100234", "  ", R::EmptyFields, "用户号,密码不能为空"},
        {"12ab", "pw", R::IdNotNumber, "用户号为数字!"},
        {"ab12", "pw", R::IdNotNumber, "用户号为数字!"},
        {"-12", "pw", R::IdNotNumber, "用户号为数字!"},
        {"12 34", "pw", R::IdNotNumber, "用户号为数字!"},
        {"4294967296", "pw", R::IdNotNumber, "用户号为数字!"},  // beyond 32 bits
        {" 100234 ", "pw", R::Started, nullptr},
    };
    for (const auto& c : cases) {
        core_->Login.Cancel();
        core_->OwnUser.UserID = 0;
        view_.boxes.clear();
        EXPECT_EQ(core_->Login.StartAttempt(c.id, c.password, false, false), c.result) << c.id;
        const bool started = c.result == R::Started;
        EXPECT_EQ(core_->Login.AttemptRunning(), started) << c.id;
        EXPECT_EQ(core_->Login.TokenPasses(), started ? 1 : 0) << c.id;
        EXPECT_EQ(core_->OwnUser.UserID, started ? 100234u : 0u) << c.id;
        EXPECT_EQ(view_.boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{})
            << c.id;
    }
}

// The token answer counts only from the address and port that a token request of the running
// attempt went to.
TEST_F(LoginFlow, ATokenAnswerIsTakenOnlyFromTheServersTokenPort) {
    server_->SetTokenSilent(true);
    server_->SetCommandSilent(true);
    const std::uint32_t loopback = inet_addr("127.0.0.1");
    const std::uint16_t tokenPort = server_->TokenPort();
    struct Case {
        const char* what;
        std::uint32_t ip;
        std::uint16_t port;
        bool taken;
    };
    const Case cases[] = {
        {"another port of the server's address", loopback,
         static_cast<std::uint16_t>(tokenPort + 7), false},
        {"the server's command port", loopback, server_->CommandPort(), false},
        {"another address at the token port", inet_addr("10.1.2.3"), tokenPort, false},
        {"the server's token port", loopback, tokenPort, true},
    };
    const IMPacket answer = TokenAnswerPacket(0x0BADF00D, loopback, 0x66666666);
    for (const auto& c : cases) {
        Start();
        core_->Login.OnTokenChannel(c.ip, c.port, answer.data(), answer.size());
        main_.Pump();
        EXPECT_EQ(core_->ChatCFG.SessionServer.load(), c.taken ? loopback : 0u) << c.what;
        EXPECT_EQ(core_->ChatCFG.CipherKey.load() == 0x0BADF00D, c.taken) << c.what;
        EXPECT_EQ(core_->Login.LoginSends(), c.taken ? 1 : 0) << c.what;
        core_->Login.Cancel();
    }
    // A cancelled attempt's targets are no longer asked.
    core_->Login.OnTokenChannel(loopback, tokenPort, answer.data(), answer.size());
    main_.Pump();
    EXPECT_EQ(core_->ChatCFG.SessionServer.load(), 0u);
}

// The server test's answer opens the notice only while that test runs, from the server and
// port being tested, once.
TEST_F(LoginFlow, AServerTestAnswerCountsOnceFromTheTestedServerWhileTheTestRuns) {
    server_->SetTokenSilent(true);
    const std::uint32_t loopback = inet_addr("127.0.0.1");
    const std::uint16_t port = server_->TokenPort();
    const IMPacket answer = ServerTestAnswerPacket();
    const auto feed = [&](std::uint32_t ip, std::uint16_t from) {
        core_->Login.OnTokenChannel(ip, from, answer.data(), answer.size());
        main_.Pump();
        return std::count(view_.boxes.begin(), view_.boxes.end(), kTestPassed);
    };
    EXPECT_EQ(feed(loopback, port), 0) << "no test runs";
    core_->Login.SendServerTest("127.0.0.1", port);
    EXPECT_TRUE(core_->Login.ServerTestRunning());
    EXPECT_EQ(feed(loopback, static_cast<std::uint16_t>(port + 7)), 0) << "another port";
    EXPECT_EQ(feed(inet_addr("10.1.2.3"), port), 0) << "another address";
    EXPECT_EQ(feed(loopback, port), 1) << "the tested server";
    EXPECT_EQ(feed(loopback, port), 1) << "a second answer";
    EXPECT_FALSE(core_->Login.ServerTestRunning());

    // A test ends unanswered 10 s after it began.
    core_->Login.SendServerTest("127.0.0.1", port);
    clock_.Advance(9999);
    core_->OnTimer(clock_.Now());
    EXPECT_TRUE(core_->Login.ServerTestRunning());
    clock_.Advance(1);
    core_->OnTimer(clock_.Now());
    EXPECT_FALSE(core_->Login.ServerTestRunning());
    EXPECT_EQ(feed(loopback, port), 1) << "an answer after the test ended";
    EXPECT_EQ(view_.Shown(), 0u);
}

// A stranger on the server's machine forges, from a spare port, each kind of datagram while
// the server's real answers are held back; the client takes none of them. Each forged
// datagram reaches the client before the real one that follows it, so taking it would show.
TEST_F(LoginFlow, ForgedDatagramsFromASparePortOfTheServersAddressChangeNothing) {
    const test::ImWorld world = server_->World();
    const std::uint32_t loopback = inet_addr("127.0.0.1");
    ASSERT_NE(server_->ForgerPort(), server_->TokenPort());
    ASSERT_NE(server_->ForgerPort(), server_->CommandPort());

    server_->Hold(cmd::Token);
    server_->Hold(cmd::ServerTest);
    server_->Hold(cmd::Login);
    Start();
    ASSERT_TRUE(server_->WaitForRequest(cmd::Token, 1, 5000ms));
    // A server-test answer while no test runs, then one while a test of the server runs.
    ASSERT_TRUE(server_->ForgeToken(ServerTestAnswerPacket()));
    core_->Login.SendServerTest("127.0.0.1", server_->TokenPort());
    ASSERT_TRUE(server_->WaitForRequest(cmd::ServerTest, 1, 5000ms));
    ASSERT_TRUE(server_->ForgeToken(ServerTestAnswerPacket()));
    // A token answer that hands out its own key, session and server.
    ASSERT_TRUE(server_->ForgeToken(TokenAnswerPacket(0x0BADF00D, loopback, 0x66666666)));
    server_->Release(cmd::Token);
    ASSERT_TRUE(PumpUntil([&] { return core_->Login.LoginSends() >= 1; }));
    EXPECT_EQ(core_->ChatCFG.SessionServer.load(), loopback);
    EXPECT_EQ(core_->ChatCFG.CipherKey.load(), world.cipherKey);
    EXPECT_EQ(core_->OwnUser.SessionID, world.sessionId);
    EXPECT_TRUE(view_.boxes.empty()) << ::testing::PrintToString(view_.boxes);
    EXPECT_TRUE(core_->Login.ServerTestRunning());
    server_->Release(cmd::ServerTest);
    ASSERT_TRUE(PumpUntil([&] { return !view_.boxes.empty(); }));
    EXPECT_EQ(view_.boxes, (std::vector<std::string>{kTestPassed}));
    EXPECT_FALSE(core_->Login.ServerTestRunning());

    // A login answer under the real key (the token answer showed it in plain) with a record
    // of its own.
    ASSERT_TRUE(server_->WaitForRequest(cmd::Login, 1, 5000ms));
    TUserRecord forged = Account();
    forged.NickName = "伪造";
    forged.SessionID = 0x66666666;
    ByteWriter login(TLoginAnswer::kSize);
    login.At(0).U32(kIMMarker).U32(cmd::LoginAnswer).At(14).U32(100234).U32(0).At(47);
    forged.Write(login);
    ASSERT_TRUE(server_->ForgeCommand(login.Data(), world.cipherKey));
    server_->Release(cmd::Login);
    ASSERT_TRUE(PumpUntil([&] { return core_->OwnUser.IsLoggedIn(); }));
    EXPECT_EQ(core_->OwnUser.NickName, "小明");
    EXPECT_EQ(core_->OwnUser.SessionID, world.sessionId);
    ASSERT_TRUE(server_->WaitForRequest(cmd::RoomList1, 1, 5000ms));
    ASSERT_TRUE(PumpUntil([&] {
        return test::FriendCount(core_->UserStore) == world.friends.size() &&
               core_->Crowds.Count() == world.crowds.size() && core_->PackQueue.Count() == 0;
    }));

    // A message from a friend, then the same message from the server.
    TUserRecord pal;
    pal.UserID = world.friends.front().UserID;
    pal.NickName = world.friends.front().NickName;
    const TDateTime sent = EncodeDateTime(2024, 5, 1, 12, 0, 0);
    const IMPacket message = BuildChatMessage(pal, 100234, "你好", 0, sent);
    const std::size_t shown = view_.Shown();
    ASSERT_TRUE(
        server_->ForgeCommand(BuildChatMessage(pal, 100234, "伪造", 0, sent), world.cipherKey));
    ASSERT_TRUE(server_->SendCommand(message));
    ASSERT_TRUE(PumpUntil([&] { return view_.chatArrived.size() + view_.tempArrived.size() > 0; }));
    main_.Pump();
    EXPECT_EQ(view_.chatArrived, (std::vector<std::uint32_t>{pal.UserID}));
    EXPECT_TRUE(view_.tempArrived.empty());
    EXPECT_GT(view_.Shown(), shown);  // the real one was shown

    // Every login reached the real server under the real key.
    EXPECT_EQ(core_->ChatCFG.SessionServer.load(), loopback);
    EXPECT_TRUE(view_.refusals.empty());
    EXPECT_EQ(view_.boxes, (std::vector<std::string>{kTestPassed}));
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// Strangers on many ports fill the reassembly budget that they share with fragments of messages
// that never end; the session server's own fragmented message still arrives at once.
TEST_F(LoginFlow, StrangersFragmentsCannotStarveTheSessionServer) {
    server_->SetHeartbeatSilent(true);
    Start();
    ASSERT_TRUE(
        PumpUntil([&] { return core_->OwnUser.IsLoggedIn() && core_->PackQueue.Count() == 0; }));
    sockaddr_in client{};
    client.sin_family = AF_INET;
    client.sin_addr.s_addr = inet_addr("127.0.0.1");
    client.sin_port = htons(core_->CmdUdp.BoundPort());
    constexpr std::uint16_t kClaimed = 65535;
    // Enough sources, each at its own share, to fill what strangers may hold together.
    constexpr std::size_t kPerSource = packudp::kMaxOpenBytesPerPeer / kClaimed;
    constexpr std::size_t kSources = packudp::kMaxOpenBytes / (kPerSource * kClaimed) + 4;
    for (std::size_t source = 0; source < kSources; ++source) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        for (std::size_t i = 0; i < kPerSource; ++i) {
            ByteWriter fragment(19);  // one byte of a message that never ends
            fragment.At(0).U32(0xFFFFFFFFu).U16(1000).U32(static_cast<std::uint32_t>(1 + i));
            fragment.U16(static_cast<std::uint16_t>(100 + i)).U16(kClaimed).U16(0).U16(1).U8(0x55);
            ::sendto(fd, fragment.Data().data(), fragment.Data().size(), 0,
                     reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
        ::close(fd);
    }
    ASSERT_TRUE(PumpUntil([&] {
        return core_->CmdUdp.ReassemblyBytes() + kClaimed > packudp::kMaxOpenBytes;
    })) << core_->CmdUdp.ReassemblyBytes();

    ByteWriter answer(1504);  // two fragments once enciphered
    answer.At(0).U32(kIMMarker).U32(cmd::ShakeHandAnswer).At(22).U32(4242);
    ASSERT_TRUE(server_->SendRawCommand(answer.Data(), server_->World().cipherKey));
    ASSERT_TRUE(PumpUntil([&] { return core_->OnlineUsers == 4242; }));
}

}  // namespace
}  // namespace kal
