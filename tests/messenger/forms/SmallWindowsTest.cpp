// The small windows of the messaging client: message box, system-message pop-up, the room
// invitation and its answer, and the head picture picker.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <optional>
#include <vector>

#include "SmallWindowsFixture.h"
#include "messenger/core/RoomInvitation.h"
#include "messenger/core/SessionAnswers.h"
#include "messenger/forms/Launcher.h"
#include "messenger/forms/frmMsgPopup.h"
#include "messenger/forms/frmResponseToRoom.h"
#include "messenger/forms/frmSelectHead.h"
#include "messenger/forms/frmSelectRoom.h"
#include "messenger/forms/frmShowMessage.h"
#include "messenger/forms/frmShowWeb.h"
#include "platform/ipc/LocalEndpoint.h"
#include "support/OpenedUrls.h"

namespace kal {
namespace {

using test::OpenedUrls;
using test::SmallWindowsTest;

// Captures the skinned message boxes.
class Boxes {
public:
    Boxes() {
        // The sink captures `this`, so the object must stay where it is while installed. What
        // SetSink returns is kept and put back by the destructor, so nested captures have to end
        // in reverse order.
        previous_ = TfrmShowMessage::SetSink([this](const QString& text, bool modal) {
            texts.push_back({text, modal});
        });
    }
    ~Boxes() { TfrmShowMessage::SetSink(std::move(previous_)); }
    // One entry per box in order of arrival: its text, then whether it was to be modal.
    std::vector<std::pair<QString, bool>> texts;

private:
    TfrmShowMessage::Sink previous_;
};

// --- message box ---

TEST_F(SmallWindowsTest, MessageBoxShowsItsTextInBlueWithTheButtonCentred) {
    // A QPointer, because the box deletes itself: it turns null at that moment, which the last
    // check relies on.
    QPointer<TfrmShowMessage> box = TfrmShowMessage::ShowMessageBox(QStringLiteral("请先登录！"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(box->lblMessage->text(), QStringLiteral("请先登录！"));
    EXPECT_EQ(box->btnOK->text(), QStringLiteral("确认"));
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    // The label is rendered and searched for one pixel of the exact colour. Smoothed glyph edges
    // are blends, so a match has to come from the solid part of a stroke; both loops stop at the
    // first one.
    const QImage shot = box->lblMessage->grab().toImage();
    bool blue = false;
    for (int y = 0; y < shot.height() && !blue; ++y)
        for (int x = 0; x < shot.width() && !blue; ++x)
            blue = shot.pixelColor(x, y) == QColor(13, 93, 179);
    EXPECT_TRUE(blue) << "the text is drawn in (13, 93, 179)";
    // QRect::center() halves left + right, and right is left + width - 1, so doubling it and
    // adding one gives about left + right edge. A button 80 wide at x 60 in a box of 200 has
    // centre 99, giving 199; the tolerance of 2 absorbs the rounding.
    const QRect b = box->btnOK->geometry();
    EXPECT_NEAR(b.center().x() * 2 + 1, box->width(), 2);
    box->btnOK->click();
    // Closing merely schedules the deletion; Settle delivers the deferred delete, without which
    // the pointer would still be set.
    SmallWindowsTest::Settle();
    EXPECT_FALSE(box) << "确认 closes and frees the box";
}

TEST_F(SmallWindowsTest, LongMessageBoxTextWidensTheBoxAndKeepsTheButtonCentred) {
    TfrmShowMessage* shortBox = TfrmShowMessage::ShowMessageBox(QStringLiteral("好"));
    const QString longText = QStringLiteral("连接服务器超时, 请稍候再试 ").repeated(4);
    TfrmShowMessage* longBox = TfrmShowMessage::ShowMessageBox(longText);
    ASSERT_TRUE(shortBox && longBox);
    EXPECT_GT(longBox->width(), shortBox->width() + 200);
    // The label's width plus twice its left margin.
    EXPECT_GT(longBox->lblMessage->x(), 0);
    // A label filling the box edge to edge would satisfy this too, hence the check for a left
    // margin above zero just before it.
    EXPECT_EQ(longBox->width(), longBox->lblMessage->width() + 2 * longBox->lblMessage->x());
    EXPECT_NEAR(longBox->btnOK->geometry().center().x() * 2 + 1, longBox->width(), 2);
}

TEST_F(SmallWindowsTest, MessageBoxTakesServerTextAsPlainTextAndBreaksLinesAtCR) {
    // The tags must reach the label as literal characters, so that a message from outside cannot
    // format the box, and the lone CR must become a line feed.
    TfrmShowMessage* box = TfrmShowMessage::ShowMessageBox(QStringLiteral("<b>x</b>\r第二行"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->lblMessage->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->lblMessage->text(), QStringLiteral("<b>x</b>\n第二行"));
}

// --- system-message pop-up ---

TEST_F(SmallWindowsTest, PopupTextShowsWebAddressesAsLinksAndEscapesTheRest) {
    struct Case {
        QString text;
        QString html;
    };
    const Case cases[] = {
        {"见 http://a.example/x?y=1&z=2 吧",
         "见 <a href=\"http://a.example/x?y=1&amp;z=2\">http://a.example/x?y=1&amp;z=2</a> 吧"},
        {"HTTPS://B.example/", "<a href=\"https://b.example/\">HTTPS://B.example/</a>"},
        {"www.c.example，好", "<a href=\"http://www.c.example\">www.c.example</a>，好"},
        {"<script>x</script> file:///etc/passwd",
         "&lt;script&gt;x&lt;/script&gt; file:///etc/passwd"},
        {"一\r\n二\r三", "一<br>二<br>三"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TfrmMsgPopup::ToHtml(c.text), c.html) << c.text.toStdString();
}

TEST_F(SmallWindowsTest, PopupOpensOnlyWebAddressesWhenALinkIsClicked) {
    OpenedUrls opened;
    TfrmMsgPopup* popup = TfrmMsgPopup::ShowMsgPopup(QStringLiteral("http://a.example/"));
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("系统消息"));
    // Qt may not settle a widget's font until it is polished, so this comes before the font size
    // is read.
    popup->edt1->ensurePolished();
    EXPECT_EQ(popup->edt1->font().pointSize(), 10);
    EXPECT_TRUE(popup->edt1->toHtml().contains(QStringLiteral("href=\"http://a.example/\"")));
    // The signal is emitted directly, so the click handler is tested on its own, whatever links
    // ToHtml would have written. The http and https targets may pass; the other four must be
    // dropped.
    for (const char* target : {"http://a.example/", "https://b.example/p", "file:///etc/passwd",
                               "javascript:alert(1)", "mailto:x@example.com", "ftp://c.example/"}) {
        emit popup->edt1->anchorClicked(QUrl(QString::fromLatin1(target)));
    }
    // An assertion, since the two lines after it index the list.
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("http://a.example/"));
    EXPECT_EQ(opened.urls[1], QUrl("https://b.example/p"));
}

TEST_F(SmallWindowsTest, ThreePopupsStackUpwardsFromTheWorkAreaAndCloseThemselves) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<QPointer<TfrmMsgPopup>> popups;
    for (int i = 0; i < 3; ++i) popups.emplace_back(TfrmMsgPopup::ShowMsgPopup(QString::number(i)));
    const int h = popups[0]->frameGeometry().height();
    for (int i = 0; i < 3; ++i) {
        const QRect f = popups[i]->frameGeometry();
        EXPECT_EQ(f.right(), work.right()) << i;
        // QRect::bottom() is the last row inside, so bottom + 1 is the edge to stack from. With a
        // work area of rows 0 to 799 and pop-ups 100 high, the tops are 700, 600 and 500.
        EXPECT_EQ(f.top(), work.bottom() + 1 - (i + 1) * h) << i;
        EXPECT_EQ(popups[i]->tmr1->interval(), 10000);
        EXPECT_TRUE(popups[i]->tmr1->isActive());
    }
    // Restarting the pop-ups' own timers keeps their timeout handling under test. qWaitFor then
    // runs the event loop, including deferred deletes, until the three pointers are null.
    for (auto& p : popups) p->tmr1->start(1);  // the ten seconds, shortened
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popups[0] && !popups[1] && !popups[2]; }, 2000));
}

