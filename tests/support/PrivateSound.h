#pragma once

// A private sound server for one program of a multi-process test: its microphone a sine of
// the given tone, its speakers recorded by the test.
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/PulseDaemon.h"
#include "support/ToneAnalysis.h"

namespace kal::test {

inline constexpr int kRecordRate = 16000;

// A private sound server for one process: its microphone's tone, its speakers recorded.
struct Sound {
    std::unique_ptr<PulseDaemon> daemon;
    std::string error;

    explicit Sound(int tone) {
        daemon = PulseDaemon::Start(&error, PulseOptions{tone, kRecordRate});
        // The test process itself plays nothing: the server goes to its process alone.
        ::unsetenv("PULSE_SERVER");
    }

    // About `ms` of what the speakers played, as samples.
    std::vector<double> Record(int ms) const {
        QProcess rec;
        rec.start("parec", {"--server=" + QString::fromStdString(daemon->Server()),
                            "--device=speakers.monitor", "--format=s16le",
                            QString("--rate=%1").arg(kRecordRate), "--channels=1", "--raw",
                            "--latency-msec=50"});
        if (!rec.waitForStarted(10000)) return {};
        const qint64 wanted = static_cast<qint64>(kRecordRate) * 2 * ms / 1000;
        QByteArray pcm;
        QTest::qWaitFor(
            [&] {
                rec.waitForReadyRead(100);
                pcm += rec.readAllStandardOutput();
                return pcm.size() >= wanted;
            },
            30000);
        rec.kill();
        rec.waitForFinished(5000);
        const std::vector<std::uint8_t> bytes(pcm.begin(), pcm.end());
        // The first moments hold whatever the monitor had buffered before.
        std::vector<double> samples = Samples16(bytes);
        const std::size_t skip = std::min<std::size_t>(samples.size(), kRecordRate / 5);
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip));
        return samples;
    }
};

// Records until the speakers carry `tone` and not `absent` (the own microphone), within a
// minute; true when they did.
inline bool Hears(const Sound& sound, int tone, int absent) {
    return QTest::qWaitFor(
        [&] {
            const std::vector<double> s = sound.Record(1500);
            return Dominant(s, kRecordRate, tone, {static_cast<double>(absent), 220, 880, 1000});
        },
        60000);
}

}  // namespace kal::test
