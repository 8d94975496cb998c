#include "chatroom/media/CaptureLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "platform/base/Folders.h"

namespace kal::room {
namespace {

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

}  // namespace

std::string CaptureLogName(std::time_t when) {
    const std::tm local = LocalTime(when);
    return std::to_string(local.tm_mon + 1) + "-" + std::to_string(local.tm_mday) + ".log";
}

std::string CaptureLogLine(std::time_t when, std::string_view message) {
    const std::tm t = LocalTime(when);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%d/%d/%d %d:%02d:%02d] ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string line = stamp;
    line.append(message);
    line.append("\r\n");
    return line;
}

void WriteLog(const std::filesystem::path& folder, std::time_t when, std::string_view message) {
    const std::string line = CaptureLogLine(when, message);
    const std::filesystem::path file = folder / CaptureLogName(when);
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // One write of the whole line, appended: two programs logging at once never interleave.
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void WriteLog(std::string_view message) {
    try {
        WriteLog(Folders::DataDir(), std::time(nullptr), message);
    } catch (const std::exception&) {
        // The data folder cannot be made: the log is the one thing allowed to fail silently.
    }
}

}  // namespace kal::room
