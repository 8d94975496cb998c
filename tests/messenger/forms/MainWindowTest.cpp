// The main window of the messaging client, offscreen, against the scripted server.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include "MainWindowFixture.h"
#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/IMRequests.h"
#include "messenger/forms/FriendTree.h"
#include "messenger/forms/ZnHideForm.h"
#include "messenger/forms/frmMsgPopup.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/HotKeys.h"
#include "platform/ui/MessageBox.h"
#include "tests/peers/MediaRelay.h"
#include "tests/support/FakeMixer.h"
#include "tests/support/OpenedUrls.h"

namespace kal::test {
namespace {

// Drives the messaging client's main window through its own widgets, signals and message endpoint,
// and checks what the user would see (panels, tray, message boxes) together with what the scripted
// server received. SetUp starts the server and writes a configuration but makes no window, so a
// test can still change the configuration, the saved password or the server's behaviour before it
// calls ShowWindow, MakeWindow or LogIn. Time-outs run on a fake clock that the test moves by
// hand, while answers from the server need the event loop and are therefore waited for. The two
// derived fixtures start from a window that is already logged in.
class MainWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        StartServer();
        // Written after the server is up: the login panel is expected to show the running server's
        // command port.
        WriteConfig();
    }

    // The expected number of friends comes from the server's own data, so the helper holds for
    // other friend lists too. A failed ASSERT in here leaves this helper alone; the calling test
    // goes on with the failure recorded.
    void LogIn() {
        ShowWindow();
        TypeAndLogIn("10000", "secret");
        ASSERT_TRUE(WaitForFriends(server_->World().friends.size()));
    }

    // The requests of a code that the server got, in order.
    std::vector<ImRequest> Sent(std::uint32_t code, std::size_t atLeast = 1) {
        // The result of the wait is ignored on purpose of the callers' checks: after two seconds
        // without enough requests the list comes back short and the caller's size check fails. The
        // list holds everything since the last ClearRecords(), so a test that counts exactly
        // clears first.
        server_->WaitForRequest(code, atLeast, std::chrono::milliseconds(2000));
        return server_->RequestsOf(code);
    }

    static QStringList MenuTexts(const QMenu* menu) {
        QStringList texts;
        // Separators are left out, so a position in this list can differ from the position in
        // menu->actions().
        for (const QAction* a : menu->actions())
            if (!a->isSeparator()) texts.append(a->text());
        return texts;
    }
};

TEST_F(MainWindow, OpensOnTheLoginPanelWithTheServersOfConfigIni) {
    TfrmChatIM& w = ShowWindow();
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_FALSE(Find<QWidget>("PanelLogining")->isVisible());
    EXPECT_FALSE(ChatPanelShown());
    EXPECT_EQ(w.windowTitle(), "88vox-");
    EXPECT_EQ(Find<QPushButton>("btnLogin")->text(), "登      录");
    EXPECT_EQ(Find<QCheckBox>("chkBoxHide")->text(), "隐身登录");
    EXPECT_EQ(Find<QCheckBox>("chkBoxSavePWD")->text(), "记住密码");
    EXPECT_EQ(Find<QCheckBox>("chkBoxAutoLogin")->text(), "自动登录");
    EXPECT_EQ(Find<QPushButton>("lblConfig")->text(), "设  置 >>");
    EXPECT_EQ(Find<QPushButton>("lblRegister")->text(), "申请号码>>");
    EXPECT_EQ(Find<QPushButton>("lblGetPassword")->text(), "找回密码>>");
    auto* servers = Find<QComboBox>("cmbBoxServer");
    ASSERT_EQ(servers->count(), 1);
    EXPECT_EQ(servers->itemText(0), "1号服务器");
    EXPECT_EQ(Find<QLineEdit>("edtPort")->text(), QString::number(server_->CommandPort()));
    // Icon 3 also follows a refused login, a time-out and going offline; a finished login shows 0.
    EXPECT_EQ(w.TrayIconIndex(), 3);
    EXPECT_EQ(w.TrayHint(), "88vox");
    // The server test panel opens and closes with "设  置 >>".
    auto* serverTest = Find<QWidget>("PanelServerTest");
    // The closed panel is one pixel high, not hidden. The clicks switch its maximum height between
    // 1 and 90.
    EXPECT_EQ(serverTest->height(), 1);
    QTest::mouseClick(Find<QPushButton>("lblConfig"), Qt::LeftButton);
    EXPECT_EQ(serverTest->maximumHeight(), 90);
    QTest::mouseClick(Find<QPushButton>("lblConfig"), Qt::LeftButton);
    EXPECT_EQ(serverTest->maximumHeight(), 1);
    // A second show (back from the tray) changes nothing.
    w.hide();
    // A text that no configuration holds: if the second show filled the login panel again, it
    // would be lost.
    Find<QLineEdit>("edtPWD")->setText("typed");
    w.show();
    Settle();
    EXPECT_EQ(Find<QLineEdit>("edtPWD")->text(), "typed");
}

