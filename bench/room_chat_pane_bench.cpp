// The room's public chat pane: 1,000 chat lines appended one by one against the same lines
// loaded as one page, in the same process. Every figure is a ratio of times measured here:
//   turns/page   1,000 AddChat calls, each in its own turn of the event loop (lines arriving one
//                at a time), over loading the page that they made as one document;
//   burst/page   the same 1,000 lines in one turn (a burst of lines) over one page;
//   limit/page   the turns run with the room's line limit (200 lines, 30 kept after a clear):
//                what the room really does, over one page of 1,000 lines;
//   last/first   in the turns run, the last 100 lines over the first 100.
// Each time runs until the page has applied everything and laid itself out (a script sent after
// the appends reads the scroll height); each figure is the median of the rounds.
//
// Run: build/bench/room_chat_pane_bench [rounds [lines]]   (offscreen; no display needed)

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/WebBenchSupport.h"
#include "chatroom/room/ChatFonts.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/html/HtmlView.h"

namespace {

using kal::room::TChatFont;
using kal::room::TKalRoomChatEdit;

int kLines = 1000;  // a command-line argument may lower it for a quick look
constexpr int kSlice = 100;
constexpr int kNoLimit = 1 << 30;

void Settle(TKalRoomChatEdit& pane) {
    auto done = std::make_shared<bool>(false);
    pane.View()->RunInPage(QStringLiteral("document.documentElement.scrollHeight"),
                           [done](const QVariant&) { *done = true; });
    while (!*done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void WaitLoaded(TKalRoomChatEdit& pane) {
    while (!pane.View()->IsLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Settle(pane);
}

// A fresh page with the given line limit.
void Fresh(TKalRoomChatEdit& pane, int maxLines) {
    pane.SetLineLimits(maxLines == kNoLimit ? kNoLimit : 30, maxLines);
    pane.LineCount = 0;
    pane.Prepare();
    WaitLoaded(pane);
}

void AddLine(TKalRoomChatEdit& pane, int i) {
    static const TChatFont font{.Name = "宋体", .Size = 10, .Color = 0x0000FF, .Styles = 1};
    const bool whisper = i % 5 == 0;
    pane.AddChat(10000 + i % 7, QStringLiteral("用户%1").arg(i % 7), whisper ? 10001 : 0,
                 whisper ? QStringLiteral("用户一") : QStringLiteral("大家"), whisper, font,
                 QStringLiteral("line %1: the quick brown fox <b>jumps</b> over the lazy dog, "
                                "敏捷的棕色狐狸跳过了懒狗")
                     .arg(i),
                 QStringLiteral("12:%1:%2")
                     .arg(i / 60 % 60, 2, 10, QChar('0'))
                     .arg(i % 60, 2, 10, QChar('0')),
                 QString(), QString());
}

// One line a turn; the times of the first and the last 100.
std::pair<double, double> OneByOne(TKalRoomChatEdit& pane) {
    std::pair<double, double> slices;
    QElapsedTimer slice;
    for (int i = 0; i < kLines; ++i) {
        if (i % kSlice == 0) slice.start();
        AddLine(pane, i);
        QCoreApplication::processEvents();  // the next line comes in a later turn
        if (i % kSlice == kSlice - 1) {
            Settle(pane);
            const double ms = slice.nsecsElapsed() / 1e6;
            if (i < kSlice) slices.first = ms;
            if (i >= kLines - kSlice) slices.second = ms;
        }
    }
    return slices;
}

struct Round {
    double page = 0, turns = 0, burst = 0, limit = 0, first = 0, last = 0;
};

Round RunRound(TKalRoomChatEdit& pane) {
    Round round;
    QElapsedTimer clock;

    Fresh(pane, kNoLimit);
    clock.start();
    std::tie(round.first, round.last) = OneByOne(pane);
    Settle(pane);
    round.turns = clock.nsecsElapsed() / 1e6;

    // The document those appends made, loaded as one page.
    auto document = std::make_shared<QString>();
    pane.View()->RunInPage(QStringLiteral("document.documentElement.outerHTML"),
                           [document](const QVariant& v) { *document = v.toString(); });
    Settle(pane);
    const QUrl base = QUrl::fromLocalFile(pane.ResourcePath);
    clock.start();
    pane.View()->LoadPage(*document, base);
    WaitLoaded(pane);
    round.page = clock.nsecsElapsed() / 1e6;

    Fresh(pane, kNoLimit);
    clock.start();
    for (int i = 0; i < kLines; ++i) AddLine(pane, i);
    Settle(pane);
    round.burst = clock.nsecsElapsed() / 1e6;

    Fresh(pane, 200);
    clock.start();
    OneByOne(pane);
    Settle(pane);
    round.limit = clock.nsecsElapsed() / 1e6;
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    kal::bench::PrepareWebEngine();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (argc > 2) kLines = std::max(2 * kSlice, atoi(argv[2]));

    QTemporaryDir pictures;
    TKalRoomChatEdit pane;
    pane.ResourcePath = pictures.path() + QLatin1Char('/');
    pane.EnableScroll = true;
    pane.resize(500, 400);
    pane.show();

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%d lines, warming up\n", kLines);
    RunRound(pane);  // warms the engine up
    std::vector<double> turns, burst, limit, slices;
    for (int r = 0; r < rounds; ++r) {
        const Round round = RunRound(pane);
        std::printf(
            "round %d: page %.0f ms, turns %.0f ms, burst %.0f ms, with the room's limit %.0f "
            "ms, first 100 %.0f ms, last 100 %.0f ms\n",
            r + 1, round.page, round.turns, round.burst, round.limit, round.first, round.last);
        turns.push_back(round.turns / round.page);
        burst.push_back(round.burst / round.page);
        limit.push_back(round.limit / round.page);
        slices.push_back(round.last / round.first);
    }
    std::printf("turns/page  %.2f  (one line a turn over one page)\n", kal::bench::Median(turns));
    std::printf("burst/page  %.2f  (all lines in one turn over one page)\n",
                kal::bench::Median(burst));
    std::printf("limit/page  %.2f  (one line a turn under the 200/30 limit over one page)\n",
                kal::bench::Median(limit));
    std::printf("last/first  %.2f  (last 100 of the turns run over its first 100)\n",
                kal::bench::Median(slices));
    return 0;
}
