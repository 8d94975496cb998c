// The room management window as a user works it: a record shown on its pages and read back,
// the enable rules, the list pages and their add and remove buttons, the font dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "ModalAnswer.h"
#include "chatroom/panels/manage/frmAddBlackIP.h"
#include "chatroom/panels/manage/frmAddUser.h"
#include "chatroom/panels/manage/frmFontSet.h"
#include "chatroom/panels/manage/frmRoomMng.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/RoomRecords.h"

namespace kal::room::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The base record of the tests below, which change single fields of a copy. Its values matter to
// them: type 0 leaves the minimum-coins box disabled, and 200 ms is one of the offered gift
// speeds.
TRoomInfo_Chat Room() {
    TRoomInfo_Chat room{};
    room.SetRoomID(205);
    room.SetName("测试房间");
    room.SetType(0);
    room.SetOwner(10001);
    room.SetPassword("secret");
    room.SetDescription("欢迎来到测试房间");
    room.SetWelcome("欢迎光临");
    room.SetMaxUsers(200);
    room.SetGiftShowInterval(200);
    room.SetGiftsPerLine(10);
    room.SetChatPermissions(0x0F);
    // 0x55 is 01 01 01 01 in binary: all four slots open, none of them free.
    room.SetMicSlots(0x55);
    room.SetUnmuteMinutes(5);
    room.SetChatInterval(3);
    room.SetLinkCaption(0, "首页");
    room.SetLinkAddress(0, "http://127.0.0.1/");
    room.SetWelcomeStyle("font:bold 12pt 黑体;color:#FF0000");
    return room;
}

// Gives each test a fresh window and records what it reports: user operations as pairs of code and
// value, and the number of requests for the user lists. Nothing answers those requests, so lists
// emptied by a page visit stay empty until a test fills them.
class RoomMng : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = new TfrmRoomMng;
        // In the codes the tests expect, a last digit of 1 asks to add and 2 asks to remove: 11
        // and 12 for black users, 31 and 32 for managers, 51 and 52 for vice owners.
        window_->OnUserOperate = [this](int op, const std::string& value) {
            operations_.emplace_back(op, value);
        };
        window_->UserMngInfo = [this] { ++listRequests_; };
    }
    // The pointer is null when the window has already closed and freed itself, and deleting null
    // does nothing.
    void TearDown() override { delete window_.data(); }

    // The defaults, level 1 and role 0, are a pair for which the vice owner buttons are enabled;
    // with them disabled, a click on those buttons would do nothing.
    void Show(const TRoomInfo_Chat& room, std::uint8_t level = 1, std::uint8_t role = 0) {
        window_->ShowRoomInfo(SettingsFromRoom(room), level, role);
    }
    // Clicks an add button and answers its user-number dialog with `typed` ("取消" when empty
    // optional).
    void AddUser(QPushButton* button, std::optional<QString> typed) {
        // The answer has to be armed before the click, since click() returns only after the modal
        // dialog has closed.
        AnswerModal<TfrmAddUser>([typed](TfrmAddUser& dialog) {
            // No value and an empty value differ: std::nullopt presses cancel, while "" presses OK
            // with nothing typed.
            if (!typed) return dialog.btnCancel->click();
            QTest::keyClicks(dialog.edtAddUser, *typed);
            dialog.btnOK->click();
        });
        button->click();
    }

    // A QPointer, because the window deletes itself after closing; it then turns null, which the
    // closing test waits for.
    QPointer<TfrmRoomMng> window_;
    std::vector<std::pair<int, std::string>> operations_;
    int listRequests_ = 0;
};