TEST_F(MainWindow, TypingAnIdAndPasswordAndClickingLoginReachesTheChatPanel) {
    // Set before the login starts, so the server knows the digest by the time the password
    // arrives.
    server_->ExpectPasswordDigest(ImPasswordDigest("secret"));
    TfrmChatIM& w = ShowWindow();
    TypeAndLogIn("10000", "secret");
    // Message boxes land in `boxes`, so a refused or failed login explains itself in the failure
    // text.
    ASSERT_TRUE(WaitForFriends(5)) << "boxes: " << ::testing::PrintToString(boxes);
    EXPECT_FALSE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_FALSE(Find<QWidget>("PanelLogining")->isVisible());

    // The own panel, the caption, the tray.
    EXPECT_EQ(Find<QLabel>("lbUserID")->text(), "10000");
    EXPECT_EQ(Find<QLabel>("lbUserID")->toolTip(), "测试用户");
    EXPECT_EQ(Find<QPushButton>("lbUserState")->text(), "(在线)");
    EXPECT_FALSE(Find<QLabel>("ImgHead")->pixmap().isNull());
    EXPECT_EQ(w.windowTitle(), "88vox-测试用户");
    EXPECT_EQ(w.TrayIconIndex(), 0);
    EXPECT_FALSE(w.TrayCycling());
    EXPECT_EQ(w.TrayHint(), "88vox: 测试用户(10000)");

    // The notebook and its trees.
    auto* notebook = Find<QTabWidget>("bsSkinNotebook1");
    ASSERT_EQ(notebook->count(), 4);
    EXPECT_EQ(notebook->tabText(0), "好友列表");
    EXPECT_EQ(notebook->tabText(1), "群落");
    EXPECT_EQ(notebook->tabText(2), "聊天室");
    EXPECT_EQ(notebook->tabText(3), "最近联系人");
    auto* tree = Find<TFriendTree>("tvFriend");
    // The friends have arrived by now, but the tree is waited for separately before its order is
    // checked.
    ASSERT_TRUE(WaitFor([&] { return tree->FriendItem(100005) != nullptr; }));
    // New groups are put first, so the server's list stands reversed.
    const std::vector<std::int16_t> order{2, 1, 0};
    // Group 2 is expected at top-level index 0, group 1 at index 1 and group 0 at index 2.
    for (std::size_t i = 0; i < order.size(); ++i) {
        QTreeWidgetItem* group = tree->GroupItem(order[i]);
        ASSERT_NE(group, nullptr) << order[i];
        EXPECT_EQ(tree->indexOfTopLevelItem(group), static_cast<int>(i)) << order[i];
    }
    // Inside a group: online, then away, then offline.
    const auto position = [&](std::uint32_t id) {
        // A friend that is missing, or that has no group above it, gives -1, so the check fails
        // instead of following a null pointer.
        QTreeWidgetItem* item = tree->FriendItem(id);
        return item && item->parent() ? item->parent()->indexOfChild(item) : -1;
    };
    EXPECT_EQ(position(100001), 0);
    EXPECT_EQ(position(100004), 1);
    EXPECT_EQ(position(100003), 2);
    // Position 0 appears a second time because 100005 stands in another group than 100001; its
    // parent is checked to be group 1 just below.
    EXPECT_EQ(position(100005), 0);
    EXPECT_EQ(position(100002), 1);
    EXPECT_EQ(tree->FriendItem(100005)->parent(), tree->GroupItem(1));
    auto* crowds = Find<QTreeWidget>("tvCrowd");
    ASSERT_TRUE(WaitFor([&] { return crowds->topLevelItemCount() == 1; }));

    // What the login left behind: Login.dat, the login flags, no remembered password.
    EXPECT_EQ(Read(DataDir() / "Login.dat"), "10000\r\n");
    EXPECT_TRUE(Read(DataDir() / "10000" / "User.dat").find("SavePWD=0") != std::string::npos);
    // User.dat carries the flag, while the password itself would be in the secret store under a
    // key made from the user id. With the flag at 0 there must be no entry at all.
    EXPECT_FALSE(secrets_.secrets.count(SavedPasswordKey(10000)));
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

TEST_F(MainWindow, AutomaticLoginWithASavedPasswordNeedsNoInput) {
    // The saved login, the configuration and the expected digest all have to be in place before
    // ShowWindow(), because the login then starts without another step from the test.
    RememberLogin("saved-pw");
    WriteConfig("AutoLogin=1\n");
    server_->ExpectPasswordDigest(ImPasswordDigest("saved-pw"));
    ShowWindow();
    ASSERT_TRUE(WaitForFriends(5)) << "boxes: " << ::testing::PrintToString(boxes);
    // The box shows six asterisks although "saved-pw" has eight characters: it is a fixed text,
    // not the password. The real one is checked in OwnUser.UserPwd below.
    EXPECT_EQ(Find<QLineEdit>("edtPWD")->text(), "******");
    EXPECT_TRUE(Find<QCheckBox>("chkBoxAutoLogin")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("chkBoxSavePWD")->isChecked());
    EXPECT_EQ(window_->Core().OwnUser.UserPwd, "saved-pw");
    // The password is kept while "记住密码" is on.
    EXPECT_EQ(secrets_.secrets[SavedPasswordKey(10000)], "saved-pw");
    EXPECT_TRUE(server_->Violations().empty()) << ::testing::PrintToString(server_->Violations());
}

TEST_F(MainWindow, AutomaticLoginWithoutASavedPasswordWaitsOnTheLoginPanel) {
    // Login.dat alone names the recent user; no entry goes into the secret store.
    Write(DataDir() / "Login.dat", "10000\r\n");
    WriteConfig("AutoLogin=1\n");
    ShowWindow();
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    // The configuration says AutoLogin=1, but without a saved password the box is shown unchecked
    // and no attempt starts.
    EXPECT_FALSE(Find<QCheckBox>("chkBoxAutoLogin")->isChecked());
    EXPECT_EQ(Find<QComboBox>("cmbBoxID")->currentText(), "10000");
    EXPECT_EQ(Find<QLineEdit>("edtPWD")->text(), "");
    // Gives a wrongly started login time to reach the server before the zero is checked.
    QTest::qWait(100);
    EXPECT_EQ(server_->RequestCount(cmd::Token), 0u);
}

TEST_F(MainWindow, TheKeyringKeepsThePasswordOnlyWhileRememberIsChecked) {
    // Both passes use the same data directory, so the second one starts with what the first login
    // left on disk.
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        // An older password is there in both passes: with the box checked it must be replaced,
        // with the box unchecked it must be removed.
        secrets_.secrets[SavedPasswordKey(10000)] = "old";
        ShowWindow();
        auto* id = Find<QComboBox>("cmbBoxID");
        // The recent id may already be filled in, and typed digits would be added to it.
        id->setEditText(QString());
        QTest::keyClicks(id, "10000");
        Find<QLineEdit>("edtPWD")->clear();
        QTest::keyClicks(Find<QLineEdit>("edtPWD"), "n3w-Pass");
        Find<QCheckBox>("chkBoxSavePWD")->setChecked(remember);
        QTest::mouseClick(Find<QPushButton>("btnLogin"), Qt::LeftButton);
        ASSERT_TRUE(WaitForFriends(5));
        const auto kept = [&] {
            // Looks with find(), since operator[] would create the entry whose absence is being
            // tested. A missing entry and an empty one both read as an empty string.
            const auto found = secrets_.secrets.find(SavedPasswordKey(10000));
            return found == secrets_.secrets.end() ? std::string() : found->second;
        };
        // Polled, because the store may be updated after the friends have arrived.
        ASSERT_TRUE(WaitFor([&] { return kept() == (remember ? "n3w-Pass" : ""); })) << kept();
        // The window goes before the next pass, so that each pass begins with a new login panel.
        window_.reset();
        Settle();
    }
}

