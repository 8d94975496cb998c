// The hall on a fake clock against the scripted hall server over real datagrams on 127.0.0.1:
// the probes, the login, the keep-alive and the restarts as they go over the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "HallRig.h"
#include "chatroom/hall/HallChannel.h"
#include "peers/HallServer.h"

namespace kal::room::test {
namespace {

using kal::test::HallLoopback;
using kal::test::HallServer;
using kal::test::HallWorld;
using namespace std::chrono_literals;

// A test adds its servers, calls Start, then alternates between moving the fake clock and waiting
// in real time for datagrams. At least one server must be added, since Start takes the ports from
// the first.
class HallTimelineTest : public RoomFolders {
protected:
    void SetUp() override {
        RoomFolders::SetUp();
        // Made here and not as a plain member, because the key file is set by RoomFolders::SetUp,
        // which runs after the members are constructed.
        cipher_ = std::make_unique<TEncrypt>();  // the installation's key, as the server's
        user_.SetUserID(10001);
        user_.SetPasswordDigest("0123456789abcdef0123456789abcdef");
    }
    void TearDown() override {
        // Destroy sends the logout, so it must run while the channel and the servers still exist.
        // core_ is null when a test never got through Start.
        if (core_) core_->Destroy();
        core_.reset();
        channel_.reset();
        servers_.clear();
        RoomFolders::TearDown();
    }

    HallServer& AddServer(std::uint8_t last, HallWorld world = {}) {
        kal::test::HallServerPorts ports;
        // The configuration has one hall port for all servers, so the later ones take the port the
        // first one got and are told apart by the last byte of their address.
        ports.hall = servers_.empty() ? 0 : servers_.front()->Port(kal::test::HallPort::Hall);
        servers_.push_back(std::make_unique<HallServer>(world, ports, HallLoopback(last)));
        return *servers_.back();
    }

    void Start() {
        config_.ServerCount = static_cast<int>(servers_.size());
        for (std::size_t i = 0; i < servers_.size(); ++i)
            config_.HallServers[i] = servers_[i]->Ip();
        config_.PortHall = servers_.front()->Port(kal::test::HallPort::Hall);
        config_.PortRoom2 = servers_.front()->Port(kal::test::HallPort::Room2);
        channel_ = std::make_unique<TPackUdpHallChannel>(clock_);
        core_ = std::make_unique<TRoomHallCore>(TRoomHallCore::Options{
            view_, *channel_, *cipher_, config_, user_, {}, [this] { ++restarts_; }, clock_});
        // The channel is opened after the core is made, since the callback keeps a bare pointer to
        // it.
        ASSERT_TRUE(
            channel_->Open([core = core_.get()](std::uint32_t ip, std::uint16_t port,
                                                const std::uint8_t* data, std::size_t length) {
                core->OnHallUdpReceive(ip, port, data, length);
            }));
        core_->Create();
        core_->Show();
        // Elapsed counts from here, the moment the hall is shown, so expected times need not
        // include the clock's starting value.
        started_ = clock_.Now();
    }

    void Run(std::uint32_t ms) {
        for (std::uint32_t t = 0; t < ms; t += 50) {
            clock_.Advance(50);
            core_->OnTimer(clock_.Now());
        }
    }
    std::uint32_t Elapsed() const { return clock_.Now() - started_; }

    // Waits (the clock standing still) until an answer is queued, then lets the pump take it.
    void TakeAnswer() {
        // The limit is in real time, because the fake clock does not move while waiting. Without
        // it a lost datagram would hang the test.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (core_->QueuedPackets() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_GT(core_->QueuedPackets(), 0u);
        // Two timer steps, so every answer taken adds 100 ms to Elapsed.
        Run(100);
    }

    void ExpectNoViolations() {
        for (const auto& server : servers_)
            EXPECT_EQ(server->Violations(), std::vector<std::string>{});
    }

