// Three real ChatKAL processes in one multi-person chat through the scripted server, driven
// through the test control socket as their users would drive them: the creator picks the two
// others, every window learns the same three members, text reaches every other member once,
// a member accepts the video invitation, a member leaves, the server's forged host claims
// change nothing, re-inviting sends nothing, and the creator's leave ends the chat everywhere
// with the shared audio/video sender given back.
#include <QSet>

#include "AVCallCodes.h"
#include "ChatKalProcess.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/core/ConversationNotices.h"
#include "peers/RecordingProgram.h"
#include "platform/base/ByteIO.h"

namespace kal::test {
namespace {

constexpr std::uint32_t kUserC = 10003;

class MultiChatEndToEnd : public ChatKalProcesses {
protected:
    ImWorld World() const override { return ThreeFriendsImWorld(); }

    // The requests of a code that a user sent (the sender field at `offset`).
    std::vector<std::vector<std::uint8_t>> From(std::uint32_t code, std::uint32_t user,
                                                std::size_t offset) {
        std::vector<std::vector<std::uint8_t>> found;
        for (const ImRequest& r : server_->RequestsOf(code))
            if (r.bytes.size() >= offset + 4 && ByteReader(r.bytes).At(offset).U32() == user)
                found.push_back(r.bytes);
        return found;
    }
    bool WaitFrom(std::uint32_t code, std::uint32_t user, std::size_t offset, std::size_t count) {
        return QTest::qWaitFor([&] { return From(code, user, offset).size() >= count; },
                               kColdStartMs);
    }

    // "<session>:<creator>:<host>:<ids>" of the process's one multi-person window.
    struct Window {
        QString session;
        bool creator = false;
        std::uint32_t host = 0;
        QSet<QString> members;
    };
    static std::optional<Window> OneWindow(const QString& answer) {
        if (answer.isEmpty() || answer.contains(';')) return std::nullopt;
        const QStringList f = answer.split(':');
        if (f.size() != 4) return std::nullopt;
        const QStringList ids = f[3].split(',', Qt::SkipEmptyParts);
        return Window{f[0], f[1] == "1", f[2].toUInt(), QSet<QString>(ids.begin(), ids.end())};
    }
    static std::optional<Window> WaitWindow(ChatKalProcess& p,
                                            const std::function<bool(const Window&)>& done) {
        const QString answer = p.AskUntil("multi", [&](const QString& a) {
            const auto w = OneWindow(a);
            return w && done(*w);
        });
        return OneWindow(answer);
    }
    static QString TranscriptText(ChatKalProcess& p, const QString& session) {
        return QJsonDocument::fromJson(p.Ask("transcript " + session).toUtf8())
            .object()
            .value("text")
            .toString();
    }
};

const QSet<QString> kAll = {"10001", "10002", "10003"};

TEST_F(MultiChatEndToEnd, ThreeProcessesChatLeaveAndEnd) {
    ChatKalProcess& a = Client("a");
    ChatKalProcess& b = Client("b");
    ChatKalProcess& c = Client("c");
    ChatKalProcess* all[] = {&a, &b, &c};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The chat room that each login starts is a stand-in that only records its start.
        all[i]->PlaceChatRoom(RecordingProgram());
        ASSERT_TRUE(all[i]->Start(installed_)) << all[i]->Output().toStdString();
        const std::uint32_t id = kUserA + i;
        ASSERT_EQ(all[i]->Ask(QStringLiteral("login %1 pass%2").arg(id).arg(i + 1)), "OK");
    }
    const auto ok = [](const QString& s) { return s == "OK"; };
    for (ChatKalProcess* p : all)
        ASSERT_EQ(p->AskUntil("loggedin", [](const QString& s) { return s == "1"; }), "1");
    // The creator's friend list is in before the picker builds its tree.
    ASSERT_EQ(a.AskUntil("open 10003", ok), "OK");

    // The picker asks for the relay address as it shows; the creator picks the other two.
    ASSERT_EQ(a.Ask("multipicker"), "OK");
    ASSERT_TRUE(WaitFrom(kGetRelay, kUserA, 18, 1));
    ASSERT_EQ(a.Ask("pick 10002"), "OK");
    ASSERT_EQ(a.Ask("pick 10003"), "OK");
    ASSERT_EQ(a.Ask("picked"), "10002,10003");
    ASSERT_EQ(a.Ask("pickok"), "OK");

    // Each invited member gets one invitation and the join records; every list holds the three.
    ASSERT_TRUE(WaitFrom(cmd::MultiAVRequest, kUserA, 45, 2));
    ASSERT_TRUE(WaitFrom(cmd::MultiJoin, 0, 14, 4));  // the join names no sender; +14 is zero
    const auto creator = WaitWindow(a, [](const Window& w) { return w.members == kAll; });
    ASSERT_TRUE(creator) << a.Output().toStdString();
    EXPECT_TRUE(creator->creator);
    EXPECT_EQ(creator->host, kUserA);
    const QString session = creator->session;
    for (ChatKalProcess* p : {&b, &c}) {
        const auto w = WaitWindow(*p, [](const Window& x) { return x.members == kAll; });
        ASSERT_TRUE(w) << p->Name() << ": " << p->Ask("multi").toStdString();
        EXPECT_EQ(w->session, session);
        EXPECT_FALSE(w->creator);
        EXPECT_EQ(w->host, kUserA);
    }

