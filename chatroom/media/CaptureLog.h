#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace kal::room {

// The microphone's failure log: one line per failure, appended to "<month>-<day>.log" (no
// leading zeros) in the data folder, so that it lands where the user's files are rather than
// wherever the program happened to be started from.

// "<month>-<day>.log" for the local date of `when`.
std::string CaptureLogName(std::time_t when);
// "[<date> <time>] <message>\r\n", date as year/month/day and time as H:mm:ss (local time).
std::string CaptureLogLine(std::time_t when, std::string_view message);
// Appends the line to today's log in the data folder. Failures are swallowed: a log that
// cannot be written must never stop the capture from reporting its own state.
void WriteLog(std::string_view message);
// The same into a given folder at a given time.
void WriteLog(const std::filesystem::path& folder, std::time_t when, std::string_view message);

}  // namespace kal::room
