#pragma once

#include <functional>
#include <string_view>

namespace kal {

// Trace output. One line at a time, from any thread. Never pass keys, digests or passwords.
// Without a sink the line goes to stderr when KAL_DEBUG is set in the environment, else nowhere.
void DebugMsg(std::string_view line);

// Installs where trace lines go (the Qt programs route them to their logging category).
// An empty function restores the default.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace kal
