// Two real ChatKAL processes, logged in as two friends through the scripted server of this
// test, driven through the program's test control socket (KAL_TEST_CONTROL, see
// messenger/forms/main.cpp) as a user would drive them, typing with the keyboard into whatever
// has the focus: A opens the conversation, types a message (blanks included) without clicking
// anywhere first, adds an ordinary and a 3D emoticon and presses Enter; the server sees the 10086
// in its layout; B's tray blinks; B opens the conversation from the tray and sees the message once,
// with its pictures, and stores it read; B's answer shows at once in A's open window.
#include <stdlib.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <fstream>
#include <iostream>

#include "ChatFixture.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

// The first start of the web engine on a fresh machine, with every other web test starting
// cold beside it, can take a minute. Every wait below ends as soon as its condition holds, so
// a generous limit costs nothing when things go well.
constexpr int kColdStartMs = 120000;
constexpr int kAnswerMs = 60000;
// Where a conversation window puts the keyboard when it opens.
const QString kEditor = QStringLiteral("kalWBEdit");

// One ChatKAL process with a data folder, a runtime folder and a control socket of its own.
class ChatKalProcess {
public:
    ChatKalProcess(const std::filesystem::path& root, const std::string& name)
        : name_(name),
          data_(root / (name + "-data")),
          run_(root / (name + "-run")),
          socket_(root / (name + ".sock")) {
        std::filesystem::create_directories(data_);
        std::filesystem::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
    }
    ~ChatKalProcess() { Stop(); }

    const std::filesystem::path& DataDir() const { return data_; }

    bool Start(const QString& program) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        env.insert("KAL_DATA_DIR", QString::fromStdString(data_.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run_.string()));
        env.insert("KAL_TEST_CONTROL", QString::fromStdString(socket_.string()));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, {});
        if (!process_.waitForStarted(kAnswerMs)) return false;
        return QTest::qWaitFor(
            [&] {
                control_.connectToServer(QString::fromStdString(socket_.string()));
                return control_.waitForConnected(200);
            },
            kColdStartMs);
    }

    // One command, one answer line ("" when none came in time).
    QString Ask(const QString& command, int ms = kAnswerMs) {
        control_.write(command.toUtf8() + '\n');
        control_.flush();
        QElapsedTimer timer;
        timer.start();
        while (!control_.canReadLine() && timer.elapsed() < ms) {
            control_.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        if (!control_.canReadLine()) return {};
        return QString::fromUtf8(control_.readLine()).trimmed();
    }

    // Asks until the answer satisfies `done`; the last answer.
    QString AskUntil(const QString& command, const std::function<bool(const QString&)>& done,
                     int ms = kColdStartMs) {
        QString answer;
        // The caller judges what came back; a time-out shows there.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                answer = Ask(command);
                return done(answer);
            },
            ms));
        return answer;
    }

    QJsonObject Transcript(std::uint32_t partner) {
        return QJsonDocument::fromJson(Ask("transcript " + QString::number(partner)).toUtf8())
            .object();
    }

    bool Quit() {
        if (process_.state() == QProcess::NotRunning) return true;
        Ask("quit", 2000);
        return process_.waitForFinished(15000);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        if (!Quit()) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Everything the process has said so far (stdout and stderr together).
    QString Output() {
        said_ += QString::fromUtf8(process_.readAll());
        return said_;
    }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    QString said_;
    std::filesystem::path data_;
    std::filesystem::path run_;
    std::filesystem::path socket_;
    QProcess process_;
    QLocalSocket control_;
};

class ChatEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KAL_TEST_BIN_DIR");
        program_ = bin ? QString(bin) + "/ChatKAL" : QString();
        if (program_.isEmpty() || !QFileInfo(program_).isExecutable())
            GTEST_SKIP() << "ChatKAL is not built (KAL_TEST_BIN_DIR)";
        std::string tmpl = (std::filesystem::temp_directory_path() / "kal-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        server_.emplace(ChatWorld());
        // The program reads its keys from its own folder; the test enciphers with the same.
        Keys::SetFile(std::filesystem::path(bin) / "Keys.ini");
        config_ = "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) +
                  "\nCount=1\nIP0=" + EncipherHexText("127.0.0.1", Keys::HexStringKey()) +
                  "\n[Set]\nSiteName=88vox\n";
    }

    void TearDown() override {
        // A failure shows what each process said, whichever wait ran out.
        for (const auto& c : clients_) {
            c->Stop();
            if (HasFailure())
                std::cerr << "--- ChatKAL " << c->Name() << " said ---\n"
                          << c->Output().toStdString() << "--- end of " << c->Name() << " ---\n";
        }
        clients_.clear();
        server_.reset();
        Keys::SetFile({});
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }

    ChatKalProcess& Client(const std::string& name) {
        auto& c = clients_.emplace_back(std::make_unique<ChatKalProcess>(root_, name));
        std::ofstream(c->DataDir() / "Config.ini", std::ios::binary) << config_;
        return *c;
    }

    QString program_;
    std::filesystem::path root_;
    std::optional<ImServer> server_;
    std::string config_;
    std::vector<std::unique_ptr<ChatKalProcess>> clients_;
};