TEST_F(MainWindow, LoginPanelRulesForTheIdPasswordAndCheckBoxes) {
    RememberLogin("saved-pw");
    ShowWindow();
    auto* id = Find<QComboBox>("cmbBoxID");
    auto* pwd = Find<QLineEdit>("edtPWD");
    auto* save = Find<QCheckBox>("chkBoxSavePWD");
    auto* autoLogin = Find<QCheckBox>("chkBoxAutoLogin");
    // The recent id brings its saved password's stand-in.
    EXPECT_EQ(id->currentText(), "10000");
    EXPECT_EQ(pwd->text(), "******");
    EXPECT_TRUE(save->isChecked());
    // Letters do not go into the id.
    id->setEditText(QString());
    QTest::keyClicks(id, "12a3b");
    // Of "12a3b" the digits 1, 2 and 3 stay. The id 123 has no saved login, which the next two
    // checks use.
    EXPECT_EQ(id->currentText(), "123");
    // An id without a saved login leaves no stand-in behind.
    EXPECT_EQ(pwd->text(), "");
    EXPECT_FALSE(save->isChecked());
    // Back to the saved id; typing into the password box replaces the saved password.
    id->setEditText("10000");
    EXPECT_EQ(pwd->text(), "******");
    QTest::keyClicks(pwd, "x");
    EXPECT_EQ(pwd->text(), "x");
    EXPECT_FALSE(save->isChecked());
    EXPECT_FALSE(window_->Core().UserCFG.SavePWD);
    // Automatic login needs a remembered password.
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    // Checking automatic login also checks this box and locks it, so the password it depends on
    // cannot be given up meanwhile. Unchecking automatic login unlocks the box again.
    EXPECT_TRUE(save->isChecked());
    EXPECT_FALSE(save->isEnabled());
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    EXPECT_TRUE(save->isEnabled());
    // Empty boxes and ids that are not numbers are refused.
    id->setEditText(QString());
    pwd->clear();
    QTest::mouseClick(Find<QPushButton>("btnLogin"), Qt::LeftButton);
    // An ASSERT, because boxes[0] must not be read from an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "用户号,密码不能为空");
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_EQ(server_->RequestCount(cmd::Token), 0u);
}

TEST_F(MainWindow, CancellingALoginGoesBackToTheLoginPanel) {
    // With the token request left unanswered, the window stays in the logging-in state until the
    // test cancels it.
    server_->SetTokenSilent(true);
    TfrmChatIM& w = ShowWindow();
    TypeAndLogIn("10000", "secret");
    EXPECT_TRUE(Find<QWidget>("PanelLogining")->isVisible());
    EXPECT_TRUE(w.TrayCycling());
    // The hint shows the bare id while the login runs. The nickname joins it once the login is
    // done.
    EXPECT_EQ(w.TrayHint(), "88vox: 10000");
    QTest::mouseClick(Find<QPushButton>("btnCancelLogin"), Qt::LeftButton);
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_FALSE(w.TrayCycling());
    // A cancelled attempt ends on icon 0, unlike the refused and the timed-out login, which end on
    // 3.
    EXPECT_EQ(w.TrayIconIndex(), 0);
    EXPECT_EQ(w.TrayHint(), "88vox");
    EXPECT_FALSE(w.Core().Login.AttemptRunning());
}

// The passes are due at 0, 3000 and 6000 ms of the fake clock, and the message box at 9000 ms.
TEST_F(MainWindow, TokenTimeOutAfterThreePassesOnTheFakeClock) {
    server_->SetTokenSilent(true);
    TfrmChatIM& w = ShowWindow();
    TypeAndLogIn("10000", "secret");
    // Each step of the clock waits until the window has acted on it: a pass sends a request.
    const auto requests = [&] { return server_->RequestCount(cmd::Token); };
    // The first pass goes out with the click, before the clock has moved.
    ASSERT_TRUE(WaitFor([&] { return requests() == 1; }));
    for (std::size_t pass = 2; pass <= 3; ++pass) {
        // Moved one step at a time, after the previous request has been seen. Two steps at once
        // could be handled as a single pass and the count would fall short.
        clock_.Advance(3000);
        ASSERT_TRUE(WaitFor([&] { return requests() == pass; })) << "pass " << pass;
    }
    // The third pass gets its full three seconds too, so there is no box yet.
    EXPECT_TRUE(boxes.empty());
    clock_.Advance(3000);
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    // The last step ends the attempt and sends no fourth request.
    EXPECT_EQ(requests(), 3u);
    // rfind(text, 0) == 0 asks whether the message begins with this text; what may follow is left
    // open.
    EXPECT_EQ(boxes[0].rfind("连接服务器超时, 请稍候再试", 0), 0u);
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_EQ(w.TrayIconIndex(), 3);
    EXPECT_FALSE(w.TrayCycling());
}

TEST_F(MainWindow, ARefusedLoginShowsTheServersText) {
    // The server refuses by script, whatever password is typed; the test is about its text
    // reaching the box unchanged.
    server_->RefuseLogin(3, "密码错误");
    TfrmChatIM& w = ShowWindow();
    TypeAndLogIn("10000", "wrong");
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], "密码错误");
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_EQ(w.TrayIconIndex(), 3);
}

TEST_F(MainWindow, TheServerTestSendsToTheChosenServerAndPort) {
    ShowWindow();
    // The box starts with the command port. The test puts the token port in its place, so success
    // shows that the typed port is used and not the configured one.
    Find<QLineEdit>("edtPort")->setText(QString::number(server_->TokenPort()));
    QTest::mouseClick(Find<QPushButton>("btnServerTest"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], "服务器连接测试成功！");
    // The server notes a request once its answer is on its way: the box may come first.
    EXPECT_EQ(Sent(cmd::ServerTest).size(), 1u);
}

