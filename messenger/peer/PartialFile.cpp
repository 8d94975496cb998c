/*
 * Keeps a half-received file on disk together with a small text file holding its resume point.
 * Open claims the key in this process, then the file lock, and gives the key back if a later step
 * fails. A session reads SavedPoint to learn where to go on, writes blocks at their positions, and
 * persists a new point as data becomes contiguous. MoveTo ends the transfer by putting the file in
 * its final place and removing the point.
 */
#include "messenger/peer/PartialFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "messenger/peer/MoveFile.h"
#include "platform/base/Folders.h"

namespace kal {
namespace fs = std::filesystem;
namespace {

// Keys of the partial files open in this process.
std::mutex openKeysLock;
std::set<std::string> openKeys;

bool HoldKey(const std::string& key) {
    std::lock_guard lock(openKeysLock);
    // insert reports false for a key already present, so the test and the claim are one step under
    // the lock.
    return openKeys.insert(key).second;
}

void ReleaseKey(const std::string& key) {
    std::lock_guard lock(openKeysLock);
    openKeys.erase(key);
}

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<TPartialFile> TPartialFile::Open(const fs::path& folder, const std::string& fileKey,
                                                 std::string* error) {
    const auto fail = [&](const std::string& why) -> std::unique_ptr<TPartialFile> {
        if (error) *error = why;
        return nullptr;
    };
    if (!HoldKey(fileKey)) return fail("此文件正在传输中");
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An error from creating the folder or setting its permissions is not returned here; if the
    // folder is unusable, the open below fails and supplies the reason.
    if (!ec) fs::permissions(folder, fs::perms::owner_all, ec);
    const fs::path path = folder / fileKey;
    // Without O_TRUNC the bytes of an earlier attempt survive for resuming, and O_NOFOLLOW makes
    // the open fail if the name is a symbolic link.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        // The text is built before the key is released, since later calls may overwrite errno.
        const std::string why = Reason(path.string());
        ReleaseKey(fileKey);
        return fail(why);
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        ReleaseKey(fileKey);
        return fail("此文件正在传输中");
    }
    return std::unique_ptr<TPartialFile>(new TPartialFile(path, fileKey, std::move(fd)));
}

TPartialFile::TPartialFile(fs::path path, std::string key, UniqueFd fd)
    : path_(std::move(path)), key_(std::move(key)), fd_(std::move(fd)) {}

TPartialFile::~TPartialFile() {
    // Closing comes first because it drops the flock; with the key freed first, another thread
    // could take it and still find the file locked.
    fd_.Reset();
    ReleaseKey(key_);
}

fs::path TPartialFile::PointPath() const {
    fs::path p = path_;
    p += ".point";
    return p;
}

std::optional<std::int64_t> TPartialFile::SavedPoint(std::int64_t maxSize) const {
    std::ifstream in(PointPath(), std::ios::binary);
    if (!in) return std::nullopt;
    // The longest int64 text has 20 characters, so 32 bytes hold any valid point.
    std::string text(32, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::int64_t point = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), point);
    // The whole text must be the number: "4096" gives 4096, while "4096x" or an empty file counts
    // as no point.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    struct stat st {};
    // A point past the end of the file would promise bytes that are not there, for example 8192
    // with a file of 4096 bytes.
    if (::fstat(fd_.Get(), &st) != 0 || point < 0 || point > maxSize || point > st.st_size)
        return std::nullopt;
    return point;
}

bool TPartialFile::CutTo(std::int64_t point) { return Resize(point) && Persist(point); }

bool TPartialFile::Resize(std::int64_t size) {
    return fd_.Valid() && ::ftruncate(fd_.Get(), static_cast<off_t>(size)) == 0;
}

bool TPartialFile::Write(std::int64_t position, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_.Get(), data, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        // pwrite may store less than asked, so the loop moves on by n: 1000 bytes with 600 written
        // leaves 400 at position + 600.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        position += n;
    }
    return true;
}

bool TPartialFile::Persist(std::int64_t point) {
    if (!fd_.Valid() || ::fdatasync(fd_.Get()) != 0) return false;
    return Folders::ReplaceFile(PointPath(), std::to_string(point));
}

bool TPartialFile::MoveTo(const fs::path& dest, std::int64_t completePoint, std::string* error) {
    if (fd_.Valid() && ::fsync(fd_.Get()) != 0) {
        if (error) *error = Reason(path_.string());
        Persist(completePoint);
        return false;
    }
    if (!MoveFileAcross(path_, dest, error)) {
        Persist(completePoint);
        return false;
    }
    std::error_code ec;
    fs::remove(PointPath(), ec);
    // Only the descriptor goes here; the key stays claimed until the destructor runs.
    Close();
    return true;
}

void TPartialFile::Close() { fd_.Reset(); }

}  // namespace kal
