// The gift panel worked as a user works it: tabs per category, icons, a click that gives, the
// count box, the balances; and the gift details window with its two pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "GiftCatalogueFixture.h"
#include "chatroom/panels/gift/frmGiftInfo.h"
#include "chatroom/panels/gift/frmGive.h"
#include "chatroom/room/GiftDetail.h"

namespace kal::room::test {
namespace {

// One call of the panel's give handler, kept in call order.
struct Given {
    std::int32_t gift;
    std::int32_t count;
};

// The member order matters. Members are built top down and destroyed bottom up, so the icon folder
// and the catalogue exist before the panel and outlive it, while its list items can still lead to
// gift records. Each test must call Init before it touches tabs or lists.
class GivePanel : public ::testing::Test {
protected:
    // The catalogue is stored in the member first and handed over from there, so it lasts as long
    // as the panel. The handler is set before the panel is shown, and each give lands in given_.
    void Init(const std::vector<GiftSpec>& specs) {
        gifts_ = Catalogue(specs);
        panel_.InitGiftList(10001, icons_.PictureFolder().toStdString(), gifts_);
        panel_.OnGiveGift = [this](TfrmGive& sender, std::int32_t gift, std::int32_t count) {
            EXPECT_EQ(&sender, &panel_);
            given_.push_back({gift, count});
        };
        panel_.show();
    }

    // A left click in the middle of the item's icon, on the list's viewport.
    void ClickGift(int tab, int row) {
        // The tab is brought to the front first, so that its list is the visible one when the
        // item's place is asked for. That rectangle is in viewport coordinates, which is why the
        // click goes to the viewport and not to the list.
        panel_.GiftPage->setCurrentIndex(tab);
        QListWidget* list = panel_.CategoryList(tab);
        const QRect at = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    }

    void TypeCount(const QString& digits) {
        panel_.EdtGiftNum->setFocus();
        panel_.EdtGiftNum->selectAll();
        QTest::keyClicks(panel_.EdtGiftNum, digits);
    }

