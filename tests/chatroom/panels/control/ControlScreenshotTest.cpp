// Pictures of the control panel and the music player on a real X server (xvfb), for a person
// to look at: build/screenshots/control-panel.png and build/screenshots/music-player.png. The
// test runs itself again under xvfb-run; the child draws and saves with the installed
// pictures of build/bin.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>

#include "chatroom/panels/control/frmPlayMusic.h"
#include "chatroom/panels/control/kalControl.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

constexpr const char* kChildFlag = "KAL_CONTROL_SCREENSHOT_CHILD";

QString BinDir() {
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    return bin ? QString::fromLocal8Bit(bin) : QString();
}

// Runs the named test under xvfb and checks the picture it saved.
void RunChild(const char* test, const QString& file, int minWidth) {
    QDir().mkpath(kal::test::ScreenshotDir());
    QFile::remove(file);
    const auto child =
        kal::test::RunUnderXvfb(kChildFlag, QStringLiteral("ControlScreenshots.") + test);
    if (!child) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_EQ(child->exitCode, 0) << child->output;
    const QImage shot(file);
    ASSERT_FALSE(shot.isNull()) << file.toStdString();
    EXPECT_GE(shot.width(), minWidth);
}

TEST(ControlScreenshots, TheControlPanelWithItsPictures) {
    const QString file = kal::test::ScreenshotDir() + "/control-panel.png";
    if (!kal::test::IsXvfbChild(kChildFlag))
        return RunChild("TheControlPanelWithItsPictures", file, 200);
    ASSERT_FALSE(BinDir().isEmpty());
    TUserInfo_Chat self;
    self.SetUserID(10001);
    self.Level().SetMicRights(kMicRightPublic | kMicRightQueue);
    TkalControl panel;
    panel.resize(210, 120);
    panel.setAutoFillBackground(true);
    panel.Init(&self, BinDir() + "/Picture/kalControl/");
    panel.SetMicVolume(40000);
    panel.SetMasterVolume(52000);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::qWait(300);  // the first paint
    // Twice the size, so that the 18-pixel pictures can be judged.
    const QImage shot = panel.grab().toImage();
    ASSERT_TRUE(shot.scaled(shot.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .save(file, "PNG"));
}

TEST(ControlScreenshots, TheMusicPlayerWithItsList) {
    const QString file = kal::test::ScreenshotDir() + "/music-player.png";
    if (!kal::test::IsXvfbChild(kChildFlag))
        return RunChild("TheMusicPlayerWithItsList", file, 280);
    TfrmPlayMusic player;
    player.ChooseFiles = [] {
        return QStringList{"/home/me/Music/月亮代表我的心.mp3", "/home/me/Music/甜蜜蜜.wma",
                           "/home/me/Music/Morning Walk.wav"};
    };
    player.btnAdd->click();
    player.btnOpen->click();
    player.edtAddress->setText("http://radio.example/live/night-songs.mp3");
    player.edtName->setText("夜曲电台");
    player.btnOK->click();
    player.lv->setCurrentItem(player.lv->topLevelItem(1));
    player.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player));
    QTest::qWait(300);
    ASSERT_TRUE(player.grab().save(file, "PNG"));
}

}  // namespace
}  // namespace kal::room::test