// --- the tray and the unread messages -----------------------------------------------------------

class Unread : public MainWindow {
protected:
    // The tests count tray icons exactly, so senders that the login itself brought in are taken
    // off the list first.
    void SetUp() override {
        MainWindow::SetUp();
        LogIn();
        window_->Core().PendingSenders.Clear();
    }
    // The tray icon after each of n ticks; the blink phases of `blinker` go to `phases`.
    std::vector<int> Ticks(int n, std::uint32_t blinker = 0, std::vector<int>* phases = nullptr) {
        std::vector<int> icons;
        for (int i = 0; i < n; ++i) {
            // The timer's handler is called directly, so a series of ticks takes no waiting and
            // gives the same icons each time.
            window_->TipTimerTimer();
            icons.push_back(window_->TrayIconIndex());
            if (!phases) continue;
            // The result of FindFriend is used unchecked: whoever passes `phases` must also pass
            // the id of a friend in the store. The default id 0 goes with a null `phases`.
            phases->push_back(window_->Core().UserStore.FindFriend(blinker)->BlinkPhase);
        }
        return icons;
    }
    void SetGroup(std::uint32_t id, std::int32_t group) {
        // The store is changed inside Edit(), whose second argument is the friend list. The id has
        // to be in it, since the found record is used without a check.
        window_->Core().UserStore.Edit(
            [&](auto&, auto& friends, auto&) { friends.Find(id)->GroupID = group; });
    }
};

TEST_F(Unread, TheTrayAlternatesWithTheUnreadIconOfTheOldestSender) {
    auto& pending = window_->Core().PendingSenders;
    // Added first and so the oldest: its icon 4 is shown, although a friend is waiting as well.
    pending.Add(TPendingSenders::kSystemSender);
    pending.Add(100001);
    EXPECT_EQ(Ticks(4), (std::vector<int>{4, 6, 4, 6}));
    pending.Remove(TPendingSenders::kSystemSender);
    // The friend's head blinks while the message is unread.
    std::vector<int> phases;
    // The friend is now the oldest and has icon 5. Icon 6 is the other half of the blinking for
    // both kinds of sender.
    EXPECT_EQ(Ticks(3, 100001, &phases), (std::vector<int>{5, 6, 5}));
    EXPECT_EQ(phases, (std::vector<int>{-1, 0, 1}));
    pending.Remove(100001);
    // This tick finds the list empty and cleans up: it stops the timer, brings the state icon back
    // and resets the friend's blink phase to 0.
    window_->TipTimerTimer();
    EXPECT_FALSE(window_->TipTimerActive());
    EXPECT_EQ(window_->TrayIconIndex(), 0);  // the state icon again
    EXPECT_EQ(window_->Core().UserStore.FindFriend(100001)->BlinkPhase, 0);
}

TEST_F(Unread, AnUnreadSenderWhoIsNoLongerReachableStopsTheBlinking) {
    auto& pending = window_->Core().PendingSenders;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::uint32_t id;
    };
    // The first two senders are valid friends when they are added and change before the tick; the
    // third was not in the store at any time.
    const std::vector<Case> cases = {
        {"blacklisted", [&] { SetGroup(100002, kGroupBlacklist); }, 100002},
        {"removed",
         [&] {
             window_->Core().UserStore.Edit(
                 [](auto&, auto& friends, auto&) { friends.Remove(100003); });
         },
         100003},
        {"never a friend", [] {}, 424242},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pending.Add(c.id);
        c.change();
        // One tick is enough to drop the sender and stop. The list is empty again afterwards, so
        // the next case starts from the same state.
        window_->TipTimerTimer();
        EXPECT_FALSE(pending.Contains(c.id));
        EXPECT_FALSE(window_->TipTimerActive());
        EXPECT_EQ(window_->TrayIconIndex(), 0);
    }
}

TEST_F(Unread, TheEngineTimerStartsTheBlinkingForANewSender) {
    window_->Core().PendingSenders.Add(100001);
    // No tick is called by hand here: WaitFor lets the window's own timers run, first to start the
    // blinking and then to show icon 5.
    ASSERT_TRUE(WaitFor([&] { return window_->TipTimerActive(); }, 1000));
    ASSERT_TRUE(WaitFor([&] { return window_->TrayIconIndex() == 5; }, 2000));
}

TEST_F(Unread, OpeningTheOldestUnreadAsksForTheRightWindow) {
    auto& pending = window_->Core().PendingSenders;
    QSignalSpy single(window_.get(), &TfrmChatIM::OpenChatRequested);
    QSignalSpy temp(window_.get(), &TfrmChatIM::OpenTempChatRequested);
    // The oldest is blacklisted: it leaves the list and the next one opens.
    SetGroup(100002, kGroupBlacklist);
    // A stranger is still reachable, but through the temporary chat instead of the one-to-one
    // window.
    SetGroup(100003, kGroupStranger);
    pending.Add(100002);
    pending.Add(100003);
    // The order of adding is the age: 100002 is the oldest, then 100003, then 100001.
    pending.Add(100001);
    window_->TrayIconDblClick();
    ASSERT_EQ(temp.count(), 1);
    EXPECT_EQ(temp.at(0).at(0).toUInt(), 100003u);
    EXPECT_EQ(single.count(), 0);
    // The window takes the id off the list once it has loaded the messages; until then the
    // same conversation is asked for again.
    EXPECT_EQ(pending.Snapshot(), (std::vector<std::uint32_t>{100003, 100001}));
    // Takes the id off in place of the chat window, which would do it after loading. Then 100001
    // is the oldest, a normal friend, and the other signal is expected.
    pending.Remove(100003);
    window_->OpenOldestUnread();
    ASSERT_EQ(single.count(), 1);
    EXPECT_EQ(single.at(0).at(0).toUInt(), 100001u);
}

