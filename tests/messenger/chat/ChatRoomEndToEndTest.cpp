// ChatKAL and the real chat room (88vox) as processes, against the scripted messaging server and
// the scripted hall server with its page: the login starts the chat room from ChatKAL's program
// folder with the own identity on its standard input, the hall logs in and loads its page, a
// second press of the room button finds the hall running, and an accepted room invitation
// reaches the hall through its endpoint.
#include <signal.h>

#include <QCryptographicHash>
#include <QLocalSocket>
#include <fstream>
#include <sstream>

#include "ChatKalProcess.h"
#include "peers/HallPage.h"
#include "peers/HallServer.h"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRoomId = 205;
constexpr std::uint32_t kProbe = 10008;
constexpr std::uint32_t kHallLogin = 11000;
constexpr std::uint32_t kRoomServerRequest = 20007;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The chat room started by the test's ChatKAL: found by its own control socket's path in its
// environment, driven through that socket, and ended when the test ends.
class ChatRoomProcess {
public:
    explicit ChatRoomProcess(fs::path control) : control_(std::move(control)) {}
    ~ChatRoomProcess() { End(); }

    // The process id once one runs with our control path (0 before).
    pid_t Find() {
        if (pid_ != 0) return pid_;
        const std::string mark = "KAL_ROOM_TEST_CONTROL=" + control_.string();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::istringstream environ(ReadAll(entry.path() / "environ"));
            for (std::string var; std::getline(environ, var, '\0');) {
                if (var == mark) return pid_ = static_cast<pid_t>(std::stol(name));
            }
        }
        return 0;
    }
    // Its command line, one entry per word ('\0'-separated on the wire).
    std::vector<std::string> CommandLine() const {
        std::istringstream line(ReadAll(fs::path("/proc") / std::to_string(pid_) / "cmdline"));
        std::vector<std::string> words;
        for (std::string w; std::getline(line, w, '\0');) words.push_back(w);
        return words;
    }
    QString Ask(const QString& command) {
        if (socket_.state() != QLocalSocket::ConnectedState) {
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    socket_.connectToServer(QString::fromStdString(control_.string()));
                    return socket_.waitForConnected(200);
                },
                kColdStartMs));
        }
        socket_.write(command.toUtf8() + '\n');
        socket_.flush();
        while (!socket_.canReadLine())
            if (!socket_.waitForReadyRead(kAnswerMs)) return {};
        return QString::fromUtf8(socket_.readLine()).trimmed();
    }
    // Asks the program to quit; kills it when it does not.
    void End() {
        if (pid_ == 0) return;
        const fs::path proc = fs::path("/proc") / std::to_string(pid_);
        if (socket_.state() == QLocalSocket::ConnectedState) Ask("quit");
        if (!QTest::qWaitFor([&] { return !fs::exists(proc); }, 15000)) ::kill(pid_, SIGKILL);
        pid_ = 0;
    }

private:
    fs::path control_;
    pid_t pid_ = 0;
    QLocalSocket socket_;
};

class ChatRoomEndToEnd : public ChatKalProcesses {
protected:
    // The first request of `code` whose u32 at `offset` is `value`.
    std::optional<HallRequest> HallRequestOf(std::uint32_t code, std::size_t offset,
                                             std::uint32_t value) {
        std::optional<HallRequest> found;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                for (const HallRequest& r : hall_->RequestsOf(code))
                    if (r.bytes.size() >= offset + 4 && hallcheck::U32(r.bytes, offset) == value)
                        return static_cast<bool>(found = r);
                return false;
            },
            kColdStartMs));
        return found;
    }

    void SetUp() override {
        ChatKalProcesses::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The hall enciphers with the installation's keys, which the base has just chosen.
        HallWorld world;
        world.pageAddress = page_.Address();
        hall_.emplace(world);
    }
    void TearDown() override {
        ChatKalProcesses::TearDown();
        hall_.reset();
    }

    HallPage page_;
    std::optional<HallServer> hall_;
};

TEST_F(ChatRoomEndToEnd, TheLoginStartsTheHallWhichTheRoomButtonAndAnInvitationFind) {
    ChatKalProcess& a = Client("a");
    // The real chat room in the program folder; the data folder's settings lead it to the
    // scripted hall, whose key library names this machine.
    ASSERT_FALSE(MakeProgramFolder(installed_, a.ProgramDir(), "88vox").empty());
    const auto ports = hall_->Ports();
    std::ofstream(a.DataDir() / "Config.ini", std::ios::binary | std::ios::app)
        << "[ServerHall]\nPortHall=" << ports.hall << "\nPortRoom1=" << ports.room1
        << "\nPortRoom2=" << ports.room2 << "\nPortRoom3=" << ports.room3 << "\n";
    const fs::path roomControl = root_ / "room.sock";
    a.SetEnvironment("KAL_ROOM_TEST_CONTROL", QString::fromStdString(roomControl.string()));
    ChatRoomProcess room(roomControl);

    ASSERT_TRUE(a.Start(installed_)) << a.Output().toStdString();
    ASSERT_EQ(a.Ask("login 10001 pass1"), "OK");
    ASSERT_EQ(a.AskUntil("loggedin", [](const QString& s) { return s == "1"; }), "1");

    // Started with no word on its command line: the identity travels on its standard input.
    ASSERT_TRUE(QTest::qWaitFor([&] { return room.Find() != 0; }, kColdStartMs));
    EXPECT_EQ(room.CommandLine().size(), 1u);
    EXPECT_EQ(room.Ask("window"), "TfrmRoomHall|房间大厅(10001)");

    // The hall probes, then logs in with the id and the password's MD5 hex.
    const QByteArray md5 = QCryptographicHash::hash("pass1", QCryptographicHash::Md5).toHex();
    const auto login = HallRequestOf(kHallLogin, 12, kUserA);
    ASSERT_TRUE(login);
    HallFaults faults;
    EXPECT_EQ(hallcheck::Short(faults, login->bytes, 16, 32, "digest"), md5.toStdString());
    const auto requests = hall_->Requests();
    const auto firstOf = [&](std::uint32_t code) {
        return std::find_if(requests.begin(), requests.end(),
                            [code](const HallRequest& r) { return r.code == code; });
    };
    EXPECT_LT(firstOf(kProbe), firstOf(kHallLogin)) << "no probe before the login";

    // The hall page with the user's query.
    const QByteArray pageLine =
        "GET " + QByteArray(kHallPagePath) + "?UserID=10001&password=" + md5 + "&IsHide=0 HTTP/1.1";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return page_.RequestLines().contains(pageLine); }, kColdStartMs))
        << page_.RequestLines().join('\n').toStdString();

    // The room button again: the hall answers on its endpoint, so nothing new starts.
    ASSERT_EQ(a.Ask("press btnRoom"), "OK");
    EXPECT_TRUE(a.AskUntil("messages", [](const QString& s) {
                     return s.contains(QStringLiteral("聊天室已经运行！"));
                 }).contains(QStringLiteral("聊天室已经运行！")));

    // A friend's invitation, accepted: the hall asks for the room's server.
    ASSERT_TRUE(
        server_->SendCommandTo(kUserA, ImRoomInvitation(kUserB, "用户二", kUserA, kRoomId)));
    ASSERT_EQ(a.AskUntil("press btnAgree", [](const QString& s) { return s == "OK"; }), "OK");
    EXPECT_TRUE(HallRequestOf(kRoomServerRequest, 16, kRoomId)) << "no 20007 for the room";

    EXPECT_TRUE(hall_->Violations().empty());
    room.End();
}

}  // namespace
}  // namespace kal::test
