// 88vox as a person starts it: the real program from build/bin beside the scripted hall server
// program (which serves the hall page too), with its identity (or none) on standard input.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <sstream>
#include <string>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/RoomProgram.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/Keys.h"
#include "platform/ipc/LocalEndpoint.h"
#include "support/ChildProcess.h"
#include "support/WaitFor.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RoomProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (BinDir().empty()) GTEST_SKIP() << "KAL_TEST_BIN_DIR is not set (run through ctest)";
        ASSERT_TRUE(dir_.isValid());
        Keys::SetFile(BinDir() / "Keys.ini");  // the installation's keys, as the program has
    }
    void TearDown() override { Keys::SetFile({}); }

    // Config.ini of the data folder pointing the program at the hall server's port.
    void UseHallPort(std::uint16_t port) {
        WriteText(fs::path(dir_.path().toStdString()) / "Config.ini",
                  "[ServerHall]\nPortHall=" + std::to_string(port) + "\n");
    }
    QString InputFile(const std::string& text) {
        const QString file = dir_.path() + "/stdin";
        WriteText(file.toStdString(), text);
        return file;
    }

    QTemporaryDir dir_;
};

TEST_F(RoomProgramTest, StartedByHandBesideTheHallServerItShowsTheLoginWindow) {
    kal::test::ChildProcess server({(BinDir() / ".." / "tests" / "hall_server").string(), "--keys",
                                    (BinDir() / "Keys.ini").string()});
    std::istringstream ports(server.ReadLine(30000));
    std::string word;
    unsigned hallPort = 0;
    ASSERT_TRUE(ports >> word >> hallPort) << "no PORTS line";
    UseHallPort(static_cast<std::uint16_t>(hallPort));

    Program program(dir_.path());  // standard input: a pipe that never closes
    EXPECT_EQ(program.Ask("window"), "TfrmLogin|登录");
    EXPECT_TRUE(program.Ask("labels").contains("号码："));
    EXPECT_EQ(program.Ask("click btn_TouristUser"), "OK");
    // The guest's hall opens, probes the hall server and logs in there.
    EXPECT_TRUE(kal::test::WaitFor(
        [&] { return program.Ask("window") == "TfrmRoomHall|房间大厅(游客登录)"; }, 30s));
    bool loggedIn = false;
    kal::test::WaitFor(
        [&] {
            server.WriteLine("requests");
            std::string line;
            while ((line = server.ReadLine(10000)) != "END" && !line.empty()) {
                if (line.rfind("REQUEST 11000 0 69", 0) == 0) loggedIn = true;
            }
            return loggedIn;
        },
        30s);
    EXPECT_TRUE(loggedIn) << "no login reached the hall server";
    // The address that 11000 handed out is hall_server's own page: the guest's hall asks for
    // it with the guest's query.
    std::string pageRequest;
    kal::test::WaitFor(
        [&] {
            server.WriteLine("pages");
            std::string line;
            while ((line = server.ReadLine(10000)) != "END" && !line.empty()) {
                if (line.rfind("PAGE ", 0) == 0) pageRequest = line;
            }
            return !pageRequest.empty();
        },
        30s);
    EXPECT_EQ(pageRequest, "PAGE GET /hall/index.aspx?UserID=0&password=0&IsHide=0 HTTP/1.1");
    EXPECT_EQ(program.Ask("quit"), "OK");
    program.Finish();
    server.WriteLine("violations");
    EXPECT_EQ(server.ReadLine(10000), "END");
}

TEST_F(RoomProgramTest, TheClientsTwoWordsOpenTheHallForThatUserWithoutTheLoginWindow) {
    Program program(dir_.path(), InputFile(MakeLaunchWords(10001, "pass1").Line()));
    EXPECT_EQ(program.Ask("window"), "TfrmRoomHall|房间大厅(10001)");
    // The messaging client finds it under that caption.
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmRoomHall", "房间大厅(10001)"));
    EXPECT_EQ(program.Ask("quit"), "OK");
    program.Finish();
}

TEST_F(RoomProgramTest, AnyOtherInputOpensTheLoginWindow) {
    const TLaunchWords words = MakeLaunchWords(10001, "pass1");
    const std::string inputs[] = {
        words.IdWord + "\n",                                  // one word
        words.IdWord + " " + words.PwdWord + " extra\n",      // three
        std::string(4096, '7') + " " + words.PwdWord + "\n",  // far too long
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.substr(0, 40));
        Program program(dir_.path(), InputFile(input));
        EXPECT_EQ(program.Ask("window"), "TfrmLogin|登录");
        EXPECT_EQ(program.Ask("click btnCancel"), "OK");
        EXPECT_EQ(program.Finish(), 0);
        EXPECT_FALSE(program.Said().contains("房间大厅"));
    }
}

TEST_F(RoomProgramTest, WordsTypedAtATerminalAreNotRead) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(::ptsname(master));
    const std::string line = MakeLaunchWords(10001, "pass1").Line();
    ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));

    Program program(dir_.path(), terminal);
    EXPECT_EQ(program.Ask("window"), "TfrmLogin|登录");
    EXPECT_EQ(program.Ask("quit"), "OK");
    program.Finish();
    ::close(master);
}

}  // namespace
}  // namespace kal::room::test