TEST_F(Unread, SystemMessagesOpenThePopupAndLeaveTheList) {
    auto& core = window_->Core();
    core.History.AddChatMessage(1000, "系统", core.OwnUser.UserID, "测试用户", "系统维护通知",
                                45000.0, false);
    // Emptied first, so that the system sender is the oldest when the icon is double-clicked.
    core.PendingSenders.Clear();
    core.PendingSenders.Add(TPendingSenders::kSystemSender);
    window_->TrayIconDblClick();
    // Unlike a chat, the system entry leaves the list at once, without waiting for another window
    // to load it.
    EXPECT_FALSE(core.PendingSenders.Contains(TPendingSenders::kSystemSender));
    TfrmMsgPopup* popup = nullptr;
    // The popup is a top-level widget of its own, so it is searched for in the whole application.
    // Its text picks it out from other popups.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TfrmMsgPopup*>(w); p && p->Text.contains("系统维护通知"))
            popup = p;
    ASSERT_NE(popup, nullptr);
    // Closed here so that it does not stay open for later tests.
    popup->close();
}

TEST_F(Unread, HotKeysFetchTheOldestMessageAndTakeAScreenshot) {
    auto* keys = window_->findChild<HotKeys*>();
    ASSERT_NE(keys, nullptr);
    QSignalSpy single(window_.get(), &TfrmChatIM::OpenChatRequested);
    QSignalSpy shot(window_.get(), &TfrmChatIM::ScreenShotRequested);
    window_->Core().PendingSenders.Add(100005);
    // The signal is emitted directly, so the test needs no key registered with the desktop.
    emit keys->Activated(kMsgHotKeyId);
    ASSERT_EQ(single.count(), 1);
    EXPECT_EQ(single.at(0).at(0).toUInt(), 100005u);
    emit keys->Activated(kScrHotKeyId);
    EXPECT_EQ(shot.count(), 1);
}

TEST_F(Unread, ADoubleClickWithNothingUnreadBringsTheWindowBack) {
    // Hidden first; with an empty list the double click has no conversation to open and shows the
    // window instead.
    window_->hide();
    window_->TrayIconDblClick();
    EXPECT_TRUE(window_->isVisible());
}

// --- the state menu ------------------------------------------------------------------------------

TEST_F(MainWindow, TheStateMenuSendsTheStateAndTheAwayItemsChooseTheReply) {
    LogIn();
    auto* leave = window_->findChild<QMenu*>("MILeave");
    ASSERT_NE(leave, nullptr);
    // The configured texts with their indices (the empty one has no item), then no reply.
    EXPECT_EQ(MenuTexts(leave), (QStringList{"我去吃饭了", "有事外出", "不自动回复"}));
    // Requests sent during the login must not count among the states checked here.
    server_->ClearRecords();
    window_->ActionChangeStateExecute(kStatusHidden);
    const auto hidden = Sent(cmd::State);
    ASSERT_EQ(hidden.size(), 1u);
    // Byte 26 of this request carries the new state.
    EXPECT_EQ(hidden[0].bytes.at(26), kStatusHidden);
    // An auto-reply item switches to away first, then remembers its index.
    leave->actions().at(1)->trigger();
    // The records still hold the hidden state from above, so the call waits for two and the away
    // state is the second.
    const auto away = Sent(cmd::State, 2);
    ASSERT_EQ(away.size(), 2u);
    EXPECT_EQ(away[1].bytes.at(26), kStatusAway);
    // The item at menu position 1 stores 2, not 1: the empty text has no item but keeps its place
    // in the numbering of the configured texts.
    EXPECT_EQ(window_->Core().ChatCFG.AutoReplyIndex, 2);
    EXPECT_TRUE(leave->actions().at(1)->isChecked());
    leave->actions().at(2)->trigger();
    // The last item stands for no reply, stored as -1.
    EXPECT_EQ(window_->Core().ChatCFG.AutoReplyIndex, -1);
}

TEST_F(MainWindow, SettingsAskForALoginFirst) {
    ShowWindow();
    QSignalSpy settings(window_.get(), &TfrmChatIM::SettingsRequested);
    // The request stops at the message box, and the signal that would open the settings is not
    // sent.
    window_->SettingExecute();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "请先登录！");
    EXPECT_EQ(settings.count(), 0);
}

TEST_F(MainWindow, GoingOfflineKeepsTheChatPanelAndTheStateMenuLogsInAgain) {
    LogIn();
    TfrmChatIM& w = *window_;
    w.ActionOffLineExecute();
    EXPECT_TRUE(ChatPanelShown());
    EXPECT_EQ(Find<QPushButton>("lbUserState")->text(), "(离线)");
    EXPECT_EQ(w.TrayIconIndex(), 3);
    // The last state request counts here, since the records still include those of the login.
    EXPECT_EQ(Sent(cmd::State).back().bytes.at(26), kStatusOffline);
    server_->ClearRecords();
    w.ActionChangeStateExecute(kStatusOnline);
    // The first token pass goes 3 s later.
    QTest::qWait(150);
    // Real waiting does not move the fake clock, so an early request here would mean that the
    // first pass did not wait for it.
    EXPECT_EQ(server_->RequestCount(cmd::Token), 0u);
    clock_.Advance(3000);
    // Nothing is typed again: the second login uses the id and password that the client still
    // holds.
    ASSERT_TRUE(WaitFor([&] { return w.Core().OwnUser.IsLoggedIn(); }));
    EXPECT_TRUE(ChatPanelShown());
}

TEST_F(MainWindow, ChangingTheUserGoesOfflineAndBackToTheLoginPanel) {
    LogIn();
    // Checked beforehand, so that the later check shows the change of user clearing it.
    Find<QCheckBox>("chkBoxAutoLogin")->setChecked(true);
    window_->ChangeUserExecute();
    EXPECT_TRUE(Find<QWidget>("PanelLogin")->isVisible());
    EXPECT_FALSE(ChatPanelShown());
    EXPECT_FALSE(window_->Core().OwnUser.IsLoggedIn());
    EXPECT_FALSE(Find<QCheckBox>("chkBoxAutoLogin")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("chkBoxSavePWD")->isChecked());
    EXPECT_EQ(window_->windowTitle(), "88vox-");
    EXPECT_EQ(window_->TrayHint(), "88vox");
    EXPECT_EQ(window_->TrayIconIndex(), 3);
}

