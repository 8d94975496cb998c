#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/media/AudioOutput.h"

namespace kal {

// Plays notification sounds one after another on a thread of its own, so that the window thread
// never waits for a sound. A new sound never cuts the playing one short: it waits its turn.
class TSoundThread {
public:
    // Plays one file to its end on the sound thread; false when it could not be played.
    using Player = std::function<bool(const QString& path)>;
    // Told on the sound thread after each sound whether it played.
    using Played = std::function<void(const QString& path, bool played)>;

    // Lets the pause between two sounds pass, returning early when the thread is told to stop.
    using Gap = std::function<void(std::stop_token stop, std::chrono::milliseconds pause)>;

    static constexpr int kGapMs = 100;  // between the end of one sound and the next

    // Sounds go to the program's sound output (made on the sound thread); mode NullSink plays
    // them into the null sink.
    explicit TSoundThread(AudioOutput::Mode mode = AudioOutput::Mode::Auto, Played played = {});
    // Sounds go to `player` instead, and the pauses to `gap` when one is given.
    explicit TSoundThread(Player player, Played played = {}, Gap gap = {});
    // Lets the playing sound end, drops the rest of the queue and joins the thread.
    ~TSoundThread();
    TSoundThread(const TSoundThread&) = delete;
    TSoundThread& operator=(const TSoundThread&) = delete;

    // Queues a sound file. A path where no file exists queues nothing. Paths are used as they
    // are, blanks included.
    void Enqueue(const QString& file);
    void AddSound(const QString& file) { Enqueue(file); }

    // Sounds queued and not yet started.
    std::size_t Pending() const;

private:
    void Run(std::stop_token stop);
    void Loop(std::stop_token stop, const Player& player);
    void Pause(std::stop_token stop);

    AudioOutput::Mode mode_ = AudioOutput::Mode::Auto;
    Player player_;
    Played played_;
    Gap gap_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<QString> queue_;
    std::jthread thread_;  // last: started when everything above exists
};

}  // namespace kal
