// Magic emotions between two clients through the scripted server, with the configured web
// pages served on loopback: the picker of a one-to-one window sends 10151, the friend's client
// plays it.
#include <QApplication>
#include <QPointer>

#include "ChatFixture.h"
#include "FlashDriver.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/frmShowFlash.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/core/CommandCodes.h"
#include "peers/HttpResponder.h"
#include "platform/html/HtmlEdit.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Drives a magic emotion from one logged-in client to another and checks both ends of the trip.
// SetUp starts from the chat windows' fixture and then adds the picker page and the picture to the
// configuration, before a test logs anyone in. One test follows a choice from the click in the
// picker, through the bytes the server received, to the player that opens for the friend. The
// other dismisses the picker and uses a later chat message to show that no emotion request went
// out.
class FlashEndToEnd : public ChatWindowsTest {
protected:
    void SetUp() override {
        ChatWindowsTest::SetUp();
        ServeFlashPages(web, ProgramDir());
    }

    HttpResponder web;
};

TEST_F(FlashEndToEnd, APickedAnimationLeavesAs10151AndPlaysOneLoopAtTheFriend) {
    // In place before anything can play, because it counts Show events as they happen. Both
    // clients live in this process, so it sees the players of either.
    PlayerWatch players;
    TfrmChatIM& a = LogIn(kUserA);
    LogIn(kUserB);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);

    QPointer<TfrmSelectFlash> picker = PressFlashButton(wa->ChatPanel());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(chat_test::ClickOn(*picker->Page(), u"#n12"_s));
    ASSERT_TRUE(WaitFor([&] { return picker.isNull(); }));
    ASSERT_TRUE(server_->WaitForRequest(cmd::MagicEmotion, 1, 10s));

    const std::vector<std::uint8_t> p = server_->RequestsOf(cmd::MagicEmotion).at(0).bytes;
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    ASSERT_EQ(p.size(), 128u);
    ByteReader r(p);
    EXPECT_EQ(r.At(4).U32(), 10151u);
    EXPECT_EQ(r.At(18).U32(), kUserA);
    for (std::size_t i = 26; i < 37; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
    // A text field is a length byte and 30 bytes of GBK padded with zeros, 31 in all. At 37 the
    // three characters take 6 bytes: p[37] is 6, the text fills 38 to 43, zeros run to 67, and the
    // next field starts at 68.
    const auto expectShort = [&](std::size_t at, const char* utf8) {
        const std::string gbk = Gbk::FromUtf8(utf8);
        EXPECT_EQ(p[at], gbk.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[at + 1]), gbk.size()), gbk);
        for (std::size_t i = at + 1 + gbk.size(); i < at + 31; ++i) EXPECT_EQ(p[i], 0) << i;
    };
    expectShort(37, "用户一");
    EXPECT_EQ(r.At(68).U32(), kUserB);
    expectShort(72, "用户二");
    EXPECT_EQ(r.At(103).U32(), 12u);
    for (std::size_t i = 107; i < 128; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
    // Nothing of it shows in the sender's transcript.
    EXPECT_FALSE(BodyText(*wa->Transcript()).contains("0012"));

    // The friend's client plays the picture of 0012.swf, once round, and closes it.
    ASSERT_TRUE(WaitFor([&] { return players.framesAtEnd.size() == 1; }, 20000));
    // Counted over both clients, so the sender opens no player of its own.
    EXPECT_EQ(players.shown, 1);
    EXPECT_EQ(players.framesAtEnd[0], 3);
    EXPECT_EQ(web.RequestsFor(u"/magic/0012.gif"_s), 1);
}

TEST_F(FlashEndToEnd, AClickOutsideThePickerClosesItSendingNothing) {
    TfrmChatIM& a = LogIn(kUserA);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);
    QPointer<TfrmSelectFlash> picker = PressFlashButton(wa->ChatPanel());
    ASSERT_TRUE(picker);
    // The picker closes on losing activation, so it must first have it.
    ASSERT_TRUE(WaitFor([&] { return picker->isActiveWindow(); }));
    wa->activateWindow();
    QTest::mouseClick(wa->Transcript()->focusProxy(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return picker.isNull(); }));

    // A message sent afterwards arrives; no 10151 came before it.
    HtmlEdit* editor = wa->ChatPanel()->Editor();
    editor->setFocus();
    editor->insertPlainText(u"之后"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, 1, 10s));
    EXPECT_EQ(server_->RequestCount(cmd::MagicEmotion), 0u);
}

}  // namespace
}  // namespace kal::test
