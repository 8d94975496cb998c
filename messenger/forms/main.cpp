// ChatKAL, the messaging client.
//
// Test hook: with KAL_TEST_CONTROL set to a socket path, the program also listens there for a
// test that drives it as a user would (tests/messenger/chat/ChatEndToEndTest.cpp). Nothing of it
// exists without the variable. The saved passwords then stay in memory (no desktop keyring).
// One command a line, one answer a line (UTF-8):
//   login <id> <password>     types both into the login panel and presses "登录"   -> OK
//   loggedin                  1 when logged in, else 0
//   open <id>                 opens the friend's one-to-one window                -> OK / NONE
//   trayopen                  double-click on the tray icon (opens the oldest unread) -> OK
//   tray                      "<tray icon index> <tip timer 0/1> <pending ids, comma-separated>"
//   windows                   "single:<ids> temp:<ids>" (open conversation windows)
//   type <id> <text>          types the text with the keyboard into that window's focus -> OK /
//   NONE enter <id>                presses Enter there                                  -> OK /
//   NONE focus <id>                the object name of that window's focus widget, or NONE emotion
//   <id> <n>          inserts ordinary emoticon n as the picker does (emotion3d: a 3D one) button
//   <id> <name>        the caption of the window's button of that name, or NONE transcript <id>
//   {"html": body HTML, "text": body text} of that window's transcript quit closes the main window
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/base/DebugMsg.h"
#include "platform/html/FontMap.h"
#include "platform/html/HtmlEdit.h"
#include "platform/secret/KeychainSecretStore.h"
#include "platform/ui/WindowRegistry.h"

