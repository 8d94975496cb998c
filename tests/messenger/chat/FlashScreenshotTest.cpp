// Pictures of the magic emotion picker on its page and of the player over another window, on a
// real X server (xvfb), for a person to look at: build/screenshots/flash-picker.png and
// flash-player.png. The test runs itself again under xvfb-run; the child draws and saves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include "ChatTestSupport.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/frmShowFlash.h"
#include "peers/HttpResponder.h"
#include "platform/html/HtmlView.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

using namespace Qt::StringLiterals;

constexpr const char* kFlashScreenshotChild = "KAL_FLASH_SCREENSHOT_CHILD";

// A page of animations as the servers would give it: a grid of pictures, each a link.
QByteArray PickerPage() {
    QByteArray cells;
    const char* names[] = {"飞吻", "鲜花", "炸弹", "烟花", "拥抱", "生日", "下雨", "爱心"};
    for (int i = 0; i < 8; ++i) {
        cells += QStringLiteral(
                     "<a href=\"http://%1|%2\" style=\"float:left;width:100px;height:96px;"
                     "margin:3px;text-align:center;color:#0d5db3;text-decoration:none;"
                     "font:12px sans-serif\"><img src=\"/thumb.gif\" width=\"80\" height=\"60\" "
                     "style=\"border:1px solid #a4c8ee\"><br>%2</a>")
                     .arg(i + 1, 4, 10, QChar(u'0'))
                     .arg(QString::fromUtf8(names[i]))
                     .toUtf8();
    }
    return "<html><body style=\"margin:4px;background:#f6fafe\">" + cells + "</body></html>";
}

int ColourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return colours.size();
}

TEST(FlashScreenshots, PickerAndPlayer) {
    const QString pickerFile = ScreenshotDir() + "/flash-picker.png";
    const QString playerFile = ScreenshotDir() + "/flash-player.png";
    if (!IsXvfbChild(kFlashScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(pickerFile);
        QFile::remove(playerFile);
        const auto child = RunUnderXvfb(kFlashScreenshotChild, "FlashScreenshots.PickerAndPlayer");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage picker(pickerFile);
        EXPECT_EQ(picker.size(), QSize(442, 296));
        EXPECT_GT(ColourCount(picker), 30);
        // The player over a window: round the picture that window shows through (its key
        // colour is see-through), in the middle the picture's red disc.
        const QImage player(playerFile);
        ASSERT_EQ(player.size(), QSize(455, 391));
        EXPECT_NE(player.pixel(10, 10), TfrmShowFlash::kKeyColour);
        EXPECT_NE(player.pixel(227, 195), TfrmShowFlash::kKeyColour);
        const QColor middle = player.pixelColor(227, 195);
        EXPECT_GT(middle.red(), 180);
        EXPECT_LT(middle.green(), 120);
        return;
    }

    HttpResponder web;
    web.Serve(u"/select.html"_s, "text/html; charset=utf-8", PickerPage());
    web.ServePicture(u"/thumb.gif"_s, u"still.gif"_s);
    web.ServePicture(u"/magic/0003.gif"_s, u"still.gif"_s);

    auto* picker = new TfrmSelectFlash(web.Url(u"/select.html"_s));
    picker->move(60, 60);
    picker->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->Page()->IsLoaded(); }, 30000));
    QTest::qWait(1500);  // the web view paints on its own schedule
    ASSERT_TRUE(picker->grab().save(pickerFile, "PNG"));
    picker->close();

    // A window behind the player, to show what the key colour lets through.
    QWidget behind;
    behind.setStyleSheet(u"background:#e2eefa; color:#0d5db3; font-size:20px"_s);
    auto* label = new QLabel(u"后面的窗口：魔法表情在上面播放"_s, &behind);
    auto* layout = new QVBoxLayout(&behind);
    layout->addWidget(label);
    behind.setGeometry(400, 60, 540, 460);
    behind.show();

    auto* player = new TfrmShowFlash();
    player->StillMs = 60 * 60 * 1000;
    player->Play(web.Url(u"/magic/0003.swf"_s).toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->FramesShown() == 1; }, 30000));
    player->raise();
    QTest::qWait(1500);
    const QRect r = player->geometry();
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    ASSERT_TRUE(shot.save(playerFile, "PNG"));
    player->close();
}

}  // namespace
}  // namespace kal::test
