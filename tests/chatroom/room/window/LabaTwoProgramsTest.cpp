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

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/RoomProgram.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/Keys.h"
#include "support/ChildProcess.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

// The first start of the web engine on a loaded machine can take a minute; every wait ends as
// soon as its condition holds.
constexpr int kColdStartMs = 120000;
constexpr std::uint32_t kRoom = 205;

QString AskUntil(Program& program, const QString& command,
                 const std::function<bool(const QString&)>& done, int ms = kColdStartMs) {
    QString answer;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            answer = program.Ask(command);
            return done(answer);
        },
        ms));
    return answer;
}

bool HasNode(const QString& tree, std::uint32_t id) {
    for (const QString& node : tree.split('|'))
        if (node.section(':', 0, 0) == QString::number(id)) return true;
    return false;
}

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

class LabaTwoPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        if (BinDir().empty()) GTEST_SKIP() << "KAL_TEST_BIN_DIR is not set (run through ctest)";
        if (!fs::exists(BinDir() / ".." / "tests" / "hall_server"))
            GTEST_SKIP() << "hall_server is not built here";
        ASSERT_TRUE(dir_.isValid());
        Keys::SetFile(BinDir() / "Keys.ini");
        server_ = std::make_unique<kal::test::ChildProcess>(
            std::vector<std::string>{(BinDir() / ".." / "tests" / "hall_server").string(), "--keys",
                                     (BinDir() / "Keys.ini").string()});
        std::istringstream ports(server_->ReadLine(30000));
        std::string word;
        ASSERT_TRUE(ports >> word >> hallPort_ >> roomPorts_[0] >> roomPorts_[1] >> roomPorts_[2])
            << "no PORTS line";
    }
    void TearDown() override {
        for (auto& [name, program] : programs_) {
            if (HasFailure())
                std::cerr << "--- 88vox " << name << " said ---\n"
                          << program->Said().toStdString() << "--- end of " << name << " ---\n";
            program->Ask("quit");
            program->Finish();
        }
        programs_.clear();
        server_.reset();
        Keys::SetFile({});
    }

    Program& Start(const std::string& name, std::uint32_t userId) {
        const QString data = dir_.path() + "/" + QString::fromStdString(name);
        const fs::path folder = data.toStdString();
        WriteText(folder / "Config.ini", "[ServerHall]\nPortHall=" + std::to_string(hallPort_) +
                                             "\nPortRoom1=" + std::to_string(roomPorts_[0]) +
                                             "\nPortRoom2=" + std::to_string(roomPorts_[1]) +
                                             "\nPortRoom3=" + std::to_string(roomPorts_[2]) + "\n");
        WriteText(folder / "stdin",
                  MakeLaunchWords(userId, "pass" + std::to_string(userId)).Line());
        programs_.emplace_back(name, std::make_unique<Program>(data, data + "/stdin"));
        return *programs_.back().second;
    }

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

    QTemporaryDir dir_;
    std::unique_ptr<kal::test::ChildProcess> server_;
    unsigned hallPort_ = 0;
    unsigned roomPorts_[3] = {};
    std::vector<std::pair<std::string, std::unique_ptr<Program>>> programs_;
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
