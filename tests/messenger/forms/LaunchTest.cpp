// Starting the chat room, the game lobby and the setup wizard from the main window, with the
// stand-in program of tests/peers in their places, recording what each run got.
#include <signal.h>
#include <stdlib.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <fstream>

#include "MainWindowFixture.h"
#include "kalVCL/kalUdp/AESString.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "messenger/core/LaunchWords.h"
#include "messenger/forms/Launcher.h"
#include "messenger/forms/frmShowWeb.h"
#include "peers/RecordingProgram.h"
#include "platform/base/Registry.h"
#include "platform/ipc/LocalEndpoint.h"

namespace kal::test {
namespace {

namespace fs = std::filesystem;

// Differs from the account 10000 of the other tests; SetUp gives it to the scripted world, and the
// hall's endpoint name contains it.
constexpr std::uint32_t kLaunchOwnId = 123456;
constexpr const char* kPassword = "secret";
constexpr const char* kIdKey = "idkeytwelve!";  // of the installation keys' form, not theirs
constexpr const char* kPwdKey = "pwkey6";
constexpr const char* kGamePage = "http://127.0.0.1:9/game/download.html";

// Puts links to a recording program where the main window expects the chat room and the wizard, so
// a start leaves a record of its arguments and input. SetUp prepares the server and files but
// makes no window, so a test can still choose its environment and whether to log in. Messages and
// opened pages are gathered in one list, events, which lets a test compare their order too.
class Launch : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ImWorld world = World();
        world.account.UserID = kLaunchOwnId;
        StartServer(std::move(world));
        WriteConfig();
        // Added to the file that WriteConfig has just written, and before any window is made.
        std::ofstream(ProgramDir() / "Config.ini", std::ios::app)
            << "[URL]\nGame=" << kGamePage << "\n";
        // The two launch words get known keys, with which the first test deciphers the chat room's
        // input by itself. HexString is the key that WriteConfig used for the server's address.
        SetKeysFile(std::string("[Keys]\nHexString=") + kHexKey + "\nLaunchIdWord=" + kIdKey +
                    "\nLaunchPwdWord=" + kPwdKey + "\n");
        // The links have different paths, and ReadRuns is asked by path, so the runs of the two
        // programs are told apart although both are the same executable.
        fs::create_symlink(RecordingProgram(), ChatRoom());
        fs::create_symlink(RecordingProgram(), Wizard());
        // What the user sees and what opens outside, in one order.
        previousSink_ = TfrmShowMessage::SetSink([this](const QString& text, bool modal) {
            events.push_back((modal ? "modal: " : "box: ") + text.toStdString());
        });
        // Records the page instead of opening it, so no browser starts during the tests.
        previousOpener_ = WebLinks::SetOpener(
            [this](const QUrl& url) { events.push_back("page: " + url.toString().toStdString()); });
    }

    void TearDown() override {
        for (const ProgramRun& run : ReadRuns(ChatRoom())) EndHall(run.pid);
        ::unsetenv("KAL_STANDIN_HALL");
        // Both callbacks capture this and must be taken out before the fixture goes. The sink put
        // back is the one the base SetUp installed, and the base TearDown then restores the one
        // before it.
        WebLinks::SetOpener(std::move(previousOpener_));
        TfrmShowMessage::SetSink(previousSink_);
        MainWindowTest::TearDown();
    }

    fs::path ChatRoom() const { return ProgramDir() / "88vox"; }
    fs::path Wizard() const { return ProgramDir() / "Calibra"; }
    fs::path LobbyFolder() const { return root_ / "games"; }
    fs::path Lobby() const { return LobbyFolder() / "Joynest"; }

    void LogIn() {
        ShowWindow();
        TypeAndLogIn(QString::number(kLaunchOwnId), kPassword);
        ASSERT_TRUE(WaitForFriends(server_->World().friends.size()));
    }

    // Polls for up to ten seconds and returns whatever is recorded, even if that is fewer than
    // asked for. Callers therefore check the size themselves.
    std::vector<ProgramRun> WaitForRuns(const fs::path& program, std::size_t count) {
        std::vector<ProgramRun> runs;
        WaitFor([&] { return (runs = ReadRuns(program)).size() >= count; }, 10000);
        return runs;
    }

    void Click(const char* button) {
        // Looks for the common base class, so it finds tool buttons and push buttons alike.
        QTest::mouseClick(Find<QAbstractButton>(button), Qt::LeftButton);
    }

    // Ends a stand-in that holds a hall, once it is sure that the process is still that one.
    void EndHall(pid_t pid) const {
        // The arguments in this file are separated by zero bytes, so reading up to the first one
        // gives the program path. If the process has gone, the read fails and no signal is sent.
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
        std::string argv0;
        if (std::getline(cmdline, argv0, '\0') && argv0 == ChatRoom().string())
            ::kill(pid, SIGTERM);
    }

