#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kalVCL/kalUdp/UniqueFd.h"

namespace kal {

// The file that a receiving transfer writes into, <folder>/<file key>, with its resume point
// beside it in <folder>/<file key>.point. Channels write out of order, so the file's size says
// nothing about which bytes are valid: the point does. Every byte below the persisted point is
// on disk (the data is synced before the point is written and renamed into place), so after a
// crash the file is resumed from its point, never from its size; a file without a point counts
// as absent.
//
// One session at a time per key: the key is held in a process-wide set and the file under an
// exclusive flock for as long as this object lives, so a second session of the same file, in
// this process or another, fails to open it.
class TPartialFile {
public:
    // Opens (creating when missing) the partial file of `fileKey` in `folder` (created
    // owner-only). Nothing, with the reason in `error`, when the key is in use or the file
    // cannot be opened. The key must be a plain file name (the caller checks: 32 hex digits).
    static std::unique_ptr<TPartialFile> Open(const std::filesystem::path& folder,
                                              const std::string& fileKey, std::string* error);
    ~TPartialFile();
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    // The persisted point when there is one, it can be read and it lies within maxSize.
    std::optional<std::int64_t> SavedPoint(std::int64_t maxSize) const;
    // Cuts the file to `point` and persists that point.
    bool CutTo(std::int64_t point);
    // Sets the file's size (extends it over newly assigned windows).
    bool Resize(std::int64_t size);
    // Writes `size` bytes at `position`.
    bool Write(std::int64_t position, const std::uint8_t* data, std::size_t size);
    // Syncs the data, then writes the point beside the file and renames it into place.
    bool Persist(std::int64_t point);
    // Moves the file to `dest` (across file systems: copy, sync, remove) and drops its point.
    // On failure the file stays with its point at `completePoint` (all data is there), so a new
    // offer of the same file completes at once.
    bool MoveTo(const std::filesystem::path& dest, std::int64_t completePoint, std::string* error);
    // Closes the file (the key stays held until this object goes).
    void Close();

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path PointPath() const;
    int Fd() const { return fd_.Get(); }

private:
    TPartialFile(std::filesystem::path path, std::string key, UniqueFd fd);

    std::filesystem::path path_;
    std::string key_;
    UniqueFd fd_;
};

}  // namespace kal
