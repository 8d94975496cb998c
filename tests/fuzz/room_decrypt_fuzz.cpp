// Feeds arbitrary datagrams to the chat-room packet cipher: it must reject them, leaving the
// buffer as received, or yield no more bytes than the blocks held; a packet it enciphers must
// come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chatroom/hall/kalEncrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kal::room::TEncrypt cipher("fuzz-room-packet-key-0123456789");
    const std::vector<std::uint8_t> received(data, data + size);
    std::vector<std::uint8_t> buf = received;
    try {
        const std::size_t plain = cipher.Decrypt(buf);
        if (plain != buf.size() || size < 4 || plain > size - 4) std::abort();
    } catch (const kal::TeaError&) {
        if (buf != received) std::abort();
    }
    std::vector<std::uint8_t> sealed = received;
    cipher.Encrypt(sealed);
    if (cipher.Decrypt(sealed) != size || sealed != received) std::abort();
    return 0;
}
