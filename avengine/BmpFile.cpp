/*
 * Lays out a 24-bit bitmap file in memory, then writes it to disk. WriteBmpFile refuses sizes that
 * are not positive before it calls BmpFileBytes, which does no such check itself.
 */
#include "avengine/BmpFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "avengine/BmpToAvi.h"
#include "platform/base/ByteIO.h"

namespace kal {

namespace {
constexpr std::uint32_t kFileHeaderSize = 14;
}

std::vector<std::uint8_t> BmpFileBytes(const std::uint8_t* bgr, int width, int height) {
    TBitmapInfoHeader info;
    BitmapInfoFor(width, height, 24, info);
    const std::uint32_t stride = BytesPerLine(width, 24);
    // The pixels start at byte 14 + 40 = 54.
    const std::uint32_t offset = kFileHeaderSize + TBitmapInfoHeader::kSize;
    ByteWriter w(offset + info.SizeImage);
    w.U8('B').U8('M').U32(offset + info.SizeImage).U32(0).U32(offset);
    std::vector<std::uint8_t> bytes = w.Take();
    const auto header = info.Bytes();
    std::memcpy(bytes.data() + kFileHeaderSize, header.data(), header.size());
    // Bottom-up rows as the picture keeps them; the padding stays zero.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // The source rows are packed and the file rows padded: at width 3 a row has 9 bytes but the
    // next one starts 12 bytes on.
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes.data() + offset + static_cast<std::size_t>(y) * stride,
                    bgr + static_cast<std::size_t>(y) * row, row);
    return bytes;
}

bool WriteBmpFile(const std::filesystem::path& file, const std::uint8_t* bgr, int width,
                  int height) {
    if (width <= 0 || height <= 0) return false;
    const auto bytes = BmpFileBytes(bgr, width, height);
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Closing can still report a write error, so its result counts towards success.
    const bool closed = ::close(fd) == 0;
    return done == bytes.size() && closed;
}

}  // namespace kal
