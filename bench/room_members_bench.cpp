// The room's member list arriving: 250 to 8,000 members in 20121 packets (5 records each)
// handled by the members area into the three member trees (all members, managers, queue),
// shown offscreen and painted once at the end, against reading the same records out of the
// same packets alone. Each row reports "x read": the trees' time over the reading time for the
// same number of rounds, measured right after it in the same process (thread processor time),
// so the figure holds across machines; and "x member@250": the trees' time per member over
// that of the 250-member row of the same run (the list fills in linear time when it stays
// near 1).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomView.h"
#include "chatroom/room/window/OrderTreeView.h"
#include "chatroom/room/window/UserTreeView.h"

namespace {

using namespace kal::room;

constexpr std::size_t kPerPacket = 5;

double threadNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

class FixedClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return 1000; }
};

// Members with mixed keys; every tenth a manager, every seventh in the queue, every
// thirteenth hidden.
TUserInfo_Chat BenchMember(std::uint32_t i) {
    TUserInfo_Chat user;
    user.SetUserID(100000 + (i * 7919) % 1000003);
    user.SetNickName("成员" + std::to_string(i));
    user.Level().SetId(static_cast<std::uint8_t>(1 + i % 15));
    user.Level().SetSortKey(static_cast<std::int16_t>(i % 12));
    if (i % 10 == 0) {
        user.Role().SetId(3);
        user.Role().SetSortKey(-1);
    }
    if (i % 7 == 0) {
        user.SetMicType(mt_SetterMic);
        user.SetQueuePlace(static_cast<std::int16_t>(i / 7));
    }
    user.SetHidden(i % 13 == 0);
    return user;
}

std::vector<RoomPacket> MemberPackets(std::size_t members) {
    std::vector<RoomPacket> packets;
    for (std::size_t first = 0; first < members; first += kPerPacket) {
        const std::size_t n = std::min(kPerPacket, members - first);
        RoomPacketWriter w(24 + TUserInfo_Chat::kSize * n, TRoomMembers::kMemberList);
        w.U32(20, static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            w.Bytes(24 + TUserInfo_Chat::kSize * i,
                    BenchMember(static_cast<std::uint32_t>(first + i)).Bytes);
        }
        packets.push_back(w.Take());
    }
    return packets;
}

// One room window's member side: the list, the area and the three trees as the window wires
// them.
struct Room {
    Room() : ctx(clock, config, levels), members(ctx, view) {
        members.Register(dispatcher);
        members.TimeText = [] { return std::string("9:00:00"); };
        BindMemberTree(*all, ctx, MemberTreeKind::All, {}, {});
        BindMemberTree(*managers, ctx, MemberTreeKind::Managers, {}, {});
        BindMemberTree(*queue, ctx, MemberTreeKind::Queue, {}, {});
        for (QWidget* tree :
             {static_cast<QWidget*>(all.get()), static_cast<QWidget*>(managers.get()),
              static_cast<QWidget*>(queue.get())}) {
            tree->resize(220, 400);
            tree->show();
        }
    }
    ~Room() { ctx.Members.Clear(); }

    FixedClock clock;
    TkalChatCFG config;
    TkalTypeCFG levels;
    TRoomView view;
    TRoomContext ctx;
    TRoomDispatcher dispatcher;
    TRoomMembers members;
    std::unique_ptr<TUserTreeView> all = std::make_unique<TUserTreeView>();
    std::unique_ptr<TUserTreeView> managers = std::make_unique<TUserTreeView>();
    std::unique_ptr<TOrderTreeView> queue = std::make_unique<TOrderTreeView>();
};

void treesRound(const std::vector<RoomPacket>& packets) {
    Room room;
    for (RoomPacket p : packets) room.dispatcher.Handle(p);
    QApplication::processEvents();  // the trees paint what they hold
    benchmark::DoNotOptimize(room.all->NodeCount());
}

void readRound(const std::vector<RoomPacket>& packets) {
    std::uint64_t sum = 0;
    for (const RoomPacket& p : packets) {
        const RoomPacketReader r(p);
        const std::size_t count = r.Count(r.U32(20), 24, TUserInfo_Chat::kSize);
        for (std::size_t i = 0; i < count; ++i) {
            const auto user = TUserInfo_Chat::Read(p, 24 + i * TUserInfo_Chat::kSize);
            sum += user->UserID() + static_cast<std::uint64_t>(user->TreeKey());
        }
    }
    benchmark::DoNotOptimize(sum);
}

void MemberListIntoTrees(benchmark::State& state) {
    const auto packets = MemberPackets(static_cast<std::size_t>(state.range(0)));
    treesRound(packets);  // warm the caches and the widget machinery
    readRound(packets);

    const double start = threadNanos();
    for (auto _ : state) treesRound(packets);
    const double treeNanos = threadNanos() - start;

    const double readStart = threadNanos();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) readRound(packets);
    const double readNanos = threadNanos() - readStart;

    if (readNanos > 0) state.counters["x read"] = treeNanos / readNanos;
    state.counters["members"] = static_cast<double>(state.range(0));
    const double perMember = treeNanos / static_cast<double>(state.iterations() * state.range(0));
    static double perMemberAt250 = 0;
    if (state.range(0) == 250) perMemberAt250 = perMember;
    state.counters["ns/member"] = perMember;
    if (perMemberAt250 > 0) state.counters["x member@250"] = perMember / perMemberAt250;
}

BENCHMARK(MemberListIntoTrees)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