// --- room invitation ---

class SelectRoomTest : public SmallWindowsTest {
protected:
    void SetUp() override {
        // First, because Core() dereferences an engine that the base SetUp creates.
        SmallWindowsTest::SetUp();
        Core().OwnUser.UserID = 100234;
        Core().OwnUser.NickName = "张三";
        Core().Rooms.AddCategory("11", "交友");
        Core().Rooms.AddRoom("11", 123456, "欢乐时光");
        // A room whose number lies just under the accepted range, for the refusal test.
        Core().Rooms.AddRoom("11", 999, "小房间");
        Core().Rooms.AddCategory("2000", "空分类");
        Core().Rooms.AddFavourite(654321, "我的收藏");
        // The rooms are added before this call, so that the dialog has them to copy when it opens.
        dialog_ = TfrmSelectRoom::ShowSelectRoom(Core(), 777);
        // Packets end up in sent_ instead of going out, so a test can count and compare them.
        dialog_->Send = [this](const IMPacket& p) { sent_.push_back(p); };
    }

    // Searches the whole tree, not just the top level, and gives the first exact match. It returns
    // null for an unknown text, and most callers use the result unchecked, so the text must be one
    // that SetUp put there.
    QTreeWidgetItem* Find(const QString& text) const {
        const auto items = dialog_->tvRoom->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    // Sets both the current item and the selection. The item must not be null.
    void Choose(QTreeWidgetItem* item) {
        dialog_->tvRoom->setCurrentItem(item);
        item->setSelected(true);
    }

    QPointer<TfrmSelectRoom> dialog_;
    std::vector<IMPacket> sent_;
};

TEST_F(SelectRoomTest, CopiesTheRoomTreeWithFolderAndRoomPictures) {
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("邀请进入房间"));
    EXPECT_EQ(dialog_->btnOK->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog_->btnCancel->text(), QStringLiteral("取消"));
    // The two categories added in SetUp plus the favourites node.
    ASSERT_EQ(dialog_->tvRoom->topLevelItemCount(), 3);
    QTreeWidgetItem* category = Find(QStringLiteral("交友"));
    ASSERT_TRUE(category);
    EXPECT_EQ(category->childCount(), 2);
    EXPECT_FALSE(category->icon(0).isNull());
    // A node with children and a leaf show different pictures; an empty category is a leaf.
    const QImage withChildren = category->icon(0).pixmap(16).toImage();
    const QImage room = Find(QStringLiteral("欢乐时光"))->icon(0).pixmap(16).toImage();
    const QImage emptyCategory = Find(QStringLiteral("空分类"))->icon(0).pixmap(16).toImage();
    // QIcon has no equality operator, so the pictures are compared pixel by pixel as 16-pixel
    // images.
    EXPECT_NE(withChildren, room);
    EXPECT_EQ(emptyCategory, room);
    EXPECT_TRUE(Find(QStringLiteral("收藏的房间")));
}

