/*
 * Moves a file by rename, or by copy, sync and rename when the paths lie on different file
 * systems, and runs the thread that finishes a transfer. The helpers leave the cause of a failure
 * in errno, which Fail turns into text, so nothing may disturb errno in between. TMoveFile's
 * thread works on a session it only refers to, so the session must outlive the join in the
 * destructor.
 */
#include "messenger/peer/MoveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kalVCL/kalUdp/UniqueFd.h"
#include "messenger/peer/TransmitFile.h"

namespace kal {
namespace fs = std::filesystem;
namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

bool CopyAll(int from, int to) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // write may take less than asked: of 65536 bytes read it may accept 40000, and the next
        // pass then sends the other 25536.
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(to, buf.data() + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            off += w;
        }
    }
}

void SyncFolder(const fs::path& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
}

// Copies into a private temporary file beside `to`, syncs it and renames it into place; then
// removes `from`.
bool CopyThenRemove(const fs::path& from, const fs::path& to, std::string* error) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return Fail(error, "open " + from.string());
    std::string temp = to.string() + ".XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.Valid()) return Fail(error, "create " + temp);
    const bool copied = CopyAll(in.Get(), out.Get()) && ::fsync(out.Get()) == 0;
    // Saved now because closing and unlinking may change errno; it is put back before Fail reads
    // it.
    const int copyErr = errno;
    out.Reset();
    if (!copied || ::rename(temp.c_str(), to.c_str()) != 0) {
        const int err = copied ? errno : copyErr;
        ::unlink(temp.c_str());
        errno = err;
        return Fail(error, "copy to " + to.string());
    }
    SyncFolder(to.parent_path());
    // `to` is already complete here, so a failure leaves both files in place.
    if (::unlink(from.c_str()) != 0) return Fail(error, "remove " + from.string());
    return true;
}

}  // namespace

bool MoveFileAcross(const fs::path& from, const fs::path& to, std::string* error,
                    const RenameFunction& rename) {
    // An injected function must set errno as rename(2) does, since only EXDEV leads to the copy.
    const int r = rename ? rename(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
    if (r == 0) {
        SyncFolder(to.parent_path());
        return true;
    }
    if (errno != EXDEV) return Fail(error, "move to " + to.string());
    return CopyThenRemove(from, to, error);
}

bool TMoveFile::Create(TTransmitFile& session) { return session.CreateMover(); }

// The thread starts in this initializer. running_ is declared before thread_, so it is already
// true when Execute clears it, however early that happens.
TMoveFile::TMoveFile(TTransmitFile& session) : session_(session), thread_([this] { Execute(); }) {}

TMoveFile::~TMoveFile() { Join(); }

void TMoveFile::Join() {
    if (thread_.joinable()) thread_.join();
}

bool TMoveFile::Running() const { return running_; }

void TMoveFile::Execute() {
    session_.MoverExecute();
    running_ = false;
}

}  // namespace kal
