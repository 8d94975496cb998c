// ChatKAL, the messaging client.
//
// Test hook: with KAL_TEST_CONTROL set to a socket path, the program also listens there for a
// test that drives it as a user would (tests/messenger/chat/ChatEndToEndTest.cpp). Nothing of it
// exists without the variable. The saved passwords then stay in memory (no desktop keyring).
// One command a line, one answer a line (UTF-8):
//   login <id> <password>     types both into the login panel and presses "登录"   -> OK
//   loggedin                  1 when logged in, else 0
//   friendstatus <id>         the friend's status as the main window knows it (3: offline or
//                             no friend)
//   where, whereitem, wherefriend, wherelink: where things are on the screen
//                             (TestControlScreen.h)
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
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMap>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "avengine/widgets/kalAVRecv.h"
#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatSingleAV.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/frmSelectMultiFriend.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/forms/TestControlDesktop.h"
#include "messenger/forms/TestControlScreen.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmShowMessage.h"
#include "messenger/peer/TransmitFile.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/MemorySecretStore.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/html/FontMap.h"
#include "platform/html/HtmlEdit.h"
#include "platform/ipc/LineControl.h"
#include "platform/secret/KeychainSecretStore.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/TraceLog.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace {

// The test hook (see the top of this file).
class TestControl {
public:
    TestControl(kal::TfrmChatIM& window, const QString& path)
        : window_(window),
          control_(path,
                   [this](const QString& line, const QPointer<QLocalSocket>& s) { Run(line, s); }) {
    }

private:
    static void Reply(const QPointer<QLocalSocket>& s, const QString& answer) {
        kal::LineControl::Reply(s, answer);
    }

    // A user's conversation window, or the multi-person window whose session id is `id`.
    static QWidget* ChatWindow(quint32 id) {
        if (QWidget* w = kal::FindChatSingleForm(id)) return w;
        if (QWidget* w = kal::FindChatTempForm(id)) return w;
        return kal::FindMultiForm(QString::number(id));
    }

    static kal::TkalChatMngSingle* Panel(quint32 id) {
        if (auto* w = kal::FindChatSingleForm(id)) return w->ChatPanel();
        if (auto* w = kal::FindChatTempForm(id)) return w->ChatPanel();
        if (auto* w = kal::FindMultiForm(QString::number(id))) return w->ChatPanel();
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

    void Run(const QString& line, const QPointer<QLocalSocket>& s) {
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
        if (verb == "friendstatus") {
            const auto f = window_.Core().UserStore.FindFriend(id);
            return Reply(s, QString::number(f ? f->Status : kal::kStatusOffline));
        }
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
        if (RunMulti(verb, id, rest, s)) return;
        if (RunRoom(verb, line.section(' ', 1), s)) return;
        if (RunAV(verb, id, rest, s)) return;
        if (RunFiles(verb, id, rest, line.section(' ', 1), s)) return;
        if (kal::RunDesktopControl(window_, line, s)) return;
        if (kal::RunScreenControl(window_, line, s)) return;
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

    // --- multi-person chats ---
    static kal::TfrmSelectMultiFriend* Picker() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<kal::TfrmSelectMultiFriend*>(w); p && p->isVisible())
                return p;
        return nullptr;
    }

