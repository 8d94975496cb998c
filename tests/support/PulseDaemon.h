#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kal::test {

// The microphone's tone.
struct PulseOptions {
    int sineFrequency = 440;
    int sineRate = 16000;
};

// A sound server of the test's own, so that the device back ends run against real devices on
// any machine, CI included: a private PulseAudio daemon in a temporary folder, reached only
// through its socket there, with
//   - "speakers": a null sink, the default output, that never rewinds. A sink that rewinds
//     mixes again, with a stream that has just joined, what it had mixed ahead (up to two
//     seconds at first, while nobody asks for less); its monitor has handed the first mix to
//     its recorders already and drops the second, so a sound that starts in that time is
//     played but never recorded. Without rewinds a new stream follows what was mixed ahead,
//     and the monitor carries everything played;
//   - "microphone": a sine source (440 Hz unless asked otherwise), the default input; it
//     hands over two seconds at a time whatever latency a client asks, so tests wait for
//     bursts rather than a steady flow;
//   - "played": the speakers' monitor remapped into an ordinary source, because Qt
//     Multimedia lists no monitor sources and a test must record what was played.
// Start it before the process first touches Qt Multimedia: Qt finds its sound server once.
// It is ended by its own process id, never by name.
class PulseDaemon {
public:
    static constexpr const char* kSpeakers = "speakers";
    static constexpr const char* kMicrophone = "microphone";
    static constexpr const char* kPlayed = "played";

    // The running daemon with this process's clients pointed at it (PULSE_SERVER), or nothing
    // with the reason in *error.
    static std::unique_ptr<PulseDaemon> Start(std::string* error,
                                              PulseOptions options = PulseOptions()) {
        std::unique_ptr<PulseDaemon> daemon(new PulseDaemon);
        if (daemon->Launch(options, error)) return daemon;
        return nullptr;
    }

    ~PulseDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!Exited(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (pointed_) ::unsetenv("PULSE_SERVER");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    pid_t Pid() const { return pid_; }
    // What PULSE_SERVER names: "unix:<folder>/native".
    std::string Server() const { return "unix:" + Socket(); }
    // Everything the daemon has written to its log.
    std::string Log() const {
        std::ifstream in(dir_ / "log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    PulseDaemon() = default;

    std::string Socket() const { return (dir_ / "native").string(); }

    bool Launch(const PulseOptions& options, std::string* error) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kal-pulse-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return Fail(error, "no temporary folder");
        dir_ = pattern;
        const std::string dir = dir_.string();
        const std::string program = Find("pulseaudio");
        if (program.empty()) return Fail(error, "pulseaudio is not installed");
        // The socket's module comes last: once it answers, the devices before it exist.
        const std::vector<std::string> argv = {
            program,
            "-n",
            "--daemonize=no",
            "--use-pid-file=no",
            "--system=no",
            "--exit-idle-time=-1",
            "--high-priority=no",
            "--realtime=no",
            "--disable-shm=yes",
            "--log-target=stderr",
            "-L",
            std::string("module-null-sink sink_name=") + kSpeakers + " norewinds=1",
            "-L",
            std::string("module-sine-source source_name=") + kMicrophone + " frequency=" +
                std::to_string(options.sineFrequency) + " rate=" + std::to_string(options.sineRate),
            "-L",
            std::string("module-remap-source source_name=") + kPlayed + " master=" + kSpeakers +
                ".monitor",
            "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + Socket(),
        };
        // Its own runtime, home and configuration folders: nothing of the user's sound server
        // or settings is read or touched.
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir,
                                        "XDG_CONFIG_HOME=" + dir, "XDG_STATE_HOME=" + dir,
                                        "PATH=/usr/bin:/bin"};
        if (!Spawn(argv, env)) return Fail(error, "cannot start " + program);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Answers()) {
            if (Exited(std::chrono::milliseconds(0)))
                return Fail(error, "pulseaudio ended at start (" + HowItEnded() + "):\n" + Log());
            if (std::chrono::steady_clock::now() > end)
                return Fail(error, "pulseaudio did not answer:\n" + Log());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::setenv("PULSE_SERVER", Server().c_str(), 1);
        pointed_ = true;
        return true;
    }

    static std::string Find(const std::string& name) {
        for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
            const std::string path = std::string(dir) + "/" + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return {};
    }

    // fork and exec rather than posix_spawn: the daemon must die with the test process even
    // when a crash skips the destructor, and only the child can ask for that.
    bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        const std::string log = (dir_ / "log").string();
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // Only async-signal-safe calls from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(out, 2) < 0 || ::chdir(dir_.c_str()) != 0)
                ::_exit(127);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        pid_ = pid;
        return true;
    }

    // True once a client can connect to the daemon's socket.
    bool Answers() const {
        const std::string path = Socket();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) return false;
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    // Reaps the daemon when it has ended within `limit`.
    bool Exited(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (pid_ <= 0) return true;
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // How the reaped daemon ended: its exit code or the signal that ended it.
    std::string HowItEnded() const {
        if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
        return "exit code " + std::to_string(WEXITSTATUS(status_));
    }

    static bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool pointed_ = false;
};

}  // namespace kal::test
