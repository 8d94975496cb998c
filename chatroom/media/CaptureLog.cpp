#include "chatroom/media/CaptureLog.h"

namespace kal::room {

std::string CaptureLogName(std::time_t) { return {}; }
std::string CaptureLogLine(std::time_t, std::string_view) { return {}; }
void WriteLog(std::string_view) {}
void WriteLog(const std::filesystem::path&, std::time_t, std::string_view) {}

}  // namespace kal::room
