#pragma once

#include <filesystem>
#include <string_view>

namespace kal {

// Starts the program at `program` (an absolute path; nothing is looked up in PATH) without
// arguments beyond its own path as argv[0], detached from this process: in a session of its
// own, never our child once this returns (so no zombie is left), with `input` waiting on its
// standard input followed by end of file. It inherits our environment, standard output and
// standard error and no other descriptor. Returns whether the program was executed.
//
// The input is written before the program starts, so it must fit in a pipe (kMaxInput bytes);
// larger input starts nothing. Credentials go this way rather than on a command line, which
// every user of the machine can read.
bool StartDetached(const std::filesystem::path& program, std::string_view input = {});

// The most input StartDetached hands over: one page, what every pipe holds.
inline constexpr std::size_t kMaxDetachedInput = 4096;

}  // namespace kal
