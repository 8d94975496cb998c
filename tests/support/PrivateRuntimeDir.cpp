// Linked into every test binary: each test process (ctest runs one test per process) and the
// programs it starts get a runtime folder of their own, so that the local sockets of programs
// under test in parallel tests (one per window class and user) never meet. Tests that need
// another folder still set XDG_RUNTIME_DIR themselves.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct PrivateRuntimeDir {
    PrivateRuntimeDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kal-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;  // mkdtemp makes it 0700
        dir = pattern;
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
} privateRuntimeDir;

}  // namespace