TEST_F(SelectRoomTest, ChoosingARoomSendsTheInvitationAndCloses) {
    Choose(Find(QStringLiteral("欢乐时光")));
    EXPECT_TRUE(dialog_->Confirm());
    ASSERT_EQ(sent_.size(), 1u);
    // The whole packet is compared with one built from the own user, the invited user 777 and the
    // chosen room.
    EXPECT_EQ(sent_[0], BuildRoomInvitation(Core().OwnUser, 777, 123456));
    SmallWindowsTest::Settle();
    EXPECT_FALSE(dialog_);
}

TEST_F(SelectRoomTest, NoRoomChosenKeepsTheDialogOpenWithItsNotice) {
    const QString notice = QStringLiteral("(你没有选择房间)");
    dialog_->btnOK->click();  // nothing selected
    EXPECT_EQ(dialog_->lbMsg->text(), notice);
    // A room number of 999 or less, a category, the favourites node "999999".
    for (const char* text : {"小房间", "交友", "收藏的房间", "空分类"}) {
        // Emptied each round, so that the notice found afterwards comes from this refusal and not
        // from the one before.
        dialog_->lbMsg->clear();
        Choose(Find(QString::fromUtf8(text)));
        EXPECT_FALSE(dialog_->Confirm()) << text;
        EXPECT_EQ(dialog_->lbMsg->text(), notice) << text;
    }
    // A click on a node with children empties the notice.
    emit dialog_->tvRoom->itemClicked(Find(QStringLiteral("交友")), 0);
    EXPECT_TRUE(dialog_->lbMsg->text().isEmpty());
    // Checked after the click on the button and the four refusals: none of them may have sent a
    // packet or closed the dialog.
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(dialog_->isVisible());
}