    static bool HallRuns() {
        return LocalEndpoint::Exists("TfrmRoomHall",
                                     QStringLiteral("房间大厅(%1)").arg(kLaunchOwnId));
    }

    // The identity that the chat room reads from a run's input.
    static TLaunchIdentity IdentityOf(const ProgramRun& run) {
        // Input that cannot be read becomes id 999, which no test expects, so the comparison fails
        // with a clear value.
        return ReadLaunchWords(run.input).value_or(TLaunchIdentity{999, "unreadable"});
    }

    std::vector<std::string> events;

private:
    TfrmShowMessage::Sink previousSink_;
    WebLinks::Opener previousOpener_;
};

// An empty string does not pass, nor do lower-case digits.
bool UpperHex(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

TEST_F(Launch, AfterLoginTheChatRoomStartsOnceWithItsIdentityOnItsInputNotItsCommandLine) {
    LogIn();
    const auto runs = WaitForRuns(ChatRoom(), 1);
    ASSERT_EQ(runs.size(), 1u);
    // The arguments of a process can be seen by other users of the machine, while its input
    // cannot, so the identity must not appear here.
    EXPECT_EQ(runs[0].argc, 0) << "nothing on the command line";

    const std::string& input = runs[0].input;
    ASSERT_TRUE(input.ends_with('\n'));
    const auto blank = input.find(' ');
    ASSERT_NE(blank, std::string::npos);
    const std::string idWord = input.substr(0, blank);
    // Leaves out the blank and the line end: with 48 and 80 digits the input has 130 characters,
    // and 130 - 48 - 2 = 80.
    const std::string pwdWord = input.substr(blank + 1, input.size() - blank - 2);
    EXPECT_EQ(idWord.size(), 48u);
    EXPECT_EQ(pwdWord.size(), 80u);
    EXPECT_TRUE(UpperHex(idWord) && UpperHex(pwdWord)) << input;
    EXPECT_EQ(UpToFirstZero(AESDecryptHex(idWord, kIdKey)), "123456");
    // The second word holds the MD5 hex text of the password, not the password. The deciphered
    // text is cut at its first zero byte before it is compared.
    EXPECT_EQ(UpToFirstZero(AESDecryptHex(pwdWord, kPwdKey)), TCrypt::MD5Hex(kPassword));
    EXPECT_EQ(IdentityOf(runs[0]), (TLaunchIdentity{kLaunchOwnId, TCrypt::MD5Hex(kPassword)}));
    EXPECT_TRUE(events.empty());

    // Another start behind it: by the time it has run, a second chat room would have too.
    window_->findChild<QAction*>("AVSet")->trigger();
    ASSERT_EQ(WaitForRuns(Wizard(), 1).size(), 1u);
    EXPECT_EQ(ReadRuns(ChatRoom()).size(), 1u);
}

TEST_F(Launch, TheGuestButtonStartsTheChatRoomAsUserZeroWhileNobodyIsLoggedIn) {
    ShowWindow();
    ASSERT_FALSE(window_->Core().OwnUser.IsLoggedIn());
    Find<QPushButton>("btn1")->click();  // hidden in the bar until a skin shows it
    const auto runs = WaitForRuns(ChatRoom(), 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argc, 0);
    // The guest's password word is made from "0" in the same way as a real one, as its MD5 hex
    // text.
    EXPECT_EQ(IdentityOf(runs[0]), (TLaunchIdentity{0, TCrypt::MD5Hex("0")}));
    EXPECT_TRUE(events.empty());
}

TEST_F(Launch, WhileTheHallRunsTheRoomButtonOnlyTellsSo) {
    ::setenv("KAL_STANDIN_HALL",
             QStringLiteral("房间大厅(%1)").arg(kLaunchOwnId).toUtf8().constData(), 1);
    // The login itself starts the chat room, and a child process takes over the environment of
    // that moment, so the variable has to be set before this.
    LogIn();
    auto runs = WaitForRuns(ChatRoom(), 1);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(HallRuns());

    Click("btnRoom");
    EXPECT_EQ(events, std::vector<std::string>{"box: 聊天室已经运行！"});

    // Once the hall has gone, the button starts the chat room again.
    EndHall(runs[0].pid);
    // Waits for the endpoint to disappear; while it exists, the button would only show the message
    // again.
    ASSERT_TRUE(WaitFor([] { return !HallRuns(); }));
    events.clear();
    Click("btnRoom");
    // The record keeps the run from the login, so the new start is the second entry.
    runs = WaitForRuns(ChatRoom(), 2);
    ASSERT_EQ(runs.size(), 2u) << "one start after login, one after the hall ended";
    EXPECT_EQ(IdentityOf(runs[1]).UserID, kLaunchOwnId);
    EXPECT_TRUE(events.empty());
}

TEST_F(Launch, OfflineTheRoomAndGameButtonsAskForALoginAndStartNothing) {
    LogIn();
    ASSERT_EQ(WaitForRuns(ChatRoom(), 1).size(), 1u);
    Find<QMenu>("pupmStatus")->findChild<QAction*>("MIOffLine")->trigger();
    ASSERT_FALSE(window_->Core().OwnUser.IsLoggedIn());
    Registry registry;
    // Installs the lobby completely, with path and program, so that the missing login is the only
    // thing that can stop the game button.
    registry.WriteString(kGameLobbyKey, kGameLobbyPathValue, LobbyFolder().string());
    ASSERT_TRUE(registry.Save());
    fs::create_directories(LobbyFolder());
    fs::create_symlink(RecordingProgram(), Lobby());

    Click("btnRoom");
    Click("btnGame");
    EXPECT_EQ(events,
              (std::vector<std::string>{"box: 没有登录，请先登录！", "box: 没有登录，请先登录！"}));
    // The guest start needs no login.
    Find<QPushButton>("btn1")->click();
    ASSERT_EQ(WaitForRuns(ChatRoom(), 2).size(), 2u);
    // The id 0 shows that the second run is the guest's, although an account had been logged in
    // before.
    EXPECT_EQ(IdentityOf(ReadRuns(ChatRoom())[1]).UserID, 0u);
    EXPECT_TRUE(ReadRuns(Lobby()).empty());
}

TEST_F(Launch, TheGameLobbyStartsFromItsInstallPathOrLeadsToTheDownloadPage) {
    LogIn();
    const std::string notInstalled = "modal: 游戏中心未安装！请先下载安装！";
    const std::string damaged = "modal: 游戏中心文件损坏！请重新下载安装！";
    const std::string page = std::string("page: ") + kGamePage;
    struct Case {
        const char* what;
        std::optional<std::string> registry;  // Registry.ini; nothing: no file
        bool lobbyFile;
        std::string downloadPage;
        std::vector<std::string> events;
    };
    const std::string key = "[Software\\KALGame\\Joynest]\n";
    const std::string path = "InstallPath=" + LobbyFolder().string() + "\n";
    // A missing file or key counts as not installed; a key whose path is missing, relative or
    // without the program counts as damaged. Each failure but one then opens the download page: an
    // address that is not a web page gives the message alone.
    const std::vector<Case> cases = {
        {"no registry file", std::nullopt, true, kGamePage, {notInstalled, page}},
        {"no key", "[Software\\Other]\n" + path, true, kGamePage, {notInstalled, page}},
        {"key, no file", key + path, false, kGamePage, {damaged, page}},
        {"key without a path", key, true, kGamePage, {damaged, page}},
        {"relative path", key + "InstallPath=games\n", true, kGamePage, {damaged, page}},
        {"not a web page", std::nullopt, true, "file:///etc/passwd", {notInstalled}},
        {"present", key + path, true, kGamePage, {}},
    };
    std::size_t started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the registry file and lobby folder of the case before, so the
        // order of the cases does not matter.
        fs::remove(Registry::File());
        if (c.registry) Write(Registry::File(), *c.registry);
        fs::remove_all(LobbyFolder());
        fs::create_directories(LobbyFolder());
        if (c.lobbyFile) fs::create_symlink(RecordingProgram(), Lobby());
        // Changes the setting in the running window, so one login serves all cases.
        window_->Core().ChatCFG.Game = c.downloadPage;
        events.clear();

        Click("btnGame");
        EXPECT_EQ(events, c.events);
        if (!c.events.empty()) continue;
        ++started;
        const auto runs = WaitForRuns(Lobby(), 1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].argc, 0) << "the password stays off the command line";
        // The lobby gets the id and the password in plain text on one line, here "123456 secret",
        // unlike the chat room with its enciphered words.
        EXPECT_EQ(runs[0].input, std::to_string(kLaunchOwnId) + " " + kPassword + "\n");
    }
    // Makes sure that the checks after the continue really ran, and for one case only.
    EXPECT_EQ(started, 1u);
}

TEST_F(Launch, TheWizardStartsFromTheProgramFolderWithoutArgumentsOrInput) {
    // No login comes first: the wizard can be started without one.
    ShowWindow();
    window_->findChild<QAction*>("AVSet")->trigger();
    const auto runs = WaitForRuns(Wizard(), 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argc, 0);
    EXPECT_EQ(runs[0].input, "");
}

}  // namespace
}  // namespace kal::test
