#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kal {

class TPackQueue;
class TPackManage;

// Hands queued packets to the dispatcher on the main thread, one per turn and strictly in
// arrival order: 10 ms after a packet, 50 ms when the queue was empty.
class TPackDriveThread {
public:
    // Runs a function on the main thread later (a queued call); must not block.
    using PostToMain = std::function<void(std::function<void()>)>;
    static constexpr int kBusyPauseMs = 10;
    static constexpr int kIdlePauseMs = 50;

    TPackDriveThread(TPackQueue& queue, TPackManage& manage, PostToMain post);
    ~TPackDriveThread();
    TPackDriveThread(const TPackDriveThread&) = delete;
    TPackDriveThread& operator=(const TPackDriveThread&) = delete;

    void Start();
    // Asks the loop to end and waits for it; call on the main thread. A turn already posted
    // but not yet run does nothing.
    void Stop();

    // One turn on the main thread: takes the oldest packet and dispatches it.
    void ProcessOne();

private:
    struct Turn;
    void Execute();
    bool Pause(int ms);

    TPackQueue& queue_;
    TPackManage& manage_;
    PostToMain post_;
    std::shared_ptr<Turn> turn_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool terminated_ = false;
    std::thread thread_;
};

}  // namespace kal
