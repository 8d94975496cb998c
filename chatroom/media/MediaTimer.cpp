/*
 * Runs a step function repeatedly on a Qt timer that exists only between Start and Stop.
 */
#include "chatroom/media/MediaTimer.h"

#include <QCoreApplication>

namespace kal::room {

void TMediaTimer::Start(int intervalMs, std::function<void()> step) {
    // A second Start replaces the earlier timer and its step.
    Stop();
    if (!QCoreApplication::instance()) return;
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(intervalMs);
    QObject::connect(timer_.get(), &QTimer::timeout, std::move(step));
    timer_->start();
}

void TMediaTimer::Stop() { timer_.reset(); }

}  // namespace kal::room
