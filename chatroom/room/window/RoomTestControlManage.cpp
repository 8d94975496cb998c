// The test hook's verbs for the room management window and the notice editor.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "chatroom/panels/control/kalControl.h"
#include "chatroom/panels/manage/frmAddBlackIP.h"
#include "chatroom/panels/manage/frmAddUser.h"
#include "chatroom/panels/manage/frmRoomMng.h"
#include "chatroom/panels/manage/frmRoomNotify.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/window/RoomTestControl.h"
#include "chatroom/room/window/frmChatMulti.h"

namespace kal::room {

namespace {

// Works the room management window and the notice editor through key events, clicks and
// selections, and reads their contents back as one-line text. ManageTestCommand either opens a
// window through the control panel or hands the verb to NoticeCommand or MngCommand with the
// window the room holds now. That pointer may be null, which answers NONE, so the opening verb has
// to come first. Clicks in the management window that may close it or start a dialog are queued on
// timers, so their OK means accepted, not finished.
const QStringList kManageVerbs{
    "roommng",   "notice",     "noticetype", "noticeclick", "noticelist", "noticeselect",
    "noticedbl", "noticememo", "mng",        "mngfield",    "mngset",     "mngpage",
    "mngclick",  "mnglist",    "mngselect",  "mngadd",      "roommemo"};

// The text is what an edit inserts; the key code matters for keys such as Return and Delete. Both
// events are handled before this returns, so keys arrive in order.
void Key(QWidget* to, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

// Types the text key by key; "\n" (backslash, n) is the Enter key.
void TypeKeys(QWidget* to, const QString& text) {
    to->setFocus();
    for (int i = 0; i < text.size(); ++i) {
        // The four characters a\nb become the keys a, Return, b. A backslash before anything else,
        // or at the very end, is typed as itself.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            Key(to, Qt::Key_Return, QStringLiteral("\r"));
            // Steps over the 'n', which would otherwise be typed as a letter after the Enter.
            ++i;
            continue;
        }
        const QChar c = text[i];
        const bool plain = c.unicode() < 0x80 && c.isLetterOrNumber();
        // Qt's key codes for letters are the upper-case ones: 'a' is sent with code 0x41 (Key_A)
        // but keeps the text "a". Other characters, such as a space or a Chinese character, go in
        // through their text alone.
        Key(to, plain ? c.toUpper().unicode() : Qt::Key_unknown, QString(c));
    }
}

QString Shown(const QString& text) {
    QString out = text;
    // The pair is replaced first, so that a CR LF break becomes a single \n; replacing the line
    // feed first would leave a stray carriage return in the answer.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    out.replace('\n', QStringLiteral("\\n"));
    return out;
}

QString Ok(bool done) { return done ? QStringLiteral("OK") : QStringLiteral("NONE"); }

std::optional<QString> NoticeCommand(TfrmRoomNotify* editor, const QString& verb,
                                     const QString& rest) {
    if (editor == nullptr) return QStringLiteral("NONE");
    if (verb == "noticetype") {
        TypeKeys(editor->memoRoomNotify, rest);
        return QStringLiteral("OK");
    }
    if (verb == "noticememo") return Shown(editor->memoRoomNotify->toPlainText());
    if (verb == "noticelist") {
        QStringList entries;
        for (int i = 0; i < editor->lst1->count(); ++i)
            entries << Shown(editor->lst1->item(i)->text());
        return entries.join('|');
    }
    if (verb == "noticeselect" || verb == "noticedbl") {
        // toInt gives 0 for text that is not a number, so a missing argument means the first
        // notice. An index outside the list yields null and answers NONE.
        QListWidgetItem* item = editor->lst1->item(rest.trimmed().toInt());
        if (item == nullptr) return QStringLiteral("NONE");
        editor->lst1->setCurrentItem(item);
        // The signal is emitted by hand after the item was made current, so a handler that looks
        // at the current item finds the one double-clicked.
        if (verb == "noticedbl") emit editor->lst1->itemDoubleClicked(item);
        return QStringLiteral("OK");
    }
    // The other notice verbs have returned by now, so this is noticeclick and the argument names
    // the button.
    const QString which = rest.trimmed();
    QPushButton* button = which == "add"    ? editor->btn_Add
                          : which == "save" ? editor->btn_Save
                          : which == "del"  ? editor->btn_Del
                          : which == "send" ? editor->btn_Ok
                                            : nullptr;
    if (button == nullptr) return QStringLiteral("NONE");
    button->click();
    return QStringLiteral("OK");
}

// A control's value as a user reads it; "!" in front when it is disabled.
QString FieldValue(TfrmRoomMng& window, const QString& name) {
    QWidget* w = window.findChild<QWidget*>(name);
    if (w == nullptr) return QStringLiteral("NONE");
    QString value;
    // An edit with a masked echo mode is read as it is displayed, so the answer carries the mask
    // and not the typed text.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        value = edit->echoMode() == QLineEdit::Normal ? edit->text() : edit->displayText();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
        value = Shown(memo->toPlainText());
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        value = QString::number(spin->value());
    else if (auto* box = qobject_cast<QComboBox*>(w))
        value = box->currentText();
    else if (auto* check = qobject_cast<QCheckBox*>(w))
        value = check->isChecked() ? "1" : "0";
    else if (auto* list = qobject_cast<QListWidget*>(w)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        value = items.join('|');
    } else if (w == static_cast<QWidget*>(window.RadioRoomType)) {
        // The room type is a group of buttons, so its value is the caption of the checked one, or
        // empty when none is checked.
        QAbstractButton* checked = window.RoomTypeButtons->checkedButton();
        value = checked ? checked->text() : QString();
    }
    // A disabled spin box holding 5 reads "!5". A control of a kind not handled above gives an
    // empty value, which differs from the NONE of an unknown name.
    return (w->isEnabled() ? QString() : QStringLiteral("!")) + value;
}

// Changes a control as a user would: an edit's text typed anew, a list's entry picked, a box
// or a room type clicked.
QString SetField(TfrmRoomMng& window, const QString& name, const QString& value) {
    // Handled before the lookup by name, because the choice is made on the group's buttons and the
    // value is compared with their captions.
    if (name == "RadioRoomType") {
        for (QAbstractButton* b : window.RoomTypeButtons->buttons())
            if (b->text() == value) {
                b->click();
                return QStringLiteral("OK");
            }
        return QStringLiteral("NONE");
    }
    QWidget* w = window.findChild<QWidget*>(name);
    if (w == nullptr || !w->isEnabled()) return QStringLiteral("NONE");
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // The old text is removed with a real Delete key, so the edit reacts as it does to a user,
        // and an empty value leaves the field empty instead of unchanged.
        edit->selectAll();
        Key(edit, Qt::Key_Delete, QString());
        TypeKeys(edit, value);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        memo->selectAll();
        Key(memo, Qt::Key_Delete, QString());
        TypeKeys(memo, value);
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        // No Delete is needed here: the first key typed replaces the selected number.
        spin->selectAll();
        TypeKeys(spin, value);
        // Turns the typed text into the spin box's value now; otherwise that could wait until
        // Enter or the loss of focus.
        spin->interpretText();
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        const int index = box->findText(value);
        if (index < 0) return QStringLiteral("NONE");
        box->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted here for handlers that listen to it.
        emit box->activated(index);
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        // A click toggles the box, so it is made only when the state differs. Any value other than
        // "1" asks for an unticked box.
        if (check->isChecked() != (value == "1")) check->click();
    } else {
        return QStringLiteral("NONE");
    }
    return QStringLiteral("OK");
}

// The add dialog that the button opens, answered once it is up: the click runs the dialog's own
// event loop, so the answer comes from a timer. "!cancel" closes it with "取消".
void AnswerAddDialog(TfrmRoomMng& window, QPushButton* button, const QString& value) {
    // The timer is a child of the window and goes away with it, should the window be destroyed
    // first.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, value] {
        QWidget* modal = QApplication::activeModalWidget();
        QLineEdit* edit = nullptr;
        QPushButton *ok = nullptr, *cancel = nullptr;
        if (auto* user = qobject_cast<TfrmAddUser*>(modal)) {
            edit = user->edtAddUser;
            ok = user->btnOK;
            cancel = user->btnCancel;
        } else if (auto* ip = qobject_cast<TfrmAddBlackIP*>(modal)) {
            edit = ip->edtBlackIP;
            ok = ip->btnOK;
            cancel = ip->btnCancel;
        }
        // Neither of the two add dialogs is the active modal window yet, so the next tick looks
        // again.
        if (edit == nullptr) return;
        // Ends the polling once a dialog is found. The deletion has to be deferred, because this
        // code runs inside the timer's own signal.
        poll->deleteLater();
        if (value == "!cancel") {
            cancel->click();
            return;
        }
        // Typing starts at the front of the edit, wherever the dialog left the cursor.
        edit->setCursorPosition(0);
        TypeKeys(edit, value);
        ok->click();
    });
    poll->start(20);
    // The click waits for the event loop, so the command can return its answer first. The poll
    // timer is already running by then and keeps ticking inside the dialog's loop.
    QTimer::singleShot(0, &window, [button] { button->click(); });
}

