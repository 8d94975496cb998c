// What a new user meets first, driven with keys and clicks through the real windows: where the
// keyboard is when a conversation opens and after "发送", the double click on the blinking tray
// icon, the details window, where small windows open, and "记住密码" with a keyring that makes
// the user wait or refuses.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/forms/FriendTree.h"
#include "messenger/forms/frmUserInfo.h"
#include "platform/html/HtmlEdit.h"
#include "platform/ui/WindowRegistry.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

// How far a centre may stray: the window was centred by its client size, and the frame
// (a title bar) is added around it afterwards.
constexpr int kCentred = 12;

using namespace std::chrono_literals;

class FirstUseTest : public ChatWindowsTest {
protected:
    // The widget that takes the user's keys when that window is active.
    static QWidget* Keyboard(QWidget* window) {
        window->activateWindow();
        Settle();
        return window->focusWidget();
    }

    static std::string MessageText(const ImRequest& request) {
        const auto parsed = ParseChatMessage(request.bytes);
        return parsed ? parsed->Text : std::string();
    }

    static bool Inside(const QRect& inner, const QRect& outer) { return outer.contains(inner); }
};

// Both conversation windows: the first keys typed, blanks included, are the message; "发送"
// gives the keyboard back to the editor, so the next message needs no click either.
TEST_F(FirstUseTest, AConversationTakesTheKeyboardWhenItOpensAndAfterSend) {
    TfrmChatIM& a = LogIn(kUserA);
    TUserRecord stranger;
    stranger.UserID = kStranger;
    stranger.NickName = "路人甲";
    stranger.GroupID = -2;
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"one-to-one",
         [&]() -> QWidget* {
             emit a.OpenChatRequested(kUserB);
             return FindChatSingleForm(kUserB);
         }},
        {"temporary", [&]() -> QWidget* { return GetChatTempForm(a, stranger); }},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);
        auto* panel = window->findChild<TkalChatMngSingle*>();
        ASSERT_NE(panel, nullptr);
        QWidget* keys = Keyboard(window);
        ASSERT_EQ(keys, panel->Editor())
            << (keys ? keys->objectName().toStdString() + " " + keys->metaObject()->className()
                     : "none")
            << " active "
            << (QApplication::activeWindow()
                    ? QApplication::activeWindow()->objectName().toStdString()
                    : "none");

        QTest::keyClicks(keys, " hello world");
        QTest::keyClick(keys, Qt::Key_Space);
        for (QMenu* menu : window->findChildren<QMenu*>()) EXPECT_FALSE(menu->isVisible());
        QTest::mouseClick(window->findChild<QPushButton*>("btnSend"), Qt::LeftButton);
        ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, ++sent, 10s));
        EXPECT_NE(MessageText(server_->RequestsOf(cmd::SingleChat).back()).find("hello world"),
                  std::string::npos);

        keys = Keyboard(window);
        ASSERT_EQ(keys, panel->Editor());
        QTest::keyClicks(keys, "again");
        QTest::keyClick(keys, Qt::Key_Return);
        ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, ++sent, 10s));
        EXPECT_NE(MessageText(server_->RequestsOf(cmd::SingleChat).back()).find("again"),
                  std::string::npos);
    }
}

// The desktop reports a double click as a click followed by a double click: the waiting
// message opens and no state menu is left standing; a lone click still brings the menu.
TEST_F(FirstUseTest, DoubleClickingTheBlinkingTrayOpensTheMessage) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);
    QWidget* keys = Keyboard(wa);
    QTest::keyClicks(keys, "tray");
    QTest::keyClick(keys, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return b.TipTimerActive() && b.TrayIconIndex() >= 5; }));

    auto* tray = b.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    QMenu* stateMenu = b.findChild<QMenu*>("pupmStatus");
    ASSERT_NE(stateMenu, nullptr);
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    TfrmChatSingle* wb = FindChatSingleForm(kUserA);
    ASSERT_NE(wb, nullptr);
    EXPECT_TRUE(wb->isVisible());
    EXPECT_FALSE(stateMenu->isVisible());
    auto* pendingClick = b.findChild<QTimer*>("trayClickTimer");
    ASSERT_NE(pendingClick, nullptr);
    EXPECT_FALSE(pendingClick->isActive()) << "the first click would still pop the menu";

    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WaitFor([&] { return stateMenu->isVisible(); }));
    stateMenu->close();
}

