// The gift verbs of the room's test hook: the gift panel, its dialogs and the flash gift
// windows, worked and read as a user does.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "chatroom/panels/gift/GiftChooser.h"
#include "chatroom/panels/gift/frmBatchGift.h"
#include "chatroom/panels/gift/frmGive.h"
#include "chatroom/panels/gift/present.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/ShowFlash.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/window/RoomTestControl.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

const QString kOK = QStringLiteral("OK");
const QString kNone = QStringLiteral("NONE");

// Each character goes out as a press and a release through sendEvent, which returns once the
// widget has handled it, so the whole text is in place when this returns. The key code is
// Key_unknown: the widget gets the character only from the event's text. Typing goes in at the
// cursor or over the selection, so a caller that wants to replace a value selects it first.
void TypeInto(QWidget* to, const QString& text) {
    to->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &release);
    }
}

// `at` is in the widget's own coordinates. The press reports the left button as held and the
// release reports none, as Qt does for a real mouse.
void Click(QWidget* on, const QPoint& at) {
    const QPoint global = on->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(on, &event);
    }
}

// The open window of that class, when one shows.
template <typename Window>
Window* Showing() {
    // The application's list of top-level widgets holds hidden windows too, hence the visibility
    // test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(w); window && window->isVisible()) return window;
    return nullptr;
}

// Answers the dialog of that class once it shows (the click that opens it runs the dialog's own
// event loop, so the answer comes from a timer).
template <typename Dialog>
void AnswerWhenShown(QObject* owner, std::function<void(Dialog&)> answer) {
    // The timer belongs to `owner`, so the polling ends with the owner if no dialog has shown by
    // then.
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        if (Dialog* dialog = Showing<Dialog>()) {
            // This code runs inside the timer's own signal, so the timer is deleted later and not
            // on the spot.
            poll->deleteLater();
            answer(*dialog);
        }
    });
    poll->start(20);
}

// The fields are visible, money, gift value and tab names: a visible panel with 500 in the money
// label, a gift value of 20 and tabs A and B reads "1|500|20|A,B".
QString PanelState(const TfrmGive& panel) {
    QStringList tabs;
    for (int i = 0; i < panel.GiftPage->count(); ++i) tabs << panel.GiftPage->tabText(i);
    return QString::number(panel.isVisible() ? 1 : 0) + '|' + panel.LabUserMoneyValue->text() +
           '|' + QString::number(panel.GiftValue()) + '|' + tabs.join(',');
}

// Looks through the tabs in order and takes the first item with that gift id. True means that the
// click is queued, not that the panel has handled it.
bool ClickGift(TfrmGive& panel, std::int32_t giftId) {
    for (int t = 0; t < panel.GiftPage->count(); ++t) {
        QListWidget* list = panel.CategoryList(t);
        for (int i = 0; list && i < list->count(); ++i) {
            const TGiftRecord* gift = TfrmGive::GiftOf(list->item(i));
            if (!gift || gift->GiftID != giftId) continue;
            // The gift's page comes to the front before its rectangle is read, so that the click
            // lands on a list that is showing.
            panel.GiftPage->setCurrentIndex(t);
            const QPoint at = list->visualItemRect(list->item(i)).center();
            // The click waits for the next turn of the event loop, so the command can answer
            // before anything the click opens. With the list as context, the click is dropped if
            // the list goes first.
            QTimer::singleShot(0, list, [list, at] { Click(list->viewport(), at); });
            return true;
        }
    }
    return false;
}

// A text that the box does not hold leaves its choice as it was.
void ChooseText(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    if (at >= 0) box->setCurrentIndex(at);
}

// The words are the gift id, the count and at least one user: "12 5 1001 1002" gives 5 of gift 12
// to users 1001 and 1002. OK means that the dialog's answer is armed and its button click queued,
// not that the gift was sent.
QString Batch(TfrmChatMulti& room, const QStringList& words) {
    if (!room.GivePanel || words.size() < 3) return kNone;
    const TGiftRecord* gift = GiftCatalogue().GetGift(words[0].toInt());
    if (!gift) return kNone;
    const QString category = Q(gift->Category), name = Q(gift->Name), count = words[1];
    const QStringList users = words.mid(2);
    // The answer runs after this method has returned, so it captures its values by copy.
    AnswerWhenShown<TfrmBatchGift>(&room, [=](TfrmBatchGift& dialog) {
        ChooseText(dialog.Chooser->cbbType, category);
        ChooseText(dialog.Chooser->cbbGift, name);
        dialog.Chooser->edtCount->selectAll();
        TypeInto(dialog.Chooser->edtCount, count);
        for (int i = 0; i < dialog.lv1->count(); ++i) {
            QListWidgetItem* item = dialog.lv1->item(i);
            // An item is matched by its text up to the first space, as a whole word: "1001 Ann" is
            // user 1001 and not user 100.
            if (users.contains(item->text().section(' ', 0, 0))) item->setCheckState(Qt::Checked);
        }
        dialog.btnOK->click();
    });
    QTimer::singleShot(0, room.GivePanel->bsBtnBatchGift, &QToolButton::click);
    return kOK;
}

