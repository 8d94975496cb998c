/*
 * Turns byte buffers into the TEA stream format and back, leaving the ciphering of whole blocks to
 * the routines of tea. The set of usable code paths is detected once per process, and calls that
 * name no path use the last one in that list. Both directions check the path and the sizes before
 * they change the buffer, so a call rejected by these checks leaves the data as it was.
 */
#include "kalVCL/kalUdp/TEACrypt.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "kalVCL/kalUdp/TEABlocks.h"
#include "platform/base/ByteIO.h"

namespace kal {

namespace {

constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kTrailerSize = 4;

std::vector<TeaImpl> DetectImpls() {
    std::vector<TeaImpl> impls;
    // Ordered from narrowest to widest, because Widest takes the last entry that runs.
    for (const TeaImpl impl : {TeaImpl::Scalar, TeaImpl::Sse2, TeaImpl::Avx2})
        if (tea::Runs(impl)) impls.push_back(impl);
    return impls;
}

TeaImpl Widest() {
    static const TeaImpl widest = TeaAvailableImpls().back();
    return widest;
}

void RequireRuns(TeaImpl impl) {
    if (!tea::Runs(impl))
        throw std::invalid_argument(std::string("TEA path not supported here: ") +
                                    TeaImplName(impl));
}

}  // namespace

std::span<const TeaImpl> TeaAvailableImpls() {
    static const std::vector<TeaImpl> impls = DetectImpls();
    return impls;
}

const char* TeaImplName(TeaImpl impl) {
    switch (impl) {
        case TeaImpl::Scalar:
            return "scalar";
        case TeaImpl::Sse2:
            return "sse2";
        case TeaImpl::Avx2:
            return "avx2";
    }
    return "unknown";
}

void TEAEncryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key) {
    TEAEncryptStream(stream, key, Widest());
}

void TEADecryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key) {
    TEADecryptStream(stream, key, Widest());
}

void TEAEncryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key, TeaImpl impl) {
    RequireRuns(impl);
    const std::size_t plainSize = stream.size();
    // The trailer has 32 bits; a longer buffer could not be restored from it.
    if (plainSize > std::numeric_limits<std::uint32_t>::max()) {
        throw TeaError("Data too large for the stream format");
    }
    // Rounds up to whole blocks: 13 bytes give (13 + 7) / 8 * 8 = 16, while 16 stay 16 and 0 stays
    // 0. With the trailer, 13 bytes become a stream of 20.
    const std::size_t blocksSize = (plainSize + kBlockSize - 1) / kBlockSize * kBlockSize;
    stream.reserve(blocksSize + kTrailerSize);
    stream.resize(blocksSize, 0);
    tea::EncryptBlocks(impl, stream, key);

    // Lowest byte first, so a length of 13 is stored as 0D 00 00 00.
    for (std::size_t i = 0; i < kTrailerSize; ++i)
        stream.push_back(static_cast<std::uint8_t>(plainSize >> (8 * i)));
}

void TEADecryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key, TeaImpl impl) {
    RequireRuns(impl);
    if (stream.size() < kTrailerSize) throw TeaError("Invalid data size!");
    const std::size_t blocksSize = stream.size() - kTrailerSize;
    // A stream of 20 bytes leaves 16, two blocks. A bare trailer leaves 0 and passes, but then
    // only a length of 0 is accepted below.
    if (blocksSize % kBlockSize != 0) throw TeaError("Invalid data size!");

    const std::uint32_t plainSize = ByteReader(stream).At(blocksSize).U32();
    // A forged trailer must not make the caller read past the deciphered bytes.
    if (plainSize > blocksSize) throw TeaError("Invalid data size!");

    stream.resize(blocksSize);
    tea::DecryptBlocks(impl, stream, key);
    // Cuts off the zero fill, for example from 16 deciphered bytes back to 13.
    stream.resize(plainSize);
}

TeaKey TeaKeyFromBytes(std::span<const std::uint8_t, 16> bytes) {
    ByteReader reader(bytes);
    TeaKey key{};
    for (auto& word : key) word = reader.U32();
    return key;
}

}  // namespace kal
