#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace kal::test {

// The permission bits of what is at path (links not followed); 0 when nothing is there.
inline unsigned ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The most careless setting a user can have: files born world-writable in a folder open to all.
// Files of user data must still come out owner-only. Puts the umask and the mode back after.
class CarelessUmask {
public:
    explicit CarelessUmask(std::filesystem::path folder)
        : folder_(std::move(folder)), mask_(::umask(0)), mode_(ModeOf(folder_)) {
        ::chmod(folder_.c_str(), 0777);
    }
    ~CarelessUmask() {
        ::chmod(folder_.c_str(), mode_);
        ::umask(mask_);
    }
    CarelessUmask(const CarelessUmask&) = delete;
    CarelessUmask& operator=(const CarelessUmask&) = delete;

private:
    std::filesystem::path folder_;
    mode_t mask_;
    unsigned mode_;
};

}  // namespace kal::test