// The flash gift windows seen since "flashwatch": which still each showed, and how many other
// flash windows were on the screen at that moment.
class FlashWatch : public QObject {
public:
    QStringList Seen;

protected:
    // Installed on the application, this sees the events of its widgets. It returns false, so each
    // event still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show &&
            watched->objectName() == QStringLiteral("FlashGiftWindow"))
            if (auto* window = qobject_cast<QLabel*>(watched)) Record(*window);
        return false;
    }

private:
    void Record(const QLabel& window) {
        int others = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && w->objectName() == window.objectName() && w->isVisible()) ++others;
        Seen << StillShown(window) + ':' + QString::number(others);
    }
    // A pixmap carries no file name, so the picture is compared with the still of each file in the
    // flash queue. The still is converted to the shown format first, because images of different
    // formats do not compare equal. "?" stands for no queue, no picture or no match.
    static QString StillShown(const QLabel& window) {
        const QImage shown = window.pixmap().toImage();
        const std::unique_ptr<TShowFlash>& queue = ProgramFlashQueue();
        if (!queue || shown.isNull()) return QStringLiteral("?");
        for (const QString& file : queue->Files()) {
            const QString still = FlashStillPicture(file);
            if (QImage(still).convertToFormat(shown.format()) == shown)
                return QFileInfo(still).fileName();
        }
        return QStringLiteral("?");
    }
};

// Returns a reference to the pointer, so that the first "flashwatch" can set it; it is null until
// then.
FlashWatch*& Watch() {
    static FlashWatch* watch = nullptr;
    return watch;
}

}  // namespace

// Keep this list in step with GiftTestCommand, whose last line takes whatever verb is left as
// "batch": a verb added only here would run as a batch gift.
bool IsGiftTestVerb(const QString& verb) {
    static const QStringList kVerbs{"givepanel", "giftpanel",  "giftcount",
                                    "anonymous", "giftclick",  "giftword",
                                    "batch",     "flashwatch", "flashes"};
    return kVerbs.contains(verb);
}

QString GiftTestCommand(TfrmChatMulti& room, const QString& verb, const QString& rest) {
    const QString arg = rest.trimmed();
    if (verb == "givepanel") {
        QToolButton* button = room.ChatManager->ToolBar->Button(QStringLiteral("送礼"));
        if (!button) return kNone;
        button->click();
        return room.GivePanel ? kOK : kNone;
    }
    if (verb == "flashwatch") {
        // The filter is installed once; a later "flashwatch" only empties the list.
        if (!Watch()) {
            Watch() = new FlashWatch;
            qApp->installEventFilter(Watch());
        }
        Watch()->Seen.clear();
        return kOK;
    }
    // NONE means that no watch was started, an empty answer that no flash gift window has shown
    // since.
    if (verb == "flashes") return Watch() ? Watch()->Seen.join('|') : kNone;
    if (verb == "giftword") {
        Tpresent* dialog = Showing<Tpresent>();
        if (!dialog) return kNone;
        TypeInto(dialog->edt1, arg);
        QTimer::singleShot(0, dialog->btnOK, &QPushButton::click);
        return kOK;
    }
    TfrmGive* panel = room.GivePanel;
    // The verbs above work without a gift panel; those below need one.
    if (!panel) return kNone;
    if (verb == "giftpanel") return PanelState(*panel);
    if (verb == "giftcount") {
        panel->EdtGiftNum->selectAll();
        TypeInto(panel->EdtGiftNum, arg);
        // The answer is the value the spin box holds after the typing, which its own limits can
        // make differ from the text.
        return QString::number(panel->EdtGiftNum->value());
    }
    if (verb == "anonymous") {
        // The box is clicked only when its state differs, so that its click handlers run as for a
        // user. An argument other than "on" means off.
        if (panel->CkIsAnonymity->isChecked() != (arg == "on")) panel->CkIsAnonymity->click();
        return kOK;
    }
    if (verb == "giftclick")
        return panel->isVisible() && ClickGift(*panel, arg.toInt()) ? kOK : kNone;
    return Batch(room, arg.split(' ', Qt::SkipEmptyParts));
}

}  // namespace kal::room
