// The test hook's verbs for the room window's control panel, its request prompt and its music
// player (RoomTestControl.h lists them).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "chatroom/panels/control/frmPlayMusic.h"
#include "chatroom/panels/control/frmReqVideo.h"
#include "chatroom/panels/control/kalControl.h"
#include "chatroom/room/window/RoomTestControl.h"
#include "chatroom/room/window/frmChatMulti.h"

namespace kal::room {
namespace {

// Drives the control panel's widgets by clicking or triggering them, then answers with the state
// read back from those same widgets. IsControlTestVerb checks a verb against this list, and
// ControlTestCommand tries its branches in order. Whatever no branch has taken is treated as a
// question to the open request prompt, so a verb added here needs its own branch above that part.
const QStringList kControlVerbs{"ctlmic",       "ctlmode",     "ctlvideo",     "ctlfilter",
                                "ctlsendaudio", "ctlreqvideo", "ctlreqanswer", "playmusic"};

// The caption must match exactly and the first visible match wins; a hidden item counts as
// missing, because a user could not pick it.
QAction* ItemOf(QMenu* menu, const QString& caption) {
    for (QAction* item : menu->actions())
        if (item->text() == caption && item->isVisible()) return item;
    return nullptr;
}

// Items A, a separator, a hidden B and C give "A|C".
QString Visible(QMenu* menu) {
    QStringList captions;
    for (QAction* item : menu->actions())
        if (item->isVisible() && !item->isSeparator()) captions << item->text();
    return captions.join('|');
}

// Sends the press and the release straight to the widget's centre, for a widget without a click()
// of its own. sendEvent returns only after the event is handled, so the caller can read the result
// at once.
void Click(QWidget* to) {
    const QPointF at = QRectF(to->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, to->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(to, &click);
    }
}

QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

bool IsControlTestVerb(const QString& verb) { return kControlVerbs.contains(verb); }

std::optional<QString> ControlTestCommand(TfrmChatMulti& room, const QString& verb,
                                          const QString& rest) {
    TkalControl& panel = *room.ControlPanel;
    const QString argument = rest.trimmed();
    if (verb == "ctlmic") {
        // The menu opens at the mouse when both microphone rights are there.
        QMenu* opened = nullptr;
        const auto popup = panel.PopupMenu;
        panel.PopupMenu = [&opened](QMenu* menu) { opened = menu; };
        panel.btnMic->click();
        panel.PopupMenu = popup;
        return opened ? "MENU:" + Visible(opened) : panel.btnMic->text();
    }
    if (verb == "ctlmode") {
        QAction* item = ItemOf(panel.MicModeMenu, argument);
        if (!item) return QStringLiteral("NONE");
        item->trigger();
        return panel.btnMic->text();
    }
    if (verb == "ctlvideo") {
        panel.btnVideo->click();
        return panel.btnVideo->text();
    }
    if (verb == "ctlfilter") {
        QAction* item = ItemOf(panel.FilterMenu, argument);
        if (!item) return QStringLiteral("NONE");
        item->trigger();
        // Read after the trigger, so the answer is the check mark as the click left it.
        return Flag(item->isChecked());
    }
    if (verb == "ctlsendaudio") {
        Click(panel.imgSendAudio);
        return Flag(panel.EnableSendAudio());
    }
    if (verb == "playmusic") {
        room.btnPlayMusic->click();
        return room.PlayMusic ? QStringLiteral("OK") : QStringLiteral("NONE");
    }
    // The prompt of the own confirm-type private microphone: its text, or its answer.
    TfrmReqVideo* prompt = nullptr;
    // Prompts that exist but are hidden are passed over; if several are visible, the last one
    // found is used.
    for (TfrmReqVideo* open : room.findChildren<TfrmReqVideo*>())
        if (open->isVisible()) prompt = open;
    if (!prompt) return QStringLiteral("NONE");
    // Only ctlreqvideo and ctlreqanswer come this far. For the answer, anything but exactly "yes"
    // clicks the cancel button.
    if (verb == "ctlreqvideo") return prompt->labMsg->text();
    (argument == "yes" ? prompt->bntOK : prompt->btnCancel)->click();
    return QStringLiteral("OK");
}

}  // namespace kal::room
