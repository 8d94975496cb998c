#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include "messenger/peer/widgets/ReostForm.h"
#include "tests/support/XvfbChild.h"

namespace kal {
namespace {

constexpr const char* kDesktopViewerScreenshotChild = "KAL_DESKTOP_VIEWER_SCREENSHOT_CHILD";

TEST(VideoDispLayout, ScalesAsTheFlagsSay) {
    struct Case {
        bool scale, proportional;
        QSize view, picture, expected;
    };
    const QSize desk(1024, 768);
    const Case cases[] = {
        {true, true, {500, 500}, desk, {500, 375}},   {true, true, {400, 100}, desk, {133, 100}},
        {false, true, {400, 100}, desk, {1024, 768}}, {false, false, {500, 500}, desk, {1024, 768}},
        {true, false, {400, 100}, desk, {400, 100}},  {true, true, {1024, 768}, desk, {1024, 768}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoDispLayout(c.scale, c.proportional, c.view, c.picture), c.expected)
            << c.view.width() << "x" << c.view.height();
}

TEST(VideoDisp, SwitchingScalingOffDrawsAtThePicturesOwnSize) {
    TVideoDisp view;
    view.resize(500, 500);
    view.SetScaleToWindow(true);
    view.SetScaleProportional(true);
    view.SetBitmapInfo({1024, 768});
    EXPECT_EQ(QSize(view.DestWidth(), view.DestHeight()), QSize(500, 375));
    view.SetScaleToWindow(false);
    EXPECT_EQ(QSize(view.DestWidth(), view.DestHeight()), QSize(1024, 768));
    view.SetStreamRate(40000);
    EXPECT_EQ(QSize(view.DestWidth(), view.DestHeight()), QSize(1024, 768));
    QImage other(640, 480, QImage::Format_RGB32);
    view.DrawFrame(other);
    EXPECT_TRUE(view.Frame().isNull()) << "a picture of another size is not drawn";
}

TEST(ReostForm, ScrollMaximaFollowTheFormulas) {
    EXPECT_EQ(ReostVerticalMaximum(768, 211, 19), 768 - 211 + 19 + 5);
    EXPECT_EQ(ReostVerticalMaximum(100, 105, 19), std::nullopt);
    EXPECT_EQ(ReostVerticalMaximum(100, 91, 19), std::nullopt);  // exactly 0: unchanged
    EXPECT_EQ(ReostVerticalMaximum(100, 80, 19), 100 - 80 + 19 + 5);
    EXPECT_EQ(ReostHorizontalMaximum(1024, 256, 19), 1024 - 256 + 19 + 5);
    EXPECT_EQ(ReostHorizontalMaximum(10, 100, 19), std::nullopt);
}

TEST(ReostForm, AParentlessWindowWithItsPartsAndScrolling) {
    TReostForm form(77);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("远程协助"));
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_EQ(form.Timer1->interval(), 500);
    EXPECT_EQ(form.ScrollBar2->objectName(), "vscrollbar");
    EXPECT_EQ(form.ScrollBar1->objectName(), "hscrollbar");
    form.SetScreenSize({1024, 768});
    EXPECT_EQ(form.Panel2->size(), QSize(1024, 768));
    form.show();
    // A mouse move over the picture sets the maxima; the bars move the panel.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(form.VideoDisp, &move);
    EXPECT_EQ(form.ScrollBar2->maximum(),
              *ReostVerticalMaximum(768, form.ScrollBar2->height(), form.ScrollBar1->height()));
    EXPECT_EQ(form.ScrollBar1->maximum(),
              *ReostHorizontalMaximum(1024, form.ScrollBar1->width(), form.ScrollBar2->width()));
    form.ScrollBar2->setValue(40);
    form.ScrollBar1->setValue(30);
    EXPECT_EQ(form.Panel2->pos(), QPoint(-30, -40));
    form.StepVerticalBar();
    EXPECT_EQ(form.Panel2->y(), -41);
}

TEST(ReostForm, TheTimerRedrawsTheLastPicture) {
    TReostForm form(1);
    form.SetScreenSize({320, 240});
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    int asked = 0;
    form.PictureSource = [&] {
        ++asked;
        return picture;
    };
    form.Timer1Timer();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form.VideoDisp->Frame(), picture);
}

TEST(ReostForm, ClosingRaisesOnClosedOnceAndFreesTheWindow) {
    QPointer<TReostForm> form = new TReostForm(4242);
    std::vector<std::uint32_t> closed;
    form->OnClosed = [&](std::uint32_t window) { closed.push_back(window); };
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(closed, std::vector<std::uint32_t>{4242});
    QTRY_VERIFY(form.isNull());
}

// The viewer window showing a desktop picture, build/screenshots/desktop-viewer.png.
TEST(DesktopViewerScreenshot, TheViewerWindowShowsTheSharersScreen) {
    const QString file = test::ScreenshotDir() + "/desktop-viewer.png";
    if (!test::IsXvfbChild(kDesktopViewerScreenshotChild)) {
        QDir().mkpath(test::ScreenshotDir());
        QFile::remove(file);
        const auto child =
            test::RunUnderXvfb(kDesktopViewerScreenshotChild,
                               "DesktopViewerScreenshot.TheViewerWindowShowsTheSharersScreen");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull());
        EXPECT_GE(shot.width(), 400);
        return;
    }
    // A small desktop: a blue background, a window with a title bar and lines of text.
    QImage desk(640, 400, QImage::Format_RGB32);
    desk.fill(QColor(40, 90, 160));
    {
        QPainter p(&desk);
        p.fillRect(60, 50, 400, 260, Qt::white);
        p.fillRect(60, 50, 400, 24, QColor(30, 30, 120));
        p.setPen(Qt::white);
        p.drawText(70, 67, QStringLiteral("文档 - 编辑器"));
        p.setPen(Qt::black);
        for (int i = 0; i < 8; ++i)
            p.drawText(75, 100 + i * 24, QStringLiteral("第 %1 行：共享的桌面内容").arg(i + 1));
        p.fillRect(0, 376, 640, 24, QColor(200, 200, 200));
    }
    TReostForm form(9);
    form.SetScreenSize(desk.size());
    form.PictureSource = [&] { return desk; };
    form.resize(480, 320);
    form.show();
    form.Timer1Timer();
    form.setWindowTitle(QStringLiteral("12FPS，18K/S"));
    QTest::qWait(600);
    ASSERT_TRUE(form.grab().save(file, "PNG"));
}

}  // namespace
}  // namespace kal
