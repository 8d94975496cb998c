// 88vox, the chat-room program.
//
// Started by the messaging client, it finds the own identity as two words on its standard
// input and opens the room hall at once; started by hand (any other input) it shows the login
// window first.
//
// Test hook: with KAL_ROOM_TEST_CONTROL set to a socket path, the program also listens there
// for a test that drives it as a user would; the saved passwords then stay in memory (no desktop
// keyring). Nothing of it exists without the variable. Its name is not the messaging client's
// (KAL_TEST_CONTROL): the client under test starts this program with its own environment, and
// the two must not fight over one socket. One command a line, one answer a line:
//   window               "<object name>|<title>" of the window in front (modal first), or NONE
//   labels               the texts of that window's visible labels, joined by '|'
//   type <name> <text>   puts the text into that window's edit or combo box of that name -> OK
//   click <name>         clicks that window's button of that name (after answering)   -> OK
//   quit                 ends the program                                             -> OK
// and the room window's commands (chatroom/room/window/RoomTestControl.h).
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "chatroom/hall/BoxButtonTexts.h"
#include "chatroom/hall/Login.h"
#include "chatroom/hall/RestartProgram.h"
#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/room/window/RoomTestControl.h"
#include "chatroom/room/window/RoomWindowFactory.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Keys.h"
#include "platform/base/MemorySecretStore.h"
#include "platform/ipc/LineControl.h"
#include "platform/secret/KeychainSecretStore.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/TraceLog.h"

namespace {

// The keyring service of this program's saved passwords, apart from the messaging client's.
constexpr char kSecretService[] = "88vox";

// The test hook (see the top of this file).
class TestControl {
public:
    explicit TestControl(const QString& path)
        : control_(path,
                   [this](const QString& line, const QPointer<QLocalSocket>& s) { Run(line, s); }) {
    }

private:
    static QWidget* Front() {
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) return w;
        return nullptr;
    }

    void Run(const QString& line, const QPointer<QLocalSocket>& socket) {
        const QString verb = line.section(' ', 0, 0);
        const QString name = line.section(' ', 1, 1);
        const QString rest = line.section(' ', 2);
        QWidget* front = Front();
        auto reply = [socket](const QString& answer) { kal::LineControl::Reply(socket, answer); };
        if (const auto answer = kal::room::RoomTestCommand(line)) return reply(*answer);
        if (verb == "quit") {
            reply("OK");
            QTimer::singleShot(0, [] { std::exit(0); });
            return;
        }
        if (front == nullptr) return reply("NONE");
        if (verb == "window") return reply(front->objectName() + '|' + front->windowTitle());
        if (verb == "labels") {
            QStringList texts;
            for (auto* label : front->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
            return reply(texts.join('|'));
        }
        if (verb == "type") {
            if (auto* edit = front->findChild<QLineEdit*>(name)) {
                edit->setText(rest);
                return reply("OK");
            }
            if (auto* combo = front->findChild<QComboBox*>(name)) {
                combo->setEditText(rest);
                return reply("OK");
            }
            return reply("NONE");
        }
        if (verb == "click") {
            QPointer<QAbstractButton> button = front->findChild<QAbstractButton*>(name);
            if (!button) return reply("NONE");
            reply("OK");
            // A click may open a modal window of its own; the answer goes first.
            QTimer::singleShot(0, [button] {
                if (button) button->click();
            });
            return;
        }
        reply("BAD");
    }

    kal::LineControl control_;
};

// Opens the room hall for the identity in HallUser (from the messaging client's words or the
// login window) as the program's main window and runs the message loop until the hall ends;
// returns the program's exit status.
int StartHall() {
    kal::room::TfrmRoomHall hall({kal::room::RoomEncrypt(), kal::room::RoomConfig(),
                                  kal::room::HallUser(), kal::room::RestartProgram});
    kal::room::TChatPnl::SetRoomWindowFactory(kal::room::MakeRoomWindowFactory(hall));
    // The program ends with the hall, whatever other window (a notice) is still open.
    QObject::connect(&hall, &kal::room::TfrmRoomHall::Closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    hall.show();
    const int status = QApplication::exec();
    kal::room::TChatPnl::SetRoomWindowFactory({});
    return status;
}

int Run(kal::SecretStore& secrets) {
    try {
        kal::room::InitGlobals(secrets);
        if (const auto words = kal::ReadLaunchWordsWaiting(STDIN_FILENO)) {
            kal::room::HallUser().SetUserID(words->UserID);
            kal::room::HallUser().SetPasswordDigest(words->PasswordDigest);
            return StartHall();
        }
    } catch (const kal::KeyMissing& e) {
        // Without the installation's keys no server can be understood.
        kal::ShowMessageBox(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    {
        kal::room::TfrmLogin login;
        if (login.exec() != QDialog::Accepted) return 0;
    }
    return StartHall();
}

}  // namespace

int main(int argc, char* argv[]) {
    // The web engine, which the first web pane loads later, draws with contexts shared with the
    // windows' own: they share only when this is set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The window class and desktop file name are ASCII, so that window managers show them as they
    // are; the captions keep their Chinese.
    QApplication::setApplicationName(QStringLiteral("88vox"));
    QGuiApplication::setDesktopFileName(QStringLiteral("88vox"));
    kal::InstallQtTranslations(app);
    kal::room::TBoxButtonTexts buttonTexts;
    QCoreApplication::installTranslator(&buttonTexts);
    kal::InstallTraceLog();

    const QString controlPath = qEnvironmentVariable("KAL_ROOM_TEST_CONTROL");
    std::unique_ptr<kal::SecretStore> secrets;
    std::unique_ptr<TestControl> control;
    if (controlPath.isEmpty()) {
        secrets = std::make_unique<kal::KeychainSecretStore>(QString::fromLatin1(kSecretService));
    } else {
        secrets = std::make_unique<kal::MemorySecretStore>();
        control = std::make_unique<TestControl>(controlPath);
    }
    const int status = Run(*secrets);
    control.reset();
    kal::SetDebugSink({});
    return status;
}
