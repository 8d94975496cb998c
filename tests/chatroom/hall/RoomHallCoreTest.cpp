// The hall on a fake clock: probes, login, keep-alive, silence and restarts, the checks on
// who may answer, and the way into a room.
#include <gtest/gtest.h>

#include <algorithm>

#include "HallRig.h"
#include "chatroom/hall/kalUtils.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {
namespace {

namespace answers = hall::answers;
using Lines = std::vector<std::string>;

// Plays the hall server, the user and the clock against a TRoomHallCore and checks what comes out
// at the fake window, the fake channel, the configuration and the restart counter. A typical test
// calls Start, runs 3000 ms until the first probes go out, delivers a probe answer and then a
// login answer; LogIn shortens that path. The order matters, since a login answer counts only from
// the server whose probe answer was taken. Take on the channel or the window also empties it, so
// tests call it once to discard earlier output before the step they check. The page address tests
// at the end use static functions and need no rig.
class RoomHallCoreTest : public HallRig {
protected:
    // The moments (ms after the first showing) at which packets of `code` went out, with
    // their destinations, while the clock runs for `ms`.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> SendsOver(std::uint32_t ms,
                                                                   std::uint32_t code) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sends;
        // Steps of 50 ms give a packet the time of the step that sent it. Take also removes
        // packets of other codes, so a caller cannot look for those afterwards. The 1000
        // subtracted below is the clock's reading at the showing.
        for (std::uint32_t t = 0; t < ms; t += 50) {
            Run(50);
            for (const auto& p : channel_.Take()) {
                if (p.Code() == code) sends.emplace_back(clock_.Now() - 1000, p.Address);
            }
        }
        return sends;
    }
};

TEST_F(RoomHallCoreTest, TwoSilentServersGetSixProbesAndTheRestartComesAtTwelveSeconds) {
    Start();
    EXPECT_EQ(view_.Caption, "房间大厅(10001)");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sends;
    // 239 steps of 50 ms end at 11950 ms, one step before the limit, so the single Run(50) after
    // the checks lands exactly on 12000.
    for (std::uint32_t t = 0; t < 11950; t += 50) {
        Run(50);
        for (const auto& p : channel_.Take()) {
            EXPECT_EQ(p.Code(), hall::kProbe);
            EXPECT_EQ(p.Port, kHallPort);
            ASSERT_EQ(p.Plain.size(), hall::kProbeSize);
            sends.emplace_back(clock_.Now() - 1000, p.Address);
        }
    }
    // Three rounds, 3 s apart, to both servers. The fourth moment, 12000, brings the timeout box
    // instead of a probe.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {3000, kServerA}, {3000, kServerB}, {6000, kServerA},
        {6000, kServerB}, {9000, kServerA}, {9000, kServerB}};
    EXPECT_EQ(sends, expected);
    EXPECT_EQ(view_.Status, "获取服务器信息中");
    EXPECT_EQ(restarts_, 0);
    Run(50);
    EXPECT_EQ(view_.Take(), Lines{"box 连接超时！"});
    EXPECT_EQ(restarts_, 1);
    // A further minute shows that the restart is asked for once and that probing has stopped.
    Run(60000);
    EXPECT_EQ(restarts_, 1);
    EXPECT_TRUE(channel_.Sent.empty());
}

TEST_F(RoomHallCoreTest, AServerSlotWithoutAnAddressIsNotProbed) {
    config_.HallServers = {0, kServerB};
    Start();
    Run(3000);
    const auto sent = channel_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Address, kServerB);
}

