// The gift choice dialogs, the dedication word and the exchange dialog, worked through their
// widgets: the chooser's last matching record, the batch total, the exchange checks and what
// leaves the dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "GiftCatalogueFixture.h"
#include "chatroom/panels/gift/GiftChooser.h"
#include "chatroom/panels/gift/frmBatchGift.h"
#include "chatroom/panels/gift/frmExchangeGift.h"
#include "chatroom/panels/gift/frmFeeMicGift.h"
#include "chatroom/panels/gift/present.h"
#include "chatroom/room/GiftChecks.h"
#include "chatroom/room/RoomRecords.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {
namespace {

// The expected ids, prices and totals below rest on this list. Ids 102 and 202 share both name and
// category but differ in price and icon, which is what makes the lookup ambiguous. The first gift
// costs 1, so a batch total on the default choice is members times count.
const std::vector<GiftSpec> kDialogGifts{
    {101, "玫瑰", "鲜花", 1, "rose.bmp"},   {102, "百合", "鲜花", 5, "lily.bmp"},
    {201, "啤酒", "趣味", 3, "beer.bmp"},   {202, "百合", "鲜花", 7, "lily2.bmp"},
    {301, "跑车", "豪华", 1000, "car.bmp"},
};

// findText gives -1 for a text that is not listed, which the assertion reports. A failed ASSERT in
// a helper leaves only the helper, so the calling test runs on with the old choice. Choosing the
// entry that is already current changes no index and so raises no change signal.
void Choose(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    box->setCurrentIndex(at);
}

// The old number is selected first so that the typed digits replace it. Without that they would
// join the digits already in the box.
void TypeCount(QSpinBox* box, const QString& digits) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, digits);
}

// The categories are expected in the order in which the catalogue first names them, not sorted,
// and the choice is complete before any user input: first category, first gift, count 1.
TEST(GiftChooser, StartsOnTheFirstCategoryAndItsFirstGiftInCatalogueOrder) {
    const TGift gifts = Catalogue(kDialogGifts);
    TfrmFeeMicGift dialog(gifts, nullptr);
    TGiftChooser& c = *dialog.Chooser;
    ASSERT_EQ(c.cbbType->count(), 3);
    EXPECT_EQ(c.cbbType->itemText(0), "鲜花");
    EXPECT_EQ(c.cbbType->itemText(1), "趣味");
    EXPECT_EQ(c.cbbType->itemText(2), "豪华");
    EXPECT_EQ(c.cbbType->currentText(), "鲜花");
    // The category's gifts by name, the repeated name listed twice.
    ASSERT_EQ(c.cbbGift->count(), 3);
    EXPECT_EQ(c.cbbGift->currentText(), "玫瑰");
    EXPECT_EQ(dialog.GiftID(), 101u);
    EXPECT_EQ(c.lblPrice->text(), "1");
    EXPECT_EQ(dialog.GiftCount(), 1);
    EXPECT_FALSE(dialog.Empty());
}

// Each row: the category and the gift name chosen, and what the chooser then shows.
struct ChoiceCase {
    const char* category;
    const char* gift;
    // Unsigned, to match what GiftID() is compared with elsewhere. 0 is what the dialog gives when
    // there is no gift.
    std::uint32_t id;
    // Held as text because it is compared with the price label, not with a number.
    const char* price;
};

