// Pictures of two pages of the personal settings on a real X server (xvfb), for a person to
// look at: build/screenshots/chatkal-settings-basic.png and chatkal-settings-hotkeys.png. The
// test runs itself again under xvfb-run with the xcb platform; the child draws and saves them.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QSet>

#include "SetUserInfoFixture.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kSettingsScreenshotChild = "KAL_SETTINGS_SCREENSHOT_CHILD";
constexpr const char* kPictures[] = {"chatkal-settings-basic.png", "chatkal-settings-hotkeys.png"};

// A picture that shows something: more than a handful of colours.
bool SettingsPictureLooksDrawn(const QString& path) {
    const QImage image(path);
    if (image.isNull() || image.width() < 300 || image.height() < 250) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5) colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

class SetUserInfoScreenshots : public SetUserInfoTest {
protected:
    void Save(QWidget& w, const QString& name) {
        QTest::qWait(200);  // let the window system paint it once
        const QString path = ScreenshotDir() + "/" + name;
        ASSERT_TRUE(w.grab().save(path, "PNG")) << path.toStdString();
    }
};

TEST_F(SetUserInfoScreenshots, BasicInformationAndHotKeyPages) {
    if (!IsXvfbChild(kSettingsScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        for (const char* name : kPictures) QFile::remove(ScreenshotDir() + "/" + name);
        const auto child = RunUnderXvfb(kSettingsScreenshotChild, "SetUserInfoScreenshots.*");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        for (const char* name : kPictures)
            EXPECT_TRUE(SettingsPictureLooksDrawn(ScreenshotDir() + "/" + name)) << name << "\n"
                                                                                 << child->output;
        return;
    }

    LogIn();
    TfrmSetUserInfo& form = OpenSettings();
    form.move(40, 40);
    Save(form, kPictures[0]);

    ClickPage(form, "热键设置");
    Click(form.RadioButton2);
    QTest::keyClick(form.edtMsgHot, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    Save(form, kPictures[1]);
}

}  // namespace
}  // namespace kal::test