    // The invitations show as blocks: the creator's for each member, each member's from the
    // creator with its links.
    const auto holds = [&](ChatKalProcess& p, const QStringList& parts) {
        const QString html = p.AskUntil("transcript " + session, [&](const QString& t) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](const QString& part) { return t.contains(part); });
        });
        return std::all_of(parts.begin(), parts.end(),
                           [&](const QString& part) { return html.contains(part); });
    };
    EXPECT_TRUE(holds(a, {"VHCancel_10002", "VHCancel_10003", "您已邀请 用户二"}));
    for (ChatKalProcess* p : {&b, &c})
        EXPECT_TRUE(
            holds(*p, {"VHAccept_10001", "VHdecline_10001", "用户一 邀请您加入多人视频对话"}))
            << p->Name();

    // C accepts: it asks for its relay and, when its timer has run, tells the others;
    // the creator's block for C turns accepted.
    ASSERT_EQ(c.Ask("click " + session + " VHAccept_10001"), "OK");
    ASSERT_TRUE(WaitFrom(kGetRelay, kUserC, 18, 1));
    ASSERT_TRUE(WaitFrom(cmd::MultiAVResponse, kUserC, 41, 2));
    std::set<std::uint32_t> answered;
    bool asked = false;  // the answers follow the request for the relay
    for (const ImRequest& r : server_->Requests()) {
        if (r.code == kGetRelay && ByteReader(r.bytes).At(18).U32() == kUserC) asked = true;
        if (r.code != cmd::MultiAVResponse) continue;
        EXPECT_TRUE(asked);
        answered.insert(ByteReader(r.bytes).At(26).U32());
        EXPECT_EQ(r.bytes[76], 1);
    }
    EXPECT_EQ(answered, (std::set<std::uint32_t>{kUserA, kUserB}));
    EXPECT_TRUE(holds(a, {"好友 用户三 已加入多人视频对话", "VHStop_10003",
                          "用户三 接受了您的多人视频对话邀请。"}));
    EXPECT_TRUE(holds(c, {"正在进行多人视频对话"}));
    EXPECT_EQ(c.Ask("avsend"), "1");

    // Text typed by any member reaches the other two once, byte for byte the same record.
    for (std::uint32_t i = 0; i < 3; ++i) {
        ChatKalProcess& from = *all[i];
        const std::uint32_t id = kUserA + i;
        const QString text = QStringLiteral("hello from %1").arg(id);
        ASSERT_EQ(from.Ask("type " + session + " " + text), "OK");
        ASSERT_EQ(from.Ask("enter " + session), "OK");
        ASSERT_TRUE(WaitFrom(cmd::MultiMessage, id, 18, 2));
        const auto sent = From(cmd::MultiMessage, id, 18);
        ASSERT_EQ(sent.size(), 2u);
        ASSERT_EQ(sent[0].size(), sent[1].size());
        for (std::size_t k = 0; k < sent[0].size(); ++k)
            if (k < 107 || k >= 111) EXPECT_EQ(sent[0][k], sent[1][k]) << "byte " << k;
        std::set<std::uint32_t> to = {ByteReader(sent[0]).At(107).U32(),
                                      ByteReader(sent[1]).At(107).U32()};
        std::set<std::uint32_t> others = {kUserA, kUserB, kUserC};
        others.erase(id);
        EXPECT_EQ(to, others);
        for (std::uint32_t j = 0; j < 3; ++j) {
            if (j == i) continue;
            ChatKalProcess& p = *all[j];
            const QString shown = p.AskUntil("transcript " + session,
                                             [&](const QString& t) { return t.contains(text); });
            EXPECT_TRUE(shown.contains(text)) << p.Name() << " " << p.Output().toStdString();
        }
    }
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    for (std::uint32_t j = 0; j < 3; ++j)
        for (std::uint32_t i = 0; i < 3; ++i)
            if (i != j)
                EXPECT_EQ(TranscriptText(*all[j], session)
                              .count(QStringLiteral("hello from %1").arg(kUserA + i)),
                          1)
                    << all[j]->Name();

    // A magic emotion: one 20101 to each other member; the sender's window shows each answer's
    // notice, the members' windows the notice of its arrival.
    ASSERT_EQ(a.Ask("magic " + session + " 12"), "OK");
    ASSERT_TRUE(WaitFrom(cmd::MultiMagicEmotion, kUserA, 18, 2));
    std::set<std::uint32_t> magicTo;
    for (const auto& p : From(cmd::MultiMagicEmotion, kUserA, 18)) {
        magicTo.insert(ByteReader(p).At(68).U32());
        EXPECT_EQ(ByteReader(p).At(103).U32(), 12u);
    }
    EXPECT_EQ(magicTo, (std::set<std::uint32_t>{kUserB, kUserC}));
    EXPECT_TRUE(holds(a, {"魔法表情 用户二 发送成功", "魔法表情 用户三 发送成功"}));
    for (ChatKalProcess* p : {&b, &c})
        EXPECT_TRUE(holds(*p, {"收到来自 用户一 的魔法表情"})) << p->Name();

    // Forged by the server: a non-host's creator flag and a host flag on a non-host's record
    // change nothing in B's window. A message of the chat, sent after them, shows they were read.
    TUserRecord forger;
    forger.UserID = kUserC;
    forger.NickName = "用户三";
    ASSERT_TRUE(server_->SendCommandTo(
        kUserB, BuildMultiLeave(forger, kUserB, session.toStdString(), true)));
    ASSERT_TRUE(server_->SendCommandTo(
        kUserB, BuildMultiJoin(forger, kUserB, session.toStdString(), true, forger)));
    ASSERT_TRUE(
        server_->SendCommandTo(kUserB, BuildMultiChatMessage(forger, session.toStdString(), kUserB,
                                                             "after the forgeries", 0, 45000)));
    ASSERT_TRUE(b.AskUntil("transcript " + session, [](const QString& t) {
                     return t.contains("after the forgeries");
                 }).contains("after the forgeries"));
    const auto unchanged = OneWindow(b.Ask("multi"));
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->host, kUserA);
    EXPECT_EQ(unchanged->members, kAll);

    // Re-inviting a member who is in the chat sends nothing: the creator's next message comes
    // after no new invitation.
    ASSERT_EQ(a.Ask("invite " + session), "OK");
    ASSERT_EQ(a.Ask("pick 10002"), "OK");
    ASSERT_EQ(a.Ask("pickok"), "OK");
    ASSERT_EQ(a.Ask("type " + session + " again"), "OK");
    ASSERT_EQ(a.Ask("enter " + session), "OK");
    ASSERT_TRUE(WaitFrom(cmd::MultiMessage, kUserA, 18, 4));
    EXPECT_EQ(From(cmd::MultiAVRequest, kUserA, 45).size(), 2u);
    EXPECT_EQ(server_->RequestCount(cmd::MultiJoin), 4u);

    // C leaves: a 20099 to every entry, its own included; the others drop it.
    ASSERT_EQ(c.Ask("close " + session + " yes"), "是否退出多人聊天？");
    ASSERT_TRUE(WaitFrom(cmd::MultiLeave, kUserC, 18, 3));
    std::set<std::uint32_t> leaveTo;
    for (const auto& p : From(cmd::MultiLeave, kUserC, 18)) {
        leaveTo.insert(ByteReader(p).At(34).U32());
        EXPECT_EQ(p[33], 0);
    }
    EXPECT_EQ(leaveTo, (std::set<std::uint32_t>{kUserA, kUserB, kUserC}));
    const QSet<QString> two = {"10001", "10002"};
    for (ChatKalProcess* p : {&a, &b})
        EXPECT_TRUE(WaitWindow(*p, [&](const Window& w) { return w.members == two; })) << p->Name();
    EXPECT_EQ(c.AskUntil("multi", [](const QString& s) { return s.isEmpty(); }), "");

    // The creator leaves: the chat ends everywhere with the host's notice.
    ASSERT_EQ(a.Ask("close " + session + " yes"), "是否退出多人聊天？");
    EXPECT_EQ(b.AskUntil("multi", [](const QString& s) { return s.isEmpty(); }), "");
    EXPECT_TRUE(b.AskUntil("notices", [](const QString& s) {
                     return s.contains("主持人结束了多人聊天！");
                 }).contains("主持人结束了多人聊天！"));
    EXPECT_EQ(a.AskUntil("multi", [](const QString& s) { return s.isEmpty(); }), "");

    // Every shared sender is back to nobody; the creator and C, who used it, each gave the relay
    // back once.
    for (ChatKalProcess* p : all)
        EXPECT_EQ(p->AskUntil("avsend", [](const QString& s) { return s == "0"; }), "0")
            << p->Name();
    for (std::uint32_t user : {kUserA, kUserC}) {
        ASSERT_TRUE(WaitFrom(kReleaseRelay, user, 14, 1)) << user;
        EXPECT_EQ(From(kReleaseRelay, user, 14).size(), 1u) << user;
    }
    EXPECT_TRUE(From(kReleaseRelay, kUserB, 14).empty());
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();

    // Each process started its own folder's chat room once, for its one login, and no other:
    // the installation's chat room beside the program was never run.
    for (ChatKalProcess* p : all) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ReadRuns(p->ChatRoom()).empty(); }, kAnswerMs));
        ASSERT_TRUE(p->Quit()) << p->Name();
        const std::vector<ProgramRun> runs = ReadRuns(p->ChatRoom());
        ASSERT_EQ(runs.size(), 1u) << p->Name();
        EXPECT_EQ(runs[0].argc, 0) << p->Name();
    }
}

}  // namespace
}  // namespace kal::test
