#include "messenger/forms/SoundThread.h"

#include <QFileInfo>
#include <chrono>

#include "platform/media/SoundPlayer.h"

namespace kal {

TSoundThread::TSoundThread(AudioOutput::Mode mode, Played played)
    : mode_(mode), played_(std::move(played)), thread_([this](std::stop_token s) { Run(s); }) {}

TSoundThread::TSoundThread(Player player, Played played, Gap gap)
    : player_(std::move(player)),
      played_(std::move(played)),
      gap_(std::move(gap)),
      thread_([this](std::stop_token s) { Run(s); }) {}

TSoundThread::~TSoundThread() {
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TSoundThread::Enqueue(const QString& file) {
    if (!QFileInfo(file).isFile()) return;
    {
        std::lock_guard guard(lock_);
        queue_.push_back(file);
    }
    wake_.notify_one();
}

std::size_t TSoundThread::Pending() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

void TSoundThread::Run(std::stop_token stop) {
    if (player_) {
        Loop(stop, player_);
        return;
    }
    // The sound output lives and dies on this thread.
    SoundPlayer sound(mode_);
    Loop(stop, [&sound](const QString& path) { return sound.PlayFile(path); });
}

void TSoundThread::Loop(std::stop_token stop, const Player& player) {
    while (!stop.stop_requested()) {
        QString next;
        {
            std::unique_lock guard(lock_);
            // The emptiness test and the wait are one step under the lock, so a sound added in
            // between is not lost.
            if (!wake_.wait(guard, stop, [this] { return !queue_.empty(); })) return;
            next = queue_.front();
            queue_.pop_front();
        }
        // A file that cannot be played is skipped; the next one still plays.
        const bool ok = player(next);
        if (played_) played_(next, ok);
        Pause(stop);
    }
}

void TSoundThread::Pause(std::stop_token stop) {
    const std::chrono::milliseconds pause(kGapMs);
    if (gap_) {
        gap_(stop, pause);
        return;
    }
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, stop, pause, [] { return false; });
}

}  // namespace kal
