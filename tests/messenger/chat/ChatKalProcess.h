#pragma once

// ChatKAL processes of their own, driven through the program's test control socket
// (KAL_TEST_CONTROL, see messenger/forms/main.cpp), logged in to a scripted server of the test.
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
#include "platform/base/Keys.h"
#include "support/ProgramFolder.h"

namespace kal::test {

// The first start of the web engine on a fresh machine, with every other web test starting
// cold beside it, can take a minute. Every wait below ends as soon as its condition holds, so
// a generous limit costs nothing when things go well.
constexpr int kColdStartMs = 120000;
constexpr int kAnswerMs = 60000;
// Where a conversation window puts the keyboard when it opens.
const QString kEditor = QStringLiteral("kalWBEdit");

// One ChatKAL process with a program folder, a data folder, a runtime folder and a control
// socket of its own. The program folder (see MakeProgramFolder) holds no chat room: the one
// that the program starts after its login is whatever the test places there.
class ChatKalProcess {
public:
    ChatKalProcess(const std::filesystem::path& root, const std::filesystem::path& programs,
                   const std::string& name)
        : name_(name),
          programDir_(programs / name),
          data_(root / (name + "-data")),
          run_(root / (name + "-run")),
          socket_(root / (name + ".sock")) {
        std::filesystem::create_directories(data_);
        std::filesystem::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
    }
    ~ChatKalProcess() { Stop(); }

    const std::filesystem::path& DataDir() const { return data_; }
    const std::filesystem::path& ProgramDir() const { return programDir_; }
    // Where the program looks for the chat room it starts after every login.
    std::filesystem::path ChatRoom() const { return programDir_ / "88vox"; }

    // Places `standIn` (a symbolic link to it) as the chat room of the program folder.
    void PlaceChatRoom(const std::filesystem::path& standIn) {
        std::filesystem::create_directories(programDir_);
        std::filesystem::create_symlink(standIn, ChatRoom());
    }

    // A variable of the program's environment beyond the ones Start sets (the programs it
    // starts inherit them).
    void SetEnvironment(const QString& name, const QString& value) { extra_.insert(name, value); }

    // Starts ChatKAL of the installation at `installed` from the own program folder.
    bool Start(const std::filesystem::path& installed) {
        // A start after a Kill finds its program folder laid out already.
        const std::filesystem::path laid = programDir_ / "ChatKAL";
        const std::filesystem::path program =
            std::filesystem::exists(laid) ? laid
                                          : MakeProgramFolder(installed, programDir_, "ChatKAL");
        if (program.empty()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        env.insert("KAL_DATA_DIR", QString::fromStdString(data_.string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run_.string()));
        env.insert("KAL_TEST_CONTROL", QString::fromStdString(socket_.string()));
        for (const QString& name : extra_.keys()) env.insert(name, extra_.value(name));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QString::fromStdString(program.string()), {});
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

    // Whether the process has ended by itself, waiting at most `ms` for it.
    bool Exited(int ms) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
    }

    // Ends the process at once (SIGKILL), as a crash would; Start may follow.
    void Kill() {
        control_.abort();
        said_ += QString::fromUtf8(process_.readAll());
        process_.kill();
        process_.waitForFinished(15000);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        if (!Quit()) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // How the process ended before the test stopped it ("" while it runs): a crash says nothing
    // of its own on its output.
    QString Ending() const {
        if (process_.state() != QProcess::NotRunning) return {};
        return process_.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("it crashed")
                   : QStringLiteral("it exited with %1").arg(process_.exitCode());
    }

    // Everything the process has said so far (stdout and stderr together).
    QString Output() {
        said_ += QString::fromUtf8(process_.readAll());
        return said_;
    }
    const std::string& Name() const { return name_; }
    qint64 Pid() const { return process_.processId(); }

private:
    std::string name_;
    QString said_;
    std::filesystem::path programDir_;
    std::filesystem::path data_;
    std::filesystem::path run_;
    std::filesystem::path socket_;
    QProcessEnvironment extra_;
    QProcess process_;
    QLocalSocket control_;
};

// A scripted server of the test and ChatKAL processes logged in to it, each with folders of its
// own; what each process said is printed when the test fails.
class ChatKalProcesses : public ::testing::Test {
protected:
    // The server's world.
    virtual ImWorld World() const { return ChatWorld(); }

    void SetUp() override {
        const char* bin = std::getenv("KAL_TEST_BIN_DIR");
        if (!bin || !QFileInfo(QString(bin) + "/ChatKAL").isExecutable())
            GTEST_SKIP() << "ChatKAL is not built (KAL_TEST_BIN_DIR)";
        installed_ = bin;
        root_ = MakeTempFolder(std::filesystem::temp_directory_path(), "kal-e2e");
        ASSERT_FALSE(root_.empty());
        // Beside the installation, so that each program folder holds a hard link of the program.
        programs_ = MakeTempFolder(KAL_TESTS_DIR, "kal-e2e-programs");
        ASSERT_FALSE(programs_.empty());
        server_.emplace(World());
        // The program reads its keys from its own folder; the test enciphers with the same.
        Keys::SetFile(std::filesystem::path(bin) / "Keys.ini");
        config_ = "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) +
                  "\nCount=1\nIP0=" + EncipherHexText("127.0.0.1", Keys::HexStringKey()) +
                  "\n[Set]\nSiteName=88vox\n";
    }

    void TearDown() override {
        // A failure shows what each process said, whichever wait ran out.
        for (const auto& c : clients_) {
            const QString ending = c->Ending();
            c->Stop();
            if (HasFailure() && !ending.isEmpty())
                std::cerr << "--- ChatKAL " << c->Name()
                          << " had ended before the test stopped it: " << ending.toStdString()
                          << " ---\n";
            if (HasFailure())
                std::cerr << "--- ChatKAL " << c->Name() << " said ---\n"
                          << c->Output().toStdString() << "--- end of " << c->Name() << " ---\n";
        }
        clients_.clear();
        server_.reset();
        Keys::SetFile({});
        if (!root_.empty()) std::filesystem::remove_all(root_);
        if (!programs_.empty()) std::filesystem::remove_all(programs_);
    }

    ChatKalProcess& Client(const std::string& name) {
        auto& c = clients_.emplace_back(std::make_unique<ChatKalProcess>(root_, programs_, name));
        std::ofstream(c->DataDir() / "Config.ini", std::ios::binary) << config_;
        return *c;
    }

    // Starts the program and logs it in as `id`; from then on its message boxes and questions
    // go to the test, questions answered yes (unless `boxesToTest` is false: then they stay on
    // the program's screen, where its user meets them).
    void StartAndLogIn(ChatKalProcess& c, std::uint32_t id, bool boxesToTest = true) {
        ASSERT_TRUE(c.Start(installed_)) << c.Output().toStdString();
        ASSERT_EQ(
            c.Ask("login " + QString::number(id) + " " + QString::fromStdString(Password(id))),
            "OK");
        ASSERT_EQ(c.AskUntil("loggedin", [](const QString& s) { return s == "1"; }), "1")
            << c.Output().toStdString();
        if (boxesToTest) ASSERT_EQ(c.Ask("fileanswer yes"), "OK");
    }

    // The installation (build/bin) that each process's program folder is made from.
    std::filesystem::path installed_;
    std::filesystem::path root_;
    std::filesystem::path programs_;
    std::optional<ImServer> server_;
    std::string config_;
    std::vector<std::unique_ptr<ChatKalProcess>> clients_;
};

}  // namespace kal::test
