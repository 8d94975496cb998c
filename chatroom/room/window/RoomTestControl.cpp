/*
 * Drives the hall and an open room window by text commands: the first word picks a handler, the
 * rest is its argument, and the answer is a short text such as OK, NONE or WAIT. RoomTestCommand
 * offers the line to one group of verbs after another, finds the windows among the application's
 * top-level widgets and acts through clicks, synthetic events and direct calls. Clicks that may
 * start a dialog's own event loop are posted, so that the answer can leave first. Page contents
 * arrive later through a callback, so those answers come from a shared table of earlier reads.
 */
#include "chatroom/room/window/RoomTestControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHash>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/panels/laba/frmLaba.h"
#include "chatroom/panels/laba/kalRoomMemo.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/RoomFacePicker.h"
#include "chatroom/room/chat/SelectEmotion.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "chatroom/room/window/UserTreeView.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/EmotionGrid.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

TfrmRoomHall* Hall() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* hall = qobject_cast<TfrmRoomHall*>(w)) return hall;
    return nullptr;
}

// Null without a hall, without its chat panel, or when the panel's window is not of this class;
// the callers turn that into NONE.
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
    // Two members read as "12:Ann|15:Bob"; an empty tree gives an empty text, not NONE.
    for (const auto& node : nodes) out << QString::number(node.UserID) + ':' + Q(node.NickName);
    return out.join('|');
}

TfrmChatMulti::Tree TreeNamed(const QString& name) {
    // Any other name, the empty one included, means the user tree, so a plain "tree" lists the
    // users.
    if (name == "manager") return TfrmChatMulti::Tree::Manager;
    if (name == "order") return TfrmChatMulti::Tree::Order;
    return TfrmChatMulti::Tree::User;
}

// The widget of the chat input that takes the keys.
QWidget* InputKeys(TkalChatMng& chat) {
    QWidget* input = chat.Input;
    // sendEvent delivers to exactly the widget it is given and does not follow the focus proxy, so
    // the proxy has to be picked here.
    return input->focusProxy() ? input->focusProxy() : input;
}

void Key(QWidget* to, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    // sendEvent returns only after the press has been handled and does not take the event over, so
    // the events can live on the stack and the release comes strictly second.
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(to, &release);
}

void TypeText(QWidget* to, const QString& text) {
    to->setFocus();
    for (const QChar c : text) {
        // Qt's key codes for letters and digits equal the upper-case ASCII codes: "a" goes as 0x41
        // and "7" as 0x37. Any other character, a space or "选" for instance, goes as an unknown
        // key and is carried by the event's text alone.
        const bool plain = c.unicode() < 0x80 && c.isLetterOrNumber();
        Key(to, plain ? c.toUpper().unicode() : Qt::Key_unknown, Qt::NoModifier, QString(c));
    }
}

std::optional<QString> KeyNamed(QWidget* to, const QString& name) {
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (name == "ctrl+enter")
        modifiers = Qt::ControlModifier;
    else if (name == "shift+enter")
        modifiers = Qt::ShiftModifier;
    else if (name != "enter")
        return std::nullopt;
    Key(to, Qt::Key_Return, modifiers, QStringLiteral("\r"));
    return QStringLiteral("OK");
}

QString ClickFace(TRoomFacePicker& faces, int index);

// The tool bar's face button, then the face's cell in the picker: the mouse over it, a click.
QString PickFace(TkalChatMng& chat, int index) {
    QToolButton* button = chat.ToolBar->Button(QStringLiteral("选择表情"));
    if (!button) return QStringLiteral("NONE");
    // The button's handlers have run when click() returns, so a picker they open directly is
    // already there for ClickFace.
    button->click();
    return ClickFace(chat.FacePicker(), index);
}

// The face's cell in the picker that a face button opened: the mouse over it, a click.
QString ClickFace(TRoomFacePicker& faces, int index) {
    TfrmSelectEmotion* picker = faces.FacePicker;
    if (!picker) return QStringLiteral("NONE");
    // The cells lie on the grid's sheet, where the mouse moves and clicks.
    auto* sheet = picker->Grid()->findChild<QWidget*>(QStringLiteral("pbImgs"));
    if (!sheet) return QStringLiteral("NONE");
    const QPoint local = picker->Grid()->CellRect(index).center();
    const QPoint global = sheet->mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(sheet, &move);
    // An event's button state is the one after the event: left is down at the press, and nothing
    // is down any more at the release.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, local, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(sheet, &click);
    }
    return QStringLiteral("OK");
}

