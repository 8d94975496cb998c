// A picture of the room window's chat area on a real X server (xvfb), for a person to look at:
// public and private lines with faces, a gift line, a fun word, a dice line and a tip line,
// build/screenshots/room-chat.png. The chat lines come from the room server as 9013 packets;
// the rest are the room logic's calls. The test runs itself again under xvfb-run; the child
// draws and saves, with the installed pictures of build/bin.
#include <QDir>
#include <QFile>

#include "RoomWindowRig.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "platform/html/HtmlView.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

constexpr const char* kRoomChatScreenshotChild = "KAL_ROOM_CHAT_SCREENSHOT_CHILD";

// A chat message as the room server relays it (9013): sender, target, whisper, the text in GBK.
RoomPacket ChatPacket(std::uint32_t sender, std::uint32_t target, bool whisper,
                      const std::string& utf8) {
    const std::string text = Gbk::FromUtf8(utf8);
    return Incoming(9013, 61 + text.size())
        .U32(8, sender)
        .U32(16, target)
        .ShortString(20, "20:15:07", 8)
        .U8(29, whisper ? 1 : 0)
        .ShortString(32, "宋体", 15)
        .U32(48, 11)
        .U32(52, sender == 5002 ? 0xC00000 : 0x0000C0)
        .U32(57, static_cast<std::uint32_t>(text.size()))
        .Bytes(61, text)
        .Take();
}

class RoomChatScreenshots : public RoomWindowRig {
protected:
    void RunChild(const char* test, const QString& file) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(file);
        const auto child = kal::test::RunUnderXvfb(kRoomChatScreenshotChild,
                                                   QStringLiteral("RoomChatScreenshots.") + test);
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull()) << file.toStdString();
        EXPECT_GE(shot.width(), 1000);
    }
};

TEST_F(RoomChatScreenshots, TheChatAreaWithPublicAndPrivateLines) {
    const QString file = kal::test::ScreenshotDir() + "/room-chat.png";
    if (!kal::test::IsXvfbChild(kRoomChatScreenshotChild))
        return RunChild("TheChatAreaWithPublicAndPrivateLines", file);
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    Folders::SetProgramDir(bin);
    LoadFaceCatalogue(bin);
    GiftCatalogue().Load(std::filesystem::path(bin) / "Gift.dat");
    const auto& groups = FaceCatalogue().Groups();
    ASSERT_FALSE(groups.empty());
    ASSERT_GE(groups[0].Faces.size(), 3u);
    const auto code = [&](int i) { return "{" + groups[0].Faces[i].Id + "}"; };

    TfrmChatMulti& w = Joined(0x05, UsualMembers());
    w.resize(1100, 720);
    w.move(20, 20);
    w.activateWindow();
    w.SetRoomMemo("欢迎来到测试房间，请文明聊天，祝大家玩得开心！");

    room_.Answer(clientPort_, ChatPacket(5002, 0, false, "大家晚上好" + code(0) + code(1)));
    room_.Answer(clientPort_,
                 ChatPacket(5001, kOwnID, true, "<b>悄悄问一句</b>：今晚谁唱歌？" + code(2)));
    room_.Answer(clientPort_, ChatPacket(5002, 5001, false, "老王来一首吧"));

    TGiftLine gift;
    gift.GiverID = 5002;
    gift.GiverNick = "小红";
    gift.ReceiverID = 5001;
    gift.ReceiverNick = "老王";
    if (const TGiftRecord* first = GiftCatalogue().GetGiftByIndex(0)) gift.GiftID = first->GiftID;
    gift.Text = "个";
    gift.LineCount = 3;
    gift.ShownCount = 3;
    gift.RunCount = 3;
    w.AddGiftLine(gift);

    TFunWordLine fun;
    fun.SenderID = 5002;
    fun.SenderNick = "小红";
    fun.TargetID = kOwnID;
    fun.TargetNick = "小明";
    fun.ToOwnUser = true;
    fun.Number = 4001;
    w.AddFunWordLine(fun);
    w.ShowDice("[提示]:小红<a href=\"link[5002]\">[5002]</a>掷出骰子", 3, 5, 6);
    w.ChatManager->AddTipLine(2, kPublicPane, "房间信息已改变");

    TKalRoomChatEdit& pub = *w.ChatManager->PublicPane;
    TKalRoomChatEdit& pri = *w.ChatManager->PrivatePane;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString body = PaneBody(pub);
            return body.contains("老王来一首吧") && body.contains("房间信息已改变");
        },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaneBody(pri).contains("InterestMsg"); }, kWaitMs));
    const QString publicBody = PaneBody(pub);
    EXPECT_TRUE(publicBody.contains(QString::fromStdString(groups[0].Faces[0].Id)));
    EXPECT_TRUE(publicBody.contains("GiveMsg"));
    EXPECT_FALSE(publicBody.contains("<object", Qt::CaseInsensitive));
    EXPECT_TRUE(PaneBody(pri).contains("WhisperMsg"));
    QTest::qWait(1500);  // the pictures load and the page paints
    ASSERT_TRUE(w.grab().save(file, "PNG"));
}

}  // namespace
}  // namespace kal::room::test