TEST_F(RoomMng, TheRecordsEdgeCasesShowAsThePartSaysAndGoBackUnchanged) {
    TRoomInfo_Chat room = Room();
    room.SetGiftShowInterval(80);
    // Only the middle of the three places holds a number. The zero places must not become rows, so
    // the list shows one entry.
    room.SetViceOwner(0, 0);
    room.SetViceOwner(1, 1234);
    room.SetViceOwner(2, 0);
    // 0x05 is 01 01 in binary: the first two slots open, the other two closed, and no slot free.
    room.SetMicSlots(0x05);
    Show(room);

    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->PageRoomInfo->currentIndex(), 0);
    EXPECT_EQ(window_->cboGift->currentIndex(), -1);  // 80 ms is none of the speeds
    ASSERT_EQ(window_->lsbSubRoom->count(), 1);
    EXPECT_EQ(window_->lsbSubRoom->item(0)->text(), "1234");
    const std::array<bool, 4> open{true, true, false, false};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(window_->crb_Mic[slot]->isChecked(), open[slot]) << slot;
        EXPECT_FALSE(window_->crb_Order[slot]->isChecked()) << slot;
        // The free-microphone box follows its slot: it can be ticked only while the slot is open.
        EXPECT_EQ(window_->crb_Order[slot]->isEnabled(), open[slot]) << slot;
    }
    EXPECT_TRUE(window_->RoomTypeButtons->button(0)->isChecked());
    EXPECT_FALSE(window_->valMinMoney->isEnabled());
    EXPECT_EQ(window_->EdtRoomName->text(), "测试房间");
    EXPECT_EQ(window_->edtUrlName[0]->text(), "首页");
    // The password shows as dots.
    EXPECT_EQ(window_->EdtRoomPwd->echoMode(), QLineEdit::Password);
    EXPECT_NE(window_->EdtRoomPwd->displayText(), "secret");

    // Read back onto the record: every byte as it was.
    TRoomInfo_Chat back = room;
    // The copy starts from zeroed bytes, so a field that is neither applied from the window nor
    // set by hand here shows up as a difference in the final comparison.
    back.Bytes.fill(0);
    // Set by hand because the window has no speed selected for 80 ms, and so no interval to give
    // back.
    back.SetGiftShowInterval(80);
    back.SetViceOwner(1, 1234);  // the vice owners travel by their own commands
    ApplySettings(window_->Settings(), back);
    back.SetWelcomeStyle(window_->Settings().WelcomeStyle);
    EXPECT_EQ(back.Bytes, room.Bytes);
}

// Shows two records in the same window. The second one's 80 ms matches no speed, so the choice
// made for the first stays. In a new window the same interval leaves nothing selected, as the test
// above expects.
TEST_F(RoomMng, AnIntervalOfNoSpeedLeavesTheSpeedListAsItWas) {
    Show(Room());  // 200 ms: "5"
    EXPECT_EQ(window_->cboGift->currentText(), "5");
    TRoomInfo_Chat room = Room();
    room.SetGiftShowInterval(80);
    room.SetType(3);
    Show(room);
    EXPECT_EQ(window_->cboGift->currentText(), "5");
    EXPECT_TRUE(window_->valMinMoney->isEnabled());  // a consumer room
    // The captions are roughly gifts per second, 1000 divided by the interval: 1000 / 200 = 5
    // exactly, while 1000 / 70 is about 14.3 and is listed as 15. The pairs therefore have to be
    // looked up, not calculated.
    const std::vector<std::pair<std::uint32_t, QString>> speeds{{200, "5"}, {125, "8"}, {100, "10"},
                                                                {70, "15"}, {50, "20"}, {30, "30"}};
    for (const auto& [interval, caption] : speeds) {
        room.SetGiftShowInterval(interval);
        Show(room);
        EXPECT_EQ(window_->cboGift->currentText(), caption) << interval;
        // GiftSpeed is the position in the list, not the interval in milliseconds.
        EXPECT_EQ(window_->Settings().GiftSpeed, window_->cboGift->currentIndex());
    }
}

TEST_F(RoomMng, RoomTypeAndMicrophoneBoxesEnableTheirNeighbours) {
    Show(Room());
    // The ids in the button group are the room type values themselves, so button 3 is the consumer
    // room that has a minimum of coins.
    QTest::mouseClick(window_->RoomTypeButtons->button(3), Qt::LeftButton);
    EXPECT_TRUE(window_->valMinMoney->isEnabled());
    QTest::mouseClick(window_->RoomTypeButtons->button(1), Qt::LeftButton);
    EXPECT_FALSE(window_->valMinMoney->isEnabled());
    EXPECT_EQ(window_->Settings().RoomType, 1);

    // Slot 1 open with its free-microphone box ticked: closing it clears and disables the box.
    window_->crb_Order[0]->setChecked(true);
    window_->crb_Mic[0]->click();
    EXPECT_FALSE(window_->crb_Mic[0]->isChecked());
    EXPECT_FALSE(window_->crb_Order[0]->isEnabled());
    EXPECT_FALSE(window_->crb_Order[0]->isChecked());
    // Opening the slot again enables the box but does not bring back the tick it had before.
    window_->crb_Mic[0]->click();
    EXPECT_TRUE(window_->crb_Order[0]->isEnabled());
    EXPECT_FALSE(window_->crb_Order[0]->isChecked());
}

