// The transcript of a conversation window: 1,000 messages appended one by one against the same
// lines loaded as one page, in the same process. Every figure is a ratio of times measured here:
//   burst/page     1,000 AddMessage calls in one turn of the event loop (a window opening with
//                  1,000 unread messages) over loading the same lines as one page;
//   turns/page     the same 1,000 messages, each in its own turn (messages arriving one at a
//                  time), over one page;
//   last/first     in the turns run, the last 100 messages over the first 100;
//   paced l/f      each message waits until the page has taken the one before (messages
//                  arriving slower than the page lays them out: one layout each), the last
//                  100 over the first 100: what each layout costs as the transcript grows;
//   paced cpu l/f  the same slices in the CPU time of the page's renderer process, less swayed
//                  than the wall clock by other work on the machine. (This process's own CPU
//                  time is no guide: it is mostly its wait for the page, polling the loop.)
// Each time runs until the page has applied everything and laid itself out (a script sent
// after the appends reads the scroll height), and each figure is the median of the rounds.
//
// Run: build/bench/transcript_bench [rounds [messages]]   (offscreen; no display needed)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "bench/WebBenchSupport.h"
#include "messenger/chat/kalWBView.h"

namespace {

using kal::TkalWBView;

int kMessages = 1000;  // a command-line argument may lower it for a quick look
constexpr int kSlice = 100;

// Spins the event loop until the view has run everything sent so far, laid out included.
void Settle(TkalWBView& view) {
    auto done = std::make_shared<bool>(false);
    view.RunInPage(QStringLiteral("document.documentElement.scrollHeight"),
                   [done](const QVariant&) { *done = true; });
    while (!*done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void WaitLoaded(TkalWBView& view) {
    while (!view.IsLoaded()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Settle(view);
}

QString MessageText(int i) {
    return QStringLiteral(
               "<FONT STYLE=\"font:10pt 宋体; color:#000000\">message %1: the quick "
               "brown fox jumps over the lazy dog, 敏捷的棕色狐狸跳过了懒狗</FONT>")
        .arg(i);
}

void AddMessage(TkalWBView& view, int i) {
    const bool mine = i % 3 == 0;
    view.AddMessage(mine ? 10000 : 10001, mine ? QStringLiteral("我") : QStringLiteral("Bob"),
                    45000.5 + i / 86400.0, MessageText(i), mine, true);
}

// CPU time (ms) that the page's renderer process has used, all its threads.
double RendererCpuMs(TkalWBView& view) {
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(view.page()->renderProcessPid());
    double ns = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) ns += stat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// The wall and CPU times of a slice of appends.
struct Slice {
    double wall = 0;
    double renderer = 0;
};

struct Round {
    double page = 0;
    double burst = 0;
    double turns = 0;
    double first = 0;
    double last = 0;
    Slice pacedFirst;
    Slice pacedLast;
};

// Appends the messages one at a time; with paced set each waits for the page to take it.
// Gives the times of the first and the last 100.
std::pair<Slice, Slice> AppendOneByOne(TkalWBView& view, bool paced) {
    std::pair<Slice, Slice> slices;
    QElapsedTimer slice;
    Slice start;
    for (int i = 0; i < kMessages; ++i) {
        if (i % kSlice == 0) {
            slice.start();
            start = {0, RendererCpuMs(view)};
        }
        AddMessage(view, i);
        if (paced) {
            Settle(view);
        } else {
            QCoreApplication::processEvents();  // the next message comes in a later turn
        }
        if (i % kSlice == kSlice - 1) {
            Settle(view);
            const Slice took{slice.nsecsElapsed() / 1e6, RendererCpuMs(view) - start.renderer};
            if (i < kSlice) slices.first = took;
            if (i >= kMessages - kSlice) slices.second = took;
        }
    }
    return slices;
}

Round RunRound(TkalWBView& view, const QString& folder) {
    Round round;
    QElapsedTimer clock;

    view.InitView(10000, 2, folder, true, QString());
    WaitLoaded(view);
    clock.start();
    for (int i = 0; i < kMessages; ++i) AddMessage(view, i);
    Settle(view);
    round.burst = clock.nsecsElapsed() / 1e6;

    // The same lines, as the appends left them, loaded as one page.
    auto body = std::make_shared<QString>();
    view.RunInPage(QStringLiteral("document.body.innerHTML"),
                   [body](const QVariant& v) { *body = v.toString(); });
    Settle(view);
    view.InitView(10000, 2, folder, true, QString());
    WaitLoaded(view);
    clock.start();
    view.LoadHtml(TkalWBView::PageSkeleton(QString()).replace(
        QStringLiteral("<BODY ></BODY>"),
        QStringLiteral("<BODY>") + *body + QStringLiteral("</BODY>")));
    view.ScrollToEnd();
    WaitLoaded(view);
    round.page = clock.nsecsElapsed() / 1e6;

    view.InitView(10000, 2, folder, true, QString());
    WaitLoaded(view);
    clock.start();
    Slice first;
    Slice last;
    std::tie(first, last) = AppendOneByOne(view, false);
    round.first = first.wall;
    round.last = last.wall;
    round.turns = clock.nsecsElapsed() / 1e6;

    view.InitView(10000, 2, folder, true, QString());
    WaitLoaded(view);
    std::tie(round.pacedFirst, round.pacedLast) = AppendOneByOne(view, true);
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    kal::bench::PrepareWebEngine();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (argc > 2) kMessages = std::max(2 * kSlice, atoi(argv[2]));

    QTemporaryDir pictures;
    const QString folder = pictures.path() + QLatin1Char('/');
    TkalWBView view;
    view.resize(500, 400);
    view.show();

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%d messages, warming up\n", kMessages);
    RunRound(view, folder);  // warms the engine up
    std::vector<double> burst, turns, slices, paced, pacedCpu;
    for (int r = 0; r < rounds; ++r) {
        const Round round = RunRound(view, folder);
        std::printf(
            "round %d: page %.0f ms, burst %.0f ms, turns %.0f ms, first 100 %.0f ms, "
            "last 100 %.0f ms, paced first 100 %.0f ms, paced last 100 %.0f ms\n",
            r + 1, round.page, round.burst, round.turns, round.first, round.last,
            round.pacedFirst.wall, round.pacedLast.wall);
        std::printf("  paced, renderer CPU: first 100 %.0f ms, last 100 %.0f ms\n",
                    round.pacedFirst.renderer, round.pacedLast.renderer);
        burst.push_back(round.burst / round.page);
        turns.push_back(round.turns / round.page);
        slices.push_back(round.last / round.first);
        paced.push_back(round.pacedLast.wall / round.pacedFirst.wall);
        pacedCpu.push_back(round.pacedLast.renderer / round.pacedFirst.renderer);
    }
    std::printf("burst/page  %.2f  (all appends in one turn over one page; goal <= 2)\n",
                kal::bench::Median(burst));
    std::printf("turns/page  %.2f  (one append a turn over one page)\n", kal::bench::Median(turns));
    std::printf("last/first  %.2f  (last 100 of the turns run over its first 100; goal <= 1)\n",
                kal::bench::Median(slices));
    std::printf("paced l/f   %.2f  (one layout a message: last 100 over first 100; goal <= 1)\n",
                kal::bench::Median(paced));
    std::printf("paced cpu   %.2f  (the same slices in the renderer's CPU time)\n",
                kal::bench::Median(pacedCpu));
    return 0;
}
