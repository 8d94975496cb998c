/*
 * Feeds queued packets to the dispatcher at a fixed pace from a worker thread. Execute polls the
 * queue, posts one turn through post_, and waits on the shared Turn until that turn has run or
 * Stop has cleared `alive`, then pauses and polls again. lock_ guards terminated_, while the
 * Turn's own lock guards its two flags.
 */
#include "messenger/core/PackDriveThread.h"

#include <chrono>

#include "messenger/core/PackManage.h"
#include "messenger/core/PackQueue.h"

namespace kal {

// What the drive thread and a posted turn share: the turn may run after the thread has been
// stopped, and then finds `alive` false.
struct TPackDriveThread::Turn {
    std::mutex lock;
    std::condition_variable done;
    bool alive = true;
    bool pending = false;
};

TPackDriveThread::TPackDriveThread(TPackQueue& queue, TPackManage& manage, PostToMain post)
    : queue_(queue), manage_(manage), post_(std::move(post)), turn_(std::make_shared<Turn>()) {}

TPackDriveThread::~TPackDriveThread() { Stop(); }

void TPackDriveThread::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Execute(); });
}

// Both waits are woken before the join: wake_ ends a pause, and `done` ends the wait for a posted
// turn, which cannot run while the main thread is blocked here.
void TPackDriveThread::Stop() {
    {
        std::lock_guard guard(lock_);
        terminated_ = true;
    }
    wake_.notify_all();
    {
        std::lock_guard guard(turn_->lock);
        turn_->alive = false;
    }
    turn_->done.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TPackDriveThread::ProcessOne() {
    auto packet = queue_.TakeFirst();
    if (packet) manage_.Dispatch(*packet);
}

bool TPackDriveThread::Pause(int ms) {
    std::unique_lock guard(lock_);
    // wait_for returns the predicate, so false means Stop was called, even before the wait began.
    return !wake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return terminated_; });
}

void TPackDriveThread::Execute() {
    while (true) {
        if (queue_.Count() == 0) {
            if (!Pause(kIdlePauseMs)) return;
            continue;
        }
        auto turn = turn_;
        {
            std::lock_guard guard(turn->lock);
            // Set before posting, since a turn that ran first would have its cleared flag
            // overwritten and the wait below would not end.
            turn->pending = true;
        }
        post_([this, turn] {
            {
                std::lock_guard guard(turn->lock);
                if (!turn->alive) return;
            }
            // The turn's lock is free here, as a handler that calls Stop would otherwise lock it
            // twice.
            ProcessOne();
            std::lock_guard guard(turn->lock);
            turn->pending = false;
            turn->done.notify_all();
        });
        // Like a synchronised call: the next turn waits until this one has run.
        {
            std::unique_lock guard(turn->lock);
            turn->done.wait(guard, [&] { return !turn->pending || !turn->alive; });
            if (!turn->alive) return;
        }
        if (!Pause(kBusyPauseMs)) return;
    }
}

}  // namespace kal
