// The per-input time limit of every fuzz target. libFuzzer's own -timeout counts whole seconds,
// but an input that costs a tenth of a second is already a fault here (a datagram that holds a
// lock that long stalls the call). Each target's entry point is renamed to KalFuzzOneInput when
// it is compiled; this one calls it with a timer on the fuzzing thread's processor time armed,
// and an input that runs past the limit fails (see OnSlowInput), as a crash that libFuzzer saves.
// Processor time, not wall time, so that a busy machine does not fail an input that did little.
//
// The limit is KAL_FUZZ_INPUT_MS, set where the targets are declared; the environment variable
// of the same name overrides it for a run by hand.
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int KalFuzzOneInput(const std::uint8_t* data, std::size_t size);

namespace {

long LimitMs() {
    const char* env = std::getenv("KAL_FUZZ_INPUT_MS");
    const long ms = env != nullptr && *env != '\0' ? std::strtol(env, nullptr, 10) : 0;
    return ms > 0 ? ms : KAL_FUZZ_INPUT_MS;
}

// An input past the limit once may have been held up by the machine (a page fault storm, the
// sanitizer's allocator): it goes on, to at most ten times the limit, and is run again; past
// the limit a second time, it fails. An input past ten times the limit fails at once.
volatile sig_atomic_t overOnce = 0;
timer_t* liveTimer = nullptr;

void Fail() {
    static const char kText[] =
        "==slow input== the input took more processor time than KAL_FUZZ_INPUT_MS allows\n";
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    std::abort();
}

long LimitOnce() {
    static const long limit = LimitMs();
    return limit;
}

void OnSlowInput(int) {
    if (overOnce != 0 || liveTimer == nullptr) Fail();
    overOnce = 1;
    itimerspec spec{};
    const long rest = 9 * LimitOnce();
    spec.it_value.tv_sec = rest / 1000;
    spec.it_value.tv_nsec = rest % 1000 * 1000000;
    timer_settime(*liveTimer, 0, &spec, nullptr);  // async-signal-safe
}

// A timer on the calling thread's processor time that raises SIGXCPU on that thread.
class CpuTimer {
public:
    CpuTimer() {
        struct sigaction action {};
        action.sa_handler = OnSlowInput;
        sigaction(SIGXCPU, &action, nullptr);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGXCPU;
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        ok_ = timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer_) == 0;
        if (ok_) liveTimer = &timer_;
    }
    void Arm(long ms) { Set(ms); }
    void Disarm() { Set(0); }

private:
    void Set(long ms) {
        if (!ok_) return;
        itimerspec spec{};
        spec.it_value.tv_sec = ms / 1000;
        spec.it_value.tv_nsec = ms % 1000 * 1000000;
        timer_settime(timer_, 0, &spec, nullptr);
    }
    timer_t timer_{};
    bool ok_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CpuTimer timer;
    // What a target sets up once (ciphers, codecs, folders) is paid for by an empty input
    // first, outside the limit, as libFuzzer itself starts; a replayed file is then timed alone.
    static const bool warmedUp = [] {
        // Targets build their regular expressions per input, where the program builds them
        // once; compiling each to machine code would cost more than the matching it speeds up.
        setenv("QT_ENABLE_REGEXP_JIT", "0", 0);
        static const std::uint8_t none = 0;
        KalFuzzOneInput(&none, 0);
        return true;
    }();
    static_cast<void>(warmedUp);
    overOnce = 0;
    timer.Arm(LimitOnce());
    int result = KalFuzzOneInput(data, size);
    timer.Disarm();
    if (overOnce != 0) {
        // The second run has no second chance.
        timer.Arm(LimitOnce());
        result = KalFuzzOneInput(data, size);
        timer.Disarm();
    }
    return result;
}
