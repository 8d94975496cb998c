// Two real 88vox processes, each with its own data folder, enter one room through the scripted
// hall and room server program and are driven through their test hooks as users would: each
// sees the other come under "朋友" and go; the member menu's "加用户为好友" and the invitation
// reach the messaging client's window of the own id (a listening endpoint of the test); they
// chat in public and in private, with faces, automatic replies, a fun word and dice.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <iostream>
#include <memory>
#include <sstream>

#include "TwoProgramsRig.h"
#include "platform/base/Gbk.h"
#include "platform/ipc/LocalEndpoint.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

class RoomTwoPrograms : public TwoProgramsRig {
protected:
    // The chat messages (19012) the room server received: sender, target, whisper and
    // auto-reply flags, and the wire text.
    struct Chat {
        std::uint32_t sender = 0, target = 0;
        bool whisper = false, autoReply = false;
        std::string text;
    };
    std::vector<Chat> Chats() {
        server_->WriteLine("chats");
        std::vector<Chat> chats;
        for (std::string line; (line = server_->ReadLine(10000)) != "END" && !line.empty();) {
            std::istringstream in(line);
            std::string word;
            int whisper = 0, autoReply = 0;
            Chat chat;
            in >> word >> chat.sender >> chat.target >> whisper >> autoReply;
            chat.whisper = whisper != 0;
            chat.autoReply = autoReply != 0;
            std::getline(in >> std::ws, chat.text);
            chats.push_back(chat);
        }
        return chats;
    }
    std::vector<Chat> WaitForChats(std::size_t count) {
        std::vector<Chat> chats;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                chats = Chats();
                return chats.size() >= count;
            },
            kColdStartMs));
        return chats;
    }

    // Whether the servers have heard a request of that code.
    bool ServerHeard(std::uint32_t code) {
        server_->WriteLine("requests");
        bool heard = false;
        for (std::string line; (line = server_->ReadLine(10000)) != "END" && !line.empty();)
            heard = heard || line.rfind("REQUEST " + std::to_string(code) + " ", 0) == 0;
        return heard;
    }
};

