// A picture of the hall on a real X server (xvfb), for a person to look at: its page from the
// hall server's address with the status panel over it, build/screenshots/room-hall.png. The
// test runs itself again under xvfb-run; the child draws and saves.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include "HallWindowRig.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

using namespace Qt::StringLiterals;

constexpr const char* kChildFlag = "KAL_HALL_SCREENSHOT_CHILD";

// A hall page as a hall server might give it: a list of rooms, each a room link.
QByteArray HallPage() {
    QByteArray rows;
    const char* names[] = {"欢乐大厅", "音乐之声", "情感驿站", "棋牌天地", "新人报到", "深夜电台"};
    for (int i = 0; i < 6; ++i) {
        rows += QStringLiteral(
                    "<tr><td style=\"padding:6px 12px\"><a href=\"kalroomid:%1,0\" "
                    "style=\"color:#0d5db3\">%2</a></td><td>%3 人</td>"
                    "<td><a href=\"delroomid:%1\" style=\"color:#888\">删除收藏</a></td></tr>")
                    .arg(200 + i)
                    .arg(QString::fromUtf8(names[i]))
                    .arg(37 * (i + 1))
                    .toUtf8();
    }
    return "<html><body style=\"margin:0;background:#A3DDEB;font:14px sans-serif\">"
           "<div style=\"background:#2b7bbf;color:white;padding:14px 20px;font-size:22px\">"
           "88vox 房间大厅</div><table style=\"margin:20px;background:white;"
           "border-collapse:collapse\">" +
           rows + "</table><script>function SetRoomName(id, name, flag) {}</script></body></html>";
}

class HallScreenshots : public HallWindowRig {};

TEST_F(HallScreenshots, TheHallWithItsPageAndStatusPanel) {
    const QString file = kal::test::ScreenshotDir() + "/room-hall.png";
    if (!kal::test::IsXvfbChild(kChildFlag)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(file);
        const auto child =
            kal::test::RunUnderXvfb(kChildFlag, "HallScreenshots.TheHallWithItsPageAndStatusPanel");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull());
        // The page's background fills the window round the room list.
        EXPECT_EQ(shot.pixelColor(shot.width() - 20, shot.height() - 20), QColor("#A3DDEB"));
        return;
    }
    const QString query = u"?UserID=10001&password=0123456789abcdef0123456789abcdef&IsHide=0"_s;
    web_.Serve(u"/hall/index.aspx"_s + query, "text/html; charset=utf-8", HallPage());
    LogIn(u"/hall/index.aspx"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->wbHall->IsLoaded(); }, 30000));
    clock_.Advance(3000);
    form_->Core().RequestRoomEntry(203, 0);  // the status panel shows the step under way
    form_->resize(800, 560);
    QTest::qWait(1500);  // the web view paints on its own schedule
    ASSERT_TRUE(form_->grab().save(file, "PNG"));
}

}  // namespace
}  // namespace kal::room::test
