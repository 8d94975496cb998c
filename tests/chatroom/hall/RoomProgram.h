#pragma once

// 88vox as a person starts it: the real program from build/bin with a data folder of its own,
// driven through its test hook (KAL_ROOM_TEST_CONTROL, see chatroom/hall/main.cpp).
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/WaitFor.h"

namespace kal::room::test {

// build/bin, where ctest says the programs are; empty when run by hand.
inline std::filesystem::path BinDir() {
    const char* dir = std::getenv("KAL_TEST_BIN_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// 88vox started with its own data folder, driven through its test hook.
class Program {
public:
    // `input`: a file for standard input, or empty for a pipe that stays open and silent;
    // `extra`: variables set on top of this process's environment (a sound server, a camera, a
    // display with QT_QPA_PLATFORM=xcb; offscreen unless it says otherwise); `unset`:
    // variables of this process that the program does not get.
    Program(const QString& dataDir, const QString& input = {},
            const QProcessEnvironment& extra = {}, const QStringList& unset = {})
        : control_(dataDir + "/control") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : unset) env.remove(name);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert(extra);
        env.insert("KAL_DATA_DIR", dataDir);
        env.insert("KAL_ROOM_TEST_CONTROL", control_);
        process_.setProcessEnvironment(env);
        if (!input.isEmpty()) process_.setStandardInputFile(input);
        process_.start(QString::fromStdString((BinDir() / "88vox").string()), {});
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // One command of the hook and its answer; empty when the program does not answer.
    QString Ask(const QString& command) {
        if (socket_.state() != QLocalSocket::ConnectedState) {
            kal::test::WaitFor(
                [&] {
                    socket_.connectToServer(control_);
                    return socket_.waitForConnected(100);
                },
                std::chrono::seconds(30));
        }
        socket_.write(command.toUtf8() + '\n');
        socket_.flush();
        while (!socket_.canReadLine())
            if (!socket_.waitForReadyRead(30000)) return {};
        return QString::fromUtf8(socket_.readLine()).trimmed();
    }
    // Its exit code once it ended by itself.
    int Finish() {
        if (!process_.waitForFinished(30000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // The process id while it runs (0 before it started).
    qint64 Pid() const { return process_.processId(); }
    // Everything it said on stderr so far.
    QString Said() {
        said_ += QString::fromUtf8(process_.readAllStandardError());
        return said_;
    }

private:
    QString control_;
    QProcess process_;
    QLocalSocket socket_;
    QString said_;
};

}  // namespace kal::room::test