TEST(SelectRoom, RoomKeyIsADecimalNumberAboveNineHundredNinetyNine) {
    struct Case {
        const char* key;
        std::optional<std::uint32_t> room;
    };
    // 1000 is the smallest accepted number and 4294967295 the largest that fits 32 bits; one more
    // must be refused, not wrapped to 0. Surrounding blanks are tolerated, but signs, a hex
    // prefix, stray letters and full-width digits are not.
    const Case cases[] = {
        {"1000", 1000u},          {"123456", 123456u},
        {" 4321 ", 4321u},        {"4294967295", 4294967295u},
        {"999", std::nullopt},    {"0", std::nullopt},
        {"", std::nullopt},       {"abc", std::nullopt},
        {"12a4", std::nullopt},   {"-5000", std::nullopt},
        {"+5000", std::nullopt},  {"4294967296", std::nullopt},
        {"0x1000", std::nullopt}, {"１２３４", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TfrmSelectRoom::RoomKey(QString::fromUtf8(c.key)), c.room) << c.key;
    }
}

// --- answer to an invitation ---

TRoomInvitation Invitation() {
    TRoomInvitation inv;
    inv.InviterID = 100234;
    inv.InviterName = "张三";
    inv.RoomID = 123456;
    return inv;
}

TEST_F(SmallWindowsTest, InvitationAnswerShowsTheInviterAndTheRoom) {
    TfrmResponseToRoom* w = TfrmResponseToRoom::ShowRoomInvitation(Core(), Invitation());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("邀请"));
    EXPECT_EQ(w->labUser->text(), QStringLiteral("张三(100234)"));
    EXPECT_EQ(w->labRoom->text(), QStringLiteral("123456"));
    EXPECT_EQ(w->btnAgree->text(), QStringLiteral("同意"));
    EXPECT_EQ(w->btnRefuse->text(), QStringLiteral("拒绝"));
    QStringList texts;
    // The two captions are looked up among all child labels, so the test does not depend on which
    // label holds them.
    for (const QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("你的好友：")));
    EXPECT_TRUE(texts.contains(QStringLiteral("邀请你进入房间")));
}

TEST_F(SmallWindowsTest, AgreeingClosesOnlyWhenAHallTookTheRoom) {
    QPointer<TfrmResponseToRoom> w = TfrmResponseToRoom::ShowRoomInvitation(Core(), Invitation());
    std::vector<std::uint32_t> asked;
    bool hallRuns = false;
    // Stands for the hall: it notes each request and answers with hallRuns, which the test flips
    // between the two clicks.
    w->Enter = [&](std::uint32_t room) {
        asked.push_back(room);
        return hallRuns;
    };
    w->btnAgree->click();
    Settle();
    ASSERT_TRUE(w) << "no hall: the dialog stays";
    hallRuns = true;
    w->btnAgree->click();
    Settle();
    EXPECT_FALSE(w);
    // Both clicks asked, so the refusal did not stop the dialog from trying again.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{123456, 123456}));
}

TEST_F(SmallWindowsTest, EnterChatRoomPostsTheRoomToTheOwnUsersHall) {
    Boxes boxes;
    // No endpoint listens yet, so the call must fail and leave one non-modal notice.
    EXPECT_FALSE(EnterChatRoom(4242, 123456));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].first, QStringLiteral("请先运行聊天室大厅"));
    EXPECT_FALSE(boxes.texts[0].second);

    // The hall is found by this pair of names, the second of which carries the user number. That
    // is why user 4242 reaches it and 4243 does not.
    LocalEndpoint hall(QStringLiteral("TfrmRoomHall"), QStringLiteral("房间大厅(4242)"));
    ASSERT_TRUE(hall.Listen());
    QSignalSpy got(&hall, &LocalEndpoint::MessageReceived);
    EXPECT_FALSE(EnterChatRoom(4243, 1)) << "another user's hall is not ours";
    EXPECT_TRUE(EnterChatRoom(4242, 123456));
    // Delivery needs the event loop, which wait() runs; a true result from EnterChatRoom does not
    // mean the message has been read.
    ASSERT_TRUE(got.wait(2000));
    const auto msg = got.takeFirst().at(0).value<LocalMessage>();
    EXPECT_EQ(msg.message, 1926u);
    EXPECT_EQ(msg.wParam, 123456u);
    EXPECT_EQ(msg.lParam, 0);
    // The second notice belongs to the failed call for 4243; the successful call adds none.
    EXPECT_EQ(boxes.texts.size(), 2u);
}

