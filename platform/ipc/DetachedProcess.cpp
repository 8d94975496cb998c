#include "platform/ipc/DetachedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace kal {
namespace {

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A pipe whose two ends lie above the standard descriptors and close on exec, so that the
// child's dup2 onto stdin can never clobber one of them, even when this process runs with a
// standard descriptor closed.
bool MakePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int& fd : fds) {
        if (fd > STDERR_FILENO) continue;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        fd = moved;
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return readEnd.Get() >= 0 && writeEnd.Get() >= 0;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// --- between fork and exec: async-signal-safe calls only ---

[[noreturn]] void Fail(int reportFd) {
    const int err = errno;
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &err, sizeof err);
    ::_exit(127);
}

// Every descriptor from `first` on, by the system call when the kernel has it (closefrom in
// the C library may fall back to reading /proc, which allocates).
void CloseFrom(int first, int limit) {
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
    for (int fd = first; fd < limit; ++fd) ::close(fd);
}

// The program's own process: stdin from the pipe, the report pipe on descriptor 3 (closed
// by exec), nothing else open above stderr, default signal handling, then exec.
[[noreturn]] void ExecProgram(const char* path, int input, int report, int fdLimit) {
    constexpr int kReportFd = STDERR_FILENO + 1;
    if (::dup2(input, STDIN_FILENO) < 0) Fail(report);
    if (report != kReportFd) {
        if (::dup2(report, kReportFd) < 0) Fail(report);
        report = kReportFd;
    }
    if (::fcntl(report, F_SETFD, FD_CLOEXEC) < 0) Fail(report);
    CloseFrom(kReportFd + 1, fdLimit);

    // Dispositions set to "ignore" and the signal mask survive exec; the program gets neither.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    char* const argv[] = {const_cast<char*>(path), nullptr};
    ::execv(path, argv);
    Fail(report);
}

// The go-between: leaves our session and process group, starts the program and ends at
// once, so that the program is adopted by init (or the nearest subreaper), which reaps it.
[[noreturn]] void Detach(const char* path, int input, int report, int fdLimit) {
    if (::setsid() < 0) Fail(report);
    const pid_t pid = ::fork();
    if (pid < 0) Fail(report);
    if (pid == 0) ExecProgram(path, input, report, fdLimit);
    ::_exit(0);
}

// --- back in this process ---

void Reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// End of file on the report pipe: exec closed the program's end and the go-between has ended.
// An errno value: something failed before the program ran.
bool ReportedStarted(int report) {
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(report, &err, sizeof err);
        if (n < 0 && errno == EINTR) continue;
        return n == 0;
    }
}

}  // namespace

bool StartDetached(const std::filesystem::path& program, std::string_view input) {
    if (!program.is_absolute() || input.size() > kMaxDetachedInput) return false;
    const std::string path = program.string();

    Fd inputRead, inputWrite, reportRead, reportWrite;
    if (!MakePipe(inputRead, inputWrite) || !MakePipe(reportRead, reportWrite)) return false;
    // The whole input fits in the pipe's buffer, so the program finds it there, then the end.
    if (!WriteAll(inputWrite.Get(), input)) return false;
    inputWrite.Reset();

    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const int fdLimit = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) : 65536;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) Detach(path.c_str(), inputRead.Get(), reportWrite.Get(), fdLimit);

    inputRead.Reset();
    reportWrite.Reset();
    Reap(pid);
    return ReportedStarted(reportRead.Get());
}

}  // namespace kal
