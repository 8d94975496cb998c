// Start to the login panel. Each round starts a program with the offscreen platform and a data
// folder of its own, and times it from the start until its control socket answers (the first
// window is shown and the event loop runs); then it counts the processes the program has at
// that moment and their resident memory, and ends it. Measured in the same run, alternating:
//   plain     a program that shows a window of the login panel's size, no web engine linked;
//   linked    the same with the web engine linked in but not started;
//   started   the same, starting the web engine at start (fonts set on its default profile);
//   ChatKAL   the messaging client up to its login panel.
// Programs named on the command line (name=path) are measured beside them.
// Reported: the median of each, and each as a ratio to "plain".
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kLimitMs = 60000;

struct Program {
    const char* name;
    QString path;
    QStringList args;
};

struct Round {
    double ms = -1;
    int processes = 0;
    long rssKb = 0;
};

// The parent and resident memory (kB) of a process from /proc; false when it is gone.
bool ReadStat(int pid, int& parent, long& rssKb) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    std::string line;
    parent = -1;
    rssKb = 0;
    while (std::getline(status, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "PPid:") in >> parent;
        if (key == "VmRSS:") in >> rssKb;
    }
    return true;
}

// The process and all its descendants: how many, and their resident memory together.
void CountTree(int root, int& processes, long& rssKb) {
    std::map<int, std::pair<int, long>> all;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        int parent = 0;
        long rss = 0;
        if (number && ReadStat(pid, parent, rss)) all[pid] = {parent, rss};
    }
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, info] : all)
            if (info.first == tree[i]) tree.push_back(pid);
    processes = static_cast<int>(tree.size());
    rssKb = 0;
    for (int pid : tree) rssKb += all.count(pid) ? all[pid].second : 0;
}

Round RunOnce(const Program& program) {
    Round round;
    QTemporaryDir dir;
    const QString socket = dir.filePath("control");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    env.insert("KAL_DATA_DIR", dir.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("KAL_TEST_CONTROL", socket);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program.path, program.args);
    if (!process.waitForStarted(kLimitMs)) return round;
    QLocalSocket control;
    bool answered = false;
    while (!answered && timer.elapsed() < kLimitMs && process.state() == QProcess::Running) {
        control.connectToServer(socket);
        if (!control.waitForConnected(100)) {
            QThread::usleep(500);
            continue;
        }
        control.write("loggedin\n");
        control.flush();
        while (!control.canReadLine() && control.waitForReadyRead(kLimitMs)) {
        }
        answered = control.canReadLine();
    }
    if (answered) {
        round.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        CountTree(static_cast<int>(process.processId()), round.processes, round.rssKb);
    }
    control.write("quit\n");
    control.flush();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    return round;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString bench = QStringLiteral(KAL_BENCH_DIR);
    std::vector<Program> programs = {
        {"plain", bench + "/startup_probe", {}},
        {"linked", bench + "/startup_probe_web", {}},
        {"started", bench + "/startup_probe_web", {"web"}},
        {"ChatKAL", QStringLiteral(KAL_BIN_DIR) + "/ChatKAL", {}},
    };
    // More programs to measure in the same run, as name=path (another build of ChatKAL in a
    // program folder of its own, say).
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const qsizetype eq = arg.indexOf(u'=');
        if (eq <= 0) {
            std::fprintf(stderr, "usage: startup_bench [name=program]...\n");
            return 2;
        }
        names.push_back(arg.left(eq).toStdString());
        programs.push_back({names.back().c_str(), arg.mid(eq + 1), {}});
    }
    std::vector<std::vector<Round>> rounds(programs.size());
    // One warm-up round each, so that no program pays for a cold file cache alone.
    for (const Program& p : programs) RunOnce(p);
    for (int r = 0; r < kRounds; ++r)
        for (std::size_t i = 0; i < programs.size(); ++i) rounds[i].push_back(RunOnce(programs[i]));

    std::vector<double> medians;
    std::printf("Start to the first window (median of %d, offscreen):\n", kRounds);
    std::printf("%-8s %10s %8s %10s %12s\n", "program", "ms", "x plain", "processes", "memory MB");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::vector<double> ms, rss, count;
        for (const Round& round : rounds[i]) {
            if (round.ms < 0) continue;
            ms.push_back(round.ms);
            rss.push_back(static_cast<double>(round.rssKb) / 1024);
            count.push_back(round.processes);
        }
        if (ms.empty()) {
            std::printf("%-8s did not start\n", programs[i].name);
            return 1;
        }
        medians.push_back(Median(ms));
        std::printf("%-8s %10.1f %8.2f %10.0f %12.1f\n", programs[i].name, medians.back(),
                    medians.back() / medians.front(), Median(count), Median(rss));
    }
    return 0;
}
