// Pictures of the loudspeaker composer with its preview, and of the loudspeaker pane over a
// background with the big-gift marquee, with the installed pictures on a real X server (xvfb):
// build/screenshots/laba-composer.png and laba-panes.png, for a person to look at. The test
// runs itself again under xvfb-run; the child draws and saves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "LabaFixture.h"
#include "chatroom/panels/laba/frmLaba.h"
#include "chatroom/panels/laba/kalRoomMemo.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "messenger/core/DateTime.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "support/XvfbChild.h"

namespace kal::room::laba_test {
namespace {

// Environment variable that tells the second run of this program that it is the child and should
// draw.
constexpr const char* kChildFlag = "KAL_LABA_SCREENSHOT_CHILD";

// Waits until the page has taken everything sent to it, then for its pictures and a paint.
void Settle(HtmlView& view) {
    bool done = false;
    // The answer comes after the scripts sent earlier have run, which makes it a marker for their
    // completion. The count itself is not used.
    view.RunInPage("document.images.length", [&](const QVariant&) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    QTest::qWait(1500);  // the pictures and the first paint
}

// The parent's half of each test: it starts the child with a filter made of suite and test name,
// such as LabaScreenshot.TheComposerWithItsPreview, so only the calling test runs again. Without
// xvfb-run the test is skipped, not failed.
void RunInChild(const QString& name) {
    const QString file = kal::test::ScreenshotDir() + "/" + name;
    QDir().mkpath(kal::test::ScreenshotDir());
    // Removes the picture of an earlier run, so the check at the end can succeed only with one the
    // child has just saved.
    QFile::remove(file);
    const auto child = kal::test::RunUnderXvfb(
        kChildFlag,
        QString::fromStdString(
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
            "." + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (!child) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_EQ(child->exitCode, 0) << child->output;
    EXPECT_FALSE(QImage(file).isNull()) << file.toStdString();
}

// Needs the variable to be set: without it the result would be just a slash, so the tests assert
// on the variable before calling this.
QString Bin() { return QString::fromUtf8(std::getenv("KAL_TEST_BIN_DIR")) + "/"; }

TEST(LabaScreenshot, TheComposerWithItsPreview) {
    // In the parent the test ends here with the child's outcome; the lines below run only in the
    // child.
    if (!kal::test::IsXvfbChild(kChildFlag)) return RunInChild("laba-composer.png");
    ASSERT_NE(std::getenv("KAL_TEST_BIN_DIR"), nullptr);
    // Process-wide setting, put back to empty at the end of the test.
    Folders::SetProgramDir(Bin().toStdString());
    const TEmotion faces((Bin() + "Picture/Face/").toStdString());
    TUserInfo_Chat self;
    self.SetUserID(10001);
    self.SetNickName("夜猫子");
    self.Bytes[TUserInfo_Chat::kLevel] = 5;
    TFrmLaba dialog;
    dialog.RoomID = 205;
    dialog.NickName = "夜猫子";
    dialog.Init(self, &faces, Bin());
    dialog.move(20, 20);
    dialog.show();
    dialog.bsRadioBig->click();
    dialog.RoomLink->click();
    dialog.bsComBkList->setCurrentIndex(3);
    TChatFont font = dialog.Input->Font();
    // Red is the low byte, so this is the dark red #C02020. Only the colour is changed because the
    // record takes nothing else from the input's font.
    font.Color = 0x002020C0;
    dialog.Input->SetFont(font);
    QWidget* keys = dialog.Input->Editor();
    keys->setFocus();
    for (const char c : std::string("Tonight 8pm: karaoke!")) QTest::keyClick(keys, c);
    // The preview is a web page that draws in its own time; grabbing the dialog earlier could
    // catch it half drawn.
    Settle(*dialog.kalShowLaba1->Pane()->View());
    ASSERT_TRUE(dialog.grab().save(kal::test::ScreenshotDir() + "/laba-composer.png", "PNG"));
    Folders::SetProgramDir({});
}

TEST(LabaScreenshot, TheLoudspeakerPaneAndTheMarquee) {
    if (!kal::test::IsXvfbChild(kChildFlag)) return RunInChild("laba-panes.png");
    ASSERT_NE(std::getenv("KAL_TEST_BIN_DIR"), nullptr);
    Folders::SetProgramDir(Bin().toStdString());
    const QString pictures = Bin() + "Picture/";
    const TEmotion faces((pictures + "Face/").toStdString());
    QWidget window;
    window.resize(760, 190);
    window.move(20, 20);
    // Both panes belong to the window, which deletes them when it goes out of scope.
    auto* show = new TkalShowLaba(&window);
    auto* memo = new TkalRoomMemo(&window);
    memo->setFixedHeight(43);
    auto* layout = new QVBoxLayout(&window);
    // The loudspeaker pane takes the height that is left; the marquee below keeps its fixed 43
    // pixels.
    layout->addWidget(show, 1);
    layout->addWidget(memo);
    window.show();
    show->InitPane(205, pictures, QString(), &faces);
    memo->InitPane(pictures, "FFF8EE");

    Message official;
    official.SenderType = 0;
    official.Text = "<p></p>今晚八点 K 歌大赛，欢迎报名！";
    show->ShowLabaPacket(Packet8003(official));
    show->AddAllGiftMsg("系统提示：阿强[50002]在205房间给小红[10002]赠送5个跑车", 205);
    Message big;
    big.Block.Kind = TLoudspeakerBlock::kBigWithRoomLink;
    big.Block.RoomID = 206;
    // This message comes after the official one because the pane's background follows the latest
    // loudspeaker, and one without a background would clear it again.
    big.Block.Background = 3;
    big.Block.FontColor = 0x00B05A00;
    big.Text = "<p></p>来206房间听我唱歌！";
    show->ShowLabaPacket(Packet8003(big));

    RoomPacketWriter w(TBigGiftRecord::kSize, 0);
    w.U32(4, 50002).ShortString(8, "阿强", 31).U32(40, 10002).ShortString(44, "小红", 31);
    // Gift 302 is looked up in the installed Gift.dat loaded below, which supplies its picture.
    w.U32(76, 302).I32(80, 3).ShortString(84, "跑车", 11).ShortString(106, "生日快乐", 40);
    w.ShortString(147, "测试房间", 52).U32(200, 205).ShortString(204, "辆", 11);
    const double time = *ParseDateTimeText("2024-03-05 20:08:09");
    RoomPacket bytes = w.Take();
    // The time is an eight-byte double at offset 96, directly after the gift name, whose field at
    // 84 takes 12 bytes. It is copied in as raw bytes once the writer has given up its buffer.
    std::memcpy(bytes.data() + 96, &time, 8);
    TBigGiftRecord record;
    std::copy(bytes.begin(), bytes.end(), record.Bytes.begin());
    const std::vector<TBigGiftRecord> list{record};
    TGift gifts;
    ASSERT_TRUE(gifts.Load((Bin() + "Gift.dat").toStdString()));
    memo->Gift = &gifts;
    memo->LuXuryGiftList = &list;
    memo->ShowLuxuryGifts();

    // Both pages must have taken their contents first, since the script below needs the marquee
    // element to exist.
    Settle(*show->Pane()->View());
    Settle(*memo->Pane()->View());
    // The marquee starts beyond the right edge and moves slowly: for the picture it runs fast
    // until its line is in view, and stops there.
    memo->Pane()->View()->RunInPage(
        "const m = document.querySelector('marquee'); m.setAttribute('scrollamount', '40');"
        " m.setAttribute('scrolldelay', '60'); m.stop(); m.start();");
    // Starts far to the right, so the wait cannot end before the page has given a first answer.
    double left = 1e9;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // At 40 pixels every 60 milliseconds the line crosses the 760 pixel window in about 19
            // steps, a little over a second. Each look asks for the line's left edge and waits 200
            // milliseconds, during which the answer can arrive; the loop ends once the edge is
            // less than 40 pixels from the left.
            memo->Pane()->View()->RunInPage(
                "document.querySelector('marquee table').getBoundingClientRect().left",
                [&](const QVariant& v) { left = v.toDouble(); });
            QTest::qWait(200);  // a slow look: the page keeps the machine to itself
            return left < 40;
        },
        60000))
        << left;
    // Stopped before the last settling, so the line stands still while the window is grabbed.
    memo->Pane()->View()->RunInPage("document.querySelector('marquee').stop();");
    Settle(*memo->Pane()->View());
    ASSERT_TRUE(window.grab().save(kal::test::ScreenshotDir() + "/laba-panes.png", "PNG"));
    Folders::SetProgramDir({});
}

}  // namespace
}  // namespace kal::room::laba_test