    kal::test::FakeClock clock_{1000};
    std::unique_ptr<TEncrypt> cipher_;
    TkalChatCFG config_;
    THallUserInfo user_;
    RecordingHallView view_;
    std::vector<std::unique_ptr<HallServer>> servers_;
    std::unique_ptr<TPackUdpHallChannel> channel_;
    std::unique_ptr<TRoomHallCore> core_;
    std::uint32_t started_ = 0;
    int restarts_ = 0;
};

// The hall probes every 3000 ms, three times, which ends at 9000 ms. With no answer after another
// 3000 ms it gives up.
TEST_F(HallTimelineTest, TwoSilentServersGetThreeProbesEachAndTheRestartComesAtTwelveSeconds) {
    AddServer(1).SetSilent(true);
    AddServer(2).SetSilent(true);
    Start();
    for (std::size_t pass = 1; pass <= 3; ++pass) {
        Run(3000);
        EXPECT_EQ(Elapsed(), 3000 * pass);
        for (auto& server : servers_) {
            // Waits for the real datagram before the clock moves on, so each probe is tied to its
            // own pass.
            ASSERT_TRUE(server->WaitForRequest(hall::kProbe, pass, 20s)) << "pass " << pass;
        }
    }
    // 9000 + 2950 = 11950 ms, the last timer step before the limit; the next 50 ms reach 12000.
    Run(2950);
    EXPECT_EQ(restarts_, 0);
    Run(50);
    EXPECT_EQ(view_.Take(), std::vector<std::string>{"box 连接超时！"});
    EXPECT_EQ(restarts_, 1);
    // Still three: the step at twelve seconds restarts and does not probe again.
    for (auto& server : servers_) EXPECT_EQ(server->RequestCount(hall::kProbe), 3u);
    ExpectNoViolations();
}

TEST_F(HallTimelineTest, AnAnsweringServerGetsTheLoginKeepAlivesAndTheLogout) {
    // The silent server comes first in the list, so the login must follow the answer and not the
    // order of the configuration.
    AddServer(1).SetSilent(true);
    HallServer& live = AddServer(2);
    live.UpdateWorld([](HallWorld& w) { w.pageAddress = "http://127.0.0.1:1/hall/index.aspx"; });
    Start();
    Run(3000);
    TakeAnswer();  // the second server's 10009
    ASSERT_TRUE(live.WaitForRequest(hall::kLogin, 1, 20s));
    TakeAnswer();  // its 11001
    EXPECT_TRUE(core_->LoggedIn());
    EXPECT_EQ(core_->HallServerAddr(), live.Ip());
    EXPECT_EQ(servers_[0]->RequestCount(hall::kLogin), 0u) << "the login goes to one server";
    const auto login = live.RequestsOf(hall::kLogin).front();
    EXPECT_EQ(hall::CodeOf(login.bytes), hall::kLogin);
    // The hall appends the user id, the digest and the hide flag to the address the server gave.
    // Only the last line is compared, so earlier window calls do not matter.
    EXPECT_EQ(view_.Take().back(),
              "page http://127.0.0.1:1/hall/index.aspx?UserID=10001"
              "&password=0123456789abcdef0123456789abcdef&IsHide=0");
    // The test never sets a nickname, so this one came with the login answer and was written into
    // user_.
    EXPECT_EQ(user_.NickName(), "测试用户");

    // Runs to the next multiple of 30 seconds after Start. The opening took 3000 ms and two
    // answers of 100 ms, so this is 30000 - 3200 = 26800 ms.
    Run(30000 - Elapsed() % 30000);
    ASSERT_TRUE(live.WaitForRequest(hall::kKeepAlive, 1, 20s));
    TakeAnswer();
    EXPECT_EQ(user_.SessionValue(), 7001u);
    EXPECT_EQ(user_.SessionWord(), 71u);
    // Called here to see the logout arrive; TearDown calls Destroy a second time on the same core.
    core_->Destroy();
    ASSERT_TRUE(live.WaitForRequest(hall::kLogout, 1, 20s));
    ExpectNoViolations();
}

TEST_F(HallTimelineTest, ARefusedLoginShowsTheTextAndRestartsWithoutAPage) {
    // The refusal is in the world the server is built with, so it is in place before the first
    // login can arrive.
    AddServer(1, [] {
        HallWorld w;
        w.loginRefusal = "该号码已被冻结";
        return w;
    }());
    Start();
    Run(3000);
    // The first answer is to the probe, the second is the refusal.
    TakeAnswer();
    TakeAnswer();
    // The whole log is compared, so a page line would fail the test too.
    EXPECT_EQ(view_.Take(), std::vector<std::string>{"box 该号码已被冻结"});
    EXPECT_EQ(restarts_, 1);
    EXPECT_FALSE(core_->LoggedIn());
}

TEST_F(HallTimelineTest, ARestartOrderForTheOwnIdRestartsAndForAnotherIdDoesNothing) {
    HallServer& server = AddServer(1);
    Start();
    Run(3000);
    TakeAnswer();
    TakeAnswer();
    ASSERT_TRUE(core_->LoggedIn());
    ASSERT_TRUE(server.PushRestartOrder(10002));
    // Makes sure the order for the other id was received and handled; without it the count could
    // be zero only because nothing had arrived yet.
    TakeAnswer();
    EXPECT_EQ(restarts_, 0);
    ASSERT_TRUE(server.PushRestartOrder(10001));
    TakeAnswer();
    EXPECT_EQ(restarts_, 1);
}

TEST_F(HallTimelineTest, AGuestSendsNoKeepAliveAndIsNeverTimedOut) {
    // Id 0 with an empty digest is what makes the login a guest's.
    user_.SetUserID(0);
    user_.SetPasswordDigest("");
    HallServer& server = AddServer(1);
    Start();
    Run(3000);
    TakeAnswer();
    TakeAnswer();
    ASSERT_TRUE(core_->LoggedIn());
    EXPECT_EQ(view_.Caption, "房间大厅(游客登录)");
    // 400 seconds cover thirteen keep-alive periods of 30 seconds, so a keep-alive or a time-out
    // would have had ample time to show.
    Run(400000);
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(server.RequestCount(hall::kKeepAlive), 0u);
    ExpectNoViolations();
}

}  // namespace
}  // namespace kal::room::test
