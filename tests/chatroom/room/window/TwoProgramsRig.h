#pragma once
// Two (or more) real 88vox processes, each with its own data folder, in one room through the
// scripted hall and room server program (hall_server), driven through their test hooks.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/RoomProgram.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/Keys.h"
#include "support/ChildProcess.h"

namespace kal::room::test {

// The two members, A and B, each in a program of its own.
inline constexpr std::uint32_t kA = 10001, kB = 10002;

class TwoProgramsRig : public ::testing::Test {
protected:
    // The first start of the web engine (the hall page) on a loaded machine can take a minute;
    // every wait ends as soon as its condition holds.
    static constexpr int kColdStartMs = 120000;
    static constexpr std::uint32_t kRoom = 205;

    void SetUp() override {
        namespace fs = std::filesystem;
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

    // Asks until the answer satisfies `done`; the last answer.
    static QString AskUntil(Program& program, const QString& command,
                            const std::function<bool(const QString&)>& done,
                            int ms = kColdStartMs) {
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
    static bool HasNode(const QString& tree, std::uint32_t id) {
        for (const QString& node : tree.split('|'))
            if (node.section(':', 0, 0) == QString::number(id)) return true;
        return false;
    }

    // 88vox started by the messaging client for `userId`: its hall opens at once.
    Program& Start(const std::string& name, std::uint32_t userId,
                   const QProcessEnvironment& extra = {}) {
        const QString data = dir_.path() + "/" + QString::fromStdString(name);
        const std::filesystem::path folder = data.toStdString();
        WriteText(folder / "Config.ini", "[ServerHall]\nPortHall=" + std::to_string(hallPort_) +
                                             "\nPortRoom1=" + std::to_string(roomPorts_[0]) +
                                             "\nPortRoom2=" + std::to_string(roomPorts_[1]) +
                                             "\nPortRoom3=" + std::to_string(roomPorts_[2]) + "\n");
        WriteText(folder / "stdin",
                  MakeLaunchWords(userId, "pass" + std::to_string(userId)).Line());
        programs_.emplace_back(name, std::make_unique<Program>(data, data + "/stdin", extra));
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

    // A pane's HTML once it holds `part`.
    static QString PaneWith(Program& program, const QString& pane, const QString& part) {
        return AskUntil(program, "pane " + pane,
                        [&](const QString& html) { return html != "WAIT" && html.contains(part); });
    }

    // One line to the server program and its answer lines up to "END" (or a single answer).
    std::vector<std::string> ServerLines(const std::string& line) {
        server_->WriteLine(line);
        std::vector<std::string> lines;
        for (std::string l; (l = server_->ReadLine(10000)) != "END" && !l.empty();)
            lines.push_back(l);
        return lines;
    }
    std::string ServerAnswer(const std::string& line) {
        server_->WriteLine(line);
        return server_->ReadLine(10000);
    }

    std::vector<std::string> Violations() { return ServerLines("violations"); }

    QTemporaryDir dir_;
    std::unique_ptr<kal::test::ChildProcess> server_;
    unsigned hallPort_ = 0;
    unsigned roomPorts_[3] = {};
    std::vector<std::pair<std::string, std::unique_ptr<Program>>> programs_;
};

}  // namespace kal::room::test