// 查看资料 from the friend list, before any conversation asked for the friend's details,
// shows the age and the note that the chat window shows, without "更新".
TEST_F(FirstUseTest, TheDetailsWindowShowsTheRealAgeAndNote) {
    server_->UpdateWorld([](ImWorld& world) {
        for (ImAccount& account : world.accounts)
            if (account.record.UserID == kUserB) account.record.Note = "爱好：下棋";
    });
    TfrmChatIM& a = LogIn(kUserA);
    auto* tree = a.findChild<TFriendTree*>();
    ASSERT_NE(tree, nullptr);
    QMenu* menu = tree->MenuFor(tree->FriendItem(kUserB));
    ASSERT_NE(menu, nullptr);
    auto* item = menu->findChild<QAction*>("tmFriendInfo");
    ASSERT_NE(item, nullptr);
    item->trigger();
    const auto windows = WindowRegistry::Instance().FindAll("kal::TfrmUserInfo");
    ASSERT_EQ(windows.size(), 1);
    auto* info = qobject_cast<TfrmUserInfo*>(windows.front());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(WaitFor([&] { return info->edtAge->text() == "20"; }))
        << info->edtAge->text().toStdString();
    EXPECT_TRUE(WaitFor([&] { return info->memNote->toPlainText() == "爱好：下棋"; }))
        << info->memNote->toPlainText().toStdString();

    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* chat = FindChatSingleForm(kUserB);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(WaitFor([&] { return chat->findChild<QLabel*>("lblAge")->text() == "20"; }));
    info->close();
}

// The details window, the temporary chat and a message box open over the window they belong
// to, wholly on its screen, also when that window stands at the screen's corner.
TEST_F(FirstUseTest, SmallWindowsOpenOverTheirWindowAndOnTheScreen) {
    TfrmChatIM& a = LogIn(kUserA);
    const QRect area = a.screen()->availableGeometry();
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* chat = FindChatSingleForm(kUserB);
    ASSERT_NE(chat, nullptr);
    Settle();
    ASSERT_TRUE(Inside(chat->frameGeometry(), area))
        << chat->frameGeometry().x() << "," << chat->frameGeometry().y() << " "
        << chat->frameGeometry().width() << "x" << chat->frameGeometry().height() << " in "
        << area.width() << "x" << area.height() << " main " << a.frameGeometry().x() << ","
        << a.frameGeometry().y() << " " << a.frameGeometry().width() << "x"
        << a.frameGeometry().height();

    // In the middle: centred on the chat window. The main window stays on top, and what
    // would open under it goes beside it instead: it is put out of the way here.
    a.hide();
    chat->move(area.center() - chat->rect().center());
    Keyboard(chat);
    QTest::mouseClick(chat->findChild<QPushButton*>("lbFriendInfo"), Qt::LeftButton);
    auto* info = qobject_cast<TfrmUserInfo*>(
        WindowRegistry::Instance().FindAll("kal::TfrmUserInfo").value(0));
    ASSERT_NE(info, nullptr);
    Settle();
    EXPECT_LE((info->frameGeometry().center() - chat->frameGeometry().center()).manhattanLength(),
              kCentred);
    EXPECT_TRUE(Inside(info->frameGeometry(), area));
    info->close();

    // At the bottom-right corner, half off: the details window stays on the screen.
    chat->move(area.bottomRight() - QPoint(chat->width() / 2, chat->height() / 2));
    Keyboard(chat);
    QTest::mouseClick(chat->findChild<QPushButton*>("lbFriendInfo"), Qt::LeftButton);
    Settle();
    info = qobject_cast<TfrmUserInfo*>(
        WindowRegistry::Instance().FindAll("kal::TfrmUserInfo").value(0));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(Inside(info->frameGeometry(), area)) << "details window off the screen";
    info->close();

    // The temporary chat opens over the main window, which stands at the top-left corner.
    a.move(area.topLeft() - QPoint(a.width() / 2, 0));
    TUserRecord stranger;
    stranger.UserID = kStranger;
    stranger.NickName = "路人甲";
    stranger.GroupID = -2;
    TfrmChatTemp* temp = GetChatTempForm(a, stranger);
    ASSERT_NE(temp, nullptr);
    Settle();
    EXPECT_TRUE(Inside(temp->frameGeometry(), area)) << "temporary chat off the screen";

    // A message box: over the active window, without a maximise button.
    TfrmShowMessage::Sink sink = TfrmShowMessage::SetSink({});
    chat->move(area.center() - chat->rect().center());
    Keyboard(chat);
    TfrmShowMessage* box = TfrmShowMessage::ShowMessageBox("对方已经是自己好友,不能重复添加!");
    TfrmShowMessage::SetSink(sink);
    ASSERT_NE(box, nullptr);
    EXPECT_LE((box->frameGeometry().center() - chat->frameGeometry().center()).manhattanLength(),
              kCentred);
    EXPECT_TRUE(Inside(box->frameGeometry(), area));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QTest::mouseClick(box->btnOK, Qt::LeftButton);
}

