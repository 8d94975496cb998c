// Linked into every test binary: no test outlives its own time limit, so that none reaches
// CTest's timeout (300 s), which kills it without a word. A test still running after
// KAL_TEST_TIME_LIMIT seconds (270 by default) is named on stderr and aborted, so that it fails
// with the stacks of its threads (tests/support/CrashReport.cpp) instead of timing out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// What the listener and its watching thread share. It is never destroyed: the thread waits on it
// until the process ends, and a condition variable destroyed under a waiter would never return.
struct Watched {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string name;
    bool watching = false;
    bool running = false;  // the watching thread has reached its wait
};

// Held by a pointer that lives as long as the process, so that a leak checker sees it in use.
Watched& SharedWatch() {
    static Watched* const watched = new Watched;
    return *watched;
}

[[noreturn]] void Watch(Watched& w, std::chrono::seconds limit) {
    std::unique_lock guard(w.lock);
    w.running = true;
    w.changed.notify_all();
    for (;;) {
        if (!w.deadline) {
            w.changed.wait(guard);
            continue;
        }
        if (w.changed.wait_until(guard, *w.deadline) == std::cv_status::no_timeout) continue;
        if (!w.deadline || std::chrono::steady_clock::now() < *w.deadline) continue;
        const std::string text = "\n" + w.name + " ran past its time limit of " +
                                 std::to_string(limit.count()) +
                                 " s and is aborted: a wait in it is not bounded\n";
        const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
        (void)ignored;
        std::abort();
    }
}

class TestTimeLimit final : public testing::EmptyTestEventListener {
public:
    explicit TestTimeLimit(std::chrono::seconds limit) : limit_(limit) {}

    void OnTestStart(const testing::TestInfo& test) override {
        std::unique_lock guard(w_.lock);
        w_.name = std::string(test.test_suite_name()) + "." + test.name();
        w_.deadline = std::chrono::steady_clock::now() + limit_;
        // Started with the first test, not at load: a process that never runs a test (one
        // that lists them) has no thread to end.
        if (!w_.watching) {
            w_.watching = true;
            std::thread([&w = w_, limit = limit_] { Watch(w, limit); }).detach();
            // The test starts only once the thread is past its own start and waits: a test that
            // forks a child that allocates must not fork while another thread holds the
            // allocator's lock, which the child would then wait for forever.
            w_.changed.wait(guard, [this] { return w_.running; });
        }
        w_.changed.notify_all();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard guard(w_.lock);
        w_.deadline.reset();
        w_.changed.notify_all();
    }

private:
    const std::chrono::seconds limit_;
    Watched& w_ = SharedWatch();
};

std::chrono::seconds TimeLimit() {
    const char* text = std::getenv("KAL_TEST_TIME_LIMIT");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 270);
}

const bool timeLimitInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TestTimeLimit(TimeLimit()));
    return true;
}();

}  // namespace