std::optional<QString> MngCommand(TfrmRoomMng* window, const QString& verb, const QString& rest) {
    if (window == nullptr) return QStringLiteral("NONE");
    // The first space splits the argument: "someEdit two words" gives the name "someEdit" and the
    // value "two words", so a value may hold spaces but a control name may not.
    const QString name = rest.section(' ', 0, 0);
    const QString value = rest.section(' ', 1);
    if (verb == "mng")
        return window->windowTitle() + '|' +
               window->PageRoomInfo->tabText(window->PageRoomInfo->currentIndex());
    if (verb == "mngfield") return FieldValue(*window, name);
    if (verb == "mngset") return SetField(*window, name, value);
    if (verb == "mngpage") {
        // Page captions are compared with the whole argument, not with the part before the first
        // space.
        for (int i = 0; i < window->PageRoomInfo->count(); ++i)
            if (window->PageRoomInfo->tabText(i) == rest.trimmed()) {
                window->PageRoomInfo->setCurrentIndex(i);
                return QStringLiteral("OK");
            }
        return QStringLiteral("NONE");
    }
    // A null button matters only to mngclick and mngadd; the list verbs go on to look the same
    // name up as a tree.
    auto* button = window->findChild<QPushButton*>(name);
    if (verb == "mngclick") {
        if (button == nullptr || !button->isEnabled()) return QStringLiteral("NONE");
        // Later: "确定" closes the window that runs this command.
        QTimer::singleShot(0, button, [button] { button->click(); });
        return QStringLiteral("OK");
    }
    if (verb == "mngadd") {
        if (button == nullptr || !button->isEnabled()) return QStringLiteral("NONE");
        // Only starts the exchange with the dialog; its effect shows in a later mnglist, not in
        // this OK.
        AnswerAddDialog(*window, button, value);
        return QStringLiteral("OK");
    }
    auto* list = window->findChild<QTreeWidget*>(name);
    if (list == nullptr) return QStringLiteral("NONE");
    if (verb == "mngselect") {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == value) {
                list->setCurrentItem(list->topLevelItem(i));
                return QStringLiteral("OK");
            }
        return QStringLiteral("NONE");
    }
    // Only mnglist is left. With several columns an entry reads "<first>:<second>", with one
    // column just the first text.
    QStringList items;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        items << (list->columnCount() > 1 ? item->text(0) + ':' + item->text(1) : item->text(0));
    }
    return items.join('|');
}

}  // namespace

bool IsManageTestVerb(const QString& verb) { return kManageVerbs.contains(verb); }

std::optional<QString> ManageTestCommand(TfrmChatMulti& room, const QString& verb,
                                         const QString& rest) {
    // Taken before the prefix test below, since "notice" itself begins with "notice" and would
    // reach NoticeCommand without the editor ever being opened.
    if (verb == "roommng" || verb == "notice") {
        if (room.ControlPanel == nullptr) return QStringLiteral("NONE");
        // The control panel's "房间" menu item "房间信息", or its "房间公告" button.
        if (verb == "roommng") {
            room.ControlPanel->miRoomInfo->trigger();
            // Says only that the menu item was triggered; whether the window is there is learned
            // by asking with mng.
            return QStringLiteral("OK");
        }
        room.ControlPanel->btnNotice->click();
        // Here the answer does depend on the result: OK needs the editor to exist once the click
        // has returned.
        return Ok(room.RoomNotifyWindow() != nullptr);
    }
    if (verb == "roommemo") return room.ChatManager->RoomMemo();
    if (verb.startsWith("notice")) return NoticeCommand(room.RoomNotifyWindow(), verb, rest);
    return MngCommand(room.RoomManageWindow(), verb, rest);
}

}  // namespace kal::room