TEST_F(MainWindow, TheSharedSenderRunsWhileConversationsUseItAndTheLastStopGivesTheRelayBack) {
    // Written again before the window exists. The number must equal the one given to the relay,
    // which is also expected back from Registration().
    WriteConfig("VideoSingle=1234\n");
    Write(DataDir() / "AVSet.ini", "[AVSet]\nVideoDrvIndex=-1\n");
    MediaRelay relay(MediaRelayKnobs{.silent = true, .videoSingle = 1234});
    LogIn();
    auto& sender = window_->Core().Sender;
    // The test enters the relay's address itself. It has to be there before the first start, which
    // hands it to the sender.
    sender.SetAVRelayIP(relay.Ip());
    sender.SetAVRelayPort(relay.ControlPort());
    server_->ClearRecords();
    window_->StartAVSend();
    // The second start shares the running sender and raises its count to 2.
    window_->StartAVSend();
    TkalAVSend& send = window_->AVSend();
    EXPECT_EQ(send.Count(), 2);
    EXPECT_EQ(send.UserID(), 10000u);
    EXPECT_EQ(send.NickName(), window_->Core().OwnUser.NickName);
    EXPECT_FALSE(send.NickName().empty());
    EXPECT_EQ(send.RelayIP(), relay.Ip());
    EXPECT_EQ(send.RelayPort(), relay.ControlPort());
    EXPECT_EQ(send.CaptureDevice(), -1);
    EXPECT_EQ(send.MediaFile(), "");
    EXPECT_EQ(send.Registration(), 1234u);
    // The first registration goes out at the start; the window's timer steps the sender, so
    // the next one follows when its time has come.
    ASSERT_TRUE(WaitFor([&] { return relay.Stats().senderRegistrations == 1; }));
    // The sender goes by the fake clock as well. At least two registrations are accepted, because
    // the timer may step it more than once.
    clock_.Advance(2000);
    ASSERT_TRUE(WaitFor([&] { return relay.Stats().senderRegistrations >= 2; }));
    EXPECT_EQ(relay.Violations(), std::vector<std::string>{});

    // One user is left, so the sender keeps running and the relay's port stays in place.
    window_->StopAVSend();
    EXPECT_EQ(window_->AVSendUsers(), 1);
    EXPECT_EQ(send.Count(), 1);
    EXPECT_EQ(sender.GetAVRelayPort(), relay.ControlPort());
    // The count reaches 0: the sender stops, the relay's address and port are set to 0, and one
    // request gives the relay back to the server.
    window_->StopAVSend();
    EXPECT_EQ(window_->AVSendUsers(), 0);
    EXPECT_FALSE(send.Started());
    EXPECT_EQ(sender.GetAVRelayIP(), 0u);
    EXPECT_EQ(sender.GetAVRelayPort(), 0);
    EXPECT_EQ(Sent(cmd::ReleaseAVServer).size(), 1u);
    // A stop without its start changes nothing.
    window_->StopAVSend();
    // Leaves time for a second release request to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(server_->RequestCount(cmd::ReleaseAVServer), 1u);
}

TEST_F(MainWindow, TheAudioSettingsAndTheMixerDeviceAreThereForTheWholeRun) {
    // Written before the window is made, because the window is expected to have the microphone
    // names right after that.
    Write(ProgramDir() / "audioconfig.ini", "[InMic]\nCount=1\ninMic_1=analog-input-mic\n");
    ASSERT_EQ(InstalledMixerDevice(), nullptr);
    // The window is made but not shown; that alone installs the audio settings and the mixer.
    MakeWindow();
    EXPECT_EQ(InstalledAudioSet(), &window_->Audio());
    EXPECT_EQ(window_->Audio().MicNames(), std::vector<std::string>{"analog-input-mic"});
    EXPECT_NE(InstalledMixerDevice(), nullptr);
    // Both are reached through global pointers, so they must be null again once their window is
    // gone.
    window_.reset();
    EXPECT_EQ(InstalledAudioSet(), nullptr);
    EXPECT_EQ(InstalledMixerDevice(), nullptr);

    // A mixer that is there already (a test's fake) stays the one the functions reach.
    FakeMixer fake;
    // Declared after the fake, so it is destroyed before it. It is in place before the window is
    // made, and the window must then leave it there.
    const ScopedMixerDevice installed(fake);
    MakeWindow();
    EXPECT_EQ(InstalledMixerDevice(), &fake);
    // Goes through the free function, which shows that callers reach the fake and not a device of
    // the window.
    SetMixerVolume(1, 777);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"volume 1 777"});
}

// "交友社区" opens the configured page in the browser; without a web address it says why
// nothing opened.
TEST_F(MainWindow, TheCommunityItemOpensItsPageOrSaysWhyNot) {
    // Collects the addresses that would go to a browser. It has to exist before the item is
    // triggered.
    OpenedUrls opened;
    WriteConfig("[URL]\nAdLink=http://127.0.0.1:8080/community.html\n");
    TfrmChatIM& w = ShowWindow();
    auto* item = w.findChild<QAction*>("FriendIndex");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl("http://127.0.0.1:8080/community.html")});
    EXPECT_TRUE(boxes.empty());

    // Changed while the window is open: the address is read at each click, not kept from the
    // start.
    w.Core().ChatCFG.AdLink = "";
    item->trigger();
    w.Core().ChatCFG.AdLink = "file:///etc/passwd";
    item->trigger();
    // Neither the empty address nor the file address was opened. Each gave its own message, in the
    // order of the clicks.
    EXPECT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(boxes, (std::vector<std::string>{"没有设置网页地址，无法打开网页。",
                                               "无法打开网页：file:///etc/passwd"}));
}

// --- closing -------------------------------------------------------------------------------------

TEST_F(MainWindow, ClosingWhileLoggedOutSavesAndSendsNothing) {
    ShowWindow();
    QSignalSpy closing(window_.get(), &TfrmChatIM::Closing);
    window_->close();
    EXPECT_EQ(closing.count(), 1);
    // A close after a login leaves both of these behind; without a login there is nothing to keep.
    EXPECT_FALSE(std::filesystem::exists(DataDir() / "Config.ini"));
    EXPECT_FALSE(std::filesystem::exists(DataDir() / "10000"));
    EXPECT_TRUE(server_->Requests().empty());
}

