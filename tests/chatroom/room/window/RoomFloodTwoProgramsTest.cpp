// A hostile room server floods a real 88vox with chat lines and joins for a minute from the room
// server's own port: the program's memory stays bounded, a kick sent at the end of the flood,
// behind whatever the program still holds of it, takes effect within a second, the user is told
// once that messages were dropped, and a forced leave still closes the room.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <fstream>
#include <string>

#include "TwoProgramsRig.h"

namespace kal::room::test {
namespace {

// Resident memory of a process in MiB, from /proc; 0 when it cannot be read.
long ResidentMiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    }
    return 0;
}

class RoomFloodTwoPrograms : public TwoProgramsRig {};

constexpr char kDroppedNotice[] = "收到的消息太多，部分聊天消息未能显示";
// The flood's chat lines come from kFlooder; kGuest is the member kicked after it.
constexpr std::uint32_t kFlooder = 30001, kGuest = 30002;

TEST_F(RoomFloodTwoPrograms, AMinuteOfFloodStaysBoundedAKickAfterItTakesUnderASecondToldOnce) {
    // Drawing the lines takes about 20 MiB here, a queue without its bound some 15 more (which
    // the kick below shows far more plainly). The bound is for a program that keeps what it is
    // flooded with: the lines of the pane, appends its page has not taken.
    constexpr long kGrowthMiB = 64;
    // Twice what the program's pump works off at most (32 packets every 30 ms): its queue
    // overflows, and the bound, not the socket, decides what is dropped.
    constexpr int kSeconds = 60, kRate = 2000;
    // The longest wait for a state after the flood: the room is warm by then.
    constexpr int kWaitMs = 30000;
    const QString notice = QString::fromUtf8(kDroppedNotice);

    Program& a = Start("a", kA);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    ASSERT_EQ(ServerAnswer("come " + std::to_string(kFlooder) + " 洪水"), "OK");
    ASSERT_EQ(ServerAnswer("come " + std::to_string(kGuest) + " 过客"), "OK");
    const QString tree =
        WaitForTree(a, [](const QString& t) { return HasNode(t, kFlooder) && HasNode(t, kGuest); });
    ASSERT_TRUE(HasNode(tree, kFlooder) && HasNode(tree, kGuest)) << tree.toStdString();
    const long before = ResidentMiB(a.Pid());
    ASSERT_GT(before, 0);

    server_->WriteLine("flood " + std::to_string(kA) + " " + std::to_string(kSeconds) + " " +
                       std::to_string(kRate));
    // While the flood runs the program keeps answering and the notice never comes twice.
    long most = before;
    int noticesSeen = 0;
    QElapsedTimer flood;
    flood.start();
    while (flood.elapsed() < kSeconds * 1000) {
        QTest::qWait(1000);
        most = std::max(most, ResidentMiB(a.Pid()));
        const QString pane = a.Ask("pane public");
        ASSERT_FALSE(pane.isEmpty()) << "88vox stopped answering during the flood";
        noticesSeen = std::max(noticesSeen, static_cast<int>(pane.count(notice)));
        ASSERT_LE(noticesSeen, 1) << "the dropped-messages notice came twice";
    }
    std::cerr << "resident memory: " << before << " MiB before the flood, " << most
              << " MiB at most in it\n";
    EXPECT_LE(most - before, kGrowthMiB);
    const std::string done = server_->ReadLine(60000);
    ASSERT_EQ(done.rfind("FLOODED ", 0), 0u) << done;
    EXPECT_GE(std::stoll(done.substr(8)), static_cast<long long>(kSeconds) * kRate * 9 / 10)
        << "the flood was not sent in full";

    // The kick leaves at once, while the program still holds the end of the flood.
    QElapsedTimer kick;
    kick.start();
    ASSERT_EQ(ServerAnswer("kick " + std::to_string(kA) + " " + std::to_string(kGuest) + " " +
                           std::to_string(kFlooder)),
              "SENT");
    const auto kicked = [](const QString& t) {
        return HasNode(t, kFlooder) && !HasNode(t, kGuest);
    };
    const QString after = AskUntil(a, "tree user", kicked, kWaitMs);
    const qint64 kickMs = kick.elapsed();
    ASSERT_TRUE(kicked(after)) << "the member list after the kick: " << after.toStdString();

    // Once the flood has passed, the user is told, once, that messages were dropped: proof too
    // that the program's queue dropped them (the notice comes from nothing else).
    const QString pane = AskUntil(
        a, "pane public", [&](const QString& html) { return html.contains(notice); }, kWaitMs);
    EXPECT_EQ(pane.count(notice), 1) << "the pane holds: " << pane.toStdString();
    const long afterMiB = ResidentMiB(a.Pid());

    // A forced leave still closes the room.
    ASSERT_EQ(ServerAnswer("putout " + std::to_string(kA)), "SENT");
    QElapsedTimer leave;
    leave.start();
    EXPECT_EQ(AskUntil(
                  a, "room", [](const QString& r) { return r == "NONE"; }, kWaitMs),
              "NONE")
        << "the room is still open after the forced leave";
    const qint64 leaveMs = leave.elapsed();

    std::cerr << "resident memory: " << afterMiB << " MiB after the flood; the kick took " << kickMs
              << " ms, the forced leave " << leaveMs << " ms\n";
    RecordProperty("rss_before_mib", std::to_string(before));
    RecordProperty("rss_most_mib", std::to_string(most));
    RecordProperty("rss_after_mib", std::to_string(afterMiB));
    RecordProperty("kick_ms", std::to_string(kickMs));
    RecordProperty("forced_leave_ms", std::to_string(leaveMs));
    EXPECT_LE(afterMiB - before, kGrowthMiB);
    // Behind an unbounded queue the kick would wait as long as the flood lasted.
    EXPECT_LT(kickMs, 1000) << "the kick waited behind the flood";
    EXPECT_TRUE(Violations().empty());
}

}  // namespace
}  // namespace kal::room::test
