// Two real 88vox processes in one room through the scripted hall and room server program: A
// writes a big loudspeaker with a background, a link to the room and a face in the composer,
// which leaves as 81018 with the record of the composer's choices; B's loudspeaker pane shows
// it; a link to another room asks the hall to enter that room. A big gift that the server tells
// reaches both loudspeaker panes (8004) and both marquees (8002).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <iostream>
#include <memory>
#include <sstream>

#include "TwoProgramsRig.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

// The loudspeaker record of the composer's choices, as the room logic sends it: A (10001) in
// room 205, big with a room link (3), background 3, shown once, 宋体 (length 4, GBK CB CE CC E5)
// at 9 points, the colour #336699 as 0x00996633, no style, no links.
std::string GoldenRecord() {
    return "11270000"  // user id 10001
           "cd000000"  // room 205
           "03"        // kind
           "03"        // background
           "01000000"  // repeat count
           "00000000"  // shown count
           "04cbcecce5" +
           std::string(22, '0') +  // font name, 15 places
           "09000000"              // size
           "33669900"              // colour
           "00"                    // style
           "00000000"              // link text length
           "00000000";             // link target length
}

class LabaTwoPrograms : public TwoProgramsRig {
protected:
    // A and B in room 205, each listing the other.
    void EnterBoth(Program& a, Program& b) {
        for (Program* p : {&a, &b}) {
            ASSERT_EQ(AskUntil(*p, QStringLiteral("enter %1").arg(kRoom),
                               [](const QString& r) { return r == "OK"; }),
                      "OK");
            AskUntil(*p, "room", [](const QString& r) { return r != "NONE" && !r.isEmpty(); });
        }
        AskUntil(a, "tree user", [](const QString& t) { return HasNode(t, 10002); });
        AskUntil(b, "tree user", [](const QString& t) { return HasNode(t, 10001); });
    }

    // A line to the server program and its answer lines up to END (or its one answer).
    std::vector<std::string> Server(const std::string& line) {
        server_->WriteLine(line);
        std::vector<std::string> lines;
        for (std::string l; !(l = server_->ReadLine(10000)).empty();) {
            if (l == "END") break;
            lines.push_back(l);
            if (l == "SENT" || l == "NOCLIENT" || l == "BAD") break;
        }
        return lines;
    }

    QString PageWith(Program& program, const QString& verb, const QString& part) {
        return AskUntil(program, verb,
                        [&](const QString& html) { return html != "WAIT" && html.contains(part); });
    }

};

TEST_F(LabaTwoPrograms, ABigLoudspeakerWithARoomLinkAndAFaceReachesTheOtherMember) {
    Program& a = Start("a", 10001);
    Program& b = Start("b", 10002);
    EnterBoth(a, b);

    ASSERT_EQ(a.Ask("labaopen"), "OK");
    ASSERT_EQ(AskUntil(a, "laba big", [](const QString& r) { return r == "OK"; }), "OK");
    ASSERT_EQ(a.Ask("laba bk 3"), "OK");
    ASSERT_EQ(a.Ask("laba link on"), "OK");
    ASSERT_EQ(a.Ask("laba color 336699"), "OK");
    ASSERT_EQ(a.Ask("laba type hello"), "OK");
    ASSERT_EQ(a.Ask("laba face 0"), "OK");
    // The preview shows the line over the chosen background.
    const QString preview = PageWith(a, "laba preview", "hello");
    EXPECT_TRUE(preview.contains("Laba/LabaBk_3.gif")) << preview.toStdString();
    EXPECT_TRUE(preview.contains("link[RoomID:205]")) << preview.toStdString();
    ASSERT_EQ(a.Ask("laba ok"), "OK");

    std::vector<std::string> sent;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sent = Server("loudspeakers");
            return !sent.empty();
        },
        kColdStartMs));
    ASSERT_EQ(sent.size(), 1u);
    std::istringstream line(sent[0]);
    std::string word, sender, record, text;
    line >> word >> sender >> record >> text;
    EXPECT_EQ(sender, "10001");
    EXPECT_EQ(record, GoldenRecord());
    const QRegularExpression face(QStringLiteral("^<p></p>hello\\{([0-9A-Za-z]{32})\\}$"));
    const auto match = face.match(QString::fromStdString(text));
    ASSERT_TRUE(match.hasMatch()) << text;

    // B's loudspeaker pane: A's title, the text and the face, the room link, the background.
    const QString pane = PageWith(b, "labapane", "hello");
    EXPECT_TRUE(pane.contains("用户一[10001]:")) << pane.toStdString();
    EXPECT_TRUE(pane.contains(match.captured(1) + ".gif")) << pane.toStdString();
    EXPECT_TRUE(pane.contains("<a href=\"link[RoomID:205]\">【205房间】</a>"))
        << pane.toStdString();
    EXPECT_TRUE(pane.contains("Laba/LabaBk_3.gif")) << pane.toStdString();

    // A link to the room B is in does nothing; one from another room's loudspeaker asks the
    // hall to enter that room, and the hall asks first whether to leave this one.
    ASSERT_EQ(b.Ask("labaclick 205"), "OK");
    ASSERT_EQ(Server("loudspeakerfrom 206 30003 远方 3 来我们房间玩"),
              std::vector<std::string>{"SENT"});
    PageWith(b, "labapane", "来我们房间玩");
    // The hall takes one entry click in three seconds: a click that comes too soon after B's
    // own entry is refused with a warning, and B clicks again once it is gone.
    QString asked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (b.Ask("labaclick 206") != "OK") return false;
            asked = AskUntil(b, "labels", [](const QString& l) {
                return l.contains("是否退出当前房间") || l.contains("太快");
            });
            if (asked.contains("是否退出当前房间")) return true;
            b.Ask("boxok");
            AskUntil(b, "labels", [](const QString& l) { return !l.contains("太快"); });
            return false;
        },
        kColdStartMs));
    EXPECT_TRUE(asked.contains("已经进入一个房间中,是否退出当前房间?")) << asked.toStdString();
    EXPECT_TRUE(b.Ask("room").contains("(205)")) << "still in the room until the user answers";
}

TEST_F(LabaTwoPrograms, ABigGiftReachesBothLoudspeakerPanesAndBothMarquees) {
    Program& a = Start("a", 10001);
    Program& b = Start("b", 10002);
    EnterBoth(a, b);

    ASSERT_EQ(Server("biggift 50002 阿强 10002 用户二 302 5 跑车 辆"),
              std::vector<std::string>{"SENT"});
    for (Program* p : {&a, &b}) {
        const QString pane = PageWith(*p, "labapane", "AllGiftMsg");
        EXPECT_TRUE(pane.contains("阿强[50002]在205房间给用户二[10002]赠送5个跑车"))
            << pane.toStdString();
        EXPECT_TRUE(pane.contains("<a href=\"link[RoomID:205]\">【205房间】</a>"))
            << pane.toStdString();
        const QString marquee = PageWith(*p, "marquee", "跑车");
        EXPECT_TRUE(marquee.contains("阿强[50002]给用户二[10002]送5辆 跑车[测试房间:205]"))
            << marquee.toStdString();
        EXPECT_EQ(marquee.count("Gift30/car.gif"), 5) << marquee.toStdString();
    }
}

}  // namespace
}  // namespace kal::room::test
