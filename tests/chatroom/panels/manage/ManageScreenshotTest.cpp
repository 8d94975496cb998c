// Pictures of the room management window's five pages and of the notice editor on a real X
// server (xvfb), in the installed skin, for a person to look at: build/screenshots/
// room-manage-*.png and room-notice.png. The test runs itself again under xvfb-run; the child
// draws and saves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ModalAnswer.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/panels/manage/frmRoomMng.h"
#include "chatroom/panels/manage/frmRoomNotify.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/RoomNotice.h"
#include "chatroom/room/RoomRecords.h"
#include "platform/base/Folders.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

// Shared by RunUnderXvfb, which starts the child, and IsXvfbChild, which tells the child apart.
// Both must use the same flag, or the child would take the parent's branch again.
constexpr const char* kChildFlag = "KAL_MANAGE_SCREENSHOT_CHILD";
// The order matters: entries 0 to 4 are indexed by the page number in the tab widget, and entry 5
// is the notice editor.
const char* const kPictures[] = {"room-manage-1-basic.png", "room-manage-2-settings.png",
                                 "room-manage-3-users.png", "room-manage-4-mics.png",
                                 "room-manage-5-links.png", "room-notice.png"};

// A picture that shows something: more than a handful of colours.
bool LooksDrawn(const QString& path) {
    // A missing or unreadable file loads as a null image, so it fails here just as a picture that
    // is too small does.
    const QImage image(path);
    if (image.isNull() || image.width() < 300 || image.height() < 150) return false;
    // Samples every second pixel in both directions: a 300 by 150 picture gives 150 * 75 = 11250
    // samples. A window left blank in one colour yields a set of size 1 and fails.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so the
// test goes on to the next picture, but the child still exits non-zero and the parent reports it.
void Save(QWidget* window, const char* picture) {
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Exposure only says the window is on the screen; the further 300 ms lets the event loop
    // deliver paints and timers still pending before the grab.
    QTest::qWait(300);
    ASSERT_TRUE(window->grab().save(kal::test::ScreenshotDir() + "/" + picture, "PNG"));
}

TRoomInfo_Chat KSongRoom() {
    TRoomInfo_Chat room{};
    room.SetRoomID(205);
    room.SetName("欢乐K歌房");
    room.SetType(3);
    room.SetOwner(10001);
    // Places 0 and 2 are filled and place 1 is left unset, so the list is built from a record with
    // a gap in it.
    room.SetViceOwner(0, 10002);
    room.SetViceOwner(2, 20008);
    room.SetPassword("k-song");
    room.SetDescription("每晚八点准时开唱，欢迎大家来捧场！");
    room.SetWelcome("欢迎来到欢乐K歌房，请文明聊天，喜欢就点个收藏吧。");
    room.SetMaxUsers(300);
    room.SetMinCoins(500);
    room.SetGiftShowInterval(100);
    room.SetGiftsPerLine(10);
    room.SetChatPermissions(0x07);
    // Each slot takes two bits, the lower for open and the upper for free: 0x1D is 01 11 01 in
    // binary, read from slot 3 down to slot 1.
    room.SetMicSlots(0x1D);  // slots 1 to 3 open, slot 2 also free
    room.SetMicTime(30);
    room.SetUnmuteMinutes(10);
    room.SetChatInterval(5);
    room.SetLinkCaption(0, "官方网站");
    room.SetLinkAddress(0, "http://127.0.0.1/home");
    room.SetLinkCaption(1, "充值中心");
    room.SetLinkAddress(1, "http://127.0.0.1/pay");
    room.SetLinkCaption(2, "论坛");
    room.SetLinkAddress(2, "http://127.0.0.1/bbs");
    room.SetWelcomeStyle("font:bold 10pt 黑体;color:#FF0000");
    return room;
}

TEST(ManageScreenshots, TheFivePagesAndTheNoticeEditor) {
    if (!kal::test::IsXvfbChild(kChildFlag)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        // Pictures of an earlier run go first; otherwise a child that saved nothing could still
        // pass the LooksDrawn check on old files.
        for (const char* p : kPictures) QFile::remove(kal::test::ScreenshotDir() + "/" + p);
        const auto child =
            kal::test::RunUnderXvfb(kChildFlag, "ManageScreenshots.TheFivePagesAndTheNoticeEditor");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        for (const char* p : kPictures)
            EXPECT_TRUE(LooksDrawn(kal::test::ScreenshotDir() + "/" + p)) << p << child->output;
        // The parent ends here and builds no widgets; all the code below runs in the child only.
        return;
    }
    if (const char* bin = std::getenv("KAL_TEST_BIN_DIR")) {
        Folders::SetProgramDir(bin);  // the installed skin
        LoadSkinList(bin);
        ApplySkin("默认");
    }

    TfrmRoomMng window;
    // The rows are added inside the callback because selecting the user page empties its lists and
    // then asks for them. Rows added before the page loop would be gone by the time of the
    // picture.
    window.UserMngInfo = [&window] {
        window.AddListItem(TMngList::Manager, "10003", "小雪");
        window.AddListItem(TMngList::Manager, "10004", "阿杰");
        window.AddListItem(TMngList::TempManager, "20011", "临时工");
        window.AddListItem(TMngList::BlackUser, "66666", "捣乱的人");
        window.AddListItem(TMngList::BlackIP, "192.0.2.77", "");
    };
    window.ShowRoomInfo(SettingsFromRoom(KSongRoom()), 1, 0);
    window.move(40, 40);
    // Reaching index 2 is what triggers UserMngInfo above.
    for (int page = 0; page < 5; ++page) {
        window.PageRoomInfo->setCurrentIndex(page);
        Save(&window, kPictures[page]);
    }

    QTemporaryDir dir;
    // Written before the editor opens, under the same folder and room name that the editor gets
    // below, so that it finds these three notices when it is shown.
    ASSERT_TRUE(WriteNotices(
        *NoticeFile(dir.path().toStdString(), "欢乐K歌房"),
        {"今晚八点K歌大赛，欢迎报名！", "本周末房间抽奖，敬请期待", "请大家文明聊天"}));
    // Made on the heap because the editor frees itself when a notice is sent. Nothing is sent
    // here, so the test deletes it at the end.
    auto* editor = new TfrmRoomNotify;
    editor->UserID = 10001;
    editor->RoomName = "欢乐K歌房";
    editor->UserFolder = dir.path().toStdString();
    editor->ShowDialog();
    editor->move(60, 60);
    editor->lst1->setCurrentRow(0);
    TypeText(editor->memoRoomNotify, "今晚八点K歌大赛，欢迎报名！");
    // Return goes through keyClick because TypeText sends anything but ASCII letters and digits as
    // Key_unknown, which would not act as the Return key.
    QTest::keyClick(editor->memoRoomNotify, Qt::Key_Return);
    TypeText(editor->memoRoomNotify, "报名请找管理员小雪。");
    Save(editor, kPictures[5]);
    delete editor;
}

}  // namespace
}  // namespace kal::room::test
