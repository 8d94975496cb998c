// A picture of the one-to-one window with a short conversation, on a real X server (xvfb), for
// a person to look at: build/screenshots/chat-single.png. The test runs itself again under
// xvfb-run with the xcb platform; the child holds the conversation and saves the picture.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSet>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "platform/html/FontMap.h"
#include "platform/html/HtmlEdit.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kChatScreenshotChild = "KAL_CHAT_SCREENSHOT_CHILD";
constexpr const char* kPicture = "chat-single.png";

// A picture that shows something: a window's size and more than a handful of colours, with
// the transcript area (left middle) not blank.
bool ChatPictureLooksDrawn(const QString& path) {
    const QImage image(path);
    if (image.isNull() || image.width() < 500 || image.height() < 350) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5) colours.insert(image.pixel(x, y));
    QSet<QRgb> transcript;
    for (int y = 90; y < 200; y += 2)
        for (int x = 10; x < 300; x += 2) transcript.insert(image.pixel(x, y));
    return colours.size() > 30 && transcript.size() > 3;
}

// Types into the window's editor, with an ordinary and a 3D emoticon when given, and sends.
void Say(TfrmChatSingle* w, const char* text, int emotion = -1, int emotion3D = -1) {
    HtmlEdit* editor = w->ChatPanel()->Editor();
    editor->setFocus();
    editor->insertPlainText(QString::fromUtf8(text));
    if (emotion >= 0) editor->InsertEmotion(emotion);
    if (emotion3D >= 0) editor->InsertEmotion3D(emotion3D);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Leaves text in the editor, brings the window up and saves its picture once painted.
void SavePicture(TfrmChatSingle* w, const char* typed, const char* picture) {
    w->ChatPanel()->Editor()->insertPlainText(QString::fromUtf8(typed));
    w->raise();
    w->activateWindow();
    QTest::qWait(1500);  // the web views paint on their own schedule
    ASSERT_TRUE(w->grab().save(ScreenshotDir() + "/" + picture, "PNG"));
}

using ChatScreenshots = ChatWindowsTest;

TEST_F(ChatScreenshots, OneToOneWindowWithAConversation) {
    if (!IsXvfbChild(kChatScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(ScreenshotDir() + "/" + kPicture);
        const auto child =
            RunUnderXvfb(kChatScreenshotChild, "ChatScreenshots.OneToOneWindowWithAConversation");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        EXPECT_TRUE(ChatPictureLooksDrawn(ScreenshotDir() + "/" + kPicture)) << child->output;
        return;
    }

    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    a.hide();
    b.hide();
    TfrmChatSingle* wa = GetChatSingleForm(a, kUserB);
    ASSERT_NE(wa, nullptr);
    wa->move(40, 40);
    Say(wa, "你好，今晚一起去看电影吗？", 1, -1);
    ASSERT_TRUE(WaitFor([&] { return b.Core().PendingSenders.Contains(kUserA); }));
    TfrmChatSingle* wb = GetChatSingleForm(b, kUserA);
    ASSERT_NE(wb, nullptr);
    wb->hide();
    Say(wb, "好啊，七点在门口见", 5, -1);
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("七点"); }));
    Say(wa, "一言为定 ", 8, 2);
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("一言为定"); }));
    SavePicture(wa, "记得带伞", kPicture);
}

// build/screenshots/chat-fonts-link.png: Latin text, times and Chinese in the transcript in
// the editor's sans font (the program's font map), and a received web address as a link.
TEST_F(ChatScreenshots, TranscriptFontAndReceivedLink) {
    constexpr const char* kFontsPicture = "chat-fonts-link.png";
    if (!IsXvfbChild(kChatScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(ScreenshotDir() + "/" + kFontsPicture);
        const auto child =
            RunUnderXvfb(kChatScreenshotChild, "ChatScreenshots.TranscriptFontAndReceivedLink");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        EXPECT_TRUE(ChatPictureLooksDrawn(ScreenshotDir() + "/" + kFontsPicture)) << child->output;
        return;
    }

    InstallFontMap();
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    a.hide();
    b.hide();
    TfrmChatSingle* wa = GetChatSingleForm(a, kUserB);
    ASSERT_NE(wa, nullptr);
    wa->move(40, 40);
    Say(wa, "Hello Bob, the quick brown fox 敏捷的狐狸");
    ASSERT_TRUE(WaitFor([&] { return b.Core().PendingSenders.Contains(kUserA); }));
    TfrmChatSingle* wb = GetChatSingleForm(b, kUserA);
    ASSERT_NE(wb, nullptr);
    wb->hide();
    Say(wb, "see http://127.0.0.1:1/page?id=7 tonight 今晚");
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("tonight"); }));
    SavePicture(wa, "Typed here 在这里输入", kFontsPicture);
}

// build/screenshots/chat-history.png: the history pane beside the conversation, opened with
// its button; each entry starts with two blanks, not with entity text.
TEST_F(ChatScreenshots, HistoryPaneBesideTheConversation) {
    constexpr const char* kHistoryPicture = "chat-history.png";
    if (!IsXvfbChild(kChatScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(ScreenshotDir() + "/" + kHistoryPicture);
        const auto child =
            RunUnderXvfb(kChatScreenshotChild, "ChatScreenshots.HistoryPaneBesideTheConversation");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        EXPECT_TRUE(ChatPictureLooksDrawn(ScreenshotDir() + "/" + kHistoryPicture))
            << child->output;
        return;
    }

    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    a.hide();
    b.hide();
    TfrmChatSingle* wa = GetChatSingleForm(a, kUserB);
    ASSERT_NE(wa, nullptr);
    wa->move(40, 40);
    Say(wa, "昨天的照片收到了吗？");
    ASSERT_TRUE(WaitFor([&] { return b.Core().PendingSenders.Contains(kUserA); }));
    TfrmChatSingle* wb = GetChatSingleForm(b, kUserA);
    ASSERT_NE(wb, nullptr);
    wb->hide();
    Say(wb, "收到了，拍得真好");
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("拍得"); }));
    auto* history = wa->findChild<QPushButton*>("btnHistory");
    ASSERT_NE(history, nullptr);
    QTest::mouseClick(history, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return wa->HistoryPageHtml().contains("拍得"); }));
    EXPECT_FALSE(wa->HistoryPageHtml().contains("&nbsp&nbsp"));
    SavePicture(wa, "", kHistoryPicture);
}

}  // namespace
}  // namespace kal::test