TEST_F(RoomHallCoreTest, TheFirstAnswerGetsTheOnlyLoginAndTheHallPageLoads) {
    // An old nickname is set first, so that finding 小明 later proves the login answer replaced it.
    user_.SetNickName("旧");
    Start();
    Run(3000);
    channel_.Take();
    Receive(kServerB, kHallPort, answers::ProbeAnswer());
    Receive(kServerA, kHallPort, answers::ProbeAnswer());  // a second answer counts for nothing
    EXPECT_EQ(view_.Status, "得到应答，与服务器建立连接");
    auto sent = channel_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Address, kServerB);
    EXPECT_EQ(sent[0].Port, kHallPort);
    ASSERT_EQ(sent[0].Plain.size(), hall::kLoginSize);
    ByteReader r(sent[0].Plain);
    // Skips the magic and the code, 4 bytes each. Then come the token at 8, the user id at 12, the
    // password digest at 16 in 33 bytes (a length byte and 32 characters) and a number at 49,
    // which ends at 53. That is why the rest must be zero from 53 on.
    r.At(8);
    EXPECT_EQ(r.U32(), core_.LoginToken());
    EXPECT_EQ(r.U32(), 10001u);
    EXPECT_EQ(Gbk::ReadShort(r, 32), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_TRUE(std::all_of(sent[0].Plain.begin() + 53, sent[0].Plain.end(),
                            [](auto b) { return b == 0; }));
    // Nine seconds would hold three more probe rounds if the answer had not ended them, and they
    // stay below the 12 s allowed for the login answer.
    EXPECT_TRUE(SendsOver(9000, hall::kProbe).empty());

    // A refusal text of one blank counts as no refusal. The address comes with blanks around it, a
    // query and a fragment, and all of these must be gone from the page address.
    FromHall(answers::LoginAnswer(" ", 4242, " https://hall.example/hall/index.aspx?x=1#top ",
                                  AnsweredUser(10001), "fuck|shit"));
    EXPECT_EQ(view_.Take(), Lines{"page https://hall.example/hall/index.aspx?UserID=10001"
                                  "&password=0123456789abcdef0123456789abcdef&IsHide=0"});
    EXPECT_EQ(view_.Status, "正在初始化大厅页面 ");
    EXPECT_EQ(config_.MediaRegistration, 4242u);
    EXPECT_EQ(config_.ChatFilter, "fuck|shit");
    // The double slash is expected: index.aspx and what follows it are cut, the slash before it
    // stays, and /uploads/roombg/ is appended.
    EXPECT_EQ(config_.RoomBgFolder, "https://hall.example/hall//uploads/roombg/");
    EXPECT_EQ(user_.NickName(), "小明");
    EXPECT_TRUE(user_.HasCamera());
    std::vector<std::string> ids;
    LoadLoginIDs(LoginInfoFile(), ids);
    EXPECT_EQ(ids, std::vector<std::string>{"10001"});
    Run(60000);
    EXPECT_EQ(restarts_, 0);
}

TEST_F(RoomHallCoreTest, ProbeAnswersCountOnlyFromAListedServerOnTheHallPort) {
    Start();
    Run(3000);
    channel_.Take();
    Receive(Ip("127.0.0.9"), kHallPort, answers::ProbeAnswer());
    Receive(kServerA, kHallPort + 1, answers::ProbeAnswer());
    auto shortProbe = answers::ProbeAnswer();
    // Sender and port are right here, so the length of 27 bytes is the sole reason for the
    // refusal.
    shortProbe.resize(27);
    Receive(kServerA, kHallPort, shortProbe);
    EXPECT_FALSE(core_.HallAnswered());
    EXPECT_TRUE(channel_.Take().empty());
    Receive(kServerA, kHallPort, answers::ProbeAnswer());
    EXPECT_TRUE(core_.HallAnswered());
}

TEST_F(RoomHallCoreTest, NoLoginAnswerWithinTwelveSecondsRestarts) {
    Start();
    Run(3000);
    Receive(kServerA, kHallPort, answers::ProbeAnswer());
    view_.Take();
    // The twelve seconds count from the probe answer, not from the showing: this point is 14.8 s
    // after the showing and there is still no restart.
    Run(11800);
    EXPECT_EQ(restarts_, 0);
    Run(200);
    EXPECT_EQ(view_.Take(), Lines{"box 连接超时！"});
    EXPECT_EQ(restarts_, 1);
}

TEST_F(RoomHallCoreTest, ALoginAnswerFromAnotherSenderCountsForNothing) {
    Start();
    Run(3000);
    Receive(kServerA, kHallPort, answers::ProbeAnswer());
    view_.Take();
    // The answer itself would log the user in; the two deliveries differ from a valid one by the
    // server address and by the port.
    const auto answer = answers::LoginAnswer("", 1, "http://h/x", AnsweredUser(10001), "");
    Receive(kServerB, kHallPort, answer);
    Receive(kServerA, kHallPort + 1, answer);
    EXPECT_FALSE(core_.LoggedIn());
    EXPECT_TRUE(view_.Take().empty());
}