    // Colours tell the icons apart by a single pixel. missing.bmp, named in the catalogue below,
    // is deliberately not among them.
    IconFolder icons_{{{"rose.bmp", Qt::red}, {"car.bmp", Qt::blue}}};
    TGift gifts_;
    TfrmGive panel_{nullptr};
    std::vector<Given> given_;
};

// Three categories in this order give tabs 0, 1 and 2. The second gift names a file that does not
// exist and the last names none, so both kinds of missing icon go through the filling of the
// lists.
const std::vector<GiftSpec> kGifts{
    {101, "玫瑰", "鲜花", 1, "rose.bmp"},
    {102, "百合", "鲜花", 5, "missing.bmp"},
    {301, "跑车", "豪华", 1000, "car.bmp"},
    {401, "烟花", "Flash", 100, ""},
};

TEST_F(GivePanel, ATabPerCategoryHoldsItsGiftsWithTheirIconsOrAnEmptyOne) {
    Init(kGifts);
    EXPECT_EQ(panel_.windowTitle(), "赠送礼品");
    ASSERT_EQ(panel_.GiftPage->count(), 3);
    EXPECT_EQ(panel_.GiftPage->tabText(0), "鲜花");
    EXPECT_EQ(panel_.GiftPage->tabText(2), "Flash");
    QListWidget* flowers = panel_.CategoryList(0);
    ASSERT_EQ(flowers->count(), 2);
    // The items carry no text; name and price appear in the tooltip alone.
    EXPECT_EQ(flowers->item(0)->text(), "");
    EXPECT_EQ(flowers->iconSize(), QSize(38, 38));
    const QImage rose = flowers->item(0)->icon().pixmap(38, 38).toImage();
    EXPECT_EQ(rose.pixelColor(19, 19), QColor(Qt::red));
    // The missing icon: an empty picture, the gift still listed and given.
    const QImage lily = flowers->item(1)->icon().pixmap(38, 38).toImage();
    // Fully transparent at the centre, so a missing file gives a blank icon instead of dropping
    // the item.
    EXPECT_EQ(lily.pixelColor(19, 19).alpha(), 0);
    // The way from a list item back to its record, needed here because neither text nor icon tells
    // this gift from another.
    EXPECT_EQ(TfrmGive::GiftOf(flowers->item(1))->GiftID, 102);
    EXPECT_EQ(flowers->item(0)->toolTip(), "名称：玫瑰\n单价:1");
    EXPECT_EQ(panel_.CategoryList(1)->count(), 1);
    EXPECT_EQ(panel_.CategoryList(2)->count(), 1);
}

// Gift 103 comes after the category with the blank but still joins 101 on the first tab, so tabs
// collect by category and not by runs of neighbouring records. 102 sits alone on the second.
TEST_F(GivePanel, TwoCategoriesOfOneNameFillOnlyTheFirstTab) {
    // "鲜花" comes twice in the category list only if the catalogue says so: an exact
    // comparison, so "鲜花 " (a trailing blank) is a category of its own.
    Init({{101, "玫瑰", "鲜花", 1, "rose.bmp"},
          {102, "百合", "鲜花 ", 5, ""},
          {103, "菊花", "鲜花", 2, ""}});
    ASSERT_EQ(panel_.GiftPage->count(), 2);
    EXPECT_EQ(panel_.CategoryList(0)->count(), 2);
    EXPECT_EQ(panel_.CategoryList(1)->count(), 1);
}

// Typed 3, the first click gives 102 three times over and puts the box back to 1, so the second
// click gives 1. The typed 9999 then goes out with 301 and the box ends at 1 again.
TEST_F(GivePanel, AClickGivesTheGiftInTheCountThenTheCountIsOneAgain) {
    Init(kGifts);
    TypeCount("3");
    ClickGift(0, 1);
    ClickGift(0, 1);
    TypeCount("9999");
    ClickGift(1, 0);
    ASSERT_EQ(given_.size(), 3u);
    EXPECT_EQ(given_[0].gift, 102);
    EXPECT_EQ(given_[0].count, 3);
    EXPECT_EQ(given_[1].gift, 102) << "the same icon twice gives twice";
    EXPECT_EQ(given_[1].count, 1);
    EXPECT_EQ(given_[2].gift, 301);
    EXPECT_EQ(given_[2].count, 9999);
    EXPECT_EQ(panel_.EdtGiftNum->value(), 1);
    // No item stays selected after a give.
    EXPECT_TRUE(panel_.CategoryList(1)->selectedItems().isEmpty());
}

TEST_F(GivePanel, TheEmptyAreaGivesNothingAndWithoutAHandlerTheCountStays) {
    Init(kGifts);
    QListWidget* list = panel_.CategoryList(1);
    // This tab holds one gift, so a point five pixels in from the bottom right corner lies clear
    // of its icon.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(list->viewport()->width() - 5, list->viewport()->height() - 5));
    EXPECT_TRUE(given_.empty());
    // With no handler set, a click on a gift must do no harm, and the typed 7 stays. The return to
    // 1 thus belongs to a give that was handed on, not to the click itself.
    panel_.OnGiveGift = {};
    TypeCount("7");
    ClickGift(0, 0);
    EXPECT_EQ(panel_.EdtGiftNum->value(), 7);
}

TEST_F(GivePanel, TheCountBoxTheBalancesTheAnonymousBoxAndTheBatchButton) {
    Init(kGifts);
    // The lower bound keeps a count of zero or less from being given through this box.
    EXPECT_EQ(panel_.EdtGiftNum->minimum(), 1);
    EXPECT_EQ(panel_.EdtGiftNum->maximum(), 9999);
    EXPECT_EQ(panel_.LabUserMoneyValue->text(), "0");
    panel_.SetUserMoney(4970);
    panel_.SetGiftValue(24);
    EXPECT_EQ(panel_.LabUserMoneyValue->text(), "4970");
    EXPECT_EQ(panel_.LabGiftValue->text(), "24");
    // Init has already shown the panel, so a false here means the label itself is hidden, although
    // its text is kept up to date.
    EXPECT_FALSE(panel_.LabGiftValue->isVisible()) << "the points stay hidden";
    EXPECT_FALSE(panel_.IsAnonymity());
    QTest::mouseClick(panel_.CkIsAnonymity, Qt::LeftButton);
    EXPECT_TRUE(panel_.IsAnonymity());
    int batches = 0;
    panel_.BatchGift = [&] { ++batches; };
    QTest::mouseClick(panel_.bsBtnBatchGift, Qt::LeftButton);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(panel_.bsBtnBatchGift->toolTip(), "批量送礼");
}

// Window positions name the top left corner, so the height is taken off the cursor's y: with 252
// pixels and a cursor at 500 the top is at 248.
TEST_F(GivePanel, ItSitsWithItsBottomLeftCornerAtTheCursor) {
    Init(kGifts);
    panel_.PlaceAt(QPoint(400, 500));
    EXPECT_EQ(panel_.x(), 400);
    EXPECT_EQ(panel_.y(), 500 - panel_.height());
    EXPECT_EQ(panel_.size(), QSize(322, 252));
}

TEST_F(GivePanel, ItHidesWhenAnotherWindowIsActivatedAndShowsAgainWhole) {
    Init(kGifts);
    panel_.activateWindow();
    // The panel must really be active before the other window takes over. Otherwise there would be
    // no loss of activation to hide it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel_));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(panel_.isVisible());
    // Shown without another Init, so the three tabs must have survived the hiding.
    panel_.show();
    EXPECT_EQ(panel_.GiftPage->count(), 3) << "the hidden panel is kept and reused";
}

TEST(GivePanelEmpty, AnEmptyCatalogueGivesNoTabs) {
    const TGift gifts;
    TfrmGive panel(nullptr);
    // The picture folder need not exist when there are no gifts to load icons for.
    panel.InitGiftList(1, "/nowhere/", gifts);
    EXPECT_EQ(panel.GiftPage->count(), 0);
}

// In the tests below id 9 stands for the user: as receiver in received gifts and as giver in sent
// ones.
TGiftDetailRec Detail(std::uint32_t giver, const char* giverName, std::uint32_t receiver,
                      const char* receiverName, std::uint32_t gift, const char* name,
                      std::uint32_t count) {
    TGiftDetailRec r;
    r.GiverID = giver;
    r.GiverName = giverName;
    r.ReceiverID = receiver;
    r.ReceiverName = receiverName;
    r.GiftID = gift;
    r.Text = name;
    r.Count = count;
    return r;
}

QStringList Row(const QTableWidget& grid, int row) {
    QStringList cells;
    // A cell that was never filled has no item. It is read as empty text, so a missing cell shows
    // as a mismatch and not as a crash.
    for (int c = 0; c < 3; ++c) cells << (grid.item(row, c) ? grid.item(row, c)->text() : "");
    return cells;
}

// The two received roses, 3 and 4, are tallied into one row of 7 that bears the first giver's
// name. With the header row this makes two rows, so data starts at row 1.
TEST(GiftInfo, BothPagesShowTheirTalliesUnderAHeaderRowTheReceivedPageFirst) {
    TGiftDetail details;
    details.AddReceived(Detail(1, "甲", 9, "我", 101, "玫瑰", 3));
    details.AddReceived(Detail(2, "乙", 9, "我", 101, "玫瑰", 4));
    details.AddSent(Detail(9, "我", 1, "甲", 301, "跑车", 1));
    TfrmGiftInfo window(details, nullptr);
    window.ShowDetails();
    EXPECT_EQ(window.PageControl1->currentIndex(), 0);
    EXPECT_EQ(window.windowTitle(), "收礼详情");
    ASSERT_EQ(window.bsknscrlbr1->rowCount(), 2);
    EXPECT_EQ(Row(*window.bsknscrlbr1, 0), QStringList({"礼品名称", "送礼人", "数量"}));
    EXPECT_EQ(Row(*window.bsknscrlbr1, 1), QStringList({"玫瑰", "甲", "7"}));
    ASSERT_EQ(window.bsknscrlbr2->rowCount(), 2);
    EXPECT_EQ(Row(*window.bsknscrlbr2, 0), QStringList({"礼品名称", "收礼人", "数量"}));
    EXPECT_EQ(Row(*window.bsknscrlbr2, 1), QStringList({"跑车", "甲", "1"}));
    EXPECT_EQ(window.bsknscrlbr1->columnWidth(1), 188);

    // A later gift shows once the page is filled again (the tab clicked).
    details.AddSent(Detail(9, "我", 2, "乙", 101, "玫瑰", 2));
    // The window reads the same tally object it was built with, so the late gift is found when the
    // page changes. Header, car and rose make three rows. The object must outlive the window.
    window.PageControl1->setCurrentIndex(1);
    EXPECT_EQ(window.windowTitle(), "送礼详情");
    EXPECT_EQ(window.bsknscrlbr2->rowCount(), 3);
}

// One button serves both pages and empties the tally of the page in front. Received is in front
// after ShowDetails, so the first click leaves the sent gift alone.
TEST(GiftInfo, EmptyingAPageClearsOnlyThatPagesTally) {
    TGiftDetail details;
    details.AddReceived(Detail(1, "甲", 9, "我", 101, "玫瑰", 3));
    details.AddSent(Detail(9, "我", 1, "甲", 301, "跑车", 1));
    TfrmGiftInfo window(details, nullptr);
    window.ShowDetails();
    QTest::mouseClick(window.bsSkinButton1, Qt::LeftButton);
    EXPECT_TRUE(details.Received().empty());
    EXPECT_EQ(details.Sent().size(), 1u);
    // The header row stays, so an emptied page counts one row, not none.
    EXPECT_EQ(window.bsknscrlbr1->rowCount(), 1);
    EXPECT_EQ(window.bsknscrlbr2->rowCount(), 2);

    // The page is switched before the second click, which is what turns the same button on the
    // sent tally.
    window.PageControl1->setCurrentIndex(1);
    QTest::mouseClick(window.bsSkinButton1, Qt::LeftButton);
    EXPECT_TRUE(details.Sent().empty());
    EXPECT_EQ(window.bsknscrlbr2->rowCount(), 1);
    // Shown again with nothing: each page only its header row.
    window.ShowDetails();
    EXPECT_EQ(window.bsknscrlbr1->rowCount(), 1);
    EXPECT_EQ(Row(*window.bsknscrlbr1, 0), QStringList({"礼品名称", "送礼人", "数量"}));
}

}  // namespace
}  // namespace kal::room::test
