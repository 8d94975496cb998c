/*
 * Finds the program and data folders and creates files with controlled modes. A data path is taken
 * from the environment or the passwd entry and goes through MakeOwnerOnlyDir on each call, so the
 * folder exists on return. Untrusted names are cut to one path component before they are joined to
 * a folder. Folder lookups throw on failure, while the file functions return false. The program
 * folder override is shared between threads and kept behind one mutex.
 */
#include "platform/base/Folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace kal::Folders {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxNameBytes = 200;

std::mutex& ProgramDirLock() {
    static std::mutex lock;
    return lock;
}

fs::path& ProgramDirOverride() {
    static fs::path dir;
    return dir;
}

fs::path ExecutableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// Unset and empty variables both give "", so callers test only for empty.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path HomeDir() {
    if (const std::string home = Env("HOME"); !home.empty()) return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    // The passwd strings live in buf, so the home path has to be copied into the returned path
    // before buf goes away.
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir) {
        return found->pw_dir;
    }
    throw fs::filesystem_error("no home folder for the data folder",
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

// Creates `dir` owner-only if it is missing; a folder that already exists is left as it is.
// The last component is made with mkdir(0700) so that it is never open to others, not even
// for a moment.
fs::path MakeOwnerOnlyDir(fs::path dir) {
    dir = dir.lexically_normal();
    // A trailing slash survives normalization: "a/b/" has an empty file name, and its parent path
    // is "a/b". Without this step the parent created below would be the folder itself, with
    // default permissions.
    if (!dir.has_filename()) dir = dir.parent_path();
    if (fs::is_directory(dir)) return dir;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // mkdir's mode is reduced by the umask; this sets exactly 0700.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        return dir;
    }
    // Saved first, because the is_directory check may change errno.
    const int err = errno;
    if (err == EEXIST && fs::is_directory(dir)) return dir;  // made meanwhile by another process
    throw fs::filesystem_error("cannot create folder", dir,
                               std::error_code(err, std::generic_category()));
}

constexpr mode_t kPrivateMode = 0600;

// open() applies the umask and a default ACL to the mode it is given; fchmod does not.
bool MakePrivate(int fd) { return ::fchmod(fd, kPrivateMode) == 0; }

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than asked, so the loop drops what was taken and goes on with
        // the rest.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new, owner-only temporary file beside `file`; -1 when none can be made.
int OpenTemporaryBeside(const fs::path& file, std::string& name) {
    name = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (MakePrivate(fd)) return fd;
    ::close(fd);
    ::unlink(name.c_str());
    return -1;
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

}  // namespace

fs::path ProgramDir() {
    std::lock_guard guard(ProgramDirLock());
    if (!ProgramDirOverride().empty()) return ProgramDirOverride();
    // Resolved once, at the first call without an override, so a later change of the working
    // directory does not move the fallback.
    static const fs::path exeDir = ExecutableDir();
    return exeDir;
}

void SetProgramDir(fs::path dir) {
    std::lock_guard guard(ProgramDirLock());
    ProgramDirOverride() = std::move(dir);
}

fs::path DataDir() {
    if (const std::string dir = Env("KAL_DATA_DIR"); !dir.empty()) return MakeOwnerOnlyDir(dir);
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (const fs::path xdg = Env("XDG_DATA_HOME"); xdg.is_absolute()) {
        return MakeOwnerOnlyDir(xdg / "kal");
    }
    return MakeOwnerOnlyDir(HomeDir() / ".local" / "share" / "kal");
}

fs::path UserDir(std::uint32_t userId) {
    return MakeOwnerOnlyDir(DataDir() / std::to_string(userId));
}

std::string SafeBaseName(std::string_view name) {
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (!IsControl(c)) out += c;
    }
    if (out.size() > kMaxNameBytes) {
        // out[n] is the first byte to be dropped. If a three-byte character occupies bytes 199 to
        // 201, out[200] is a continuation byte and out[199] is not, so n stops at 199 and the
        // whole character goes.
        std::size_t n = kMaxNameBytes;
        while (n > 0 && IsUtf8Continuation(out[n])) --n;
        out.resize(n);
    }
    // Tested after the filtering, since a name such as ".." with a control character in it becomes
    // ".." only then.
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

std::optional<fs::path> InsideFolder(const fs::path& folder, std::string_view name) {
    const std::string base = SafeBaseName(name);
    fs::path result = folder / base;
    // The base name is one component by construction; this guards that promise.
    if (result.lexically_normal().lexically_relative(folder.lexically_normal()) != fs::path(base)) {
        return std::nullopt;
    }
    return result;
}

bool CreatePrivateFile(const fs::path& file) {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        if (errno != EEXIST) return false;
        struct stat st {};
        // lstat describes the entry itself, so a link fails the regular-file test even when its
        // target is a regular file.
        return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    const bool made = MakePrivate(fd);
    ::close(fd);
    if (!made) ::unlink(file.c_str());
    return made;
}

bool ReplaceFile(const fs::path& file, std::string_view bytes) {
    std::string temp;
    const int fd = OpenTemporaryBeside(file, temp);
    if (fd < 0) return false;
    struct stat old {};
    const bool keepMode = ::stat(file.c_str(), &old) == 0;
    // The data is synced before the rename, so that after a crash the final name does not refer to
    // content that never reached the disk.
    const bool written = (!keepMode || ::fchmod(fd, old.st_mode & 07777) == 0) &&
                         WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp.c_str(), file.c_str()) == 0) return true;
    // Keeps the cause of the failure for the caller, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    errno = err;
    return false;
}

}  // namespace kal::Folders
