#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kal::test {

// A helper program started by a test: its stdin and stdout are pipes, its stderr goes to a file
// of its own (which never fills up and blocks it). It is killed and reaped when the object goes,
// so a failing test leaves nothing running; when the test has failed by then, everything the
// child said is printed.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv)
        : name_(argv.empty() ? std::string() : argv[0]) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        char errName[] = "/tmp/kal-child-stderr-XXXXXX";
        stderr_ = ::mkostemp(errName, O_CLOEXEC);
        if (stderr_ < 0) throw std::runtime_error("stderr file");
        ::unlink(errName);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, stderr_, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~ChildProcess() {
        CloseInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (::testing::Test::HasFailure()) PrintWhatItSaid();
        ::close(stdout_);
        ::close(stderr_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of the child's output, without its newline; empty after the time-out.
    std::string ReadLine(int timeoutMs = 5000) {
        std::string line;
        char c;
        while (true) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return line;
            if (::read(stdout_, &c, 1) != 1) return line;
            seen_ += c;
            if (c == '\n') return line;
            line += c;
        }
    }
    void WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(stdin_, text.data(), text.size());
    }
    void CloseInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    // Waits for the child to end by itself within `timeoutMs`; returns its exit status, or -1
    // (a child still running then is killed, and its output says so).
    int Wait(int timeoutMs = 60000) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) break;
            if (ended < 0) return -1;
            if (std::chrono::steady_clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                seen_ += "\n(did not end within " + std::to_string(timeoutMs) + " ms: killed)\n";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Everything the child wrote to stderr so far.
    std::string Stderr() const {
        std::string text;
        char buf[4096];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(stderr_, buf, sizeof buf, at)) > 0; at += n)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

private:
    // Its output as the test read it, what was left unread, and its stderr.
    void PrintWhatItSaid() {
        std::string unread;
        char buf[4096];
        pollfd p{stdout_, POLLIN, 0};
        for (ssize_t n; ::poll(&p, 1, 0) == 1 && (n = ::read(stdout_, buf, sizeof buf)) > 0;)
            unread.append(buf, static_cast<std::size_t>(n));
        std::fprintf(stderr,
                     "--- %s: stdout read by the test ---\n%s\n--- unread stdout ---\n%s\n"
                     "--- stderr ---\n%s\n--- end of %s ---\n",
                     name_.c_str(), seen_.c_str(), unread.c_str(), Stderr().c_str(), name_.c_str());
    }

    std::string name_;
    std::string seen_;
    int stderr_ = -1;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

}  // namespace kal::test
