// Pictures of the main window's panels on a real X server (xvfb), for a person to look at:
// build/screenshots/chatkal-login.png, chatkal-logining.png and chatkal-chat.png. The test runs
// itself again under xvfb-run with the xcb platform; the child draws and saves the pictures.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTreeWidget>

#include "MainWindowFixture.h"
#include "messenger/core/IMRequests.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kMainWindowScreenshotChild = "KAL_SCREENSHOT_CHILD";

// A picture that shows something: more than a handful of colours.
bool MainPictureLooksDrawn(const QString& path) {
    const QImage image(path);
    if (image.isNull() || image.width() < 200 || image.height() < 400) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

class MainWindowScreenshots : public MainWindowTest {
protected:
    void Save(QWidget& w, const QString& name) {
        QTest::qWait(200);  // let the window system paint it once
        const QString path = ScreenshotDir() + "/" + name;
        ASSERT_TRUE(w.grab().save(path, "PNG")) << path.toStdString();
    }
};

TEST_F(MainWindowScreenshots, LoginLoggingInAndChatPanels) {
    if (!IsXvfbChild(kMainWindowScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        for (const char* name : {"chatkal-login.png", "chatkal-logining.png", "chatkal-chat.png"})
            QFile::remove(ScreenshotDir() + "/" + name);
        const auto child = RunUnderXvfb(kMainWindowScreenshotChild, "MainWindowScreenshots.*");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        for (const char* name : {"chatkal-login.png", "chatkal-logining.png", "chatkal-chat.png"})
            EXPECT_TRUE(MainPictureLooksDrawn(ScreenshotDir() + "/" + name)) << name << "\n"
                                                                             << child->output;
        return;
    }

    StartServer();
    WriteConfig();
    TfrmChatIM& w = ShowWindow();
    Find<QComboBox>("cmbBoxID")->setEditText(QString());
    QTest::keyClicks(Find<QComboBox>("cmbBoxID"), "10000");
    QTest::keyClicks(Find<QLineEdit>("edtPWD"), "secret");
    Find<QCheckBox>("chkBoxSavePWD")->setChecked(true);
    QTest::mouseClick(Find<QPushButton>("lblConfig"), Qt::LeftButton);
    Save(w, "chatkal-login.png");

    server_->Hold(cmd::Token);
    QTest::mouseClick(Find<QPushButton>("btnLogin"), Qt::LeftButton);
    ASSERT_TRUE(Find<QWidget>("PanelLogining")->isVisible());
    Save(w, "chatkal-logining.png");
    server_->Release(cmd::Token);
    ASSERT_TRUE(WaitForFriends(5));
    ASSERT_TRUE(WaitFor([&] {
        auto* crowd = window_->findChild<QTreeWidget*>("tvCrowd");
        return crowd && crowd->topLevelItemCount() > 0;
    }));
    Find<QTreeWidget>("tvFriend")->expandAll();
    Save(w, "chatkal-chat.png");
}

}  // namespace
}  // namespace kal::test
