// A stand-in for a program that the messaging client starts (the chat room, the game lobby, the
// setup wizard). Placed (linked) under the program's name, it appends one line per run to the
// file of its own path plus ".runs":
//   pid=<pid> sid=<session> fds=<descriptors open at start> argc=<arguments after argv[0]>
//   args=<hex of each, comma-separated> stdin=<hex>
// With KAL_STANDIN_HALL set it then holds the chat room's hall endpoint of that caption, as the
// chat room does while its hall is open, until it is killed or its own file is removed. The line
// is written once the endpoint listens, so a test that sees the line finds the hall.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ipc/LocalEndpoint.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The descriptors open when the program began, ascending, as "0,1,2".
std::string OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return "?";
    std::string list;
    std::vector<int> fds;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(dir)) fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    for (const int fd : fds) list += (list.empty() ? "" : ",") + std::to_string(fd);
    return list;
}

std::string ReadInput() {
    std::string input;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            input.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return input;
    }
}

// Our output would keep the test runner's pipes open for as long as a hall is held.
void SilenceOutput() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

bool AppendRecord(const std::string& self, const std::string& fds, int argc, char** argv,
                  const std::string& input) {
    std::string line = "pid=" + std::to_string(::getpid()) + " sid=" + std::to_string(::getsid(0)) +
                       " fds=" + fds + " argc=" + std::to_string(argc - 1) + " args=";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "," : "") + Hex(argv[i]);
    line += " stdin=" + Hex(input) + "\n";
    const int fd =
        ::open((self + ".runs").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fds = OpenDescriptors();
    SilenceOutput();
    const std::string self = argv[0];
    const std::string input = ReadInput();
    const char* hall = std::getenv("KAL_STANDIN_HALL");
    if (!hall || !*hall) return AppendRecord(self, fds, argc, argv, input) ? 0 : 1;

    QCoreApplication app(argc, argv);
    kal::LocalEndpoint endpoint(QStringLiteral("TfrmRoomHall"), QString::fromUtf8(hall));
    if (!endpoint.Listen() || !AppendRecord(self, fds, argc, argv, input)) return 1;
    // A test that ended without killing us leaves no hall behind once its folder is gone.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (!QFileInfo::exists(QString::fromStdString(self))) app.quit();
    });
    watch.start(200);
    return QCoreApplication::exec();
}