TEST_F(RoomHallCoreTest, ARefusalShowsItsTextAndRestartsWithoutAPage) {
    Start();
    Run(3000);
    Receive(kServerA, kHallPort, answers::ProbeAnswer());
    view_.Take();
    // The id and the page address are valid, so the text alone makes this a refusal. The box shows
    // its first line without the angle brackets, which leaves the letters of the tags: b密码错误/b.
    FromHall(
        answers::LoginAnswer("<b>密码错误</b>\r\n详情", 1, "http://h/x", AnsweredUser(10001), ""));
    EXPECT_EQ(view_.Take(), Lines{"box b密码错误/b"});
    EXPECT_EQ(restarts_, 1);
    EXPECT_FALSE(core_.LoggedIn());
    std::vector<std::string> ids;
    LoadLoginIDs(LoginInfoFile(), ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(RoomHallCoreTest, RegisteredUsersSendAKeepAliveEvery30sAndGuestsNone) {
    struct Case {
        std::uint32_t userId;
        std::size_t keepAlives;
    };
    // In 125 s a registered user sends at 30, 60, 90 and 120 s, which makes four; user id 0 stands
    // for a guest.
    for (const Case c : {Case{10001, 4}, Case{0, 0}}) {
        SCOPED_TRACE(c.userId);
        // Both cases run in one test body, so the rig is rebuilt by hand. The calls stay paired
        // with the SetUp before the body and the TearDown after it.
        TearDown();
        SetUp();
        user_.SetUserID(c.userId);
        restarts_ = 0;
        TRoomHallCore core(
            {view_, channel_, cipher_, config_, user_, {}, [this] { ++restarts_; }, clock_});
        core.Create();
        core.Show();
        const std::uint32_t created = clock_.Now();
        std::vector<std::uint32_t> at;
        for (std::uint32_t t = 0; t < 125000; t += 50) {
            clock_.Advance(50);
            core.OnTimer(clock_.Now());
            for (const auto& p : channel_.Take()) {
                if (p.Code() == hall::kKeepAlive) {
                    EXPECT_EQ(p.Plain.size(), hall::kKeepAliveSize);
                    at.push_back(clock_.Now() - created);
                }
            }
            // OnTimer has already run for this step, so the probes of 3000 ms are out before their
            // answer arrives.
            if (clock_.Now() - created == 3000) {
                const auto sealed = hall::Seal(cipher_, answers::ProbeAnswer());
                core.OnHallUdpReceive(kServerA, kHallPort, sealed.data(), sealed.size());
            }
            if (clock_.Now() - created == 3500) {
                THallUserInfo record = AnsweredUser(c.userId);
                const auto sealed =
                    hall::Seal(cipher_, answers::LoginAnswer("", 1, "http://h/x", record, ""));
                core.OnHallUdpReceive(kServerA, kHallPort, sealed.data(), sealed.size());
            }
        }
        EXPECT_EQ(at.size(), c.keepAlives);
        // The 30 s count from the showing; counted from the login at 3500 ms, the first keep-alive
        // would come at 33500.
        if (c.keepAlives) EXPECT_EQ(at.front(), 30000u);
        // No keep-alive was answered, yet 125 s of silence is still within the limit.
        EXPECT_EQ(restarts_, 0);
        core.Destroy();
    }
}

TEST_F(RoomHallCoreTest, ThreeHundredSecondsWithoutAKeepAliveAnswerRestartOnce) {
    LogIn();
    std::uint32_t sinceLastAnswer = 0;
    // Answers keep the hall up; the session they carry goes into the next keep-alive.
    for (int i = 0; i < 3; ++i) {
        Run(30000);
        FromHall(answers::KeepAliveAnswer(900 + i, 40 + i));
    }
    const auto sent = channel_.Take();
    ASSERT_FALSE(sent.empty());
    Run(30000);
    // Copies the packet, because the vector Take returns is gone at the end of the statement. The
    // earlier Take removed the older keep-alives, which carried other session values.
    auto keepAlive = channel_.Take().back();
    ASSERT_EQ(keepAlive.Code(), hall::kKeepAlive);
    ByteReader r(keepAlive.Plain);
    // The session sits at offset 20, four bytes and then two; the last of the three answers
    // carried 902 and 42.
    r.At(20);
    EXPECT_EQ(r.U32(), 902u);
    EXPECT_EQ(r.U16(), 42u);
    view_.Take();
    // This loop starts 30 s after the last answer, because of the Run(30000) above. The bound ends
    // it even if no restart comes.
    for (; sinceLastAnswer < 330000 && restarts_ == 0; sinceLastAnswer += 50) Run(50);
    EXPECT_EQ(view_.Take(), Lines{"box 您因为网络连接超时而退出房间！"});
    EXPECT_EQ(restarts_, 1);
    Run(600000);
    EXPECT_EQ(restarts_, 1);
}

TEST_F(RoomHallCoreTest, ARestartOrderCountsForTheOwnIdFromTheHallServerOnly) {
    LogIn();
    // Each of the three orders fails one check: another user's id, another server, another port.
    FromHall(answers::RestartOrder(10002));
    Receive(kServerB, kHallPort, answers::RestartOrder(10001));
    Receive(core_.HallServerAddr(), kHallPort + 5, answers::RestartOrder(10001));
    EXPECT_EQ(restarts_, 0);
    FromHall(answers::RestartOrder(10001));
    EXPECT_EQ(restarts_, 1);
    EXPECT_TRUE(view_.Take().empty());  // no question and no box
    EXPECT_TRUE(core_.CloseQuery());    // the window may close now
}

TEST_F(RoomHallCoreTest, DatagramsThatDoNotDecipherOrLackTheMagicAreDropped) {
    LogIn();
    const std::uint8_t garbage[13] = {1, 2, 3};
    core_.OnHallUdpReceive(core_.HallServerAddr(), kHallPort, garbage, sizeof garbage);
    auto wrongMagic = answers::RestartOrder(10001);
    // Flips one bit of the magic before sealing, so the datagram deciphers properly and must fail
    // on the magic.
    wrongMagic[0] ^= 1;
    auto sealed = hall::Seal(cipher_, wrongMagic);
    core_.OnHallUdpReceive(core_.HallServerAddr(), kHallPort, sealed.data(), sealed.size());
    auto bigCode = answers::RestartOrder(10001);
    ByteWriter w(bigCode.size());
    // Copies the whole order, then goes back to offset 4 and overwrites the code, so the magic
    // stays valid and the code 100000 is what gets it dropped.
    w.Bytes(std::span<const std::uint8_t>(bigCode)).At(4).U32(100000);
    sealed = hall::Seal(cipher_, w.Take());
    core_.OnHallUdpReceive(core_.HallServerAddr(), kHallPort, sealed.data(), sealed.size());
    EXPECT_EQ(core_.QueuedPackets(), 0u);
}

TEST_F(RoomHallCoreTest, TheFilterLengthIsClampedToThePacket) {
    Start();
    Run(3000);
    Receive(kServerA, kHallPort, answers::ProbeAnswer());
    // The last argument is the length the packet claims for a filter of three bytes. Reading must
    // stop at the packet's end, and the login still succeeds.
    FromHall(answers::LoginAnswer("", 1, "http://h/x", AnsweredUser(10001), "abc", 0x7FFFFFFF));
    EXPECT_EQ(config_.ChatFilter, "abc");
    EXPECT_TRUE(core_.LoggedIn());
}

TEST_F(RoomHallCoreTest, ClosingAsksOutsideARoomAndLeavesTheRoomInsideOne) {
    LogIn();
    view_.Answer = false;
    EXPECT_FALSE(core_.CloseQuery());
    EXPECT_EQ(view_.Take(), Lines{"ask 退出程序 您确定退出88vox社区吗？"});
    view_.Answer = true;
    EXPECT_TRUE(core_.CloseQuery());
    view_.Take();

    view_.RoomOpen = true;
    view_.RoomID = 205;
    Run(2000);
    EXPECT_FALSE(core_.CloseQuery());
    // Inside a room nothing is asked: the room closes and the window stays. The outer parentheses
    // keep the macro from splitting the list at its comma.
    EXPECT_EQ(view_.Take(), (Lines{"close room", "roomname 0 "}));
    EXPECT_EQ(view_.Caption, "房间大厅(10001)");
    EXPECT_FALSE(view_.RoomOpen);
}

TEST_F(RoomHallCoreTest, TheLogoutGoesOutOnDestructionOnceAServerAnswered) {
    {
        // The clock does not move between Show and Destroy, so no probe is out and no server has
        // answered; the channel must stay empty.
        TRoomHallCore probing({view_, channel_, cipher_, config_, user_, {}, {}, clock_});
        probing.Create();
        probing.Show();
        probing.Destroy();
        EXPECT_TRUE(channel_.Take().empty());
    }
    LogIn();
    user_.SetSession(5, 6);
    core_.Destroy();
    const auto sent = channel_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), hall::kLogout);
    EXPECT_EQ(sent[0].Plain.size(), hall::kLogoutSize);
}

