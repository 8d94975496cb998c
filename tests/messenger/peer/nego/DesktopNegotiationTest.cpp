#include <gtest/gtest.h>

#include "tests/messenger/peer/nego/DesktopNegoFakes.h"

namespace kal::test {
namespace {

std::vector<std::uint8_t> CancelOrStop(std::uint32_t code, std::uint32_t from, std::uint32_t target,
                                       std::uint32_t sender) {
    TUserRecord u;
    u.UserID = from;
    return TDesktopCancelOrStop{code, 0, target, sender}.Pack(u);
}

std::vector<std::uint8_t> Answer(std::uint32_t from, std::uint32_t answerer, bool accept) {
    TUserRecord u;
    u.UserID = from;
    TDesktopAnswer a;
    a.TargetID = kSharerId;
    a.AnswererID = answerer;
    a.Accept = accept;
    a.Addresses = {"10.0.0.9", 6001, "203.0.113.4", 6002};
    return a.Pack(u);
}

std::vector<std::uint8_t> ShortAnswer() {
    auto r = Answer(kViewerId, kViewerId, true);
    r.pop_back();
    return r;
}

TEST(DesktopNegotiation, OwnInvitationCarriesTheConfiguredServerScreenAndChannel) {
    Pair p;
    ASSERT_EQ(p.sharer.sent.size(), 1u);
    const auto invite = TDesktopInvite::Parse(p.sharer.sent[0]);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->ServerAddress, p.sharer.env.MessagingServer);  // never 0
    EXPECT_EQ(invite->TargetID, kViewerId);
    EXPECT_EQ(invite->SharerID, kSharerId);
    EXPECT_EQ(invite->ScreenWidth, 1366u);
    EXPECT_EQ(invite->ScreenHeight, 768u);
    EXPECT_EQ(invite->Addresses.LanPort, 5000u);

    // The viewer's session knows the sharer's screen and channel from it.
    TReostHandShake* v = p.viewer.Session();
    EXPECT_EQ(v->PeerScreenWidth, 1366u);
    EXPECT_EQ(v->PeerScreenHeight, 768u);
    EXPECT_EQ(v->Socket().PeerLanPort(), 5000u);
    EXPECT_EQ(v->ServerAddress(), p.sharer.env.MessagingServer);
    EXPECT_TRUE(p.viewer.sent.empty());
}

TEST(DesktopNegotiation, CardsQuoteEveryAttributeAndCarryTheSessionKey) {
    Pair p;
    TReostHandShake* s = p.sharer.Session();
    TReostHandShake* v = p.viewer.Session();
    EXPECT_EQ(s->SessionKey(), TReostHandShake::MakeSessionKey(kViewerId, 5000));
    EXPECT_EQ(s->SessionKey(), "V100002_5000");
    const std::string& own = p.sharer.view.appended.at(0);
    EXPECT_NE(own.find("<img id=\"Image_V100002_5000\" src=\"/opt/kal/Images/Video.gif\" "
                       "align=\"texttop\"> <span id=\"ActionV100002_5000\" "
                       "style=\"color:#545454\">您已邀请 Bob 开始观看桌面，请等待回应或 <a "
                       "href=\"RHCancel_V100002_5000\" title=\"取消观看桌面邀请\">取消</a> "
                       "该邀请。</span></td></tr></table>"),
              std::string::npos)
        << own;
    const std::string& received = p.viewer.view.appended.at(0);
    const std::string k = v->SessionKey();
    EXPECT_NE(received.find("<span id=\"Action" + k +
                            "\" style=\"color:#545454\">Alice "
                            "邀请您开始观看桌面，您可以选择 <a href=\"RHAccept_" +
                            k + "\" title=\"接受观看桌面邀请\">接受</a> 或 <a href=\"RHdecline_" +
                            k + "\" title=\"拒绝观看桌面邀请\">拒绝</a> 该邀请。</span>"),
              std::string::npos)
        << received;

    // A nickname is text: its markup is escaped.
    DesktopSide side(kSharerId, 1, "<b>x\"</b>");
    side.manage.Add(TReostHandShakeSession::Direction::OwnInvitation, 7, side.peerNick, side.view,
                    1, {}, 0);
    EXPECT_EQ(side.view.appended.at(0).find("<b>"), std::string::npos);
}

TEST(DesktopNegotiation, AcceptingStartsOneStreamOnEachSide) {
    Pair p;
    p.Accept();
    EXPECT_EQ(p.viewer.stream.viewing, 1);
    EXPECT_EQ(p.viewer.stream.viewWindow, 22u);
    EXPECT_EQ(p.viewer.stream.viewSize.Width, 1366u);
    EXPECT_EQ(p.sharer.stream.sharing, 1);
    const auto answer = TDesktopAnswer::Parse(p.viewer.sent.at(0));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Accept);
    EXPECT_EQ(p.sharer.Session()->Socket().PeerPublicPort(), answer->Addresses.PublicPort);
    // The sharer hears of the acceptance; both cards offer the stop link.
    EXPECT_EQ(p.sharer.view.appended.back(),
              "<div style=\"color:#000099\"><img src=\"/opt/kal/Images/Video.gif\" "
              "align=\"texttop\"> Bob 接受了您的观看桌面邀请。</div>");
    const std::string key = p.sharer.Session()->SessionKey();
    EXPECT_EQ(p.sharer.view.inner.at("Action" + key),
              "正在与 Bob 进行观看桌面对话... <a href=\"RHStop_" + key +
                  "\" title=\"结束观看桌面\">结束</a> 。");

