// Feeds arbitrary hall packets (enciphered as a server would) and arbitrary datagrams through the
// registration's receive filter and its 10002 reader: nothing may crash, a packet the filter
// queues starts with the magic and a code up to 99999, and an answer is read only from a packet
// that holds its result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "chatroom/hall/RegisterInfo.h"
#include "chatroom/hall/RoomPacketQueue.h"
#include "chatroom/hall/kalEncrypt.h"

namespace {

void Check(kal::room::TRoomPacketQueue& queue, const std::vector<std::uint8_t>& datagram) {
    if (!queue.Accept(0x0100007F, 23456, datagram.data(), datagram.size())) return;
    const auto packet = queue.Take();
    if (!packet || packet->bytes.size() < 8 || packet->Code() > 99999) std::abort();
    const auto answer = kal::room::ParseRegisterAnswer(packet->bytes);
    if (answer && (packet->bytes.size() < 573 || packet->Code() != 10002)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kal::room::TEncrypt cipher("fuzz-room-packet-key-0123456789");
    static kal::room::TRoomPacketQueue queue(cipher);
    std::vector<std::uint8_t> raw(data, data + size);
    Check(queue, raw);
    cipher.Encrypt(raw);
    Check(queue, raw);
    return 0;
}