TEST_F(RoomHallCoreTest, FavouriteAndOwnDetailsAnswersReachTheWindow) {
    LogIn();
    core_.SendDeleteFavourite(205);
    core_.SendSelfInfo({10001, "新名字", "a", "b", "c", ""});
    const auto sent = channel_.Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Plain.size(), hall::kDeleteFavouriteSize);
    EXPECT_EQ(sent[1].Plain.size(), hall::kSelfInfoSize);
    FromHall(answers::FavouriteDeleted(205, 0));
    FromHall(answers::FavouriteDeleted(205, 1));
    // Result 0 reports success and 1 that the room was already deleted, while 2 shows nothing. The
    // details answer from the other server is dropped as well.
    FromHall(answers::FavouriteDeleted(205, 2));
    FromHall(answers::SelfInfoAnswer(0));
    Receive(kServerB, kHallPort, answers::SelfInfoAnswer(3));
    EXPECT_EQ(view_.Take(), (Lines{"notice 删除收藏房间205成功！(可能需要几分钟才会刷新)",
                                   "notice 收藏房间已经删除！", "selfinfo 0"}));
}

TEST(HallPageTest, TheAddressGetsTheThreeKeysOverTheServersScheme) {
    THallUserInfo user;
    user.SetUserID(42);
    struct Case {
        const char* address;
        const char* url;
        const char* folder;
    };
    // An existing query and fragment give way to the three keys, so a UserID=1 in the address
    // cannot survive. The scheme is matched in either case but kept as written, and anything other
    // than http or https yields an empty page address. The folder is built without that check and,
    // where there is no index.aspx, from the whole address. A user without a digest gets
    // password=0.
    const Case cases[] = {
        {"http://h/hall/index.aspx", "http://h/hall/index.aspx?UserID=42&password=0&IsHide=0",
         "http://h/hall//uploads/roombg/"},
        {"https://h/hall", "https://h/hall?UserID=42&password=0&IsHide=0",
         "https://h/hall/uploads/roombg/"},
        {"HTTP://h/p?UserID=1&evil=1#f", "HTTP://h/p?UserID=42&password=0&IsHide=0",
         "HTTP://h/p?UserID=1&evil=1#f/uploads/roombg/"},
        {"file:///etc/passwd", "", "file:///etc/passwd/uploads/roombg/"},
        {"javascript:alert(1)", "", "javascript:alert(1)/uploads/roombg/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(TRoomHallCore::HallPageUrl(c.address, user), c.url);
        EXPECT_EQ(TRoomHallCore::RoomBgFolderFor(c.address), c.folder);
    }
    // The digest is escaped, & to %26 and = to %3D; otherwise this value would add a key of its
    // own to the query.
    user.SetPasswordDigest("a&b=c");
    EXPECT_EQ(TRoomHallCore::HallPageUrl("http://h/", user),
              "http://h/?UserID=42&password=a%26b%3Dc&IsHide=0");
}

}  // namespace
}  // namespace kal::room::test