TEST_F(ChatEndToEnd, TwoProcessesTalkThroughTheServer) {
    ChatKalProcess& a = Client("a");
    ChatKalProcess& b = Client("b");
    ASSERT_TRUE(a.Start(program_)) << a.Output().toStdString();
    ASSERT_TRUE(b.Start(program_)) << b.Output().toStdString();
    ASSERT_EQ(a.Ask("login 10001 pass1"), "OK");
    ASSERT_EQ(b.Ask("login 10002 pass2"), "OK");
    const auto one = [](const QString& s) { return s == "1"; };
    ASSERT_EQ(a.AskUntil("loggedin", one), "1") << a.Output().toStdString();
    ASSERT_EQ(b.AskUntil("loggedin", one), "1") << b.Output().toStdString();

    // A writes to B: text, the ordinary emoticon 3 and the 3D emoticon 11, then Enter.
    ASSERT_EQ(a.AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
    EXPECT_EQ(a.Ask("focus 10002"), kEditor);
    ASSERT_EQ(a.Ask("type 10002 你好 <i>B</i>"), "OK");
    ASSERT_EQ(a.Ask("emotion 10002 3"), "OK");
    ASSERT_EQ(a.Ask("emotion3d 10002 11"), "OK");
    const TDateTime before = NowDateTime();
    ASSERT_EQ(a.Ask("enter 10002"), "OK");

    ASSERT_TRUE(
        server_->WaitForRequest(cmd::SingleChat, 1, std::chrono::milliseconds(kColdStartMs)));
    const std::vector<std::uint8_t> p = server_->RequestsOf(cmd::SingleChat)[0].bytes;
    ASSERT_GT(Price3D(11), 0u);  // the price must show in the record
    ExpectChatMessageLayout(p, kUserA, "用户一", kUserB, Price3D(11), before);
    const QString text = QString::fromStdString(ParseChatMessage(p)->Text);
    EXPECT_TRUE(text.contains("你好 &lt;i&gt;B&lt;/i&gt;") || text.contains("你好 <i>B</i>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\\e0003") && text.contains("\\E0011")) << text.toStdString();
    EXPECT_TRUE(server_->Violations().empty());

    // B: no window yet, so the tray blinks with the friend's picture (5) and its off phase (6).
    const QString tray =
        b.AskUntil("tray", [](const QString& s) { return s.startsWith("5 1 10001"); });
    EXPECT_TRUE(tray.startsWith("5 1 10001")) << tray.toStdString();
    EXPECT_EQ(b.Ask("windows"), "single: temp:");

    // Opened from the tray: the message once, with both pictures; the tray calms down.
    ASSERT_EQ(b.Ask("trayopen"), "OK");
    const QJsonObject shown = [&] {
        QJsonObject t;
        // The caller judges what came back; a time-out shows there.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                t = b.Transcript(kUserA);
                return t.value("text").toString().contains("你好");
            },
            kColdStartMs));
        return t;
    }();
    ASSERT_TRUE(shown.value("text").toString().contains("你好")) << b.Output().toStdString();
    QTest::qWait(1000);
    const QJsonObject later = b.Transcript(kUserA);
    EXPECT_EQ(later.value("text").toString().count("你好"), 1);
    EXPECT_TRUE(later.value("text").toString().contains("<i>B</i>"));
    const QString html = later.value("html").toString();
    EXPECT_TRUE(html.contains("Emotion/0003.gif")) << html.toStdString();
    EXPECT_TRUE(html.contains("Emotion3D/0011.gif")) << html.toStdString();
    const QString calm = b.AskUntil("tray", [](const QString& s) {
        return s.section(' ', 1, 1) == "0" && s.section(' ', 2).isEmpty();
    });
    EXPECT_EQ(calm.section(' ', 1, 1), "0") << calm.toStdString();
    EXPECT_TRUE(calm.section(' ', 2).isEmpty()) << calm.toStdString();
    EXPECT_EQ(b.Ask("windows"), "single:10001 temp:");
    EXPECT_EQ(b.Ask("focus 10001"), kEditor);

    // B answers; A's open window shows it without anything else happening on A's side.
    ASSERT_EQ(b.Ask("type 10001 收到了"), "OK");
    ASSERT_EQ(b.Ask("enter 10001"), "OK");
    const QString answer =
        a.AskUntil("transcript 10002", [](const QString& s) { return s.contains("收到了"); });
    EXPECT_TRUE(answer.contains("收到了")) << a.Output().toStdString();
    EXPECT_EQ(a.Ask("tray").section(' ', 2), "");

    // Once B has closed its store: both messages are there and none is unread.
    ASSERT_TRUE(b.Quit());
    ASSERT_TRUE(a.Quit());
    ::setenv("KAL_DATA_DIR", b.DataDir().c_str(), 1);
    TdatChatIM store;
    ASSERT_TRUE(store.OpenDatabase(kUserB));
    EXPECT_TRUE(store.GetChatMessages(kUserA, false).empty());
    const ChatMsgList rows = store.GetChatHistory(kUserA);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Record.UserID, kUserA);
    EXPECT_EQ(rows[1].Record.UserID, kUserB);
    store.Close();
    ::unsetenv("KAL_DATA_DIR");
}

}  // namespace
}  // namespace kal::test
