/*
 * Checks message and question boxes, with and without a window on the screen. A sink is a callback
 * that takes the text in place of a box and, for a question, also gives the answer; it stays set
 * across calls, so each test that sets one clears it again. A real box blocks its caller in a
 * modal loop. The tests therefore start a polling timer before the call; it finds the box, copies
 * what is to be checked into locals and presses a button, and the checks follow once the call has
 * returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

#include "platform/base/Folders.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Skin.h"
#include "tests/platform/ui/WindowCentre.h"

namespace kal {
namespace {

using test::kCentred;

TEST(MessageBoxTest, TheSinkReceivesTheTextInsteadOfABox) {
    QStringList shown;
    // The sink gets the text alone: the caption given in the second call does not reach it.
    SetMessageBoxSink([&](const QString& text) { shown << text; });
    ShowMessageBox(nullptr, "请先登录！");
    ShowMessageBox(nullptr, "收藏房间: 5 成功!", "提示");
    // The sink refers to the local `shown`, so it must be gone before the test returns.
    SetMessageBoxSink({});
    EXPECT_EQ(shown, (QStringList{"请先登录！", "收藏房间: 5 成功!"}));
}

TEST(MessageBoxTest, ARealBoxIsModalPlainAndSkinned) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Skin"));
    QFile sheet(dir.filePath("Skin/blue.qss"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("QMessageBox { background: #0000ff; }");
    // Closing writes out the buffered text before ApplySkin reads the file.
    sheet.close();
    Folders::SetProgramDir(dir.path().toStdString());
    // No widget is given, yet the skin becomes the current one, and the box shown later must carry
    // its style sheet.
    ASSERT_TRUE(ApplySkin(nullptr, "blue"));

    QWidget parent;
    parent.resize(500, 400);
    // Half of 500 by 400 is 250 by 200, so the parent sits in the middle of the screen with room
    // for a box centred over it.
    parent.move(QApplication::primaryScreen()->availableGeometry().center() - QPoint(250, 200));
    parent.show();
    struct Seen {
        bool found = false;
        QString title, text, styleSheet;
        // Starts as AutoText, so the check for PlainText cannot pass on a value that was never
        // filled in.
        Qt::TextFormat format = Qt::AutoText;
        bool modal = false;
        Qt::WindowFlags flags;
        QPoint centre;
    } seen;
    // The box runs its own modal loop: look at it from inside that loop, then press OK.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast also gives null while no modal window is up; the next tick then tries again.
        if (!box) return;
        // Everything is copied before the click, because the click ends the box.
        seen = {true,
                box->windowTitle(),
                box->text(),
                box->styleSheet(),
                box->textFormat(),
                box->isModal(),
                box->windowFlags(),
                box->frameGeometry().center()};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start(10);
    // If the poll never manages to press OK, this closes the modal window so that the call below
    // cannot block for good.
    QTimer::singleShot(5000, [] {
        if (auto* w = QApplication::activeModalWidget()) w->close();
    });
    ShowMessageBox(&parent, "<b>对方</b>已经是自己好友,不能重复添加!", "提示");
    poll.stop();
    Folders::SetProgramDir({});

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "提示");
    EXPECT_EQ(seen.text, "<b>对方</b>已经是自己好友,不能重复添加!");
    // As plain text the tags appear as typed; with AutoText Qt would turn <b> into bold type.
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.styleSheet, "QMessageBox { background: #0000ff; }");
    EXPECT_TRUE(seen.modal);
    // Over its window, with nothing to maximise.
    EXPECT_LE((seen.centre - parent.frameGeometry().center()).manhattanLength(), kCentred);
    // Qt follows the single title-bar button hints only when this flag is set with them.
    EXPECT_TRUE(seen.flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(seen.flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(MessageBoxTest, AQuestionSinkAnswersAndSeesTheButtons) {
    struct Asked {
        QString text, caption;
        QuestionButtons buttons;
    };
    std::vector<Asked> asked;
    SetQuestionSink([&](const QString& text, const QString& caption, QuestionButtons buttons) {
        asked.push_back({text, caption, buttons});
        // Says yes to YesNo and no to OkCancel, so the two calls show that the sink's answer is
        // passed on unchanged.
        return buttons == QuestionButtons::YesNo;
    });
    EXPECT_FALSE(
        AskMessageBox(nullptr, "确定要查封此房间吗？", "查封房间", QuestionButtons::OkCancel));
    EXPECT_TRUE(
        AskMessageBox(nullptr, "甲[5]请求录制你的视频,是否同意?", "提示", QuestionButtons::YesNo));
    SetQuestionSink({});
    // Stops here on a wrong count, before the elements are indexed.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "确定要查封此房间吗？");
    EXPECT_EQ(asked[0].caption, "查封房间");
    EXPECT_EQ(asked[0].buttons, QuestionButtons::OkCancel);
    EXPECT_EQ(asked[1].buttons, QuestionButtons::YesNo);
}

// With no question sink set, the question falls back to the message sink. That sink cannot answer,
// so the result is false and nothing is agreed to by default.
TEST(MessageBoxTest, WithOnlyAMessageSinkAQuestionIsShownThereAndRefused) {
    QStringList shown;
    SetMessageBoxSink([&](const QString& text) { shown << text; });
    EXPECT_FALSE(
        AskMessageBox(nullptr, "确定要查封此房间吗？", "查封房间", QuestionButtons::OkCancel));
    SetMessageBoxSink({});
    EXPECT_EQ(shown, QStringList{"确定要查封此房间吗？"});
}

// A real question box: the answer is the button a user presses, and closing it is a "no".
TEST(MessageBoxTest, ARealQuestionAnswersWithTheButtonPressed) {
    struct Case {
        QuestionButtons buttons;
        QMessageBox::StandardButton press;  // NoButton: the box is closed
        bool expected;
    };
    const Case cases[] = {
        {QuestionButtons::OkCancel, QMessageBox::Ok, true},
        {QuestionButtons::OkCancel, QMessageBox::Cancel, false},
        {QuestionButtons::YesNo, QMessageBox::Yes, true},
        {QuestionButtons::YesNo, QMessageBox::No, false},
        {QuestionButtons::YesNo, QMessageBox::NoButton, false},
    };
    for (const Case& c : cases) {
        // Adds the button's number to a failure message, which tells the rows of the table apart.
        SCOPED_TRACE(static_cast<int>(c.press));
        QStringList buttonTexts;
        QString text;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text();
            // The list grows on every tick that finds the box, so the size of 2 checked below also
            // shows that the box was handled just once.
            for (QAbstractButton* b : box->buttons()) buttonTexts << b->text();
            if (c.press == QMessageBox::NoButton) {
                // Ends the box without pressing either button.
                box->reject();
            } else {
                QTest::mouseClick(box->button(c.press), Qt::LeftButton);
            }
        });
        poll.start(10);
        QTimer::singleShot(5000, [] {
            if (auto* w = QApplication::activeModalWidget()) w->close();
        });
        const bool answer =
            AskMessageBox(nullptr, "<i>甲</i>[5]请求录制你的视频,是否同意?", "提示", c.buttons);
        poll.stop();
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(text, "<i>甲</i>[5]请求录制你的视频,是否同意?");
        EXPECT_EQ(buttonTexts.size(), 2);
    }
}

}  // namespace
}  // namespace kal