    // A repeated answer for the running session changes nothing.
    const std::size_t appended = p.sharer.view.appended.size();
    p.sharer.Receive(p.viewer.sent.at(0));
    EXPECT_EQ(p.sharer.stream.sharing, 1);
    EXPECT_EQ(p.sharer.view.appended.size(), appended);
    EXPECT_EQ(p.sharer.sent.size(), 1u);
    EXPECT_EQ(p.sharer.manage.Count(), 1u);
    // So does a second click on the accept link.
    p.viewer.manage.AcceptByKey(p.viewer.Session()->SessionKey());
    EXPECT_EQ(p.viewer.stream.viewing, 1);
    EXPECT_EQ(p.viewer.sent.size(), 1u);
}

TEST(DesktopNegotiation, ASecondStartWhileAStreamRunsEndsThatSession) {
    // Viewer side: the stream runs already; accepting declines instead.
    {
        Pair p;
        p.viewer.stream.running = true;
        p.viewer.manage.AcceptByKey(p.viewer.Session()->SessionKey());
        EXPECT_EQ(p.viewer.stream.viewing, 0);
        EXPECT_EQ(p.viewer.manage.Count(), 0u);
        ASSERT_EQ(p.viewer.sent.size(), 1u);
        EXPECT_EQ(p.viewer.sent[0][34], 0);  // a declining answer
        EXPECT_EQ(p.viewer.view.marks.at(0).second, "<font color=\"#990000\">（已拒绝）</font>");
        EXPECT_TRUE(p.viewer.stream.running);  // the other session's stream goes on
        EXPECT_EQ(p.viewer.stream.stops, 0);
    }
    // Sharer side: an acceptance arrives while the stream runs; the session stops.
    {
        Pair p;
        p.sharer.stream.running = true;
        p.viewer.manage.AcceptByKey(p.viewer.Session()->SessionKey());
        Relay(p.viewer, p.viewerSeen, p.sharer);
        EXPECT_EQ(p.sharer.stream.sharing, 0);
        EXPECT_EQ(p.sharer.manage.Count(), 0u);
        ASSERT_EQ(p.sharer.sent.size(), 2u);
        EXPECT_EQ(CodeOf(p.sharer.sent[1]), cmd::DesktopStop);
        EXPECT_EQ(p.sharer.view.marks.at(0).second, "<font color=\"#990000\">（已结束）</font>");
        EXPECT_EQ(p.sharer.stream.stops, 0);
        // The viewer hears of it and closes its window.
        Relay(p.sharer, p.sharerSeen, p.viewer);
        EXPECT_EQ(p.viewer.manage.Count(), 0u);
        EXPECT_EQ(p.viewer.stream.stops, 1);
    }
}