// One window is shown four times in a row, so each call has to set the buttons anew, both on and
// off. Level 15 shows that the level alone does not decide: role 0 disables the buttons and role 5
// enables them.
TEST_F(RoomMng, ViceOwnerButtonsFollowTheOwnLevelAndRole) {
    struct Case {
        std::uint8_t level, role;
        bool enabled;
    };
    for (const Case& c :
         std::vector<Case>{{1, 0, true}, {15, 0, false}, {15, 5, true}, {16, 13, false}}) {
        Show(Room(), c.level, c.role);
        EXPECT_EQ(window_->btnAddSubRoom->isEnabled(), c.enabled) << int(c.level);
        EXPECT_EQ(window_->btnDelSubRoom->isEnabled(), c.enabled) << int(c.level);
    }
}

TEST_F(RoomMng, SelectingTheUserPageEmptiesItsListsAndAsksForThemEachTime) {
    Show(Room());
    EXPECT_EQ(listRequests_, 0);  // showing the record is no visit
    window_->AddListItem(TMngList::Manager, "1234", "老王");
    window_->AddListItem(TMngList::BlackIP, "10.0.0.1", "");
    // The rows added above vanish here: the visit empties the lists, and the fixture's callback
    // only counts the request.
    window_->PageRoomInfo->setCurrentIndex(2);
    EXPECT_EQ(listRequests_, 1);
    EXPECT_EQ(window_->lvManager->topLevelItemCount(), 0);
    EXPECT_EQ(window_->lvBlackIP->topLevelItemCount(), 0);
    window_->AddListItem(TMngList::Manager, "1234", "老王");
    // Leaving the page is necessary, because setting the index that is already current would not
    // count as a new visit.
    window_->PageRoomInfo->setCurrentIndex(0);
    window_->PageRoomInfo->setCurrentIndex(2);
    EXPECT_EQ(listRequests_, 2);
    EXPECT_EQ(window_->lvManager->topLevelItemCount(), 0);
    // A refresh of the record while the page is up selects "基本资料" without asking.
    Show(Room());
    EXPECT_EQ(listRequests_, 2);
}

TEST_F(RoomMng, AddButtonsAskForANumberAndSkipWhatIsListed) {
    Show(Room());
    // The page is visited before any rows are added, since the visit would empty the lists and the
    // duplicate checks would then have nothing to find.
    window_->PageRoomInfo->setCurrentIndex(2);
    window_->AddListItem(TMngList::Manager, "1234", "老王");
    window_->AddListItem(TMngList::BlackUser, "777", "坏人");

    AddUser(window_->btnAddMng, "1234");  // already a manager
    AddUser(window_->btnAddMng, "5678");
    AddUser(window_->btnAddMng, std::nullopt);  // "取消"
    AddUser(window_->btnAddMng, "");            // "确定" with nothing typed
    AddUser(window_->btnAddBlackUser, "777");
    AddUser(window_->btnAddBlackUser, "888");
    // Put into the list directly, so that the next click meets a number that is already there.
    window_->lsbSubRoom->addItem("1234");
    AddUser(window_->btnAddSubRoom, "1234");  // a vice owner is asked for even when listed
    // Seven dialogs lead to three operations. The two listed numbers, the cancelled dialog and the
    // empty one are dropped, and the rest arrive in click order.
    EXPECT_THAT(operations_, ElementsAre(Pair(31, "5678"), Pair(11, "888"), Pair(51, "1234")));
}

// The address edit has a fixed mask of four groups of three places, so a shorter group leaves
// blanks inside the text. These are taken out before the address is compared with the list and
// reported.
TEST_F(RoomMng, TheAddressDialogsValueLosesItsBlanks) {
    Show(Room());
    window_->AddListItem(TMngList::BlackIP, "10.1.2.3", "");
    const auto add = [this](std::optional<QString> typed) {
        AnswerModal<TfrmAddBlackIP>([typed](TfrmAddBlackIP& dialog) {
            if (!typed) return dialog.btnCancel->click();
            EXPECT_EQ(dialog.windowTitle(), "添加黑IP");
            // Typing into a masked edit starts at the cursor, so it is put at the front for the
            // first character to land in the first group.
            dialog.edtBlackIP->setCursorPosition(0);
            QTest::keyClicks(dialog.edtBlackIP, *typed);
            dialog.btnOK->click();
        });
        window_->btnAddBalckIP->click();
    };
    // Twelve digits fill the four groups without any dots being typed. The leading zeros stay, so
    // "001" is reported as it is and not as "1".
    add("192168001007");   // every group full
    add("10 .1  .2  .3");  // groups typed short, as "10.1.2.3": listed already
    add(std::nullopt);
    add("");  // the mask left blank: three dots, not checked further
    EXPECT_THAT(operations_, ElementsAre(Pair(21, "192.168.001.007"), Pair(21, "...")));
}

