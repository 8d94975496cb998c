// The room window's gifts over its real channel: the gift panel made on the tool bar's "送礼",
// its icon clicked to the member chosen, the balance the room server sends, the batch dialog,
// the exchange dialog's digest and the gift details window.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "RoomWindowRig.h"
#include "chatroom/panels/gift/GiftChooser.h"
#include "chatroom/panels/gift/frmBatchGift.h"
#include "chatroom/panels/gift/frmExchangeGift.h"
#include "chatroom/panels/gift/frmGiftInfo.h"
#include "chatroom/panels/gift/frmGive.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/window/UserTreeView.h"

namespace kal::room::test {
namespace {

// Builds a catalogue record with just these four fields set; the price is the same for every gift
// because these tests never check it. The category matters: the panel makes one tab per category,
// so two categories give the two tabs the first test counts.
TGiftRecord Gift(std::int32_t id, const char* name, const char* category) {
    TGiftRecord r;
    r.GiftID = id;
    r.Name = name;
    r.Category = category;
    r.Price = 5;
    return r;
}

// Walks the application's top-level widgets and returns the first visible one of the wanted type,
// or null. Hidden windows are passed over, so a dialog that was closed but not yet deleted counts
// as gone.
template <typename Window>
Window* Showing() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(w); window && window->isVisible()) return window;
    return nullptr;
}

// Fixture that fills the gift catalogue before each test and empties it afterwards. A test joins
// the room first, since OpenPanel works on the joined window, then clicks real widgets and reads
// what arrives at the scripted room server.
class RoomGiftsWindow : public RoomWindowRig {
protected:
    void SetUp() override {
        RoomWindowRig::SetUp();
        std::vector<std::uint8_t> bytes;
        // The records are laid end to end in one buffer, the form LoadBytes takes. Their order
        // counts: 101 lands on tab 0 and 202 on tab 1.
        for (const TGiftRecord& r : {Gift(101, "玫瑰", "鲜花"), Gift(202, "啤酒", "趣味")}) {
            const auto b = r.Bytes();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        GiftCatalogue().LoadBytes(bytes);
    }
    void TearDown() override {
        RoomWindowRig::TearDown();
        // Cleared after the rig's own teardown, so the catalogue keeps its records while that
        // runs.
        GiftCatalogue().Clear();
    }
    // Joined, a while after entering (the room takes one gift in 200 ms).
    LoggedRoomWindow& JoinedForGifts() {
        LoggedRoomWindow& w = Joined();
        // Moves the test's own clock past the gift spacing, so the first gift is not refused and
        // no real time is spent waiting.
        clock_.Advance(TRoomGifts::kGiftSpacingMs);
        return w;
    }
    TfrmGive* OpenPanel() {
        window_->ChatManager->ToolBar->Button(QStringLiteral("送礼"))->click();
        // Null if the click made no panel, so callers assert on the result before using it.
        return window_->GivePanel;
    }
    static void ClickIcon(TfrmGive& panel, int tab, int row) {
        // The tab is brought to the front first, so that its list is the one shown when the click
        // lands. The click goes to the viewport because visualItemRect gives viewport coordinates.
        panel.GiftPage->setCurrentIndex(tab);
        QListWidget* list = panel.CategoryList(tab);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
};

TEST_F(RoomGiftsWindow, TheToolBarOpensThePanelWhoseIconGivesToTheChosenMember) {
    LoggedRoomWindow& w = JoinedForGifts();
    w.TV_User->OnSelectUser(5002);
    TfrmGive* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->GiftPage->count(), 2);
    QTest::mouseClick(panel->CkIsAnonymity, Qt::LeftButton);
    // Selecting the old count makes the typed 4 replace it instead of being added to its digits.
    panel->EdtGiftNum->selectAll();
    QTest::keyClicks(panel->EdtGiftNum, "4");
    ClickIcon(*panel, 1, 0);
    const auto sent = room_.WaitFor(20020);
    ASSERT_TRUE(sent);
    const RoomPacketReader r(sent->Plain);
    // From 26 on come receiver, gift and count, four bytes each, then the anonymous flag at 38 and
    // the dedication word at 39, which stays empty for this gift.
    EXPECT_EQ(r.U32(26), 5002u);
    EXPECT_EQ(r.I32(30), 202);
    EXPECT_EQ(r.I32(34), 4);
    EXPECT_EQ(r.U8(38), 1);
    EXPECT_EQ(r.ShortString(39, 40), "");

    // The room server's coin balance shows on the panel; a second request reuses the panel.
    room_.Answer(clientPort_, Incoming(10140, 24).U32(20, 777).Take());
    // The balance arrives over the socket, so the label is polled until it changes.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return panel->LabUserMoneyValue->text() == "777"; }, kWaitMs));
    EXPECT_EQ(OpenPanel(), panel);
}

TEST_F(RoomGiftsWindow, TheBatchButtonsDialogSendsOneGiftToEachPickedMember) {
    JoinedForGifts();
    TfrmGive* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    std::vector<QString> offered;
    QTimer poll;
    // The dialog is worked from a timer started before the click, because the code after the click
    // already expects the picks to be made. The timer stops itself once the dialog is found, so
    // the members are collected only once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfrmBatchGift* dialog = Showing<TfrmBatchGift>();
        if (!dialog) return;
        poll.stop();
        for (int i = 0; i < dialog->lv1->count(); ++i) {
            offered.push_back(dialog->lv1->item(i)->text());
            dialog->lv1->item(i)->setCheckState(Qt::Checked);
        }
        dialog->Chooser->edtCount->setValue(3);
        dialog->btnOK->click();
    });
    poll.start(10);
    QTest::mouseClick(panel->bsBtnBatchGift, Qt::LeftButton);
    // Every member but the own user is offered.
    EXPECT_EQ(offered.size(), 2u);
    // The trailing space ends the number, so an ID such as 100012 would not be taken for the own
    // user.
    for (const QString& item : offered) EXPECT_FALSE(item.startsWith("10001 "));
    std::vector<std::uint32_t> receivers;
    for (int i = 0; i < 2; ++i) {
        const auto sent = room_.WaitFor(20020);
        ASSERT_TRUE(sent);
        const RoomPacketReader r(sent->Plain);
        receivers.push_back(r.U32(26));
        // No gift is picked in the dialog, so 101 is the one its chooser starts with.
        EXPECT_EQ(r.I32(30), 101);
        EXPECT_EQ(r.I32(34), 3);
    }
    // Sorted because the order in which the members are served is not part of the test.
    std::sort(receivers.begin(), receivers.end());
    EXPECT_EQ(receivers, (std::vector<std::uint32_t>{5001, 5002}));
}

