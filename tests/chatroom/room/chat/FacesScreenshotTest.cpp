// Pictures on a real X server (xvfb), for a person to look at: the room's face picker with the
// mouse on a face (build/screenshots/room-face-picker.png), its VIP tab
// (room-face-picker-vip.png) and the room's tool bar with a chat target chosen
// (room-tool-bar.png). The test runs itself again under xvfb-run; the child draws and saves,
// with the installed pictures of build/bin.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <cstdlib>

#include "chatroom/hall/uGlobal.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/SelectEmotion.h"
#include "platform/base/Folders.h"
#include "platform/ui/EmotionGrid.h"
#include "support/XvfbChild.h"

namespace kal::room {
namespace {

constexpr const char* kRoomChatScreenshotChild = "KAL_ROOM_CHAT_SCREENSHOT_CHILD";

class ChatScreenshots : public ::testing::Test {
protected:
    // Runs the named test under xvfb and checks the picture it saved.
    void RunChild(const char* test, const QString& file, QSize least) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(file);
        const auto child = kal::test::RunUnderXvfb(kRoomChatScreenshotChild,
                                                   QStringLiteral("ChatScreenshots.") + test);
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull()) << file.toStdString();
        EXPECT_GE(shot.width(), least.width());
        EXPECT_GE(shot.height(), least.height());
    }
    static std::filesystem::path Installed() {
        const char* bin = std::getenv("KAL_TEST_BIN_DIR");
        EXPECT_NE(bin, nullptr);
        Folders::SetProgramDir(bin ? bin : ".");
        return bin ? bin : ".";
    }
    static void Hover(TfrmSelectEmotion& picker, int indexOnPage) {
        QWidget* sheet = picker.Grid()->Sheet();
        const QPoint at = picker.Grid()->CellRect(indexOnPage).center();
        QMouseEvent move(QEvent::MouseMove, at, sheet->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &move);
    }
    static void ShowPicker(int tab, int hover, const QString& file) {
        LoadFaceCatalogue(Installed());
        const EmotionImages images(FaceCatalogue());
        TfrmSelectEmotion picker(FaceCatalogue(), images, nullptr);
        picker.move(40, 40);
        picker.show();
        picker.Tabs()->setCurrentIndex(tab);
        Hover(picker, hover);
        QTest::qWait(800);  // the first paint and a few frames of the preview
        ASSERT_TRUE(picker.grab().save(file, "PNG"));
    }
};

TEST_F(ChatScreenshots, TheFacePickerWithTheMouseOnAFace) {
    const QString file = kal::test::ScreenshotDir() + "/room-face-picker.png";
    if (!kal::test::IsXvfbChild(kRoomChatScreenshotChild))
        return RunChild("TheFacePickerWithTheMouseOnAFace", file, QSize(456, 240));
    ShowPicker(0, 17, file);
}

TEST_F(ChatScreenshots, TheFacePickersVipTab) {
    const QString file = kal::test::ScreenshotDir() + "/room-face-picker-vip.png";
    if (!kal::test::IsXvfbChild(kRoomChatScreenshotChild))
        return RunChild("TheFacePickersVipTab", file, QSize(456, 240));
    ShowPicker(2, 1, file);
}

TEST_F(ChatScreenshots, TheToolBarWithAChatTarget) {
    const QString file = kal::test::ScreenshotDir() + "/room-tool-bar.png";
    if (!kal::test::IsXvfbChild(kRoomChatScreenshotChild))
        return RunChild("TheToolBarWithAChatTarget", file, QSize(600, 28));
    const std::filesystem::path bin = Installed();
    TFunctionPanel bar;
    bar.Init(QString::fromStdString((bin / "Picture").string()) + "/",
             {"房间首页", "充值中心", "帮助", "http://kal.example/", "http://kal.example/pay",
              "http://kal.example/help"});
    bar.resize(640, 28);
    bar.move(40, 40);
    bar.show();
    bar.AddTarget(5002, "阿花");
    QTest::qWait(500);
    ASSERT_TRUE(bar.grab().save(file, "PNG"));
}

}  // namespace
}  // namespace kal::room
