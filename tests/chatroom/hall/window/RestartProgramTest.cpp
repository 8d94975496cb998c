// The program's restart: the event loop ends and the program's own file starts again, with no
// argument and nothing on its standard input, so that it opens the login window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "chatroom/hall/RestartProgram.h"

namespace kal::room::test {
namespace {

TEST(RestartProgramTest, TheLoopEndsAndTheProgramStartsAgainWithoutArgumentsOrInput) {
    if (qEnvironmentVariableIsSet("KAL_RESTART_CHILD")) {
        // The first copy: it restarts itself; its restarted copy reports (see the test main).
        QFile first(qEnvironmentVariable("KAL_RESTART_REPORT") + ".first");
        ASSERT_TRUE(first.open(QIODevice::WriteOnly));
        first.close();
        QTimer::singleShot(0, [] { RestartProgram(); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath("report");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAL_RESTART_CHILD", "1");
    env.insert("KAL_RESTART_REPORT", report);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RestartProgramTest.*", "ignored-word"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(report); }, 20000));
    QFile in(report);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("argc=1 input=0"));
}

}  // namespace
}  // namespace kal::room::test