// --- head picture picker ---

QList<QPixmap> Pictures(int count) {
    QList<QPixmap> list;
    for (int i = 0; i < count; ++i) {
        QPixmap p(40, 40);
        // 37 and 360 share no factor, so the hues do not repeat within 360 pictures. Picture 0 has
        // hue 0 and picture 120 has 4440 % 360 = 120, which lets a test tell pages apart by
        // colour.
        p.fill(QColor::fromHsv((i * 37) % 360, 120, 230));
        list.append(p);
    }
    return list;
}

TEST_F(SmallWindowsTest, InstalledHeadListHasOnePageOfFiftyPictures) {
    ASSERT_EQ(HeadList40().size(), 50) << "Picture/Head/0..49.png of the program folder";
    for (const QPixmap& p : HeadList40()) EXPECT_EQ(p.size(), QSize(40, 40));
    TfrmSelectHead picker(QPoint(10, 10), {});
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("选择头像"));
    // A page has room for 60 pictures, so 50 fit on one and both paging buttons are off.
    EXPECT_EQ(picker.PageCount(), 1);
    EXPECT_EQ(picker.lblPages->text(), QStringLiteral("1/1"));
    EXPECT_FALSE(picker.btnPrior->isEnabled());
    EXPECT_FALSE(picker.btnNext->isEnabled());
    EXPECT_EQ(picker.btnClose->text(), QStringLiteral("关闭"));
}

TEST_F(SmallWindowsTest, HeadPickerPagesThroughMoreThanSixtyPictures) {
    TfrmSelectHead picker(QPoint(0, 0), {}, nullptr, Pictures(130));
    // 130 pictures at 60 a page make 60 + 60 + 10.
    EXPECT_EQ(picker.PageCount(), 3);
    EXPECT_EQ(picker.lblPages->text(), QStringLiteral("1/3"));
    EXPECT_FALSE(picker.btnPrior->isEnabled());
    EXPECT_TRUE(picker.btnNext->isEnabled());
    picker.btnNext->click();
    picker.btnNext->click();
    EXPECT_EQ(picker.lblPages->text(), QStringLiteral("3/3"));
    EXPECT_TRUE(picker.btnPrior->isEnabled());
    EXPECT_FALSE(picker.btnNext->isEnabled());
    picker.NextPage();  // stays within bounds
    // CurrentPage counts from 0 and the label from 1, so page 2 here is the "3/3" above.
    EXPECT_EQ(picker.CurrentPage(), 2);
    // The third page holds pictures 120..129: cell (0,0) is 120, cell (0,1) row 0 column 1.
    EXPECT_EQ(picker.IndexAt(QPoint(1, 1)), 120);
    // x = 374 lies in column 374 / 41 = 9 of row 0; with two full pages before it that is 2 * 60 +
    // 9 = 129.
    EXPECT_EQ(picker.IndexAt(QPoint(41 * 9 + 5, 5)), 129);
    EXPECT_EQ(picker.IndexAt(QPoint(5, 41 + 5)), -1) << "130 and up are empty cells";
    // Its pictures are drawn, not the first page's.
    const QImage shot = picker.pbImgs->grab().toImage();
    // Pixel (20, 20) is inside the first cell, clear of the grid. The expected picture has a
    // single colour, so any of its pixels will do.
    EXPECT_EQ(shot.pixelColor(20, 20), Pictures(130)[120].toImage().pixelColor(0, 0));
}