    // A click of the left button at a point of a widget, as the mouse gives it.
    static void Click(QWidget* target, QPoint at) {
        const QPointF local(at);
        const QPointF global(target->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }

    static QString MultiState(kal::TfrmChatMulti* w) {
        QStringList members;
        for (const kal::TUserRecord& m : w->Chat().Members()) members << QString::number(m.UserID);
        return QStringLiteral("%1:%2:%3:%4")
            .arg(w->SessionID())
            .arg(w->IsCreator() ? 1 : 0)
            .arg(w->HostID())
            .arg(members.join(','));
    }

    // multipicker                opens the member picker as the friend tree's menu does -> OK
    // pick <id>                  clicks the friend's box in the docked tree           -> OK / NONE
    // picked                     the picked ids, comma-separated
    // pickok                     clicks "确定"                                        -> OK / NONE
    // multi                      "<session>:<creator>:<host>:<member ids>" per open window, ';'
    // avsend                     the main window's count of shared-sender users
    // click <session> <href>     clicks the transcript's link with exactly that href  -> OK / NONE
    // magic <session> <n>        sends magic emotion n as the flash picker's choice does
    // invite <session>           "邀请好友": a picker for that chat                   -> OK / NONE
    // close <session> <yes|no>   presses "关闭", answering the question that follows so: the
    //                            question's text (empty when none was asked)
    // notices                    the texts of the open notice boxes, '|'-separated
    bool RunMulti(const QString& verb, quint32 id, const QString& rest,
                  const QPointer<QLocalSocket>& s) {
        if (verb == "multipicker") {
            emit window_.ChatMultiRequested(0);
            Reply(s, Picker() ? "OK" : "NONE");
            return true;
        }
        if (verb == "pick" || verb == "picked" || verb == "pickok") {
            kal::TfrmSelectMultiFriend* picker = Picker();
            if (!picker) {
                Reply(s, "NONE");
            } else if (verb == "picked") {
                QStringList ids;
                for (std::uint32_t p : picker->Picked()) ids << QString::number(p);
                Reply(s, ids.join(','));
            } else if (verb == "pickok") {
                picker->findChild<QPushButton*>("bsSkinButton1")->click();
                Reply(s, "OK");
            } else {
                kal::TfrmSelectFriend* tree = picker->FriendTree();
                QTreeWidgetItem* item = tree ? tree->FriendItem(id) : nullptr;
                if (!item) {
                    Reply(s, "NONE");
                } else {
                    QTreeWidget* view = tree->Tree();
                    QStyleOptionViewItem option;
                    option.initFrom(view->viewport());
                    option.rect = view->visualItemRect(item);
                    option.features = QStyleOptionViewItem::HasCheckIndicator;
                    Click(view->viewport(),
                          view->style()
                              ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view)
                              .center());
                    Reply(s, "OK");
                }
            }
            return true;
        }
        if (verb == "multi") {
            QStringList windows;
            for (QWidget* w : kal::WindowRegistry::Instance().FindAll("kal::TfrmChatMulti"))
                windows << MultiState(static_cast<kal::TfrmChatMulti*>(w));
            Reply(s, windows.join(';'));
            return true;
        }
        if (verb == "avsend") {
            Reply(s, QString::number(window_.AVSendUsers()));
            return true;
        }
        if (verb == "notices") {
            QStringList texts;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    texts << box->text();
            Reply(s, texts.join('|'));
            return true;
        }
        if (verb != "click" && verb != "magic" && verb != "close" && verb != "invite") return false;
        kal::TfrmChatMulti* form = kal::FindMultiForm(QString::number(id));
        if (!form) {
            Reply(s, "NONE");
            return true;
        }
        if (verb == "invite") {
            // "邀请好友" of the member menu: the picker for this chat.
            form->N9Click();
            Reply(s, Picker() ? "OK" : "NONE");
        } else if (verb == "magic") {
            form->SendMagicEmotion(rest.toUInt());
            Reply(s, "OK");
        } else if (verb == "close") {
            // The user's answer to the question that may follow is given in advance.
            QString asked;
            const bool yes = rest == "yes";
            kal::SetChatQuestionSink([&asked, yes](const QString& text) {
                asked = text;
                return yes;
            });
            form->findChild<QPushButton*>("bsSkinButton1")->click();
            kal::SetChatQuestionSink({});
            Reply(s, asked);
        } else {
            form->Transcript()->RunInPage(
                QStringLiteral("(function(){for(const a of document.querySelectorAll('a'))"
                               "if(a.getAttribute('href')===%1){a.dispatchEvent(new MouseEvent("
                               "'click',{bubbles:true,cancelable:true,view:window}));return true;}"
                               "return false;})()")
                    .arg(QString::fromUtf8(
                             QJsonDocument(QJsonArray{rest}).toJson(QJsonDocument::Compact))
                             .chopped(1)
                             .mid(1)),
                [s](const QVariant& v) { Reply(s, v.toBool() ? "OK" : "NONE"); });
        }
        return true;
    }