// A transfer that still runs makes the close ask, once, even when the close comes again while
// the question is up; "否" keeps the window, "是" ends the transfer and goes on closing. A desktop
// session refuses the close.
TEST_F(MainWindow, ClosingAsksOnceWhileATransferRunsAndIsRefusedWhileADesktopSessionIsOpen) {
    TfrmChatIM& w = ShowWindow();
    QSignalSpy closing(&w, &TfrmChatIM::Closing);
    std::vector<std::string> questions;
    bool answer = false;
    // The sink holds references to local variables, so it is taken away at the end of the test.
    // The checks are EXPECTs, which do not return early and skip that.
    SetQuestionSink([&](const QString& text, const QString& caption, QuestionButtons buttons) {
        questions.push_back(text.toStdString());
        EXPECT_EQ(caption, "提示");
        EXPECT_EQ(buttons, QuestionButtons::YesNo);
        // The user closes again while the question is up: no second question (checked below).
        w.close();
        return answer;
    });
    // Both sessions run from the start, so the order of the two checks shows: the transfer's
    // question comes first, and the desktop session counts after it is answered with yes.
    w.Transfers().Add(
        std::make_unique<TTransmitFileSession>(TTransmitFileSession::Direction::OwnOffer,
                                               TTransmitFileSession::Kind::File, "k1", 1, 100001));
    w.RemoteDesktops().Add(std::make_unique<TReostHandShakeSession>(
        TReostHandShakeSession::Direction::Received, 100001, "d1", 1));
    // Answered with no, so the close is refused. The list below has one question although the sink
    // closed the window a second time.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(questions,
              std::vector<std::string>{"你有一个文件传送任务尚未结束，是否中断传送并退出？"});
    EXPECT_EQ(w.Transfers().Count(), 1u);
    EXPECT_TRUE(w.isVisible());
    answer = true;
    EXPECT_FALSE(w.close());  // the transfer ends; the desktop session refuses
    EXPECT_EQ(questions.size(), 2u);
    // The transfer stays ended even though the desktop session then kept the window open.
    EXPECT_EQ(w.Transfers().Count(), 0u);
    EXPECT_EQ(boxes, std::vector<std::string>{"你有一个远程协助任务尚未结束"});
    EXPECT_TRUE(w.isVisible());
    // A refused close does not announce itself; the signal is left for the one that succeeds.
    EXPECT_EQ(closing.count(), 0);
    w.RemoteDesktops().RemoveByKey("d1");
    EXPECT_TRUE(w.close());
    // With the transfer gone and the desktop session removed, the last close asks nothing.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(closing.count(), 1);
    SetQuestionSink({});
}

TEST_F(MainWindow, ClosingWhileLoggedInSaysOfflineAndSavesTheLists) {
    LogIn();
    // The state sent at the login would otherwise count beside the offline one.
    server_->ClearRecords();
    window_->close();
    const auto states = Sent(cmd::State);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].bytes.at(26), kStatusOffline);
    EXPECT_TRUE(std::filesystem::exists(DataDir() / "Config.ini"));
    EXPECT_TRUE(std::filesystem::exists(DataDir() / "10000" / "User.dat"));
    // The next run finds the friends in the history store.
    auto& history = window_->Core().History;
    // The window object outlives its closing, so its store can still be read. It holds the five
    // friends and three groups of the server.
    EXPECT_EQ(history.LoadFriendInfo().size(), 5u);
    EXPECT_EQ(history.LoadFriendGroups().size(), 3u);
}

// --- window messages of other programs -----------------------------------------------------------

class WindowMessages : public MainWindow {
protected:
    // The endpoint is addressed by the user's own id, hence the login first. Boxes from the login
    // are dropped, so that WaitForBox() waits for a new one.
    void SetUp() override {
        MainWindow::SetUp();
        LogIn();
        boxes.clear();
    }
    // Returns once the message has been handed over. The window acts on it later in the event
    // loop, so each effect has to be waited for.
    bool Post(quint32 message, quint64 wParam, qint64 lParam, QByteArray bytes = {}) {
        return LocalEndpoint::Send("TfrmChatIM", "10000",
                                   {message, wParam, lParam, std::move(bytes)});
    }
    // Returns at once when a box is already there: clear `boxes` before waiting for a second one.
    bool WaitForBox() {
        return WaitFor([&] { return !boxes.empty(); }, 3000);
    }
};

TEST_F(WindowMessages, TheChatRoomFindsTheWindowByClassAndOwnIdWhileTheCaptionShowsTheNickname) {
    EXPECT_EQ(window_->windowTitle(), "88vox-测试用户");
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "10000"));
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "88vox-"));
    // The room number travels in the first parameter and comes back in the text of the box.
    ASSERT_TRUE(Post(TfrmChatIM::WM_IM_ROOM_BOOKMARKED, 8001, 0));
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(boxes[0], "收藏房间: 8001 成功!");
}

