// Two real 88vox processes, each with its own data folder, enter one room through the scripted
// hall and room server program and are driven through their test hooks as users would: each
// sees the other come under "朋友" and go; the member menu's "加用户为好友" and the invitation
// reach the messaging client's window of the own id (a listening endpoint of the test).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <iostream>
#include <memory>
#include <sstream>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/RoomProgram.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"
#include "platform/ipc/LocalEndpoint.h"
#include "support/ChildProcess.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

// The first start of the web engine (the hall page) on a loaded machine can take a minute;
// every wait ends as soon as its condition holds.
constexpr int kColdStartMs = 120000;
constexpr std::uint32_t kRoom = 205;

// Asks until the answer satisfies `done`; the last answer.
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

// The member tree's node of `id` ("<id>:<nickname>") in a "tree" answer.
bool HasNode(const QString& tree, std::uint32_t id) {
    for (const QString& node : tree.split('|'))
        if (node.section(':', 0, 0) == QString::number(id)) return true;
    return false;
}

class RoomTwoPrograms : public ::testing::Test {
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
        // A failure shows what each program said, whichever wait ran out.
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

    // 88vox started by the messaging client for `userId`: its hall opens at once.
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

    // Clicks the room's link once the hall has logged in, and waits for the room window.
    void EnterRoom(Program& program) {
        ASSERT_EQ(AskUntil(program, QStringLiteral("enter %1").arg(kRoom),
                           [](const QString& a) { return a == "OK"; }),
                  "OK");
        const QString room =
            AskUntil(program, "room", [](const QString& a) { return a != "NONE" && !a.isEmpty(); });
        ASSERT_TRUE(room.endsWith(QStringLiteral("(%1)测试房间").arg(kRoom))) << room.toStdString();
    }

    QString WaitForTree(Program& program, const std::function<bool(const QString&)>& done) {
        return AskUntil(program, "tree user", done);
    }

    std::vector<std::string> Violations() {
        server_->WriteLine("violations");
        std::vector<std::string> faults;
        for (std::string line; (line = server_->ReadLine(10000)) != "END" && !line.empty();)
            faults.push_back(line);
        return faults;
    }

    QTemporaryDir dir_;
    std::unique_ptr<kal::test::ChildProcess> server_;
    unsigned hallPort_ = 0;
    unsigned roomPorts_[3] = {};
    std::vector<std::pair<std::string, std::unique_ptr<Program>>> programs_;
};

TEST_F(RoomTwoPrograms, TwoMembersSeeEachOtherComeAndGo) {
    Program& a = Start("a", 10001);
    Program& b = Start("b", 10002);
    EnterRoom(a);
    // The room's member list: the two members already there, and A himself.
    QString tree = WaitForTree(a, [](const QString& t) { return HasNode(t, 50001); });
    EXPECT_TRUE(HasNode(tree, 50002) && HasNode(tree, 10001)) << tree.toStdString();
    EXPECT_FALSE(HasNode(tree, 10002));

    EnterRoom(b);
    tree = WaitForTree(a, [](const QString& t) { return HasNode(t, 10002); });
    EXPECT_TRUE(HasNode(tree, 10002)) << "A sees B come: " << tree.toStdString();
    tree = WaitForTree(b, [](const QString& t) { return HasNode(t, 10001) && HasNode(t, 50001); });
    EXPECT_TRUE(HasNode(tree, 10001)) << "B finds A listed: " << tree.toStdString();
    EXPECT_TRUE(a.Ask("tabs").startsWith("朋友(4)|管理(")) << a.Ask("tabs").toStdString();

    ASSERT_EQ(b.Ask("leave"), "OK");
    tree = WaitForTree(a, [](const QString& t) { return !HasNode(t, 10002); });
    EXPECT_FALSE(HasNode(tree, 10002)) << "A sees B go: " << tree.toStdString();
    EXPECT_TRUE(a.Ask("tabs").startsWith("朋友(3)|"));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

TEST_F(RoomTwoPrograms, TheAddFriendItemAndTheInvitationReachTheMessagingClient) {
    // The messaging client of A's own id, as the room finds it.
    LocalEndpoint messenger("TfrmChatIM", "10001");
    ASSERT_TRUE(messenger.Listen());
    std::vector<LocalMessage> heard;
    QObject::connect(&messenger, &LocalEndpoint::MessageReceived,
                     [&](const LocalMessage& msg) { heard.push_back(msg); });

    Program& a = Start("a", 10001);
    EnterRoom(a);
    WaitForTree(a, [](const QString& t) { return HasNode(t, 50002); });
    const QString menu = a.Ask("menu 50002");
    ASSERT_TRUE(menu.split('|').contains("加用户为好友")) << menu.toStdString();
    ASSERT_EQ(a.Ask("menuclick 加用户为好友"), "OK");
    ASSERT_EQ(a.Ask("invite"), "OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, kColdStartMs));

    EXPECT_EQ(heard[0].message, 74u);
    EXPECT_EQ(heard[0].lParam, 50002);
    ASSERT_TRUE(heard[0].bytes.endsWith('\0'));
    const QString tree = a.Ask("tree user");
    const QString nick =
        QString::fromStdString(Gbk::ToUtf8(heard[0].bytes.chopped(1).toStdString()));
    EXPECT_TRUE(tree.split('|').contains("50002:" + nick)) << tree.toStdString();
    EXPECT_EQ(heard[1].message, 1513u);
    EXPECT_EQ(heard[1].wParam, kRoom);
    EXPECT_EQ(heard[1].lParam, 0);
}

}  // namespace
}  // namespace kal::room::test
