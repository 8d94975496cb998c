/*
 * Carries out desktop-viewing commands that arrive as text lines, working on the live windows and
 * sessions of the main window. RunDesktopControl splits off the verb, acts at once and sends one
 * reply before it returns true; an unknown verb returns false with no reply. DesktopState gathers
 * the session list and the stream's state into one JSON object for the state query.
 */
#include "messenger/forms/TestControlDesktop.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/ipc/LineControl.h"

namespace kal {

namespace {

QString StreamRole(TDesktopState::Role role) {
    switch (role) {
        case TDesktopState::Role::Sharer:
            return QStringLiteral("sharer");
        case TDesktopState::Role::Viewer:
            return QStringLiteral("viewer");
        default:
            return QStringLiteral("none");
    }
}

QJsonObject DesktopState(TfrmChatIM& window) {
    const TReostHandShakeManage& list = window.RemoteDesktops();
    QJsonArray sessions;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TReostHandShakeSession* s = list.GetItem(i);
        QJsonObject o;
        o["key"] = QString::fromStdString(s->SessionKey());
        o["direction"] = static_cast<int>(s->GetDirection());
        o["peer"] = static_cast<qint64>(s->PeerID());
        o["running"] = s->Running();
        sessions.append(o);
    }
    DesktopStreamBinding& stream = window.Desktops().Stream();
    const TReostForm* viewer = stream.Viewer();
    const TDesktopState::BitmapInfo bitmap = stream.Bitmap();
    QJsonObject state;
    state["count"] = static_cast<qint64>(list.Count());
    state["sessions"] = sessions;
    state["stream"] = StreamRole(stream.Role());
    state["framesSent"] = static_cast<qint64>(stream.FramesSent());
    // A viewer that exists but is hidden reports false here, yet its title still goes into the
    // caption.
    state["viewer"] = viewer != nullptr && viewer->isVisible();
    state["caption"] = viewer ? viewer->windowTitle() : QString();
    state["width"] = bitmap.width;
    state["height"] = bitmap.height;
    return state;
}

}  // namespace

bool RunDesktopControl(TfrmChatIM& window, const QString& line,
                       const QPointer<QLocalSocket>& socket) {
    const QString verb = line.section(' ', 0, 0);
    // Everything after the first blank is kept, so a path such as "/tmp/a b.png" stays whole.
    const QString args = line.section(' ', 1);
    const auto reply = [&socket](const QString& answer) { LineControl::Reply(socket, answer); };
    const auto okOrNone = [&reply](bool ok) { reply(ok ? "OK" : "NONE"); };
    if (verb == "deskstart") {
        TfrmChatSingle* form = FindChatSingleForm(args.toUInt());
        auto* action = form ? form->findChild<QAction*>("tmReostStart") : nullptr;
        if (action) action->trigger();
        // OK means that the window and its action were found; it does not tell whether a session
        // started.
        okOrNone(action != nullptr);
    } else if (verb == "deskstate") {
        reply(
            QString::fromUtf8(QJsonDocument(DesktopState(window)).toJson(QJsonDocument::Compact)));
    } else if (verb == "deskpicture") {
        const QImage picture = window.Desktops().Stream().Picture();
        // A null picture ends the test before save, so no file is written; a failed save also
        // answers NONE.
        okOrNone(!picture.isNull() &&
                 picture.convertToFormat(QImage::Format_RGB888).save(args, "PNG"));
    } else if (verb == "deskgrab") {
        TReostForm* viewer = window.Desktops().Stream().Viewer();
        // grab() renders the widget itself, so only the viewer's existence is tested, not its
        // visibility.
        okOrNone(viewer && viewer->grab().save(args, "PNG"));
    } else if (verb == "deskclose") {
        TReostForm* viewer = window.Desktops().Stream().Viewer();
        // Visibility is noted before close(), since the answer tells whether there was an open
        // window to close.
        const bool open = viewer != nullptr && viewer->isVisible();
        if (open) viewer->close();
        okOrNone(open);
    } else {
        return false;
    }
    return true;
}

}  // namespace kal