TEST(DesktopNegotiation, CommandsActOnlyForTheUserTheyName) {
    struct Case {
        const char* name;
        bool toSharer;
        std::vector<std::uint8_t> record;
    };
    const Case cases[] = {
        {"answer whose sender is not the answerer", true, Answer(999, kViewerId, true)},
        {"answer naming another answerer", true, Answer(999, 999, true)},
        {"declining answer from a third user", true, Answer(999, kViewerId, false)},
        {"answer to the viewer's session", false, Answer(kSharerId, kSharerId, true)},
        {"cancel whose sender is not the peer", false,
         CancelOrStop(cmd::DesktopCancel, 999, kViewerId, kSharerId)},
        {"cancel to the sharer's own invitation", true,
         CancelOrStop(cmd::DesktopCancel, kViewerId, kSharerId, kViewerId)},
        {"stop whose sender is not the peer", false,
         CancelOrStop(cmd::DesktopStop, 999, kViewerId, kSharerId)},
        {"stop from a third user", true, CancelOrStop(cmd::DesktopStop, 999, kSharerId, 999)},
        {"short answer", true, ShortAnswer()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        DesktopSide& to = c.toSharer ? p.sharer : p.viewer;
        const std::size_t sent = to.sent.size(), appended = to.view.appended.size();
        to.Receive(c.record);
        EXPECT_EQ(to.manage.Count(), 1u);
        EXPECT_FALSE(to.Session()->Running());
        EXPECT_EQ(to.sent.size(), sent);
        EXPECT_EQ(to.view.appended.size(), appended);
        EXPECT_TRUE(to.view.marks.empty());
        EXPECT_EQ(to.stream.sharing + to.stream.viewing, 0);
    }
}

TEST(DesktopNegotiation, TheStreamEndsBeforeTheChannelGoes) {
    {
        Pair p;
        p.Accept();
        p.viewer.manage.StopByKey(p.viewer.Session()->SessionKey(), kViewerId);
        EXPECT_EQ(p.viewer.stream.stops, 1);
        EXPECT_EQ(p.viewer.stream.channelsFreedAtStop, 0);
        EXPECT_EQ(p.viewer.stream.channelsFreed, 1);
    }
    // A running session still listed when the list goes (the main window closing anyway).
    DesktopSide side(kSharerId, 1, "Bob");
    {
        TReostHandShakeManage manage;
        manage.SetEnvironment(&side.env);
        manage.Add(TReostHandShakeSession::Direction::OwnInvitation, kViewerId, "Bob", side.view, 1,
                   {}, 0);
        TUserRecord viewer;
        viewer.UserID = kViewerId;
        manage.AnswerReceived(TDesktopAnswer{0, kSharerId, kViewerId, true, {}}.Pack(viewer));
        ASSERT_TRUE(side.stream.running);
    }
    EXPECT_EQ(side.stream.stops, 1);
    EXPECT_EQ(side.stream.channelsFreedAtStop, 0);
    EXPECT_EQ(side.stream.channelsFreed, 1);
}

TEST(DesktopNegotiation, PeerOperationsActOnTheOlderSessionAndUnknownKeysDoNothing) {
    DesktopSide side(kSharerId, 1, "Bob");
    for (int i = 0; i < 2; ++i) {
        side.manage.Add(TReostHandShakeSession::Direction::OwnInvitation, kViewerId, "Bob",
                        side.view, 1, {}, 0);
        side.clock.Advance(1);
    }
    const std::string older = side.Session(0)->SessionKey();
    const std::string newer = side.Session(1)->SessionKey();
    EXPECT_NE(older, newer);
    side.manage.StopByKey("V_nothing", kSharerId);
    EXPECT_EQ(side.manage.Count(), 2u);
    side.manage.StopByPeer(kViewerId, kSharerId);
    ASSERT_EQ(side.manage.Count(), 1u);
    EXPECT_EQ(side.Session(0)->SessionKey(), newer);
    side.manage.StopByKey(older, kSharerId);  // already gone
    EXPECT_EQ(side.manage.Count(), 1u);
}

}  // namespace
}  // namespace kal::test
