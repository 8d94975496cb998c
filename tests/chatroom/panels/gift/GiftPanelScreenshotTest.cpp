// A picture of the gift panel over the installed catalogue and icons, on a real X server
// (xvfb), for a person to look at: build/screenshots/gift-panel.png. The test runs itself again
// under xvfb-run with the xcb platform; the child shows the panel and saves the picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "chatroom/panels/gift/frmGive.h"
#include "chatroom/room/Gift.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

constexpr const char* kChildFlag = "KAL_GIFT_PANEL_SCREENSHOT_CHILD";
constexpr const char* kPicture = "gift-panel.png";

std::filesystem::path BinDir() {
    const char* dir = std::getenv("KAL_TEST_BIN_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// The panel's size, many colours, and the icon area (top left) not blank.
bool LooksDrawn(const QString& path) {
    const QImage image(path);
    if (image.isNull() || image.width() < 300 || image.height() < 240) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    QSet<QRgb> icons;
    for (int y = 30; y < 80; ++y)
        for (int x = 5; x < 200; ++x) icons.insert(image.pixel(x, y));
    return colours.size() > 40 && icons.size() > 20;
}

TEST(GiftPanelScreenshot, TheFlowerTabWithItsIconsTheBalanceAndTheCountBox) {
    if (BinDir().empty()) GTEST_SKIP() << "KAL_TEST_BIN_DIR is not set (run through ctest)";
    if (!kal::test::IsXvfbChild(kChildFlag)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(kal::test::ScreenshotDir() + "/" + kPicture);
        const auto child = kal::test::RunUnderXvfb(
            kChildFlag, "GiftPanelScreenshot.TheFlowerTabWithItsIconsTheBalanceAndTheCountBox");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        EXPECT_TRUE(LooksDrawn(kal::test::ScreenshotDir() + "/" + kPicture)) << child->output;
        return;
    }

    const TGift gifts(BinDir() / "Gift.dat");
    ASSERT_GT(gifts.GiftCount(), 0);
    TfrmGive panel(nullptr);
    panel.InitGiftList(10001, (BinDir() / "Picture").string() + "/", gifts);
    panel.SetUserMoney(4970);
    panel.EdtGiftNum->setValue(3);
    panel.CkIsAnonymity->setChecked(true);
    panel.PlaceAt(QPoint(60, 400));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_GE(panel.CategoryList(0)->count(), 3);
    QTest::qWait(300);  // the first paint of the icons
    ASSERT_TRUE(panel.grab().save(kal::test::ScreenshotDir() + "/" + kPicture, "PNG"));
}

}  // namespace
}  // namespace kal::room::test
