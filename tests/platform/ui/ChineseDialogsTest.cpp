// Qt's own buttons and dialogs in Chinese, and where a save dialog starts. Under Xvfb (a child
// of this binary) the boxes are also photographed into build/screenshots for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/ui/MessageBox.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/SaveFileDialog.h"
#include "support/XvfbChild.h"

namespace kal {
namespace {

using test::IsXvfbChild;
using test::RunUnderXvfb;
using test::ScreenshotDir;

constexpr const char* kDialogsChild = "KAL_CHINESE_DIALOGS_CHILD";

// Runs `look` on the modal window once it is up (from inside its modal loop), then closes it
// with `finish`; a modal window that never comes is closed after the wait.
void WhenModal(const std::function<void(QWidget*)>& look) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        // One more turn so that the window has painted before it is looked at.
        QTimer::singleShot(200, modal, [modal, look] { look(modal); });
    });
    poll->start(20);
    QTimer::singleShot(20000, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
}

QStringList ButtonTexts(QWidget* window) {
    QStringList texts;
    for (auto* box : window->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons()) {
            // Without the access key: "是(&Y)" is the button "是".
            texts
                << b->text().remove(QRegularExpression(QStringLiteral("\\(&\\w\\)$"))).remove('&');
        }
    return texts;
}

void Photograph(QWidget* window, const QString& name) {
    if (!IsXvfbChild(kDialogsChild)) return;
    window->grab().save(ScreenshotDir() + "/" + name);
}

class ChineseDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { translated_ = InstallQtTranslations(*qApp); }
    static bool translated_;
};
bool ChineseDialogs::translated_ = false;

TEST_F(ChineseDialogs, AYesNoBoxHasChineseButtonsAndAChineseCaption) {
    ASSERT_TRUE(translated_) << "qt6-translations-l10n is not installed";
    QStringList buttons;
    QString caption;
    WhenModal([&](QWidget* box) {
        buttons = ButtonTexts(box);
        caption = box->windowTitle();
        Photograph(box, "messagebox-yes-no.png");
        QTest::mouseClick(static_cast<QMessageBox*>(box)->button(QMessageBox::Yes), Qt::LeftButton);
    });
    EXPECT_TRUE(AskMessageBox(nullptr, "是否退出多人聊天？", QString(), QuestionButtons::YesNo));
    EXPECT_EQ(caption, "提示") << "a box without a caption of its own";
    EXPECT_TRUE(buttons.contains("是")) << buttons.join(',').toStdString();
    EXPECT_TRUE(buttons.contains("否")) << buttons.join(',').toStdString();

    WhenModal([&](QWidget* box) {
        buttons = ButtonTexts(box);
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(nullptr, "主持人结束了多人聊天！");
    EXPECT_EQ(buttons, QStringList{"确定"});
}

// The save dialog of a received file starts in the download folder, made when missing, and
// next time in the folder the user saved to; its buttons are Chinese.
TEST_F(ChineseDialogs, TheSaveDialogStartsInTheDownloadFolderThenInTheLastOne) {
    ASSERT_TRUE(translated_) << "qt6-translations-l10n is not installed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    const QString downloads = home.filePath("Downloads");
    ASSERT_FALSE(QDir(downloads).exists());

    QString startedIn;
    QStringList buttons;
    const QString elsewhere = home.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            w->close();
            return;
        }
        startedIn = dialog->directory().absolutePath();
        buttons = ButtonTexts(dialog);
        Photograph(dialog, "save-dialog.png");
        dialog->selectFile(elsewhere + "/报告.txt");
        auto* box = dialog->findChild<QDialogButtonBox*>();
        QAbstractButton* save = box ? box->button(QDialogButtonBox::Save) : nullptr;
        if (!save) return dialog->reject();
        QTest::mouseClick(save, Qt::LeftButton);
    });
    const QString chosen = ChooseSaveFileName(nullptr, "报告.txt");
    EXPECT_EQ(startedIn, downloads);
    EXPECT_TRUE(QDir(downloads).exists());
    EXPECT_EQ(chosen, elsewhere + "/报告.txt");
    EXPECT_TRUE(buttons.contains("保存")) << buttons.join(',').toStdString();
    EXPECT_TRUE(buttons.contains("取消")) << buttons.join(',').toStdString();

    WhenModal([&](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w))
            startedIn = dialog->directory().absolutePath();
        w->close();
    });
    EXPECT_TRUE(ChooseSaveFileName(nullptr, "../../etc/报告.txt").isEmpty()) << "cancelled";
    EXPECT_EQ(startedIn, elsewhere);
    EXPECT_EQ(SaveStartFolder(), elsewhere);

    qputenv("HOME", oldHome);
    if (oldConfig.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
}

// The same boxes on a real X server, photographed: build/screenshots/messagebox-yes-no.png and
// save-dialog.png.
TEST(ChineseDialogsOnScreen, PhotographsTheBoxes) {
    QDir().mkpath(ScreenshotDir());
    for (const char* name : {"messagebox-yes-no.png", "save-dialog.png"})
        QFile::remove(ScreenshotDir() + "/" + name);
    const auto child = RunUnderXvfb(kDialogsChild, "ChineseDialogs.*");
    if (!child) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_EQ(child->exitCode, 0) << child->output;
    for (const char* name : {"messagebox-yes-no.png", "save-dialog.png"})
        EXPECT_TRUE(QFileInfo::exists(ScreenshotDir() + "/" + name)) << name;
}

}  // namespace
}  // namespace kal