// The automatic-reply dialog, answered once it is open: the button's click runs the dialog's
// own event loop, so the answer comes from a timer.
void AnswerAutoReply(TkalChatMng& chat, const QString& text) {
    auto* poll = new QTimer(&chat);
    // The timer keeps looking until a visible input dialog turns up, answers that one and then
    // removes itself. As a child of the chat manager it also goes when that does.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            dialog->setTextValue(text);
            dialog->accept();
            poll->deleteLater();
            return;
        }
    });
    // The poll must be running before the click, because the click does not return until the
    // dialog closes; timers still fire inside the dialog's loop.
    poll->start(20);
    QTimer::singleShot(0, &chat, [&chat] {
        if (QToolButton* button = chat.ToolBar->Button(QStringLiteral("自动回复"))) button->click();
    });
}

// What each pane's page held at its last read.
QHash<QString, QString>& PaneSnapshots() {
    // Shared by PaneHtml and PageHtml under different keys. An entry stays until a later read
    // replaces it, so an answer can be older than the page.
    static QHash<QString, QString> snapshots;
    return snapshots;
}

QString PaneHtml(TkalChatMng& chat, const QString& which) {
    // Every name but "private" means the public pane, yet the snapshot is kept under the name as
    // given.
    TKalRoomChatEdit* pane = which == "private" ? chat.PrivatePane : chat.PublicPane;
    HtmlView* view = pane->View();
    if (!view) return QStringLiteral("NONE");
    // The callback may run after this function has returned, so it holds its own copy of the key.
    // The usual course is to ask twice: the first call starts a read and answers WAIT, a later one
    // returns what that read found.
    view->RunInPage(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                    [which](const QVariant& html) { PaneSnapshots()[which] = html.toString(); });
    return PaneSnapshots().value(which, QStringLiteral("WAIT"));
}

std::optional<QString> ChatCommand(TfrmChatMulti& room, const QString& verb, const QString& rest) {
    // The caller has checked the room and the verb; the chat manager is taken to exist.
    TkalChatMng& chat = *room.ChatManager;
    if (verb == "chattype") {
        TypeText(InputKeys(chat), rest);
        return QStringLiteral("OK");
    }
    if (verb == "key") return KeyNamed(InputKeys(chat), rest.trimmed());
    if (verb == "send") {
        chat.SendButton->click();
        return QStringLiteral("OK");
    }
    // Text that is no number converts to 0, so "face" without an argument picks cell 0.
    if (verb == "face") return PickFace(chat, rest.trimmed().toInt());
    if (verb == "target") {
        const std::uint32_t id = rest.trimmed().toUInt();
        // The selection goes through the tree's own callback, and the chat's current user is then
        // read back. The nickname is the answer only if the selection took effect; id 0, which
        // unreadable text also gives, always answers NONE.
        if (room.TV_User->OnSelectUser) room.TV_User->OnSelectUser(id);
        return chat.UserID() == id && id != 0 ? chat.NickName() : QStringLiteral("NONE");
    }
    if (verb == "whisper") {
        QCheckBox* box = chat.ToolBar->StealthBox();
        // A disabled box ignores clicks, so this is reported instead of a false OK.
        if (!box->isEnabled()) return QStringLiteral("NONE");
        // A click toggles the box, so it is made only when the state differs; anything but "on"
        // means off.
        if (box->isChecked() != (rest.trimmed() == "on")) box->click();
        return QStringLiteral("OK");
    }
    if (verb == "autoreply") {
        AnswerAutoReply(chat, rest);
        return QStringLiteral("OK");
    }
    if (verb == "autoreplytext") return chat.AutoReplyText();
    if (verb == "funword") {
        // The number counts from 0 over all the menu's actions, and separators count too.
        const QList<QAction*> items = chat.ToolBar->FunWordMenu()->actions();
        const int n = rest.trimmed().toInt();
        if (n < 0 || n >= items.size()) return QStringLiteral("NONE");
        items[n]->trigger();
        return QStringLiteral("OK");
    }
    if (verb == "dice") {
        QToolButton* button = chat.ToolBar->Button(QStringLiteral("骰子"));
        if (!button) return QStringLiteral("NONE");
        button->click();
        return QStringLiteral("OK");
    }
    if (verb == "input") return chat.Input->ChatInfo();
    // The one verb left is "pane". A verb added to kChatVerbs without a branch above would end up
    // here as well.
    return PaneHtml(chat, rest.trimmed());
}

// --- loudspeaker and big-gift marquee ---

