// Linked into every test binary: a test that dies of a signal prints the stacks of all its
// threads before it goes, so that a crash seen once on a loaded machine can be read from the
// log. gdb attaches when it is installed; otherwise the crashing thread's frames are printed.
#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

void Say(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Runs gdb on this process; returns whether it ran to its end.
bool PrintStacksWithGdb() {
    char pid[24];
    std::snprintf(pid, sizeof pid, "%d", static_cast<int>(::getpid()));
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execlp("gdb", "gdb", "-batch", "-nx", "-iex", "set print thread-events off", "-p", pid,
                 "-ex", "thread apply all bt 40", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void OnFatalSignal(int sig) {
    char line[64];
    std::snprintf(line, sizeof line, "\n*** fatal signal %d; stacks follow\n", sig);
    Say(line);
    if (!PrintStacksWithGdb()) {
        void* frames[64];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

struct InstallCrashReport {
    InstallCrashReport() {
        // Lets the debugger started from the handler attach where ptrace is limited to parents.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, OnFatalSignal);
    }
} installCrashReport;

}  // namespace