TEST_F(WindowMessages, AddFriendProposalsFromTheChatRoom) {
    QSignalSpy validate(window_.get(), &TfrmChatIM::SendValidateRequested);
    const auto gbk = [](const std::string& utf8) {
        const std::string bytes = Gbk::FromUtf8(utf8);
        // std::string keeps a zero after its last byte, so one byte more than size() may be
        // copied: "我" becomes two GBK bytes and the zero, three in all.
        return QByteArray(bytes.data(), qsizetype(bytes.size() + 1));  // with its zero
    };
    // The second parameter is the proposed user and the bytes are the nickname. Here it is the own
    // id, which is refused.
    ASSERT_TRUE(Post(TfrmChatIM::WM_COPYDATA, 77, 10000, gbk("我")));
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(boxes.back(), "不能添加自己!");
    boxes.clear();
    ASSERT_TRUE(Post(TfrmChatIM::WM_COPYDATA, 77, 100001, gbk("小明")));
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(boxes.back(), "对方已经是自己好友,不能重复添加!");
    // Neither the own id nor a friend, so the proposal goes on. The tags around the nickname are
    // removed before it is passed to the request window.
    ASSERT_TRUE(Post(TfrmChatIM::WM_COPYDATA, 77, 200300, gbk("<b>新朋友</b>")));
    ASSERT_TRUE(WaitFor([&] { return validate.count() == 1; }));
    EXPECT_EQ(validate.at(0).at(0).toUInt(), 200300u);
    EXPECT_EQ(validate.at(0).at(1).toString(), "新朋友");
    // The one box is still that of the existing friend; the accepted proposal added none.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(WindowMessages, WebChatWithAStrangerMakesAGreyRecordAndOpensATemporaryChat) {
    QSignalSpy temp(window_.get(), &TfrmChatIM::OpenTempChatRequested);
    QSignalSpy single(window_.get(), &TfrmChatIM::OpenChatRequested);
    server_->ClearRecords();
    ASSERT_TRUE(Post(TfrmChatIM::WM_WEB_CHAT, 300400, 0));
    ASSERT_TRUE(WaitFor([&] { return temp.count() == 1; }));
    EXPECT_EQ(temp.at(0).at(0).toUInt(), 300400u);
    {
        const std::optional<TUserRecord> stranger = window_->Core().UserStore.FindFriend(300400);
        ASSERT_TRUE(stranger);
        // The id serves as the nickname while the real one is unknown, and the details are asked
        // for from the server.
        EXPECT_EQ(stranger->NickName, "300400");
        EXPECT_EQ(stranger->GroupID, kGroupStranger);
        EXPECT_EQ(stranger->Status, kStatusOffline);
        EXPECT_EQ(stranger->UserType, 1);
    }
    const auto details = Sent(cmd::UserDetails);
    ASSERT_FALSE(details.empty());
    // The four bytes at offset 30 hold the id that is asked about. The last request is taken, as
    // others may have gone before it.
    EXPECT_EQ(ByteReader(details.back().bytes).At(30).U32(), 300400u);
    // A friend's one-to-one window; the own id is refused.
    ASSERT_TRUE(Post(TfrmChatIM::WM_WEB_CHAT, 100001, 1));
    ASSERT_TRUE(WaitFor([&] { return single.count() == 1; }));
    // Neither chat signal covers this case: the own id ends in a box.
    ASSERT_TRUE(Post(TfrmChatIM::WM_WEB_CHAT, 10000, 1));
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(boxes.back(), "不能和自己聊天！");
}

TEST_F(WindowMessages, ChatWithUserStartsVideoForAFriendAndAFriendRequestOtherwise) {
    QSignalSpy video(window_.get(), &TfrmChatIM::VideoChatRequested);
    QSignalSpy validate(window_.get(), &TfrmChatIM::SendValidateRequested);
    server_->ClearRecords();
    ASSERT_TRUE(Post(TfrmChatIM::WM_CHAT_WITH_USER, 100005, 0));
    ASSERT_TRUE(WaitFor([&] { return video.count() == 1; }));
    EXPECT_EQ(video.at(0).at(0).toUInt(), 100005u);
    // The chat window itself was opened too, not just asked for by the signal.
    EXPECT_NE(FindChatSingleForm(100005), nullptr);
    // The friend's window starts its video invitation: it first asks for its media relay.
    EXPECT_EQ(Sent(cmd::GetAVServer).size(), 1u);
    // This id is not a friend, so the same message leads to a friend request instead of a video
    // chat.
    ASSERT_TRUE(Post(TfrmChatIM::WM_CHAT_WITH_USER, 500600, 0));
    ASSERT_TRUE(WaitFor([&] { return validate.count() == 1; }));
    EXPECT_EQ(validate.at(0).at(0).toUInt(), 500600u);
}

TEST_F(WindowMessages, RestoreBringsTheWindowBackAndTheEnginesOwnMessagesAreIgnored) {
    window_->hide();
    ASSERT_TRUE(Post(TfrmChatIM::WM_RESTORE, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return window_->isVisible(); }));
    // A lost connection or a refused login cannot be faked from outside.
    ASSERT_TRUE(Post(1927, 0, 0));
    ASSERT_TRUE(Post(1933, 0, 0));
    // Messages that are ignored leave nothing to wait for, so the window gets a fixed time to
    // handle them.
    QTest::qWait(100);
    EXPECT_TRUE(window_->Core().OwnUser.IsLoggedIn());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowMessages, TheCoinBalanceGoesToTheCommunityWindowOnlyWhenItIsThere) {
    window_->PostCoinBalance(1234);  // no such window: nothing happens
    // Stands in for the community window, whose caption contains the own id. The balance is found
    // by class and caption, so both have to match.
    LocalEndpoint hall("TfrmChatHall", "社区号码[10000]");
    // The endpoint can be found once it listens, so this comes before the second balance.
    ASSERT_TRUE(hall.Listen());
    std::vector<LocalMessage> got;
    QObject::connect(&hall, &LocalEndpoint::MessageReceived,
                     [&](const LocalMessage& m) { got.push_back(m); });
    window_->PostCoinBalance(1234);
    ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
    EXPECT_EQ(got[0].message, TfrmChatIM::WM_COIN_BALANCE);
    // The balance is carried in the first parameter, and the second stays 0.
    EXPECT_EQ(got[0].wParam, 1234u);
    EXPECT_EQ(got[0].lParam, 0);
}

// --- docking ------------------------------------------------------------------------------------

TEST_F(MainWindow, TheWindowDocksAtTheScreenEdgeAndStaysOnTop) {
    TfrmChatIM& w = ShowWindow();
    TZnHideForm* dock = w.Docking();
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->AutoDock());
    EXPECT_TRUE(dock->AlwaysTop());
    EXPECT_EQ(dock->EdgeSpace(), 3);
    EXPECT_EQ(dock->ValidSpace(), 10);
    // AlwaysTop() is the docking object's setting; this flag shows that it has reached the window
    // itself.
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Measured with the frame, so it is the outer edge of the window that starts at 20.
    EXPECT_EQ(w.frameGeometry().top(), 20);
}

}  // namespace
}  // namespace kal::test