namespace {

// Trace lines are debug messages of this category: on with KAL_DEBUG set, or by the usual
// QT_LOGGING_RULES ("kal.trace.debug=true").
const QLoggingCategory& TraceCategory() {
    static const QLoggingCategory category("kal.trace",
                                           std::getenv("KAL_DEBUG") ? QtDebugMsg : QtInfoMsg);
    return category;
}

// The test hook's secrets: in memory, gone with the process.
class MemorySecretStore : public kal::SecretStore {
public:
    bool Write(const std::string& key, const std::string& secret) override {
        secrets_[key] = secret;
        return true;
    }
    std::optional<std::string> Read(const std::string& key) override {
        const auto it = secrets_.find(key);
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const std::string& key) override { return secrets_.erase(key) > 0; }

private:
    std::map<std::string, std::string> secrets_;
};

// The test hook (see the top of this file).
class TestControl {
public:
    TestControl(kal::TfrmChatIM& window, const QString& path) : window_(window) {
        QLocalServer::removeServer(path);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(path)) {
            kal::DebugMsg("test control: cannot listen");
            return;
        }
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] { Read(s); });
                QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    void Read(QLocalSocket* s) {
        while (s->canReadLine()) {
            const QString line = QString::fromUtf8(s->readLine()).chopped(1);
            Run(line, s);
        }
    }

    static void Reply(const QPointer<QLocalSocket>& s, const QString& answer) {
        if (!s) return;
        s->write(answer.toUtf8() + '\n');
        s->flush();
    }

    static QWidget* ChatWindow(quint32 id) {
        if (QWidget* w = kal::FindChatSingleForm(id)) return w;
        return kal::FindChatTempForm(id);
    }

    static kal::TkalChatMngSingle* Panel(quint32 id) {
        if (auto* w = kal::FindChatSingleForm(id)) return w->ChatPanel();
        if (auto* w = kal::FindChatTempForm(id)) return w->ChatPanel();
        return nullptr;
    }

    // The key a character is typed with: letters, digits and the blank have keys of their own.
    static Qt::Key KeyOf(QChar c) {
        if (c == ' ') return Qt::Key_Space;
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            return static_cast<Qt::Key>(c.toUpper().unicode());
        return Qt::Key_unknown;
    }

    static void PressKey(QWidget* target, Qt::Key key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }

    static QString Ids(const QString& className) {
        QStringList ids;
        for (QWidget* w : kal::WindowRegistry::Instance().FindAll(className))
            ids << kal::WindowRegistry::Instance().KeyOf(w);
        return ids.join(',');
    }

    void Run(const QString& line, QLocalSocket* socket) {
        const QPointer<QLocalSocket> s(socket);
        const QString verb = line.section(' ', 0, 0);
        const quint32 id = line.section(' ', 1, 1).toUInt();
        const QString rest = line.section(' ', 2);
        if (verb == "login") {
            auto* idBox = window_.findChild<QComboBox*>("cmbBoxID");
            auto* pwdBox = window_.findChild<QLineEdit*>("edtPWD");
            auto* login = window_.findChild<QPushButton*>("btnLogin");
            if (!idBox || !pwdBox || !login) return Reply(s, "NONE");
            idBox->setEditText(QString::number(id));
            pwdBox->setText(rest);
            login->click();
            return Reply(s, "OK");
        }
        if (verb == "loggedin") return Reply(s, window_.Core().OwnUser.IsLoggedIn() ? "1" : "0");
        if (verb == "open") {
            emit window_.OpenChatRequested(id);
            return Reply(s, kal::FindChatSingleForm(id) ? "OK" : "NONE");
        }
        if (verb == "trayopen") {
            window_.TrayIconDblClick();
            return Reply(s, "OK");
        }
        if (verb == "tray") {
            QStringList pending;
            for (std::uint32_t p : window_.Core().PendingSenders.Snapshot())
                pending << QString::number(p);
            return Reply(s, QStringLiteral("%1 %2 %3")
                                .arg(window_.TrayIconIndex())
                                .arg(window_.TipTimerActive() ? 1 : 0)
                                .arg(pending.join(',')));
        }
        if (verb == "windows") {
            return Reply(
                s, "single:" + Ids("kal::TfrmChatSingle") + " temp:" + Ids("kal::TfrmChatTemp"));
        }
        kal::TkalChatMngSingle* panel = Panel(id);
        if (verb == "type" || verb == "enter") {
            // Keys go where the user's keys would go: to the window's focus, whatever that is.
            QWidget* w = ChatWindow(id);
            QWidget* focus = w ? w->focusWidget() : nullptr;
            if (!focus) return Reply(s, "NONE");
            if (verb == "type") {
                for (const QChar c : rest) PressKey(focus, KeyOf(c), QString(c));
            } else {
                PressKey(focus, Qt::Key_Return, QStringLiteral("\r"));
            }
            return Reply(s, "OK");
        }
        if (verb == "focus") {
            QWidget* w = ChatWindow(id);
            QWidget* focus = w ? w->focusWidget() : nullptr;
            return Reply(s, focus ? focus->objectName() : QStringLiteral("NONE"));
        }
        if (verb == "emotion" || verb == "emotion3d") {
            // As a click in the picker does.
            if (!panel || !panel->Editor()) return Reply(s, "NONE");
            if (verb == "emotion") panel->Editor()->InsertEmotion(rest.toInt());
            if (verb == "emotion3d") panel->Editor()->InsertEmotion3D(rest.toInt());
            return Reply(s, "OK");
        }
        if (verb == "button") {
            QWidget* w = ChatWindow(id);
            auto* b = w ? w->findChild<QAbstractButton*>(rest) : nullptr;
            return Reply(s, b ? b->text() : QStringLiteral("NONE"));
        }
        if (verb == "transcript") {
            if (!panel || !panel->kalWBView()) return Reply(s, "NONE");
            panel->kalWBView()->RunInPage(
                "JSON.stringify({html: document.body ? document.body.innerHTML : '', "
                "text: document.body ? document.body.innerText : ''})",
                [s](const QVariant& v) {
                    const QByteArray json = v.toString().toUtf8();
                    const QJsonDocument doc = QJsonDocument::fromJson(json);
                    Reply(s, doc.isObject() ? QString::fromUtf8(doc.toJson(QJsonDocument::Compact))
                                            : QStringLiteral("NONE"));
                });
            return;
        }
        if (verb == "quit") {
            Reply(s, "OK");
            window_.close();
            return;
        }
        Reply(s, "BAD");
    }

    kal::TfrmChatIM& window_;
    QLocalServer server_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ChatKAL");
    // The window goes into the tray; only closing it (or "退出") ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    kal::InstallFontMap();

    kal::SetDebugSink([](std::string_view line) {
        qCDebug(TraceCategory).noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
    });

    const QString controlPath = qEnvironmentVariable("KAL_TEST_CONTROL");
    int status = 0;
    {
        std::unique_ptr<kal::SecretStore> secrets;
        if (controlPath.isEmpty()) {
            secrets = std::make_unique<kal::KeychainSecretStore>("ChatKAL");
        } else {
            secrets = std::make_unique<MemorySecretStore>();
        }
        kal::TfrmChatIM::Options options;
        options.Post = kal::PostToMainThread;
        kal::TfrmChatIM window(*secrets, options);
        QObject::connect(&window, &kal::TfrmChatIM::Closing, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        std::unique_ptr<TestControl> control;
        if (!controlPath.isEmpty()) control = std::make_unique<TestControl>(window, controlPath);
        window.show();
        status = QApplication::exec();
    }
    kal::SetDebugSink({});
    return status;
}