TEST_F(RoomMng, RemoveButtonsNeedASelectionAndNameItsCaption) {
    Show(Room());
    window_->PageRoomInfo->setCurrentIndex(2);
    // With nothing selected in any list, five clicks must report nothing.
    for (QPushButton* b : {window_->btnDelMng, window_->btnDelTmpMng, window_->btnDelBlackUser,
                           window_->btnDelBlackIP, window_->btnDelSubRoom})
        b->click();
    EXPECT_TRUE(operations_.empty());

    window_->AddListItem(TMngList::Manager, "1234", "老王");
    window_->AddListItem(TMngList::TempManager, "2345", "小李");
    window_->AddListItem(TMngList::BlackUser, "3456", "坏人");
    window_->AddListItem(TMngList::BlackIP, "10.0.0.9", "");
    // The caption has blanks around it on purpose: the operation below is expected to carry "4567"
    // without them.
    window_->lsbSubRoom->addItem(" 4567 ");
    EXPECT_EQ(window_->lvManager->topLevelItem(0)->text(1), "老王");
    for (QTreeWidget* list :
         {window_->lvManager, window_->lvTmpManager, window_->lvBlackUser, window_->lvBlackIP})
        list->setCurrentItem(list->topLevelItem(0));
    window_->lsbSubRoom->setCurrentRow(0);
    for (QPushButton* b : {window_->btnDelMng, window_->btnDelTmpMng, window_->btnDelBlackUser,
                           window_->btnDelBlackIP, window_->btnDelSubRoom})
        b->click();
    // The pairs follow the order of the clicks, and each carries the first column of the selected
    // row, the number or address, never the name.
    EXPECT_THAT(operations_, ElementsAre(Pair(32, "1234"), Pair(42, "2345"), Pair(12, "3456"),
                                         Pair(22, "10.0.0.9"), Pair(52, "4567")));
    window_->RemoveSelectedListItem(TMngList::Manager);
    EXPECT_EQ(window_->lvManager->topLevelItemCount(), 0);
}

// The same manager can be announced through two messages, so adding has to tolerate repeats. The
// two different numbers keep the order in which they first came.
TEST_F(RoomMng, AManagerToldTwiceIsListedOnce) {
    Show(Room());
    window_->AddListItem(TMngList::Manager, "10002", "用户二");  // 80040 result 7
    window_->AddListItem(TMngList::Manager, "10002", "用户二");  // 8014, the own operation
    window_->AddListItem(TMngList::Manager, "10003", "小雪");
    ASSERT_EQ(window_->lvManager->topLevelItemCount(), 2);
    EXPECT_EQ(window_->lvManager->topLevelItem(0)->text(0), "10002");
    EXPECT_EQ(window_->lvManager->topLevelItem(1)->text(0), "10003");
}

// Opens the dialog twice. The first round previews and cancels, the second confirms, which
// separates the callback for trying a style from the one for changing it.
TEST_F(RoomMng, TheFontDialogPreviewsAndItsOkChangesTheStyle) {
    std::vector<std::pair<std::string, std::string>> previews;
    std::vector<std::string> changes;
    window_->PreviewCallBack = [&](const std::string& style, const std::string& welcome) {
        previews.emplace_back(style, welcome);
    };
    window_->ModifyWelcomeStyle = [&](const std::string& style) { changes.push_back(style); };
    Show(Room());  // bold 12pt 黑体, red

    AnswerModal<TfrmFontSet>([](TfrmFontSet& dialog) {
        EXPECT_EQ(dialog.CmbWelcomeStyle->currentText(), "黑体");
        EXPECT_EQ(dialog.CmbWelcomeShape->currentText(), "粗体");
        EXPECT_EQ(dialog.CmbWelcomeSize->currentText(), "12");
        // Entry 3 is the italic bold shape, as the previewed style shows.
        dialog.CmbWelcomeShape->setCurrentIndex(3);
        dialog.BtnPreview->click();
        dialog.btnCancel->click();
    });
    window_->btnSetFont->click();
    // The dialog supplies only the style; the welcome text comes from the window, which holds the
    // record's "欢迎光临".
    EXPECT_THAT(previews,
                ElementsAre(Pair("font:italic bold 12pt 黑体;color:#FF0000", "欢迎光临")));
    EXPECT_TRUE(changes.empty());

    // The cancelled shape was not kept, so the dialog starts from the bold style again. Size entry
    // 0 is 8 and the font changes to 隶书, while the untouched shape and colour carry over into the
    // result.
    AnswerModal<TfrmFontSet>([](TfrmFontSet& dialog) {
        dialog.CmbWelcomeSize->setCurrentIndex(0);
        dialog.CmbWelcomeStyle->setCurrentIndex(dialog.CmbWelcomeStyle->findText("隶书"));
        dialog.btnEnter->click();
    });
    window_->btnSetFont->click();
    EXPECT_THAT(changes, ElementsAre("font:bold 8pt 隶书;color:#FF0000"));
    // The window keeps the new style itself as well as reporting it.
    EXPECT_EQ(window_->WelcomeStyle(), "font:bold 8pt 隶书;color:#FF0000");
}