TEST_F(SmallWindowsTest, HeadPickerCellIndexFollowsRowsColumnsAndTheGrid) {
    TfrmSelectHead picker(QPoint(0, 0), {}, nullptr, Pictures(60));
    struct Case {
        QPoint at;
        int index;
    };
    // Cells repeat every 41 pixels, in ten columns and six rows. (40, 40) is still cell 0 and (41,
    // 0) starts cell 1; (409, 245) is column 9, row 5, so 59. 410 and 246 are the first positions
    // outside. Negative positions need their own check, as integer division would turn -1 / 41
    // into 0.
    const Case cases[] = {
        {{0, 0}, 0},      {{40, 40}, 0},  {{41, 0}, 1},   {{409, 0}, 9}, {{0, 41}, 10},
        {{409, 245}, 59}, {{410, 0}, -1}, {{0, 246}, -1}, {{-1, 5}, -1}, {{5, -1}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picker.IndexAt(c.at), c.index) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(SmallWindowsTest, HeadPickerRefusesEmptyCells) {
    std::vector<int> chosen;
    QPointer<TfrmSelectHead> picker = new TfrmSelectHead(
        QPoint(0, 0), [&](int id) { chosen.push_back(id); }, nullptr, Pictures(50));
    picker->show();
    // Column 5, row 5 gives 5 * 10 + 5 = 55, while the last picture is 49.
    picker->ClickAt(QPoint(41 * 5 + 3, 41 * 5 + 3));  // cell 55: no picture there
    Settle();
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(picker) << "the click still closes the picker";
    EXPECT_EQ(chosen.size(), 0u);

    picker = new TfrmSelectHead(
        QPoint(0, 0), [&](int id) { chosen.push_back(id); }, nullptr, Pictures(50));
    picker->show();
    // Column 2, row 1 gives 1 * 10 + 2 = 12.
    picker->ClickAt(QPoint(41 * 2 + 3, 41 * 1 + 3));  // cell 12
    Settle();
    EXPECT_EQ(chosen, std::vector<int>{12});
    EXPECT_FALSE(picker);
}

TEST_F(SmallWindowsTest, HeadPickerOutlinesOneCellAtATime) {
    TfrmSelectHead picker(QPoint(0, 0), {}, nullptr, Pictures(50));
    const QColor hot(0, 128, 255), grid(255, 0, 0);
    picker.HoverAt(QPoint(41 * 3 + 10, 10));
    EXPECT_EQ(picker.HighlightedIndex(), 3);
    QImage shot = picker.pbImgs->grab().toImage();
    // The outline of cell 3 runs from x = 123 to 164, so it covers the grid lines on both sides of
    // the cell; the line at 205 must keep the grid colour.
    EXPECT_EQ(shot.pixelColor(41 * 3, 20), hot);
    EXPECT_EQ(shot.pixelColor(41 * 4, 20), hot) << "42 pixels wide from the cell's corner";
    EXPECT_EQ(shot.pixelColor(41 * 5, 20), grid);
    // Column 5, row 1, so index 15. Moving there must also repaint the cell that was outlined
    // before.
    picker.HoverAt(QPoint(41 * 5 + 10, 41 + 10));
    EXPECT_EQ(picker.HighlightedIndex(), 15);
    shot = picker.pbImgs->grab().toImage();
    EXPECT_EQ(shot.pixelColor(41 * 3, 20), grid) << "the old cell is red again";
    EXPECT_EQ(shot.pixelColor(41 * 5, 41 + 20), hot);
    // Column 5, row 5 is index 55, past the 50 pictures.
    picker.HoverAt(QPoint(41 * 5, 41 * 5 + 3));  // an empty cell: nothing is outlined
    EXPECT_EQ(picker.HighlightedIndex(), -1);
}

TEST_F(SmallWindowsTest, AtMostOneHeadPickerExists) {
    std::vector<int> chosen;
    TfrmSelectHead* first =
        TfrmSelectHead::Open(QPoint(10, 10), [&](int id) { chosen.push_back(id); });
    // This callback adds 100, so the result shows which of the two ran: a click on cell 0 gives
    // 100 here and would give 0 through the first.
    TfrmSelectHead* second =
        TfrmSelectHead::Open(QPoint(30, 40), [&](int id) { chosen.push_back(100 + id); });
    // The second call reuses the open picker, moves it and replaces its callback.
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->pos(), QPoint(30, 40));
    second->ClickAt(QPoint(3, 3));
    EXPECT_EQ(chosen, std::vector<int>{100}) << "the latest callback is the one called";
    Settle();
    // Current() must not keep pointing at the picker once it has been freed.
    EXPECT_EQ(TfrmSelectHead::Current(), nullptr);
}

}  // namespace
}  // namespace kal
