// Feeds arbitrary datagrams to the TEA stream decipher: it must either reject them or yield no
// more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr kal::TeaKey kKey = kal::TeaKeyFromSession(0x5EED1234);
    std::vector<std::uint8_t> stream(data, data + size);
    try {
        kal::TEADecryptStream(stream, kKey);
    } catch (const kal::TeaError&) {
        return 0;
    }
    if (stream.size() > size) std::abort();
    return 0;
}