    // --- one-to-one audio/video ---
    // avmenu <id> <action>       triggers the friend's window's menu item of that name
    //                            (tmVideoStart, tmAudioStart)                         -> OK / NONE
    // avlink <id> <href>         clicks that window's transcript link with exactly that href
    //                                                                                  -> OK / NONE
    // avpress <id> <button>      clicks that window's button of that name (btnStopAV) -> OK / NONE
    // avstate <id>               {"kind", "session", "inviter", "holds", "page", "width",
    //                            "right", "friend": {"active", "frames", "number"}, "self": ...,
    //                            "sending": the shared sender started}
    bool RunAV(const QString& verb, quint32 id, const QString& rest,
               const QPointer<QLocalSocket>& s) {
        if (!verb.startsWith("av") || verb == "avsend") return false;
        kal::TfrmChatSingle* w = kal::FindChatSingleForm(id);
        if (!w) {
            Reply(s, "NONE");
            return true;
        }
        if (verb == "avmenu") {
            auto* action = w->findChild<QAction*>(rest);
            if (action) action->trigger();
            Reply(s, action ? "OK" : "NONE");
        } else if (verb == "avpress") {
            auto* button = w->findChild<QAbstractButton*>(rest);
            Reply(s, button && button->isVisible() && button->isEnabled() ? "OK" : "NONE");
            if (button && button->isVisible() && button->isEnabled()) button->click();
        } else if (verb == "avlink") {
            ClickLink(w->Transcript(), rest, s);
        } else if (verb == "avstate") {
            QJsonObject state = AVState(*w);
            state["sending"] = window_.AVSend().Started();
            Reply(s, QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
        } else {
            Reply(s, "BAD");
        }
        return true;
    }

    // The test pattern's frame number on a panel's picture.
    static std::optional<std::uint32_t> PatternNumberOf(const QImage& shown) {
        if (shown.isNull()) return std::nullopt;
        const QImage rgb = shown.convertToFormat(QImage::Format_BGR888);
        const int w = rgb.width();
        const int h = rgb.height();
        std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            std::copy_n(rgb.constScanLine(y), static_cast<std::size_t>(w) * 3,
                        bottomUp.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * w * 3));
        return kal::ReadPatternNumber(bottomUp.data(), w, h);
    }

    static QJsonObject PanelState(kal::TkalAVRecv* panel) {
        QJsonObject o;
        o["active"] = panel->Active();
        o["frames"] = panel->FramesShown();
        const std::optional<std::uint32_t> number = PatternNumberOf(panel->ShownPicture());
        o["number"] = number ? static_cast<qint64>(*number) : -1;
        return o;
    }

    static QJsonObject AVState(kal::TfrmChatSingle& w) {
        kal::TAVConversation& c = w.AV().Conversation();
        QJsonObject o;
        o["kind"] = static_cast<int>(c.AVKind());
        o["session"] = QString::fromStdString(c.AVSessionID());
        o["inviter"] = c.IsAVInviter();
        o["holds"] = c.HoldsSender();
        auto* page = w.findChild<QWidget*>("pnlAV");
        o["page"] = page && page->isVisible();
        o["width"] = w.width();
        o["right"] = w.findChild<QWidget*>("pnlRight")->width();
        o["friend"] = PanelState(w.AV().FriendPanel());
        o["self"] = PanelState(w.AV().SelfPanel());
        return o;
    }

    // A click on the link of the page with exactly that href, as the mouse gives it.
    static void ClickLink(kal::HtmlView* view, const QString& href,
                          const QPointer<QLocalSocket>& s) {
        ClickFirstLink(view, "h===t", href, s);
    }