TEST_F(RoomMng, OkAppliesAndClosesApplyOnlyAppliesCancelOnlyCloses) {
    int applied = 0;
    window_->OnApply = [&] { ++applied; };
    Show(Room());
    window_->btnApply->click();
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(window_->isVisible());
    window_->btnClose->click();
    EXPECT_EQ(applied, 1);
    // The window is deleted from the event loop some time after the click, so the test lets events
    // run until the pointer turns null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.isNull(); }));  // frees itself

    // A second window, since the first no longer exists. It has none of the callbacks from SetUp,
    // and needs only OnApply here.
    window_ = new TfrmRoomMng;
    window_->OnApply = [&] { ++applied; };
    Show(Room());
    window_->BtnRoomInfoOK->click();
    EXPECT_EQ(applied, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.isNull(); }));
}

// SetStyle reads a style string into the lists, and BuildStyle puts one together again. What the
// lists do not offer is handled in two ways: an unknown size falls back to 9, while an unknown
// font or colour is kept as read.
TEST(FontSet, SetStyleChoosesTheListsAndDefaultRestoresThem) {
    TfrmFontSet dialog;
    std::vector<std::string> previews;
    dialog.FontPreview = [&](const std::string& style) { previews.push_back(style); };
    dialog.SetStyle("font:normal 13pt 楷体_GB2312;color:#00FF00");
    EXPECT_EQ(dialog.CmbWelcomeSize->currentIndex(), 1);  // 13 is not offered: "9"
    EXPECT_EQ(dialog.CmbWelcomeStyle->currentText(), "楷体_GB2312");
    EXPECT_EQ(dialog.CmbWelcomeColor->currentText(), "Lime");
    dialog.SetStyle("font:normal 9pt 某字体;color:#123456");  // neither offered: kept as read
    EXPECT_EQ(dialog.BuildStyle(), "font:normal 9pt 某字体;color:#123456");
    dialog.BtnReSet->click();
    // Exactly one preview: the two SetStyle calls above caused none, and the reset button caused
    // this one.
    EXPECT_THAT(previews, ElementsAre("font:normal 9pt 宋体;color:#0000FF"));
    EXPECT_EQ(dialog.GetStyle(), "font:normal 9pt 宋体;color:#0000FF");
    EXPECT_EQ(dialog.CmbWelcomeColor->currentText(), "Blue");
}

// OK always accepts in these cases, so the result code cannot tell a usable number from none. A
// caller has to look for an empty Value, and the window then reports no operation.
TEST(AddUser, AnEmptyOrUnreadableNumberGivesAnEmptyValueWithOk) {
    // "-1" comes out empty rather than as 1.
    for (const auto& [typed, value] :
         std::vector<std::pair<QString, QString>>{{"", ""}, {"-1", ""}, {"12345", "12345"}}) {
        TfrmAddUser dialog;
        QTest::keyClicks(dialog.edtAddUser, typed);
        // The dialog is never shown or run modally; the click alone sets its result and Value.
        dialog.btnOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << typed.toStdString();
        EXPECT_EQ(dialog.Value, value) << typed.toStdString();
    }
    TfrmAddUser letters;
    QTest::keyClicks(letters.edtAddUser, "12ab3");  // the edit takes digits only
    EXPECT_EQ(letters.edtAddUser->text(), "123");
}

}  // namespace
}  // namespace kal::room::test