// The open loudspeaker composer.
TFrmLaba* LabaDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TFrmLaba*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The page's body (with its own attributes: the background picture is the body's) as its last
// read found it (WAIT before the first read came back).
QString PageHtml(const QString& key, HtmlView* view) {
    if (!view) return QStringLiteral("NONE");
    // The key is the caller's own name for the page, so it must differ from those of the other
    // pages and from the pane names used by PaneHtml.
    view->RunInPage(QStringLiteral("document.body ? document.body.outerHTML : ''"),
                    [key](const QVariant& html) { PaneSnapshots()[key] = html.toString(); });
    return PaneSnapshots().value(key, QStringLiteral("WAIT"));
}

// "颜色", answered once its dialog is open: the click runs the dialog's own event loop.
void AnswerColour(TFrmLaba& dialog, const QColor& colour) {
    auto* poll = new QTimer(&dialog);
    // Works as AnswerAutoReply does: the poll starts first, then the posted click opens the
    // chooser and blocks, and the poll answers from inside its loop.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, colour] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* chooser = qobject_cast<QColorDialog*>(w);
            if (!chooser || !chooser->isVisible()) continue;
            chooser->setCurrentColor(colour);
            chooser->accept();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.btnFont->click(); });
}

std::optional<QString> ComposerCommand(const QString& rest) {
    TFrmLaba* dialog = LabaDialog();
    if (!dialog) return QStringLiteral("NONE");
    // For "laba type a b" the rest is "type a b": the first word is the action and the value is "a
    // b", with its inner space kept.
    const QString what = rest.section(' ', 0, 0);
    const QString value = rest.section(' ', 1);
    const QString ok = QStringLiteral("OK");
    if (what == "small" || what == "big") {
        (what == "big" ? dialog->bsRadioBig : dialog->bsRadioSmall)->click();
        return ok;
    }
    if (what == "link") {
        // The click goes out only when the state has to change, as a second "on" would otherwise
        // switch the link off.
        if (dialog->RoomLink->isChecked() != (value.trimmed() == "on")) dialog->RoomLink->click();
        return ok;
    }
    if (what == "bk") {
        dialog->bsComBkList->setCurrentIndex(value.trimmed().toInt());
        return ok;
    }
    if (what == "type") {
        QWidget* input = dialog->Input;
        TypeText(input->focusProxy() ? input->focusProxy() : input, value);
        return ok;
    }
    if (what == "face") {
        dialog->btnEmotion->click();
        return ClickFace(dialog->FacePicker(), value.trimmed().toInt());
    }
    if (what == "color") {
        // The value is written without its "#": "ff0000" gives red.
        AnswerColour(*dialog, QColor(QStringLiteral("#") + value.trimmed()));
        return ok;
    }
    if (what == "ok") {
        // Posted, so the answer leaves even if the button's handler waits in a message box. With
        // the dialog as context, the click is dropped should the dialog be gone by then.
        QTimer::singleShot(0, dialog, [dialog] { dialog->btnOK->click(); });
        return ok;
    }
    if (what == "preview") return PageHtml("labapreview", dialog->kalShowLaba1->Pane()->View());
    // An unknown action; LabaCommand turns it into BAD.
    return std::nullopt;
}

std::optional<QString> LabaCommand(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    static const QStringList kLabaVerbs{"labaopen", "laba",      "labapane",
                                        "marquee",  "labaclick", "boxok"};
    // No value means that the verb belongs to another group, and RoomTestCommand goes on looking.
    if (!kLabaVerbs.contains(verb)) return std::nullopt;
    // Answered before the room is looked up, like "boxok", because both act on dialogs that are
    // found without it. BAD stands in for the missing value, which would otherwise send a misspelt
    // action on to the other groups.
    if (verb == "laba") return ComposerCommand(rest).value_or(QStringLiteral("BAD"));
    if (verb == "boxok") {
        // Only the topmost modal window counts; when that is not a message box the answer is NONE.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return QStringLiteral("NONE");
        QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        return QStringLiteral("OK");
    }
    TfrmChatMulti* room = RoomWindow(Hall());
    if (!room) return QStringLiteral("NONE");
    if (verb == "labaopen") {
        // The composer is modal: the answer goes before its loop starts.
        QTimer::singleShot(0, room, [room] { room->Sendlaba->click(); });
        return QStringLiteral("OK");
    }
    if (verb == "labapane") return PageHtml("labapane", room->LabaPane->Pane()->View());
    if (verb == "marquee") return PageHtml("marquee", room->LuxuryMemo->Pane()->View());
    // labaclick: a room link that the loudspeaker pane shows, clicked.
    const QString key = "link[RoomID:" + rest.trimmed() + "]";
    // The link is looked for in the last snapshot, not in the live page, so a "labapane" read must
    // have come back first. The closing bracket makes the number match whole: "link[RoomID:12]" is
    // not found in "link[RoomID:123]".
    if (!PaneSnapshots().value("labapane").contains(key)) return QStringLiteral("NONE");
    // What the page reports for a click on that link.
    emit room->LabaPane->Pane()->View()->LinkClicked(key);
    return QStringLiteral("OK");
}
}  // namespace