    // A click on the first link whose href `h` passes `test` (a script expression that may
    // also use the text `t`).
    static void ClickFirstLink(kal::HtmlView* view, const char* test, const QString& text,
                               const QPointer<QLocalSocket>& s) {
        view->RunInPage(
            QStringLiteral("(function(t){for(const a of document.querySelectorAll('a')){"
                           "const h=a.getAttribute('href')||'';if(%1){a.dispatchEvent(new "
                           "MouseEvent('click',{bubbles:true,cancelable:true,view:window}));"
                           "return true;}}return false;})(%2)")
                .arg(QLatin1String(test),
                     QString::fromUtf8(
                         QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
                         .chopped(1)
                         .mid(1)),
            [s](const QVariant& v) { Reply(s, v.toBool() ? "OK" : "NONE"); });
    }

    // --- file and screenshot transfers ---
    // filesend <id> <path>       "发送文件" of the friend's window, the open dialog answered with
    //                            the path                                            -> OK / NONE
    // filesaveas <id> <path>     the window's save dialogs answer the path from now on -> OK / NONE
    // filechoose <id> <path>     the window's open dialog answers the path from now on  -> OK /
    // NONE fileanswer <yes|no>        questions and message boxes go to the test: questions
    // answered
    //                            so, texts kept                                       -> OK
    // fileasked                  the texts of the questions and boxes since, '|'-separated
    // fileclick <id> <prefix>    clicks the first transcript link whose href starts with the
    //                            prefix, as the mouse does                            -> OK / NONE
    // fileopened <id>            what the window's open links opened, '|'-separated
    // fileshot <id>              clicks the window's "截屏" button                      -> OK /
    // NONE fileclose <id> <yes|no>    closes the window, answering its question so: the question
    // filestate                  {"count", "timer", "sessions": [{"key", "direction", "kind",
    //                            "started", "finished", "done", "size", "resume", "partial",
    //                            "dest"}]} of the main window's list
    bool RunFiles(const QString& verb, quint32 id, const QString& rest, const QString& args,
                  const QPointer<QLocalSocket>& s) {
        if (!verb.startsWith("file")) return false;
        if (verb == "fileanswer") {
            const bool yes = args == "yes";
            kal::SetQuestionSink(
                [this, yes](const QString& text, const QString&, kal::QuestionButtons) {
                    asked_ << text;
                    return yes;
                });
            kal::SetMessageBoxSink([this](const QString& text) { asked_ << text; });
            kal::SetChatNoticeSink([this](const QString& text) { asked_ << text; });
            Reply(s, "OK");
            return true;
        }
        if (verb == "fileasked") {
            Reply(s, asked_.join('|'));
            return true;
        }
        if (verb == "filestate") {
            Reply(s, QString::fromUtf8(QJsonDocument(FileState()).toJson(QJsonDocument::Compact)));
            return true;
        }
        kal::TfrmChatSingle* w = kal::FindChatSingleForm(id);
        if (!w) {
            Reply(s, "NONE");
            return true;
        }
        // What the window opens is kept for the test, not handed to the desktop.
        if (!w->property("kalFilesWatched").toBool()) {
            w->setProperty("kalFilesWatched", true);
            w->OpenFile = [this, id](const QString& path) {
                opened_[id] << path;
                return true;
            };
        }
        if (verb == "filesend") {
            // "IGNORED" when the click asked for no file: the window takes one click in 3 s.
            auto* action = w->findChild<QAction*>("tmFileSend");
            const QString path = rest;
            bool asked = false;
            w->ChooseOpenFile = [path, &asked] {
                asked = true;
                return path;
            };
            if (action) action->trigger();
            w->ChooseOpenFile = [path] { return path; };
            Reply(s, !action ? "NONE" : asked ? "OK" : "IGNORED");
        } else if (verb == "filesaveas") {
            const QString path = rest;
            w->ChooseSaveFile = [path](const QString&) { return path; };
            Reply(s, "OK");
        } else if (verb == "filechoose") {
            const QString path = rest;
            w->ChooseOpenFile = [path] { return path; };
            Reply(s, "OK");
        } else if (verb == "fileclick") {
            ClickFirstLink(w->Transcript(), "h.startsWith(t)", rest, s);
        } else if (verb == "fileopened") {
            Reply(s, opened_.value(id).join('|'));
        } else if (verb == "filepicture") {
            w->raise();
            Reply(s, w->grab().save(rest, "PNG") ? "OK" : "NONE");
        } else if (verb == "fileshot") {
            auto* button = w->findChild<QAbstractButton*>("ToolBtn4");
            Reply(s, button ? "OK" : "NONE");
            if (button) button->click();
        } else if (verb == "fileclose") {
            QString question;
            const bool yes = rest == "yes";
            kal::SetChatQuestionSink([&question, yes](const QString& text) {
                question = text;
                return yes;
            });
            w->close();
            kal::SetChatQuestionSink({});
            Reply(s, question);
        } else {
            Reply(s, "BAD");
        }
        return true;
    }

    QJsonObject FileState() const {
        kal::TTransmitFileManage& list = window_.Transfers();
        QJsonArray sessions;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            auto* t = dynamic_cast<kal::TTransmitFile*>(list.GetItem(i));
            if (!t) continue;
            QJsonObject o;
            o["key"] = QString::fromStdString(t->TransferKey());
            o["direction"] = t->Direction();
            o["kind"] = t->Kind();
            o["started"] = t->Started();
            o["finished"] = t->Finished();
            o["done"] = static_cast<qint64>(t->Done());
            o["size"] = static_cast<qint64>(t->FileSize());
            o["resume"] = static_cast<qint64>(t->ResumePoint());
            o["partial"] = QString::fromStdString(t->PartialPath().string());
            o["dest"] = QString::fromStdString(t->DestPath());
            sessions.append(o);
        }
        QJsonObject state;
        state["count"] = static_cast<qint64>(list.Count());
        state["timer"] = window_.TransmitFilesTimerActive();
        state["sessions"] = sessions;
        return state;
    }

