// The web engine is not part of ChatKAL's start: the program shows its login panel without
// having loaded it (one process, no engine libraries mapped), and the first window with a web
// pane loads the engine's module from the program folder.
#include <QDir>
#include <QFile>

#include "ChatKalProcess.h"
#include "platform/html/HtmlEngineModule.h"

namespace kal::test {
namespace {

class WebEngineOnDemandProgramTest : public ChatKalProcesses {};

// The files mapped into the process.
QString MappedFiles(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(maps.readAll());
}

// The process's children (the engine starts its helper processes as children).
QStringList Children(qint64 pid) {
    QStringList children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + u'/' + task + QStringLiteral("/children"));
        if (file.open(QIODevice::ReadOnly))
            children << QString::fromUtf8(file.readAll()).split(u' ', Qt::SkipEmptyParts);
    }
    return children;
}

TEST_F(WebEngineOnDemandProgramTest, TheLoginPanelComesUpWithoutTheEngineAndTheFirstPaneLoadsIt) {
    ChatKalProcess& a = Client("a");
    ASSERT_TRUE(a.Start(installed_)) << a.Output().toStdString();
    // The control socket answers from the event loop, with the login panel shown.
    ASSERT_EQ(a.Ask("loggedin"), "0") << a.Output().toStdString();
    const QString atLogin = MappedFiles(a.Pid());
    ASSERT_FALSE(atLogin.isEmpty());
    EXPECT_FALSE(atLogin.contains("libQt6WebEngineCore")) << "the engine loaded before a page";
    EXPECT_FALSE(atLogin.contains(kHtmlEngineModuleName));
    EXPECT_EQ(Children(a.Pid()), QStringList()) << "one process at the login panel";

    ASSERT_EQ(a.Ask("login 10001 pass1"), "OK");
    ASSERT_EQ(a.AskUntil("loggedin", [](const QString& s) { return s == "1"; }), "1")
        << a.Output().toStdString();
    ASSERT_EQ(a.AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
    // The conversation's transcript is a web pane: the module comes from the program folder.
    const QString opened = MappedFiles(a.Pid());
    const QString module =
        QString::fromStdString((a.ProgramDir() / kHtmlEngineModuleName).string());
    EXPECT_TRUE(opened.contains(module)) << a.Output().toStdString();
    EXPECT_TRUE(opened.contains("libQt6WebEngineCore"));
    // And it works: what is sent shows in the own transcript.
    ASSERT_EQ(a.Ask("type 10002 hello"), "OK");
    ASSERT_EQ(a.Ask("enter 10002"), "OK");
    QString text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            text = a.Transcript(kUserB).value("text").toString();
            return text.contains("hello");
        },
        kColdStartMs))
        << text.toStdString() << a.Output().toStdString();
}

// A broken installation: without the module the program still runs, its panes stay empty
// and what waits on them ends, and it says why.
TEST_F(WebEngineOnDemandProgramTest, WithoutTheModuleThePanesStayEmptyAndTheProgramSaysWhy) {
    ChatKalProcess& a = Client("a");
    ASSERT_FALSE(MakeProgramFolder(installed_, a.ProgramDir(), "ChatKAL").empty());
    ASSERT_TRUE(std::filesystem::remove(a.ProgramDir() / kHtmlEngineModuleName));
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(a, kUserA));
    ASSERT_EQ(a.AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
    // The transcript's script ends without a result instead of waiting for a page.
    EXPECT_EQ(a.Ask("transcript 10002"), "NONE");
    EXPECT_FALSE(MappedFiles(a.Pid()).contains("libQt6WebEngineCore"));
    EXPECT_TRUE(a.Output().contains("no web engine module")) << a.Output().toStdString();
    EXPECT_EQ(a.Ask("loggedin"), "1") << "the program still runs";
}

}  // namespace
}  // namespace kal::test
