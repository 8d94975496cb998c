#pragma once

#include <QTimer>
#include <functional>
#include <memory>

namespace kal::room {

// Drives a media object's Step from the Qt event loop of the thread that starts it. The steps
// themselves read the object's clock, so a test that steps by hand with a fake clock gets the
// same behaviour; without an application object nothing runs by itself.
class TMediaTimer {
public:
    void Start(int intervalMs, std::function<void()> step);
    void Stop();
    bool Running() const { return timer_ != nullptr; }

private:
    std::unique_ptr<QTimer> timer_;
};

}  // namespace kal::room
