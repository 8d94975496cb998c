#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "TransferRig.h"
#include "messenger/peer/MoveFile.h"
#include "messenger/peer/TransferCards.h"

namespace kal::test {
namespace {

namespace cards = TransferCards;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::uint32_t> CodesSince(const TransferEnd& end, std::size_t from) {
    std::vector<std::uint32_t> codes;
    for (std::size_t i = from; i < end.host.commands.size(); ++i)
        codes.push_back(CodeOf(end.host.commands[i]));
    return codes;
}

// What an end's card shows of a session: status line, link area, notices after the card.
struct Card {
    std::string status, action, picture;
    std::vector<std::string> notices;
};

Card CardOf(const TransferEnd& end, const std::string& key) {
    Card c;
    const auto get = [](const auto& map, const std::string& id) {
        const auto it = map.find(id);
        return it == map.end() ? std::string() : it->second;
    };
    c.status = get(end.view.inner, cards::PercentId(key));
    c.action = get(end.view.inner, cards::ActionId(key));
    c.picture = get(end.view.attributes, cards::ImageId(key) + ".src");
    c.notices.assign(end.view.appended.begin() + std::min<std::size_t>(1, end.view.appended.size()),
                     end.view.appended.end());
    return c;
}

// --- the endings ---

enum class Actor { A, B };
// A megabyte offered from A to B; accepted and under way when `started`.
void OfferAMegabyte(TransferRig& rig, bool started, std::uint32_t seed) {
    rig.Offer(RandomBytes(1'000'000, seed));
    if (!started) return;
    rig.Accept();
    for (int i = 0; i < 3; ++i) rig.Round();
    ASSERT_GT(rig.Received()->Done(), 0);
}

struct EndingRow {
    const char* name;
    bool started;
    Actor actor;
    std::function<void(TransferRig&, const std::string& key)> act;
    bool immediate;  // Decline acts at once; Stop and Cancel after one second
    bool actorCard;  // the actor's card changes (not when its window closed)
    const char* actorStatus;
    const char* actorAction;
    std::uint32_t actorCommand;
    std::uint8_t acceptFlag;  // of a 50002 sent
    const char* otherStatus;
    const char* otherAction;
    const char* otherNotice;  // nickname and text
};

TEST(TransferEndings, EachEndingShowsItsTextsAndSendsExactlyItsCommandAndNothingComesBack) {
    const auto stopA = [](TransferRig& r, const std::string& k) { r.a.list.StopByKey(k, kA); };
    const auto stopB = [](TransferRig& r, const std::string& k) { r.b.list.StopByKey(k, kB); };
    const auto cancel = [](TransferRig& r, const std::string& k) { r.a.list.CancelByKey(k); };
    const auto decline = [](TransferRig& r, const std::string& k) { r.b.list.DeclineByKey(k); };
    const auto closeB = [](TransferRig& r, const std::string&) {
        r.b.list.StopForWindow(TransferEnd::kWindow, kB);
    };
    const auto closeA = [](TransferRig& r, const std::string&) {
        r.a.list.StopForWindow(TransferEnd::kWindow, kA);
    };
    const EndingRow rows[] = {
        {"receiver stops", true, Actor::B, stopB, false, true, "您中断了此文件的传输",
         "<font color=\"#990000\">已中断</font>", 50005, 0, "对方中断了此文件的传输",
         "<font color=\"#990000\">已中断</font>", "Bob 中断了传输文件："},
        {"sender stops", true, Actor::A, stopA, false, true, "您中断了此文件的传输",
         "<font color=\"#990000\">已中断</font>", 50005, 0, "对方中断了此文件的传输",
         "<font color=\"#990000\">已中断</font>", "Alice 中断了传输文件："},
        {"sender cancels", false, Actor::A, cancel, false, true, "您已取消发送此文件",
         "<font color=\"#990000\">已取消</font>", 50004, 0, "对方已取消发送此文件",
         "<font color=\"#990000\">已取消</font>", "Alice 取消了发送文件："},
        {"receiver declines", false, Actor::B, decline, true, true, "您已拒绝接受此文件",
         "<font color=\"#990000\">已拒绝</font>", 50002, 0, "对方拒绝接受此文件",
         "<font color=\"#990000\">已被拒绝</font>", "Bob 拒绝接受文件："},
        {"receiver closes its window on the offer", false, Actor::B, closeB, true, false, "", "",
         50002, 0, "对方拒绝接受此文件", "<font color=\"#990000\">已被拒绝</font>",
         "Bob 拒绝接受文件："},
        {"sender closes its window while data flows", true, Actor::A, closeA, false, false, "", "",
         50005, 0, "对方中断了此文件的传输", "<font color=\"#990000\">已中断</font>",
         "Alice 中断了传输文件："},
    };
    for (const EndingRow& row : rows) {
        SCOPED_TRACE(row.name);
        TransferRig rig;
        ASSERT_NO_FATAL_FAILURE(OfferAMegabyte(rig, row.started, 20));
        const std::string key = rig.Received()->TransferKey();
        TransferEnd& actor = row.actor == Actor::A ? rig.a : rig.b;
        TransferEnd& other = row.actor == Actor::A ? rig.b : rig.a;
        const std::size_t actorFrom = actor.host.commands.size();
        const std::size_t otherFrom = other.host.commands.size();
        const Card before = CardOf(actor, key);
        row.act(rig, key);
        if (!row.immediate) {
            // One second passes before the ending shows and its command goes.
            for (int i = 0; i < 19; ++i) rig.Round();
            EXPECT_TRUE(CodesSince(actor, actorFrom).empty());
            EXPECT_EQ(CardOf(actor, key).status, before.status);
        }
        ASSERT_TRUE(
            rig.RunUntil([&] { return rig.a.list.Count() == 0 && rig.b.list.Count() == 0; }));

        EXPECT_EQ(CodesSince(actor, actorFrom), std::vector<std::uint32_t>{row.actorCommand});
        if (row.actorCommand == 50002) EXPECT_EQ(actor.host.commands.back()[30], row.acceptFlag);
        EXPECT_TRUE(CodesSince(other, otherFrom).empty());  // nothing sent back
        const Card a = CardOf(actor, key), o = CardOf(other, key);
        if (row.actorCard) {
            EXPECT_EQ(a.status, row.actorStatus);
            EXPECT_EQ(a.action, row.actorAction);
            EXPECT_NE(a.picture.find("/Images/FileClose.gif"), std::string::npos);
        } else {
            EXPECT_EQ(a.status, before.status);  // the closed window's card is left alone
        }
        EXPECT_TRUE(a.notices.empty());
        EXPECT_EQ(o.status, row.otherStatus);
        EXPECT_EQ(o.action, row.otherAction);
        EXPECT_NE(o.picture.find("/Images/FileClose.gif"), std::string::npos);
        ASSERT_EQ(o.notices.size(), 1u);
        EXPECT_NE(o.notices[0].find(std::string("> ") + row.otherNotice), std::string::npos)
            << o.notices[0];
    }
}

// An end whose other end can no longer answer: the friend went offline, the offer never reached
// the server, or the own session ended. Its session ends at once (no second's wait, no command
// to a peer that cannot hear it), its card says why, and it leaves the list; the other end's
// sessions are left alone.
struct LostRow {
    const char* name;
    bool started;
    Actor actor;
    std::function<void(TransferRig&)> lose;
    const char* status;
};

TEST(TransferEndings, ASessionWhosePeerCannotAnswerEndsAtOnceAndSaysWhy) {
    using cards::Lost;
    const LostRow rows[] = {
        {"the receiver goes offline before answering", false, Actor::A,
         [](TransferRig& r) { r.a.list.LoseForPeer(TransferRig::kB, Lost::PeerOffline); },
         "对方不在线，文件传送已结束"},
        {"the sender goes offline while its offer waits", false, Actor::B,
         [](TransferRig& r) { r.b.list.LoseForPeer(TransferRig::kA, Lost::PeerOffline); },
         "对方不在线，文件传送已结束"},
        {"the receiver goes offline while data flows", true, Actor::A,
         [](TransferRig& r) { r.a.list.LoseForPeer(TransferRig::kB, Lost::PeerOffline); },
         "对方不在线，文件传送已结束"},
        {"the sender's own session ends", true, Actor::A,
         [](TransferRig& r) { r.a.list.LoseAll(Lost::SessionEnded); }, "您已离线，文件传送已结束"},
        {"the receiver's own session ends", false, Actor::B,
         [](TransferRig& r) { r.b.list.LoseAll(Lost::SessionEnded); }, "您已离线，文件传送已结束"},
        {"the offer never reached the server", false, Actor::A,
         [](TransferRig& r) {
             ASSERT_EQ(r.a.host.giveUps.size(), 1u);  // the offer, and only it, is watched
             r.a.host.giveUps[0]();
             r.a.list.TransmitFileGet(50);  // the timer that the give-up switched on
         },
         "文件传送请求未能送达，文件传送已结束"},
    };
    for (const LostRow& row : rows) {
        SCOPED_TRACE(row.name);
        TransferRig rig;
        ASSERT_NO_FATAL_FAILURE(OfferAMegabyte(rig, row.started, 22));
        const std::string key = rig.Received()->TransferKey();
        TransferEnd& actor = row.actor == Actor::A ? rig.a : rig.b;
        TransferEnd& other = row.actor == Actor::A ? rig.b : rig.a;
        const std::size_t actorFrom = actor.host.commands.size();
        row.lose(rig);
        EXPECT_EQ(actor.list.Count(), 0u);
        EXPECT_TRUE(CodesSince(actor, actorFrom).empty());
        const Card c = CardOf(actor, key);
        EXPECT_EQ(c.status, row.status);
        EXPECT_EQ(c.action, "<font color=\"#990000\">已结束</font>");
        EXPECT_NE(c.picture.find("/Images/FileClose.gif"), std::string::npos);
        EXPECT_TRUE(c.notices.empty());
        EXPECT_EQ(other.list.Count(), 1u);
        // Later rounds (the timer) send nothing for the session that has gone.
        for (int i = 0; i < 30; ++i) rig.Round();
        EXPECT_TRUE(CodesSince(actor, actorFrom).empty());
    }
}

// An offer to a friend known to be offline is ended by the chat window right after it is made:
// even with the channel ready at once, no offer leaves, then or on any later step.
TEST(TransferEndings, AnOfferEndedAsSoonAsItIsMadeNeverLeaves) {
    TransferRig rig;
    TTransmitFile* offer = rig.AddOffer(RandomBytes(10'000, 25));
    ASSERT_NE(offer, nullptr);
    const std::string key(offer->TransferKey());
    ASSERT_TRUE(offer->Lose(cards::Lost::PeerOffline));
    rig.a.list.RemoveByKey(key);
    for (int i = 0; i < 10; ++i) rig.Round();
    EXPECT_TRUE(CodesSince(rig.a, 0).empty());
    EXPECT_EQ(rig.b.list.Count(), 0u);
    EXPECT_EQ(CardOf(rig.a, key).status, "对方不在线，文件传送已结束");
}

// Only the sessions of the friend who went offline end; a give-up that comes after the session
// ended otherwise does nothing.
TEST(TransferEndings, AFriendGoingOfflineEndsOnlyThatFriendsSessions) {
    TransferRig rig;
    rig.Offer(RandomBytes(10'000, 23));
    const std::string key = rig.Received()->TransferKey();
    rig.a.list.LoseForPeer(TransferRig::kB + 7, cards::Lost::PeerOffline);
    rig.b.list.LoseForPeer(TransferRig::kB, cards::Lost::PeerOffline);  // B's own id: not its peer
    EXPECT_EQ(rig.a.list.Count(), 1u);
    EXPECT_EQ(rig.b.list.Count(), 1u);
    rig.a.list.CancelByKey(key);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.a.list.Count() == 0; }));
    const Card before = CardOf(rig.a, key);
    ASSERT_EQ(rig.a.host.giveUps.size(), 1u);
    rig.a.host.giveUps[0]();  // the session is gone: nothing changes
    EXPECT_EQ(CardOf(rig.a, key).status, before.status);
    EXPECT_EQ(before.status, "您已取消发送此文件");
}

// The program closes with transfers running: each ends at once as the user's own ending would,
// its command goes out now, and the list is empty for the close.
TEST(TransferEndings, EndingAllForTheCloseSendsEachEndingAtOnce) {
    TransferRig rig;
    ASSERT_NO_FATAL_FAILURE(OfferAMegabyte(rig, true, 24));
    const std::string key = rig.Received()->TransferKey();
    const std::size_t from = rig.a.host.commands.size();
    rig.a.list.EndAll(TransferRig::kA);
    EXPECT_EQ(rig.a.list.Count(), 0u);
    EXPECT_EQ(CodesSince(rig.a, from), std::vector<std::uint32_t>{50005});
    EXPECT_EQ(CardOf(rig.a, key).status, "您中断了此文件的传输");
    rig.Relay();
    ASSERT_TRUE(rig.RunUntil([&] { return rig.b.list.Count() == 0; }));
    EXPECT_EQ(CardOf(rig.b, key).status, "对方中断了此文件的传输");

    // An unanswered offer is cancelled and a received one declined, at once too.
    TransferRig offers;
    offers.Offer(RandomBytes(1000, 25));
    const std::size_t aFrom = offers.a.host.commands.size();
    const std::size_t bFrom = offers.b.host.commands.size();
    offers.a.list.EndAll(TransferRig::kA);
    offers.b.list.EndAll(TransferRig::kB);
    EXPECT_EQ(offers.a.list.Count() + offers.b.list.Count(), 0u);
    EXPECT_EQ(CodesSince(offers.a, aFrom), std::vector<std::uint32_t>{50004});
    EXPECT_EQ(CodesSince(offers.b, bFrom), std::vector<std::uint32_t>{50002});
}

TEST(TransferEndings, CompletionShowsOnBothCardsAndARepeatedCompletionMakesOneMover) {
    TransferRig rig;
    const auto bytes = RandomBytes(70'000, 21);
    rig.Offer(bytes);
    rig.Accept();
    const std::string key = rig.Received()->TransferKey();
    std::vector<std::uint8_t> completion;
    rig.hold = [](std::uint32_t code) { return code == 50006; };
    ASSERT_TRUE(rig.RunUntil([&] {
        for (const auto& c : rig.b.host.commands)
            if (CodeOf(c) == 50006) completion = c;
        return !completion.empty();
    }));
    rig.b.Only()->WaitForMover();
    rig.b.host.Pump();
    rig.a.list.CommandReceived(completion);
    rig.a.list.CommandReceived(completion);
    rig.a.list.CompleteByKey(key);
    rig.a.Only()->WaitForMover();
    rig.a.host.Pump();
    EXPECT_EQ(rig.a.host.done.size(), 1u);
    EXPECT_EQ(rig.b.host.done.size(), 1u);
    EXPECT_EQ(rig.a.host.done[0],
              (std::pair<std::uint32_t, std::string>(TransferEnd::kWindow, key)));
    EXPECT_EQ(rig.a.list.Count(), 1u);  // listed until the window answers
    rig.WindowsRemoveCompleted();
    EXPECT_EQ(rig.a.list.Count(), 0u);
    EXPECT_EQ(rig.b.list.Count(), 0u);

    const Card a = CardOf(rig.a, key), b = CardOf(rig.b, key);
    EXPECT_EQ(a.status, "已完成");
    EXPECT_EQ(a.action, "<font color=\"#545454\">文件发送完毕</font>");
    ASSERT_EQ(a.notices.size(), 1u);
    EXPECT_NE(a.notices[0].find(" 发送完毕</div>"), std::string::npos);
    EXPECT_EQ(b.status, "已完成");
    EXPECT_NE(b.action.find("文件接受完毕"), std::string::npos);
    EXPECT_NE(b.action.find("href=\"about:blankFile://_o"), std::string::npos);
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_NE(b.notices[0].find("您成功的从 Alice 处接收了"), std::string::npos);
    // The links open what our own code recorded: the folder, then the file.
    const std::string saved = *rig.b.window.saveAs;
    EXPECT_EQ(rig.b.window.opened,
              (std::vector<std::string>{std::filesystem::path(saved).parent_path().string() + "/",
                                        saved}));
    EXPECT_EQ(ReadFile(saved), bytes);
    EXPECT_EQ(rig.b.view.styles[cards::CompletedId(key) + ".width"], "100%");
    EXPECT_EQ(rig.b.view.styles[cards::UndoneId(key) + ".width"], "0%");
}

TEST(TransferEndings, ProgressShowsOnBothCardsOnceTimeHasPassed) {
    TransferRig rig;
    rig.Offer(RandomBytes(1'000'000, 22));
    const std::string key = rig.Received()->TransferKey();
    rig.Accept();
    EXPECT_EQ(CardOf(rig.b, key).status, "准备接受文件...");
    EXPECT_EQ(CardOf(rig.a, key).status, "准备发送文件...");
    EXPECT_EQ(CardOf(rig.b, key).action, cards::StopLink(key));
    rig.Received()->ShowProgress();  // no time has passed: nothing changes
    EXPECT_EQ(CardOf(rig.b, key).status, "准备接受文件...");
    for (int i = 0; i < 12; ++i) rig.Round();
    for (TransferEnd* end : {&rig.a, &rig.b}) {
        const Card c = CardOf(*end, key);
        EXPECT_EQ(c.status.rfind("已传输 ", 0), 0u) << c.status;
        EXPECT_NE(c.status.find("，速度 "), std::string::npos);
        EXPECT_NE(end->view.styles[cards::CompletedId(key) + ".width"], "");
    }
}

// --- finding sessions ---

TEST(TransferEndings, KeysInAnotherLetterCaseReachTheSameSession) {
    TransferRig rig;
    rig.Offer(RandomBytes(500'000, 23));
    const std::string key = rig.Received()->TransferKey();
    ASSERT_NE(Lower(key), key);  // the file key's hex digits are upper case
    rig.b.list.AcceptByKey(Lower(key));
    EXPECT_TRUE(rig.Received()->Started());
    rig.Relay();
    for (int i = 0; i < 3; ++i) rig.Round();
    // A stop command that names the key in lower case still finds the sender's session.
    TFileStopOrDone stop;
    stop.OtherID = kA;
    stop.OwnID = kB;
    stop.TransferKey = Lower(key);
    rig.a.list.CommandReceived(stop.Pack(rig.b.user));
    rig.b.list.StopByKey(Lower(key), kB);  // and so does the receiver's link
    rig.hold = [](std::uint32_t code) { return code == 50005; };
    ASSERT_TRUE(rig.RunUntil([&] { return rig.a.list.Count() == 0 && rig.b.list.Count() == 0; }));
    EXPECT_EQ(CardOf(rig.a, key).status, "对方中断了此文件的传输");
    EXPECT_EQ(CardOf(rig.b, key).status, "您中断了此文件的传输");
}

TEST(TransferEndings, CommandsAndLinksForKeysNoLongerListedDoNothing) {
    TransferRig rig;
    rig.Offer(RandomBytes(30'000, 24));
    const std::string key = rig.Received()->TransferKey();
    rig.Accept();
    ASSERT_TRUE(rig.Complete());
    // Keep copies of every command that went, then let the windows remove the sessions.
    std::vector<std::vector<std::uint8_t>> all = rig.a.host.commands;
    all.insert(all.end(), rig.b.host.commands.begin(), rig.b.host.commands.end());
    rig.WindowsRemoveCompleted();
    ASSERT_EQ(rig.a.list.Count() + rig.b.list.Count(), 0u);
    const std::size_t aSent = rig.a.host.commands.size(), bSent = rig.b.host.commands.size();
    const int aChanges = rig.a.view.changes, bChanges = rig.b.view.changes;
    TFileStopOrDone stop;
    stop.OtherID = kA;
    stop.OwnID = kB;
    stop.TransferKey = key;
    TFileCancel cancel;
    cancel.ReceiverID = kB;
    cancel.TransferKey = key;
    all.push_back(stop.Pack(rig.b.user));
    all.push_back(cancel.Pack(rig.a.user));
    for (const auto& record : all) {
        if (CodeOf(record) == 50001) continue;
        rig.a.list.CommandReceived(record);
        rig.b.list.CommandReceived(record);
    }
    for (TransferEnd* end : {&rig.a, &rig.b}) {
        end->list.AcceptByKey(key);
        end->list.CancelByKey(key);
        end->list.DeclineByKey(key);
        end->list.StopByKey(key, end->user.UserID);
        end->list.CompleteByKey(key);
        end->list.StopForWindow(TransferEnd::kWindow, end->user.UserID);
        end->list.TransmitFileGet(50);
    }
    EXPECT_EQ(rig.a.host.commands.size(), aSent);
    EXPECT_EQ(rig.b.host.commands.size(), bSent);
    EXPECT_EQ(rig.a.view.changes, aChanges);
    EXPECT_EQ(rig.b.view.changes, bChanges);
    EXPECT_EQ(rig.a.list.Count() + rig.b.list.Count(), 0u);
}

TEST(TransferEndings, CommandsActOnlyFromTheSessionsPeerAndOnTheRightEnd) {
    TransferRig rig;
    rig.Offer(RandomBytes(2'000'000, 25));
    const std::string key = rig.Received()->TransferKey();
    rig.Accept();
    rig.Round();
    TUserRecord stranger = User(100009, "Mallory");
    TFileStopOrDone stop;
    stop.TransferKey = key;
    stop.OtherID = kA;
    stop.OwnID = 100009;
    rig.a.list.CommandReceived(stop.Pack(stranger));  // +18 is not the peer
    stop.OwnID = kA;
    rig.a.list.CommandReceived(stop.Pack(rig.b.user));  // +30 names the sender itself
    stop.Code = cmd::FileDone;
    rig.b.list.CommandReceived(stop.Pack(rig.a.user));  // 50006 on a receiving session
    TFileCancel cancel;
    cancel.TransferKey = key;
    rig.a.list.CommandReceived(cancel.Pack(rig.b.user));  // 50004 on a sending session
    TFileAnswer no;
    no.TransferKey = key;
    rig.a.list.CommandReceived(no.Pack(stranger));  // an answer from someone else
    for (int i = 0; i < 25; ++i) rig.Round();       // more than the second a stop waits
    ASSERT_EQ(rig.a.list.Count(), 1u);
    ASSERT_EQ(rig.b.list.Count(), 1u);
    EXPECT_FALSE(rig.a.Only()->Ending());
    EXPECT_FALSE(rig.b.Only()->Finished());
    EXPECT_EQ(rig.a.host.Codes(), std::vector<std::uint32_t>{50001});
}

// --- completion that cannot move the file ---

TEST(TransferEndings, AFailedMoveSaysSoKeepsThePartialFileAndANewOfferCompletesAtOnce) {
    TransferRig rig;
    const auto bytes = RandomBytes(50'000, 26);
    rig.b.window.saveAs = (rig.root / "no-such-folder" / "x.bin").string();
    rig.Offer(bytes);
    const std::string key = rig.Received()->TransferKey();
    const auto partial = rig.Received()->PartialPath();
    rig.Accept();
    ASSERT_TRUE(rig.Complete());
    ASSERT_EQ(rig.b.window.errors.size(), 1u);
    EXPECT_EQ(rig.b.window.errors[0].rfind("错误|", 0), 0u);
    EXPECT_NE(CardOf(rig.b, key).status, "已完成");
    EXPECT_TRUE(CardOf(rig.b, key).notices.empty());
    rig.WindowsRemoveCompleted();
    EXPECT_EQ(ReadFile(partial), bytes);

    rig.b.window.saveAs = (rig.root / "b" / "second.bin").string();
    rig.Offer(bytes);
    rig.Accept();
    EXPECT_TRUE(rig.link.End(kB)->requests.empty());
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(*rig.b.window.saveAs), bytes);
}

TEST(TransferEndings, MovingAcrossFileSystemsCopiesSyncsAndRemoves) {
    TempFolder tmp;
    const auto from = tmp.Path() / "partial", to = tmp.Path() / "dest.bin";
    const auto bytes = RandomBytes(200'000, 27);
    WriteFile(from, bytes);
    WriteFile(to, {1, 2, 3});  // replaced
    const RenameFunction acrossDevices = [](const char* a, const char* b) {
        // Only the first attempt crosses devices; the copy's own rename into place is local.
        if (std::string(a).find("partial") == std::string::npos) return ::rename(a, b);
        errno = EXDEV;
        return -1;
    };
    std::string error;
    ASSERT_TRUE(MoveFileAcross(from, to, &error, acrossDevices)) << error;
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(ReadFile(to), bytes);
    // A destination that cannot be written leaves the source whole.
    WriteFile(from, bytes);
    EXPECT_FALSE(MoveFileAcross(from, tmp.Path() / "missing" / "x", &error, acrossDevices));
    EXPECT_EQ(ReadFile(from), bytes);
    EXPECT_FALSE(error.empty());
}

// --- pictures ---

TEST(TransferEndings, AScreenshotArrivesUnaskedInTheSendersScreensFolderAndShowsItself) {
    TransferRig rig;
    const auto jpeg = RandomBytes(30'000, 28);
    rig.Offer(jpeg, "12345.jpg", 1);
    TTransmitFile* recv = rig.Received();
    ASSERT_TRUE(recv);
    EXPECT_TRUE(recv->Started());  // no accept asked
    EXPECT_TRUE(rig.b.window.presets.empty());
    const auto dest = rig.root / "b" / "data" / "Screens" / std::to_string(kA) / "R12345.jpg";
    EXPECT_EQ(recv->DestPath(), dest.string());
    const std::string key = recv->TransferKey();
    ASSERT_EQ(rig.b.view.appended.size(), 1u);
    EXPECT_NE(rig.b.view.appended[0].find("style=\"display:none\""), std::string::npos);
    EXPECT_EQ(rig.b.window.saved, std::vector<std::string>{dest.string()});
    rig.Relay();
    ASSERT_TRUE(rig.Complete());
    EXPECT_EQ(ReadFile(dest), jpeg);
    EXPECT_EQ(rig.b.view.attributes[key + ".src"], dest.string());
    EXPECT_EQ(rig.b.view.styles[key + "lont.display"], "block");
    EXPECT_EQ(rig.a.view.changes, 0);  // the sender's screenshot card stays as it is
}

}  // namespace
}  // namespace kal::test