// "记住密码" while the keyring stands at its unlock prompt: the client is logged in and usable
// meanwhile; when the keyring then refuses, the user is told that the password was not saved.
// A keyring that takes the password says nothing.
TEST_F(FirstUseTest, AKeyringThatWaitsOrRefusesHoldsNothingUp) {
    struct Case {
        const char* name;
        bool refuse;
    };
    for (const Case c : {Case{"refused", true}, Case{"kept", false}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        windows_.clear();
        secrets_.clear();
        Settle();
        FakeSecretStore& keyring = secrets_[kUserA];
        keyring.holdAnswers = true;
        keyring.failWrites = c.refuse;
        TfrmChatIM& a = LogIn(kUserA, true);
        ASSERT_TRUE(WaitFor([&] { return !keyring.held.empty(); }));
        // The keyring has not answered: the friend list is there and a conversation opens.
        emit a.OpenChatRequested(kUserB);
        EXPECT_NE(FindChatSingleForm(kUserB), nullptr);
        EXPECT_TRUE(boxes.empty());

        keyring.ReleaseAnswers();
        Settle();
        if (c.refuse) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("密码没有保存"), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(keyring.secrets.size(), 1u);
        }
        if (TfrmChatSingle* w = FindChatSingleForm(kUserB)) w->close();
        Settle();
    }
}

// A picture for a person to look at, on a real X server: a conversation just opened and typed
// into with the keyboard, nothing clicked: build/screenshots/chat-typed.png. The test runs
// itself again under xvfb-run; the child types and saves the picture.
TEST_F(FirstUseTest, ScreenshotOfAConversationTypedIntoWithoutAClick) {
    constexpr const char* kChild = "KAL_FIRST_USE_SCREENSHOT_CHILD";
    const QString picture = ScreenshotDir() + "/chat-typed.png";
    if (!IsXvfbChild(kChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(picture);
        const auto child =
            RunUnderXvfb(kChild, "FirstUseTest.ScreenshotOfAConversationTypedIntoWithoutAClick");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage image(picture);
        EXPECT_FALSE(image.isNull()) << child->output;
        return;
    }

    TfrmChatIM& a = LogIn(kUserA);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* w = FindChatSingleForm(kUserB);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 10000));
    QWidget* keys = QApplication::focusWidget();
    ASSERT_EQ(keys, w->ChatPanel()->Editor());
    QTest::keyClicks(keys, "see you at seven ");
    QTest::keyClick(keys, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return BodyText(*w->Transcript()).contains("seven"); }));
    QTest::keyClicks(QApplication::focusWidget(), "typed without a click");
    QTest::qWait(1500);  // the web views paint on their own schedule
    ASSERT_TRUE(w->grab().save(picture, "PNG"));
}

}  // namespace
}  // namespace kal::test
