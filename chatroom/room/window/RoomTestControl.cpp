#include "chatroom/room/window/RoomTestControl.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>

#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

TfrmRoomHall* Hall() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* hall = qobject_cast<TfrmRoomHall*>(w)) return hall;
    return nullptr;
}

TfrmChatMulti* RoomWindow(TfrmRoomHall* hall) {
    if (!hall || !hall->ChatPanel) return nullptr;
    return qobject_cast<TfrmChatMulti*>(hall->ChatPanel->RoomWindow());
}

QString Tabs(TfrmChatMulti& room) {
    QStringList captions;
    for (int i = 0; i < room.pcUsers->count(); ++i) captions << room.pcUsers->tabText(i);
    return captions.join('|');
}

QString Nodes(const std::vector<TfrmChatMulti::TreeNode>& nodes) {
    QStringList out;
    for (const auto& node : nodes) out << QString::number(node.UserID) + ':' + Q(node.NickName);
    return out.join('|');
}

TfrmChatMulti::Tree TreeNamed(const QString& name) {
    if (name == "manager") return TfrmChatMulti::Tree::Manager;
    if (name == "order") return TfrmChatMulti::Tree::Order;
    return TfrmChatMulti::Tree::User;
}

}  // namespace

std::optional<QString> RoomTestCommand(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    static const QStringList kVerbs{"enter", "room",      "tabs",   "tree",       "search",
                                    "menu",  "menuclick", "invite", "returnhall", "leave"};
    if (!kVerbs.contains(verb)) return std::nullopt;
    TfrmRoomHall* hall = Hall();
    if (!hall) return QStringLiteral("NONE");
    if (verb == "enter") {
        if (!hall->Core().LoggedIn()) return QStringLiteral("WAIT");
        // The page's own link, as the user's click on the room hands it over.
        hall->Core().HandlePageLink(S("kalroomid:" + rest.trimmed() + ",0"));
        return QStringLiteral("OK");
    }
    TfrmChatMulti* room = RoomWindow(hall);
    if (!room) return QStringLiteral("NONE");
    if (verb == "room") return room->btnRoomName->text() + '|' + room->windowTitle();
    if (verb == "tabs") return Tabs(*room);
    if (verb == "tree") return Nodes(room->TreeNodes(TreeNamed(rest.trimmed())));
    if (verb == "menu") {
        const QStringList items = room->OpenMemberMenuAt(rest.trimmed().toUInt());
        return items.isEmpty() ? QStringLiteral("NONE") : items.join('|');
    }
    if (verb == "menuclick") return room->ClickMemberMenu(rest) ? "OK" : "NONE";
    if (verb == "search") {
        room->bsEditSearch->setText(rest);
        return QStringLiteral("OK");
    }
    if (verb == "invite") {
        room->OnInviteFriend();
        return QStringLiteral("OK");
    }
    if (verb == "returnhall") {
        room->btnReturnHall->click();
        return QStringLiteral("OK");
    }
    // "leave": the hall closes the room as it does before entering another one.
    QTimer::singleShot(0, hall, [hall] { hall->Core().CloseCurrentRoom(); });
    return QStringLiteral("OK");
}

}  // namespace kal::room
