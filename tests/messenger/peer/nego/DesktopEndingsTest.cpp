#include <gtest/gtest.h>

#include "tests/messenger/peer/nego/DesktopNegoFakes.h"

namespace kal::test {
namespace {

enum class Act { ViewerDeclines, SharerCancels, SharerStops, ViewerStops };

struct Ending {
    const char* name;
    Act act;
    bool actorIsSharer;
    std::uint32_t command;  // the actor's one command
    const char* actorMarker;
    const char* otherMarker;
    bool pictureClosed;       // both cards show VideoClose.gif
    const char* otherNotice;  // the closing text of the notice on the other side
};

const Ending kEndings[] = {
    {"viewer declines", Act::ViewerDeclines, false, cmd::DesktopAnswer, "（已拒绝）",
     "（已被拒绝）", true, " 拒绝了您的观看桌面邀请。</div>"},
    {"sharer cancels", Act::SharerCancels, true, cmd::DesktopCancel, "（已取消）", "（已取消）",
     true, nullptr},
    {"sharer stops", Act::SharerStops, true, cmd::DesktopStop, "（已结束）", "（已结束）", false,
     " 结束了观看桌面。</div>"},
    {"viewer stops", Act::ViewerStops, false, cmd::DesktopStop, "（已结束）", "（已结束）", false,
     " 结束了观看桌面。</div>"},
};

std::string Marker(const char* text) {
    return "<font color=\"#990000\">" + std::string(text) + "</font>";
}

TEST(DesktopEndings, EachEndingMarksBothCardsAndSendsExactlyOneCommand) {
    for (const Ending& e : kEndings) {
        SCOPED_TRACE(e.name);
        Pair p;
        const bool started = e.act == Act::SharerStops || e.act == Act::ViewerStops;
        if (started) p.Accept();
        DesktopSide& actor = e.actorIsSharer ? p.sharer : p.viewer;
        DesktopSide& other = e.actorIsSharer ? p.viewer : p.sharer;
        std::size_t& actorSeen = e.actorIsSharer ? p.sharerSeen : p.viewerSeen;
        std::size_t& otherSeen = e.actorIsSharer ? p.viewerSeen : p.sharerSeen;
        const std::string actorKey = actor.Session()->SessionKey();
        const std::string otherKey = other.Session()->SessionKey();
        const std::string actorImage = actor.Session()->ImageElementId();
        const std::string otherImage = other.Session()->ImageElementId();
        const std::size_t actorAppended = actor.view.appended.size();
        const std::size_t otherAppended = other.view.appended.size();

        switch (e.act) {
            case Act::ViewerDeclines:
                actor.manage.DeclineByKey(actorKey);
                break;
            case Act::SharerCancels:
                actor.manage.CancelByKey(actorKey);
                break;
            case Act::SharerStops:
            case Act::ViewerStops:
                actor.manage.StopByKey(actorKey, actor.Id());
                break;
        }
        ASSERT_EQ(actor.sent.size(), actorSeen + 1);
        const auto& command = actor.sent.back();
        EXPECT_EQ(CodeOf(command), e.command);
        if (e.command == cmd::DesktopAnswer) EXPECT_EQ(command[34], 0);  // declining
        EXPECT_EQ(Relay(actor, actorSeen, other), 1u);

        for (DesktopSide* side : {&actor, &other}) {
            SCOPED_TRACE(side == &actor ? "actor" : "other");
            EXPECT_EQ(side->manage.Count(), 0u);
            ASSERT_EQ(side->view.marks.size(), 1u);
            EXPECT_EQ(side->view.marks[0].second,
                      Marker(side == &actor ? e.actorMarker : e.otherMarker));
            const std::string image = side == &actor ? actorImage : otherImage;
            const auto picture = side->view.attributes.find({image, "src"});
            if (e.pictureClosed) {
                ASSERT_NE(picture, side->view.attributes.end());
                EXPECT_EQ(picture->second, "/opt/kal/Images/VideoClose.gif");
            } else {
                EXPECT_EQ(picture, side->view.attributes.end());
            }
            EXPECT_FALSE(side->stream.running);
            if (started) EXPECT_EQ(side->stream.stops, 1);
        }
        EXPECT_EQ(actor.view.marks[0].first, "Action" + actorKey);
        EXPECT_EQ(other.view.marks[0].first, "Action" + otherKey);
        // The actor adds no notice; the other side one, and it answers nothing.
        EXPECT_EQ(actor.view.appended.size(), actorAppended);
        if (e.otherNotice) {
            ASSERT_EQ(other.view.appended.size(), otherAppended + 1);
            const std::string& notice = other.view.appended.back();
            EXPECT_EQ(notice,
                      "<div style=\"color:#990000\"><img src=\"/opt/kal/Images/"
                      "VideoClose.gif\" align=\"texttop\"> " +
                          other.peerNick + e.otherNotice);
        } else {
            EXPECT_EQ(other.view.appended.size(), otherAppended);
        }
        EXPECT_EQ(other.sent.size(), otherSeen);
    }
}

}  // namespace
}  // namespace kal::test