TEST_F(RoomTwoPrograms, TwoMembersSeeEachOtherComeAndGo) {
    Program& a = Start("a", 10001);
    Program& b = Start("b", 10002);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    // The room's member list: the two members already there, and A himself.
    QString tree = WaitForTree(a, [](const QString& t) { return HasNode(t, 50001); });
    EXPECT_TRUE(HasNode(tree, 50002) && HasNode(tree, 10001)) << tree.toStdString();
    EXPECT_FALSE(HasNode(tree, 10002));

    ASSERT_NO_FATAL_FAILURE(EnterRoom(b));
    tree = WaitForTree(a, [](const QString& t) { return HasNode(t, 10002); });
    EXPECT_TRUE(HasNode(tree, 10002)) << "A sees B come: " << tree.toStdString();
    tree = WaitForTree(b, [](const QString& t) { return HasNode(t, 10001) && HasNode(t, 50001); });
    EXPECT_TRUE(HasNode(tree, 10001)) << "B finds A listed: " << tree.toStdString();
    EXPECT_TRUE(a.Ask("tabs").startsWith("朋友(4)|管理(")) << a.Ask("tabs").toStdString();

    ASSERT_EQ(b.Ask("leave"), "OK");
    tree = WaitForTree(a, [](const QString& t) { return !HasNode(t, 10002); });
    EXPECT_FALSE(HasNode(tree, 10002)) << "A sees B go: " << tree.toStdString();
    EXPECT_TRUE(a.Ask("tabs").startsWith("朋友(3)|"));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

TEST_F(RoomTwoPrograms, TheAddFriendItemAndTheInvitationReachTheMessagingClient) {
    // The messaging client of A's own id, as the room finds it.
    LocalEndpoint messenger("TfrmChatIM", "10001");
    ASSERT_TRUE(messenger.Listen());
    std::vector<LocalMessage> heard;
    QObject::connect(&messenger, &LocalEndpoint::MessageReceived,
                     [&](const LocalMessage& msg) { heard.push_back(msg); });

    Program& a = Start("a", 10001);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    WaitForTree(a, [](const QString& t) { return HasNode(t, 50002); });
    const QString menu = a.Ask("menu 50002");
    ASSERT_TRUE(menu.split('|').contains("加用户为好友")) << menu.toStdString();
    ASSERT_EQ(a.Ask("menuclick 加用户为好友"), "OK");
    ASSERT_EQ(a.Ask("invite"), "OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, kColdStartMs));

    EXPECT_EQ(heard[0].message, 74u);
    EXPECT_EQ(heard[0].lParam, 50002);
    ASSERT_TRUE(heard[0].bytes.endsWith('\0'));
    const QString tree = a.Ask("tree user");
    const QString nick =
        QString::fromStdString(Gbk::ToUtf8(heard[0].bytes.chopped(1).toStdString()));
    EXPECT_TRUE(tree.split('|').contains("50002:" + nick)) << tree.toStdString();
    EXPECT_EQ(heard[1].message, 1513u);
    EXPECT_EQ(heard[1].wParam, kRoom);
    EXPECT_EQ(heard[1].lParam, 0);
}

int Count(const QString& html, const QString& part) { return html.count(part); }

TEST_F(RoomTwoPrograms, TwoMembersChatInPublicAndInPrivate) {
    server_->WriteLine("owner 10002");  // B may change the room settings: he may throw dice
    ASSERT_EQ(server_->ReadLine(10000), "OK");
    Program& a = Start("a", 10001);
    Program& b = Start("b", 10002);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    ASSERT_NO_FATAL_FAILURE(EnterRoom(b));
    WaitForTree(a, [](const QString& t) { return HasNode(t, 10002); });
    WaitForTree(b, [](const QString& t) { return HasNode(t, 10001); });

    // A types text, a face, Ctrl+Enter and more text, then Enter.
    ASSERT_EQ(a.Ask("chattype hello"), "OK");
    ASSERT_EQ(a.Ask("face 0"), "OK");
    ASSERT_EQ(a.Ask("key ctrl+enter"), "OK");
    ASSERT_EQ(a.Ask("chattype world"), "OK");
    ASSERT_EQ(a.Ask("key enter"), "OK");
    std::vector<Chat> chats = WaitForChats(1);
    ASSERT_EQ(chats.size(), 1u);
    const std::string& wire = chats[0].text;
    ASSERT_NE(wire.find('{'), std::string::npos) << wire;
    const std::string face = wire.substr(wire.find('{') + 1, 32);
    EXPECT_EQ(chats[0].sender, 10001u);
    EXPECT_EQ(chats[0].target, 0u);
    EXPECT_FALSE(chats[0].whisper);
    EXPECT_EQ(chats[0].text, "hello{" + face + "}<BR><!--  -->world");
    EXPECT_EQ(face.size(), 32u);
    EXPECT_EQ(chats[0].text.find('/'), std::string::npos) << "no local path on the wire";
    EXPECT_TRUE(a.Ask("input").isEmpty()) << "Enter emptied the input";

    // B's public pane shows the line once, with the face picture and A's name link.
    QString pub = PaneWith(b, "public", "world");
    EXPECT_EQ(Count(pub, "world"), 1) << pub.toStdString();
    EXPECT_TRUE(pub.contains(QString::fromStdString(face) + ".gif")) << pub.toStdString();
    EXPECT_TRUE(pub.contains("link[10001]")) << pub.toStdString();

    // B picks A, ticks "悄悄话" and answers with a face: A's private pane shows it, no public
    // pane does.
    ASSERT_EQ(b.Ask("target 10001"), "用户一");
    ASSERT_EQ(b.Ask("whisper on"), "OK");
    ASSERT_EQ(b.Ask("face 1"), "OK");
    ASSERT_EQ(b.Ask("key enter"), "OK");
    chats = WaitForChats(2);
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[1].sender, 10002u);
    EXPECT_EQ(chats[1].target, 10001u);
    EXPECT_TRUE(chats[1].whisper);
    const QString whisperFace = QString::fromStdString(chats[1].text).section('{', 1).left(32);
    ASSERT_EQ(whisperFace.size(), 32);
    const QString priv = PaneWith(a, "private", whisperFace + ".gif");
    EXPECT_TRUE(priv.contains("WhisperMsg")) << priv.toStdString();
    // (The public panes are read once the dice line, which comes later, is in them.)

    // Automatic replies on both: a private line gets one, and that reply none.
    ASSERT_EQ(a.Ask("autoreply A不在"), "OK");
    ASSERT_EQ(b.Ask("autoreply B不在"), "OK");
    AskUntil(a, "autoreplytext", [](const QString& t) { return t == "A不在"; });
    AskUntil(b, "autoreplytext", [](const QString& t) { return t == "B不在"; });
    ASSERT_EQ(a.Ask("target 10002"), "用户二");
    ASSERT_EQ(a.Ask("whisper on"), "OK");
    ASSERT_EQ(a.Ask("chattype ping"), "OK");
    ASSERT_EQ(a.Ask("key enter"), "OK");
    EXPECT_TRUE(PaneWith(a, "private", "B不在").contains("B不在")) << "B's reply came back to A";
    // A goes on; had A answered B's reply, that answer would be on the wire before this line.
    ASSERT_EQ(a.Ask("autoreply"), "OK");
    ASSERT_EQ(b.Ask("autoreply"), "OK");
    AskUntil(a, "autoreplytext", [](const QString& t) { return t.isEmpty(); });
    AskUntil(b, "autoreplytext", [](const QString& t) { return t.isEmpty(); });
    ASSERT_EQ(a.Ask("chattype done"), "OK");
    ASSERT_EQ(a.Ask("key enter"), "OK");
    chats = WaitForChats(5);
    ASSERT_EQ(chats.size(), 5u);
    EXPECT_EQ(chats[2].text, "ping");
    EXPECT_FALSE(chats[2].autoReply);
    EXPECT_EQ(chats[3].sender, 10002u);
    EXPECT_EQ(chats[3].target, 10001u);
    EXPECT_TRUE(chats[3].autoReply);
    EXPECT_EQ(chats[3].text, "B不在");
    EXPECT_EQ(chats[4].sender, 10001u);
    EXPECT_EQ(chats[4].text, "done") << "A did not answer B's automatic reply";

    // B sends A a fun word and throws dice.
    // The room takes a fun word 2 s after entering at the earliest: B asks until it goes out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (ServerHeard(20022)) return true;
            static_cast<void>(b.Ask("funword 0"));
            return false;
        },
        kColdStartMs));
    const QString funPrivate = PaneWith(a, "private", "InterestMsg");
    ASSERT_TRUE(funPrivate.contains("InterestMsg")) << funPrivate.toStdString();
    EXPECT_TRUE(PaneWith(b, "public", "InterestMsg").contains("InterestMsg"));
    ASSERT_EQ(b.Ask("dice"), "OK");
    for (Program* p : {&a, &b}) {
        const QString dice = PaneWith(*p, "public", "Dice/5.gif");
        EXPECT_TRUE(dice.contains("Dice/3.gif") && dice.contains("Dice/4.gif"))
            << dice.toStdString();
        EXPECT_TRUE(dice.contains("掷出骰子"));
        EXPECT_FALSE(dice.contains(whisperFace + ".gif")) << "the whisper in a public pane";
        if (p == &a) EXPECT_FALSE(dice.contains("InterestMsg")) << "A's fun word went public";
        for (const char* pane : {"public", "private"}) {
            const QString html = PaneWith(*p, pane, "");
            EXPECT_FALSE(html.contains("<object", Qt::CaseInsensitive)) << html.toStdString();
            EXPECT_FALSE(html.contains("<embed", Qt::CaseInsensitive)) << html.toStdString();
        }
    }
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kal::room::test
