// A picture of a room message pane holding every kind of line with the installed Style.css and
// pictures, on a real X server (xvfb), for a person to look at: build/screenshots/room-pane.png.
// The test runs itself again under xvfb-run; the child draws and saves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <cstdlib>

#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlView.h"
#include "support/XvfbChild.h"

namespace kal::room {
namespace {

// Handed to both IsXvfbChild and RunUnderXvfb, so the parent and the child it starts go by the
// same name.
constexpr const char* kRoomPaneScreenshotChild = "KAL_ROOM_PANE_SCREENSHOT_CHILD";

// The first face picture of the installed face folder, or nothing.
QString AnyFace(const QString& pictures) {
    // QDir sorts by name unless told otherwise, so an unchanged folder gives the same face on each
    // run. The path is joined by plain concatenation and must end in a slash.
    const QStringList faces = QDir(pictures + "Face").entryList({"*.gif"}, QDir::Files);
    return faces.isEmpty() ? QString() : pictures + "Face/" + faces.first();
}

// Needs a pane whose document has loaded; the test waits for that before calling. Users 5001 to
// 5003 recur across the lines, so the picture reads as one conversation.
void FillPane(TKalRoomChatEdit& pane) {
    const QString pictures = pane.ResourcePath;
    const QString head = pictures + "Resource/普通会员.bmp";
    const QString vip = pictures + "Resource/金卡会员.bmp";
    const QString face = AnyFace(pictures);
    // Without a face the chat line below carries its text alone, instead of an image tag with no
    // source.
    const QString faceHtml = face.isEmpty() ? QString() : "<IMG src=\"" + face + "\">";
    TGiftRecord rose;
    rose.Name = "玫瑰";
    rose.Picture = "rose.gif";
    TGiftRecord cake;
    cake.Name = "蛋糕";
    cake.Picture = "cake.swf";  // shown by its still, cake.gif
    TChatFont blue;
    blue.Name = "宋体";
    blue.Size = 10;
    blue.Color = 0xB05A00;
    TChatFont red;
    red.Name = "黑体";
    red.Size = 11;
    red.Color = 0x2020C0;
    red.Styles = fsBold;

    pane.AddSystem(2, "[提示]：", "欢迎来到 <b>205 音乐之家</b>，请文明聊天。");
    pane.AddSystem(5, "[房间公告]", "今晚八点 K 歌大赛，欢迎报名！");
    pane.AddInRoom(5001, "小鱼儿");
    pane.AddAtRoom(6001, "管理员阿强", "管理员");
    pane.AddChat(5001, "小鱼儿", 0, "大家", false, blue, "大家好！" + faceHtml, "20:31:05", head,
                 head);
    // User 100 is the MyUserID set by the test, so this line is addressed to the pane's own user,
    // with the flag that the other chat lines leave false.
    pane.AddChat(5002, "夜猫子", 100, "我", true, red, "晚上一起听歌吗？", "20:31:40", vip, head);
    // The two gift calls differ in their numbers and in the last flag, so both settings of that
    // flag get into the picture.
    pane.AddGift(5002, "夜猫子", 5001, "小鱼儿", 3, 9, "朵", &rose, 3, vip, head, false);
    pane.AddGift(5003, "音乐达人", 5001, "小鱼儿", 1, 1, "朵", &rose, 1, head, head, true);
    pane.AddFlashGift(5001, "小鱼儿", 5002, "夜猫子", 0, &cake, head, vip);
    pane.AddChat(5003, "音乐达人", 5002, "夜猫子", false, blue,
                 "<a href=\"http://example.com/songs\">http://example.com/songs</a> 新歌单",
                 "20:32:10", head, vip);
    pane.AddOutRoom(900001, "游客900001");
    pane.AddSystem(3, "[系统提示]", "您不是VIP用户不能送VIP表情");
}

// One body plays two roles. The parent starts the child, then judges its exit code and the saved
// file; the child skips that branch and does the drawing.
TEST(RoomChatPaneScreenshot, EveryKindOfLineWithTheInstalledStyle) {
    const QString file = kal::test::ScreenshotDir() + "/room-pane.png";
    if (!kal::test::IsXvfbChild(kRoomPaneScreenshotChild)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        // A picture left by an earlier run would otherwise satisfy the checks below even if the
        // child saved nothing.
        QFile::remove(file);
        // The string repeats this test's suite and name, so renaming the test means changing it
        // here too.
        const auto child =
            kal::test::RunUnderXvfb(kRoomPaneScreenshotChild,
                                    "RoomChatPaneScreenshot.EveryKindOfLineWithTheInstalledStyle");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull()) << file.toStdString();
        // The size the child gives the pane below; change both together.
        EXPECT_EQ(shot.size(), QSize(560, 520));
        return;
    }
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Folders::SetProgramDir(bin);
    TKalRoomChatEdit pane;
    pane.ResourcePath = QString::fromUtf8(bin) + "/Picture/";
    // Fails early when the style is absent, rather than saving a picture of an unstyled pane.
    ASSERT_TRUE(QFile::exists(pane.ResourcePath + "Style.css"));
    pane.EnableScrollbar = true;
    pane.SetLineLimits(30, 200);
    pane.MyUserID = 100;
    pane.resize(560, 520);
    pane.move(20, 20);
    pane.show();
    pane.Prepare();
    // The document arrives while the event loop runs, so the lines are added only once it is
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.HasDocument(); }, 30000));
    FillPane(pane);
    bool done = false;
    // The number of images is ignored. What counts is that the page has answered a request made
    // after the lines were added.
    pane.View()->RunInPage("document.images.length", [&](const QVariant&) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    QTest::qWait(1500);  // the pictures and the first paint
    ASSERT_TRUE(pane.grab().save(file, "PNG"));
    // The program folder is static state, so it is cleared again for whatever runs later in this
    // process.
    Folders::SetProgramDir({});
}

}  // namespace
}  // namespace kal::room