// Both lilies are listed under one text, and findText picks the first of the two entries. The
// expected id is still 202, so the gift is looked up by category and name with a later match
// replacing an earlier one, not by its position in the box.
TEST(GiftChooser, TheLastRecordMatchingCategoryAndNameWins) {
    // Must stand before the dialog, because it points the program folder at the test's own icons.
    // lily.bmp is left out on purpose: if record 102 were used, there would be no picture to load.
    const IconFolder icons({{"lily2.bmp", Qt::red}, {"car.bmp", Qt::blue}});
    const TGift gifts = Catalogue(kDialogGifts);
    const ChoiceCase cases[] = {
        {"鲜花", "百合", 202, "7"},  // two lilies: the second one's id and price
        {"趣味", "啤酒", 201, "3"},
        {"豪华", "跑车", 301, "1000"},
        {"鲜花", "玫瑰", 101, "1"},
    };
    // One dialog serves all rows, so each row starts from the choice the row before left behind,
    // and stale values would show up.
    TfrmFeeMicGift dialog(gifts, nullptr);
    TGiftChooser& c = *dialog.Chooser;
    for (const ChoiceCase& k : cases) {
        SCOPED_TRACE(k.gift);
        // The category goes first because the gift box lists just the gifts of the chosen
        // category. In the other order the gift's name might not be there to find.
        Choose(c.cbbType, QString::fromUtf8(k.category));
        Choose(c.cbbGift, QString::fromUtf8(k.gift));
        EXPECT_EQ(dialog.GiftID(), k.id);
        EXPECT_EQ(c.lblName->text(), QString::fromUtf8(k.gift));
        EXPECT_EQ(c.lblPrice->text(), k.price);
    }
    // The second lily's picture (red) was loaded, not the missing first one's.
    Choose(c.cbbType, "鲜花");
    Choose(c.cbbGift, "百合");
    ASSERT_FALSE(c.img1->pixmap().isNull());
    EXPECT_EQ(c.img1->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
}

// With no gift, OK is not refused and the id stays 0. A caller therefore cannot take Accepted as
// proof of a choice and has Empty() to ask.
TEST(GiftChooser, AnEmptyCatalogueLeavesBothBoxesEmptyAndNoGiftYetOKStillCloses) {
    const TGift gifts;
    TfrmFeeMicGift dialog(gifts, nullptr);
    EXPECT_EQ(dialog.Chooser->cbbType->count(), 0);
    EXPECT_EQ(dialog.Chooser->cbbGift->count(), 0);
    EXPECT_EQ(dialog.GiftID(), 0u);
    EXPECT_TRUE(dialog.Empty());
    // exec() blocks until the dialog closes, so the click is queued beforehand and runs inside the
    // dialog's own event loop. Called directly, it would come before exec() had started.
    QTimer::singleShot(0, dialog.btnOK, &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

TEST(FeeMicGift, OKAcceptsWithTheChoiceCancelAndTheCloseCommandReject) {
    const TGift gifts = Catalogue(kDialogGifts);
    {
        TfrmFeeMicGift dialog(gifts, nullptr);
        EXPECT_EQ(dialog.windowTitle(), "设置密麦条件");
        QTimer::singleShot(0, &dialog, [&] {
            // This category holds a single gift, so choosing it is enough to move the id from 101
            // to 201.
            Choose(dialog.Chooser->cbbType, "趣味");
            TypeCount(dialog.Chooser->edtCount, "12");
            dialog.btnOK->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.GiftID(), 201u);
        EXPECT_EQ(dialog.GiftCount(), 12);
    }
    // A fresh dialog for each way out, so the second result cannot be left over from the first.
    for (const bool viaClose : {false, true}) {
        TfrmFeeMicGift dialog(gifts, nullptr);
        QTimer::singleShot(0, &dialog, [&] {
            // Both branches of the conditional must have one type. click() returns nothing, so the
            // bool from close() is cast to void.
            viaClose ? static_cast<void>(dialog.close()) : dialog.btnCanel->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
}

TUserInfo_Chat Member(std::uint32_t id, const char* nick) {
    TUserInfo_Chat m;
    m.SetUserID(id);
    m.SetNickName(nick);
    return m;
}

// Ticks or unticks a member's box with the space key, as a user does in the list.
void Toggle(TfrmBatchGift& dialog, int row) {
    // The space key acts on the current row, so the row is set before the key is sent.
    dialog.lv1->setFocus();
    dialog.lv1->setCurrentRow(row);
    QTest::keyClick(dialog.lv1->viewport(), Qt::Key_Space);
}

// The total is picked members times count times price. With price 1 it runs 3 x 1 = 3, then 3 x 5
// = 15, 4 x 5 = 20 with the fourth member, and 15 again when one is unticked. Both a tick and a
// new count must refresh it.
TEST(BatchGift, PickedMembersComeOnceInPickingOrderAndTheTotalFollows) {
    const TGift gifts = Catalogue(kDialogGifts);
    TfrmBatchGift dialog(gifts, nullptr);
    dialog.show();
    const TUserInfo_Chat members[] = {Member(11, "甲"), Member(12, "乙"), Member(13, "丙"),
                                      Member(14, "丁")};
    for (const auto& m : members) dialog.AddUser(m);
    ASSERT_EQ(dialog.lv1->count(), 4);
    EXPECT_EQ(dialog.lv1->item(1)->text(), "12  乙");
    EXPECT_EQ(dialog.lv1->item(1)->checkState(), Qt::Unchecked);
    // Before anything is picked the total is blank, not "0".
    EXPECT_EQ(dialog.lblGiftSum->text(), "");
    EXPECT_EQ(dialog.UserCount(), 0);

    // Checking, unchecking and checking again: picked once, at the end.
    Toggle(dialog, 2);
    // The picks go 13, then 13 11, then 11 once 13 is unticked, then 11 13, and last 11 13 12.
    // Unticking drops a member from the order, so ticking again puts it at the end.
    Toggle(dialog, 0);
    Toggle(dialog, 2);
    Toggle(dialog, 2);
    Toggle(dialog, 1);
    ASSERT_EQ(dialog.UserCount(), 3);
    EXPECT_EQ(dialog.GetUserID(0), 11u);
    EXPECT_EQ(dialog.GetUserID(1), 13u);
    EXPECT_EQ(dialog.GetUserID(2), 12u);
    EXPECT_EQ(dialog.lblGiftSum->text(), "3");

    TypeCount(dialog.Chooser->edtCount, "5");
    EXPECT_EQ(dialog.GiftCount(), 5);
    EXPECT_EQ(dialog.lblGiftSum->text(), "15");
    Toggle(dialog, 3);
    EXPECT_EQ(dialog.lblGiftSum->text(), "20");
    Toggle(dialog, 0);
    EXPECT_EQ(dialog.lblGiftSum->text(), "15");
    EXPECT_EQ(dialog.btnOK->text(), "送礼");
}

// A Chinese character takes two bytes in GBK, so twenty of them fill the forty bytes exactly and a
// twenty-first is dropped whole. The last row is plain ASCII at one byte each, so forty characters
// of it stay.
TEST(Dedication, TheWordIsCutToFortyGbkBytesOnACharacter) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"", ""},
        {"生日快乐", "生日快乐"},
        {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十"},
        {"一二三四五六七八九十一二三四五六七八九十多", "一二三四五六七八九十一二三四五六七八九十"},
        // One byte in front: the twentieth character would end at byte 41, so it goes.
        {"a一二三四五六七八九十一二三四五六七八九十", "a一二三四五六七八九十一二三四五六七八九"},
        {"0123456789012345678901234567890123456789xyz", "0123456789012345678901234567890123456789"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CutDedication(k.typed), k.kept) << k.typed;
        // At most, not exactly: the row with the leading letter keeps 1 + 19 x 2 = 39 bytes, since
        // half a character is never kept.
        EXPECT_LE(Gbk::FromUtf8(CutDedication(k.typed)).size(), kDedicationBytes);
    }
}

TEST(Dedication, TheDialogKeepsTheTypedWordWithinTheLimitAndOKAccepts) {
    Tpresent dialog;
    EXPECT_EQ(dialog.windowTitle(), "赠言");
    QTimer::singleShot(0, &dialog, [&] {
        // Twenty-one characters, 42 bytes in GBK. The last one goes past the limit and must be
        // missing from StrWord().
        TypeText(dialog.edt1, QString::fromUtf8("祝你天天开心万事如意心想事成步步高升快乐啊"));
        dialog.btnOK->click();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.StrWord(), "祝你天天开心万事如意心想事成步步高升快乐");
}

// The exchange dialog's OK over current, wanted and password: what is told and what leaves.
struct ExchangeCase {
    const char* current;
    const char* wanted;
    const char* password;
    // Also picks the branch of checks below: a text here means OK must refuse with exactly this
    // notice.
    const char* notice;  // empty: accepted
    // Compared only for accepted rows. A refusal raises no event, so value and digest there are
    // fillers.
    std::int32_t value;
    const char* digest;
};

// The accepted range is 0 up to and including the current value: 500 of 500 passes, 501 and -1 are
// refused with different notices. Blank or non-numeric text counts as 0 and is therefore accepted,
// with the event raised for 0.
TEST(ExchangeGift, OKChecksTheValueAndHandsOnTheDigestOfThePassword) {
    const ExchangeCase cases[] = {
        {"500", "200", "secret", "", 200, "5eb65d433a752f20d1da4eb86c784c8a"},
        {"500", "500", "secret", "", 500, "5eb65d433a752f20d1da4eb86c784c8a"},
        {"500", "", "", "", 0, "d41d8cd98f00b204e9800998ecf8427e"},
        {"500", "abc", "", "", 0, "d41d8cd98f00b204e9800998ecf8427e"},
        {"500", "501", "secret", "兑换的礼品价值不能超过现有礼品价值！", 0, ""},
        {"500", "-1", "secret", "兑换的礼品价值不能小于0！", 0, ""},
        {"0", "1", "", "兑换的礼品价值不能超过现有礼品价值！", 0, ""},
        // The digest is over the GBK bytes of the password.
        {"10", "10", "密码", "", 10, "d2293e30f0c964c5f6242486aa8a483c"},
    };
    for (const ExchangeCase& k : cases) {
        SCOPED_TRACE(std::string(k.current) + " / " + k.wanted + " / " + k.password);
        TfrmExchangeGift dialog;
        std::vector<std::string> notices;
        std::vector<std::pair<std::int32_t, std::string>> raised;
        // Recording the notice in place of the dialog's own handler lets the test compare its text
        // and go on without anyone answering it.
        dialog.ShowNotice = [&](const std::string& text) { notices.push_back(text); };
        dialog.OnExchangeGift = [&](std::int32_t value, const std::string& digest) {
            raised.emplace_back(value, digest);
        };
        // Unlike exec(), this returns with the dialog still open, so the steps below can drive it
        // directly with no timer.
        dialog.ShowValue(nullptr, QString(k.current).toUInt());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.edtGiftNow->text(), k.current);
        TypeText(dialog.edtGiftExchange, QString::fromUtf8(k.wanted));
        dialog.edtMoneyPwd->setText(QString::fromUtf8(k.password));
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        if (std::string(k.notice).empty()) {
            EXPECT_TRUE(notices.empty());
            // Checked before raised[0] is read, and it also proves that one click raises the event
            // once.
            ASSERT_EQ(raised.size(), 1u);
            EXPECT_EQ(raised[0].first, k.value);
            EXPECT_EQ(raised[0].second, k.digest);
            EXPECT_FALSE(dialog.isVisible()) << "closed after the event";
        } else {
            EXPECT_EQ(notices, std::vector<std::string>{k.notice});
            EXPECT_TRUE(raised.empty());
            EXPECT_TRUE(dialog.isVisible()) << "stays open after a refusal";
        }
    }
}

// The limit counts characters: of 25 keys typed, 20 stay.
TEST(ExchangeGift, ThePasswordBoxShowsNoTextAndTakesTwentyCharacters) {
    TfrmExchangeGift dialog;
    EXPECT_EQ(dialog.edtMoneyPwd->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog.edtMoneyPwd, QString(25, QChar('x')));
    EXPECT_EQ(dialog.edtMoneyPwd->text().size(), 20);
    EXPECT_TRUE(dialog.edtGiftNow->isReadOnly());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
}

// A sign is allowed, but one stray character turns the whole text into 0, so "12a" does not become
// 12. 2147483647 is the largest 32-bit signed value; one more gives 0 instead of wrapping to a
// negative number.
TEST(ExchangeGift, TextsCountAsIntegersOnlyWhenWhollyDecimal) {
    EXPECT_EQ(TextToIntDef0("123"), 123);
    EXPECT_EQ(TextToIntDef0("-7"), -7);
    EXPECT_EQ(TextToIntDef0("+7"), 7);
    EXPECT_EQ(TextToIntDef0("12a"), 0);
    EXPECT_EQ(TextToIntDef0(""), 0);
    EXPECT_EQ(TextToIntDef0("2147483647"), 2147483647);
    EXPECT_EQ(TextToIntDef0("2147483648"), 0);
}

}  // namespace
}  // namespace kal::room::test
