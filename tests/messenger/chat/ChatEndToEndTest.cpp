// Two real ChatKAL processes, logged in as two friends through the scripted server of this
// test, driven through the program's test control socket (KAL_TEST_CONTROL, see
// messenger/forms/main.cpp) as a user would drive them, typing with the keyboard into whatever
// has the focus: A opens the conversation, types a message (blanks included) without clicking
// anywhere first, adds an ordinary and a 3D emoticon and presses Enter; the server sees the 10086
// in its layout; B's tray blinks; B opens the conversation from the tray and sees the message once,
// with its pictures, and stores it read; B's answer shows at once in A's open window.
#include "ChatKalProcess.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

class ChatEndToEnd : public ChatKalProcesses {};

TEST_F(ChatEndToEnd, TwoProcessesTalkThroughTheServer) {
    ChatKalProcess& a = Client("a");
    ChatKalProcess& b = Client("b");
    ASSERT_TRUE(a.Start(installed_)) << a.Output().toStdString();
    ASSERT_TRUE(b.Start(installed_)) << b.Output().toStdString();
    ASSERT_EQ(a.Ask("login 10001 pass1"), "OK");
    ASSERT_EQ(b.Ask("login 10002 pass2"), "OK");
    const auto one = [](const QString& s) { return s == "1"; };
    ASSERT_EQ(a.AskUntil("loggedin", one), "1") << a.Output().toStdString();
    ASSERT_EQ(b.AskUntil("loggedin", one), "1") << b.Output().toStdString();

    // A writes to B: text, the ordinary emoticon 3 and the 3D emoticon 11, then Enter.
    ASSERT_EQ(a.AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
    EXPECT_EQ(a.Ask("focus 10002"), kEditor);
    ASSERT_EQ(a.Ask("type 10002 你好 <i>B</i>"), "OK");
    ASSERT_EQ(a.Ask("emotion 10002 3"), "OK");
    ASSERT_EQ(a.Ask("emotion3d 10002 11"), "OK");
    const TDateTime before = NowDateTime();
    ASSERT_EQ(a.Ask("enter 10002"), "OK");

    ASSERT_TRUE(
        server_->WaitForRequest(cmd::SingleChat, 1, std::chrono::milliseconds(kColdStartMs)));
    const std::vector<std::uint8_t> p = server_->RequestsOf(cmd::SingleChat)[0].bytes;
    ASSERT_GT(Price3D(11), 0u);  // the price must show in the record
    ExpectChatMessageLayout(p, kUserA, "用户一", kUserB, Price3D(11), before);
    const QString text = QString::fromStdString(ParseChatMessage(p)->Text);
    EXPECT_TRUE(text.contains("你好 &lt;i&gt;B&lt;/i&gt;") || text.contains("你好 <i>B</i>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\\e0003") && text.contains("\\E0011")) << text.toStdString();
    EXPECT_TRUE(server_->Violations().empty());

    // B: no window yet, so the tray blinks with the friend's picture (5) and its off phase (6).
    const QString tray =
        b.AskUntil("tray", [](const QString& s) { return s.startsWith("5 1 10001"); });
    EXPECT_TRUE(tray.startsWith("5 1 10001")) << tray.toStdString();
    EXPECT_EQ(b.Ask("windows"), "single: temp:");

    // Opened from the tray: the message once, with both pictures; the tray calms down.
    ASSERT_EQ(b.Ask("trayopen"), "OK");
    const QJsonObject shown = [&] {
        QJsonObject t;
        // The caller judges what came back; a time-out shows there.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                t = b.Transcript(kUserA);
                return t.value("text").toString().contains("你好");
            },
            kColdStartMs));
        return t;
    }();
    ASSERT_TRUE(shown.value("text").toString().contains("你好")) << b.Output().toStdString();
    QTest::qWait(1000);
    const QJsonObject later = b.Transcript(kUserA);
    EXPECT_EQ(later.value("text").toString().count("你好"), 1);
    EXPECT_TRUE(later.value("text").toString().contains("<i>B</i>"));
    const QString html = later.value("html").toString();
    EXPECT_TRUE(html.contains("Emotion/0003.gif")) << html.toStdString();
    EXPECT_TRUE(html.contains("Emotion3D/0011.gif")) << html.toStdString();
    const QString calm = b.AskUntil("tray", [](const QString& s) {
        return s.section(' ', 1, 1) == "0" && s.section(' ', 2).isEmpty();
    });
    EXPECT_EQ(calm.section(' ', 1, 1), "0") << calm.toStdString();
    EXPECT_TRUE(calm.section(' ', 2).isEmpty()) << calm.toStdString();
    EXPECT_EQ(b.Ask("windows"), "single:10001 temp:");
    EXPECT_EQ(b.Ask("focus 10001"), kEditor);

    // B answers; A's open window shows it without anything else happening on A's side.
    ASSERT_EQ(b.Ask("type 10001 收到了"), "OK");
    ASSERT_EQ(b.Ask("enter 10001"), "OK");
    const QString answer =
        a.AskUntil("transcript 10002", [](const QString& s) { return s.contains("收到了"); });
    EXPECT_TRUE(answer.contains("收到了")) << a.Output().toStdString();
    EXPECT_EQ(a.Ask("tray").section(' ', 2), "");

    // Once B has closed its store: both messages are there and none is unread.
    ASSERT_TRUE(b.Quit());
    ASSERT_TRUE(a.Quit());
    ::setenv("KAL_DATA_DIR", b.DataDir().c_str(), 1);
    TdatChatIM store;
    ASSERT_TRUE(store.OpenDatabase(kUserB));
    EXPECT_TRUE(store.GetChatMessages(kUserA, false).empty());
    const ChatMsgList rows = store.GetChatHistory(kUserA);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Record.UserID, kUserA);
    EXPECT_EQ(rows[1].Record.UserID, kUserB);
    store.Close();
    ::unsetenv("KAL_DATA_DIR");
}

}  // namespace
}  // namespace kal::test