TEST_F(RoomGiftsWindow, TheExchangeDialogRefusesTooMuchAndSendsTheDigestOfThePassword) {
    LoggedRoomWindow& w = JoinedForGifts();
    w.ShowExchangeGift(500);
    TfrmExchangeGift* dialog = Showing<TfrmExchangeGift>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->edtGiftNow->text(), "500");
    // 600 is more than the 500 held, so OK must give the notice and leave the dialog open for
    // another try.
    QTest::keyClicks(dialog->edtGiftExchange, "600");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    EXPECT_EQ(notices_, std::vector<std::string>{"兑换的礼品价值不能超过现有礼品价值！"});
    EXPECT_TRUE(dialog->isVisible());

    // Without clearing, the new digits would join the old ones and read 600200.
    dialog->edtGiftExchange->clear();
    QTest::keyClicks(dialog->edtGiftExchange, "200");
    QTest::keyClicks(dialog->edtMoneyPwd, "secret");
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    const auto sent = room_.WaitFor(20030);
    ASSERT_TRUE(sent);
    const RoomPacketReader r(sent->Plain);
    EXPECT_EQ(r.ShortString(26, 32), "5ebe2294ecd0e0f08eab7690d2a6ee69");
    // The digest field is a length byte and 32 characters, so the amount follows at 26 + 1 + 32 =
    // 59.
    EXPECT_EQ(r.U32(59), 200u);
    EXPECT_TRUE(QTest::qWaitFor([] { return Showing<TfrmExchangeGift>() == nullptr; }, kWaitMs));
}

TEST_F(RoomGiftsWindow, TheDetailsWindowShowsTheGiftsTheOwnUserReceived) {
    LoggedRoomWindow& w = JoinedForGifts();
    // 9083: 小红 (5002) gives the own user 3 roses.
    room_.Answer(clientPort_, Incoming(9083, 140)
                                  .U32(8, 5002)
                                  .U32(16, kOwnID)
                                  .ShortString(20, "小红", 30)
                                  .ShortString(51, "小明", 30)
                                  .U32(82, 101)
                                  .U32(90, 3)
                                  .ShortString(124, "玫瑰", 10)
                                  .Take());
    TRoomGifts* gifts = w.Core().Context().GiftsArea;
    // The list must hold the gift before the window is opened, or the table could be filled
    // without it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gifts->Details().Received().size() == 1; }, kWaitMs));
    gifts->ShowGiveList();
    // A QPointer turns null if the window is deleted, so the later comparison also shows that the
    // first window lived on.
    QPointer<TfrmGiftInfo> info = w.GiftInfo;
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVisible());
    // Row 0 is the header, so one gift makes two rows and its cells are in row 1.
    ASSERT_EQ(info->bsknscrlbr1->rowCount(), 2);
    EXPECT_EQ(info->bsknscrlbr1->item(1, 0)->text(), "玫瑰");
    EXPECT_EQ(info->bsknscrlbr1->item(1, 1)->text(), "小红");
    EXPECT_EQ(info->bsknscrlbr1->item(1, 2)->text(), "3");
    // Emptied, and shown again: the same window, only the header row.
    QTest::mouseClick(info->bsSkinButton1, Qt::LeftButton);
    // The button empties the received list itself, not just the table, so showing the window again
    // brings nothing back.
    EXPECT_TRUE(gifts->Details().Received().empty());
    info->hide();
    gifts->ShowGiveList();
    EXPECT_EQ(w.GiftInfo, info);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->bsknscrlbr1->rowCount(), 1);
}

}  // namespace
}  // namespace kal::room::test
