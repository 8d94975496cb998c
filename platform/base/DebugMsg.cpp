/*
 * Passes each trace line to the installed sink, or failing that to stderr, holding one mutex over
 * both the choice and the call.
 */
#include "platform/base/DebugMsg.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kal {
namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

bool StderrWanted() {
    static const bool wanted = std::getenv("KAL_DEBUG") != nullptr;
    return wanted;
}

}  // namespace

void DebugMsg(std::string_view line) {
    std::lock_guard guard(SinkLock());
    if (Sink()) {
        // Runs under the lock, which is not recursive, so a sink must not call DebugMsg or
        // SetDebugSink.
        Sink()(line);
    } else if (StderrWanted()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void SetDebugSink(std::function<void(std::string_view)> sink) {
    std::lock_guard guard(SinkLock());
    Sink() = std::move(sink);
}

}  // namespace kal
