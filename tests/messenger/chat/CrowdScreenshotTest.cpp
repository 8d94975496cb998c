// Pictures of the crowd window with a short conversation and of the crowd settings' member
// page, on a real X server (xvfb), for a person to look at: build/screenshots/crowd-window.png
// and crowd-settings.png.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include "CrowdFixture.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kCrowdScreenshotChild = "KAL_CROWD_SCREENSHOT_CHILD";

// A window-sized picture with more than a handful of colours.
bool CrowdPictureLooksDrawn(const QString& path, int minWidth, int minHeight) {
    const QImage image(path);
    if (image.isNull() || image.width() < minWidth || image.height() < minHeight) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return colours.size() > 30;
}

// Runs the named test again under xvfb and checks its picture; false in the child.
bool RunParent(const char* test, const char* picture, int minWidth, int minHeight) {
    if (IsXvfbChild(kCrowdScreenshotChild)) return false;
    QDir().mkpath(ScreenshotDir());
    QFile::remove(ScreenshotDir() + "/" + picture);
    const auto child = RunUnderXvfb(kCrowdScreenshotChild, QString("CrowdScreenshots.") + test);
    if (!child) {
        ADD_FAILURE() << "xvfb-run is not installed";
        return true;
    }
    EXPECT_EQ(child->exitCode, 0) << child->output;
    EXPECT_TRUE(CrowdPictureLooksDrawn(ScreenshotDir() + "/" + picture, minWidth, minHeight))
        << child->output;
    return true;
}

void Say(TfrmCrowd* w, const char* text) {
    HtmlEdit* editor = w->ChatPanel()->Editor();
    editor->setFocus();
    editor->insertPlainText(QString::fromUtf8(text));
    QTest::keyClick(editor, Qt::Key_Return);
}

void SaveCrowdPicture(QWidget* w, const char* picture) {
    w->raise();
    w->activateWindow();
    QTest::qWait(1500);  // the web views paint on their own schedule
    ASSERT_TRUE(w->grab().save(ScreenshotDir() + "/" + picture, "PNG"));
}

using CrowdScreenshots = CrowdWindowsTest;

TEST_F(CrowdScreenshots, CrowdWindowWithAConversation) {
    constexpr const char* kPicture = "crowd-window.png";
    if (RunParent("CrowdWindowWithAConversation", kPicture, 550, 400)) return;
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    TfrmChatIM& b = LogInWithCrowds(kUserB);
    a.hide();
    b.hide();
    emit a.OpenCrowdRequested(kRoleCrowd);
    emit b.OpenCrowdRequested(kRoleCrowd);
    TfrmCrowd* wa = CrowdWindow(a, kRoleCrowd);
    TfrmCrowd* wb = CrowdWindow(b, kRoleCrowd);
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(wb, nullptr);
    wb->hide();
    wa->move(40, 40);
    Say(wa, "周末的聚会定在周六下午三点，大家有空吗？");
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wb->Transcript()).contains("三点"); }));
    Say(wb, "我有空，会准时到");
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("准时"); }));
    wa->MemberTree()->setCurrentItem(wa->MemberTree()->topLevelItem(1));
    wa->ChatPanel()->Editor()->insertPlainText(QString::fromUtf8("那就这么定了"));
    SaveCrowdPicture(wa, kPicture);
}

TEST_F(CrowdScreenshots, CrowdSettingsMemberPage) {
    constexpr const char* kPicture = "crowd-settings.png";
    if (RunParent("CrowdSettingsMemberPage", kPicture, 380, 300)) return;
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    LogInWithCrowds(kUserB);
    a.hide();
    TfrmCrowd_Set* form = OpenSettings(a, kRoleCrowd);
    ASSERT_NE(form, nullptr);
    form->move(60, 60);
    ClickRow(form, kStranger);
    SaveCrowdPicture(form, kPicture);
}

}  // namespace
}  // namespace kal::test