std::optional<QString> RoomTestCommand(const QString& line) {
    // The test is whether there is an answer at all, not what it says: NONE or BAD ends the search
    // too, and only a missing value passes the line on.
    if (auto answer = ScreenTestCommand(line)) return answer;
    if (auto answer = LabaCommand(line)) return answer;
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    // --- the management window and the notice editor (RoomTestControlManage.cpp) ---
    if (IsManageTestVerb(verb)) {
        // A known verb without a room window answers NONE, which keeps it apart from a verb that
        // nobody knows. The next three groups do the same.
        TfrmChatMulti* room = RoomWindow(Hall());
        return room ? ManageTestCommand(*room, verb, rest) : QStringLiteral("NONE");
    }
    // --- the control panel, the request prompt and the music player (RoomTestControlControl.cpp)
    if (IsControlTestVerb(verb)) {
        TfrmChatMulti* room = RoomWindow(Hall());
        return room ? ControlTestCommand(*room, verb, rest) : QStringLiteral("NONE");
    }
    // --- the gift verbs ---
    if (IsGiftTestVerb(verb)) {
        TfrmChatMulti* giftRoom = RoomWindow(Hall());
        return giftRoom ? GiftTestCommand(*giftRoom, verb, rest) : QStringLiteral("NONE");
    }
    // --- the media verbs ---
    if (IsMediaTestVerb(verb)) {
        TfrmChatMulti* mediaRoom = RoomWindow(Hall());
        return mediaRoom ? MediaTestCommand(*mediaRoom, verb, rest) : QStringLiteral("NONE");
    }
    static const QStringList kVerbs{"enter", "room",      "tabs",   "tree",       "search",
                                    "menu",  "menuclick", "invite", "returnhall", "leave"};
    static const QStringList kChatVerbs{"chattype", "key",     "send",      "face",
                                        "target",   "whisper", "autoreply", "autoreplytext",
                                        "input",    "pane",    "funword",   "dice"};
    const bool chatVerb = kChatVerbs.contains(verb);
    // Checked before the hall is looked for, so an unknown verb gets the same missing value
    // whether or not a hall is open.
    if (!kVerbs.contains(verb) && !chatVerb) return std::nullopt;
    TfrmRoomHall* hall = Hall();
    if (!hall) return QStringLiteral("NONE");
    if (verb == "enter") {
        // WAIT tells the caller to repeat the command after the login. For "enter 1234" the link
        // handed over is "kalroomid:1234,0".
        if (!hall->Core().LoggedIn()) return QStringLiteral("WAIT");
        // The page's own link, as the user's click on the room hands it over.
        hall->Core().HandlePageLink(S("kalroomid:" + rest.trimmed() + ",0"));
        return QStringLiteral("OK");
    }
    // Looked up only now because "enter" has to work while no room is open; every verb below needs
    // one.
    TfrmChatMulti* room = RoomWindow(hall);
    if (!room) return QStringLiteral("NONE");
    if (chatVerb) return ChatCommand(*room, verb, rest);
    if (verb == "room") return room->btnRoomName->text() + '|' + room->windowTitle();
    if (verb == "tabs") return Tabs(*room);
    if (verb == "tree") return Nodes(room->TreeNodes(TreeNamed(rest.trimmed())));
    if (verb == "menu") {
        // Unreadable text asks for the menu of id 0; an empty menu is reported as NONE.
        const QStringList items = room->OpenMemberMenuAt(rest.trimmed().toUInt());
        return items.isEmpty() ? QStringLiteral("NONE") : items.join('|');
    }
    if (verb == "menuclick") return room->ClickMemberMenu(rest) ? "OK" : "NONE";
    if (verb == "search") {
        // The rest goes in untrimmed, and without an argument the search field is emptied.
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
    // The posted closing waits for the event loop, so the room window still exists when this
    // answer is returned.
    return QStringLiteral("OK");
}

}  // namespace kal::room