    QStringList asked_;
    QMap<quint32, QStringList> opened_;

    kal::TfrmChatIM& window_;
    kal::LineControl control_;

    // --- the chat room ---
    // press <name>               clicks the visible button of that name in any window -> OK / NONE
    // messages                   the texts of the open message windows, '|'-separated
    bool RunRoom(const QString& verb, const QString& rest, const QPointer<QLocalSocket>& s) {
        if (verb == "press") {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* button = w->isVisible() ? w->findChild<QAbstractButton*>(rest) : nullptr;
                if (button && button->isVisible()) {
                    Reply(s, "OK");
                    button->click();
                    return true;
                }
            }
            Reply(s, "NONE");
            return true;
        }
        if (verb == "messages") {
            QStringList texts;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<kal::TfrmShowMessage*>(w); box && box->isVisible())
                    texts << box->lblMessage->text();
            Reply(s, texts.join('|'));
            return true;
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ChatKAL");
    kal::InstallQtTranslations(app);
    kal::InstallWindowPlacement();
    // The window goes into the tray; only closing it (or "退出") ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    kal::InstallFontMap();

    kal::InstallTraceLog();

    const QString controlPath = qEnvironmentVariable("KAL_TEST_CONTROL");
    int status = 0;
    {
        std::unique_ptr<kal::SecretStore> secrets;
        if (controlPath.isEmpty()) {
            secrets = std::make_unique<kal::KeychainSecretStore>("ChatKAL");
        } else {
            secrets = std::make_unique<kal::MemorySecretStore>();
        }
        kal::TfrmChatIM::Options options;
        options.Post = kal::PostToMainThread;
        kal::SetOwnInstanceSlot(kal::TakeInstanceSlot(QStringLiteral("ChatKAL")));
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
