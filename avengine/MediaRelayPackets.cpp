/*
 * Builds and parses the relay's control datagrams at fixed byte offsets. The builders each return
 * a complete datagram for the caller to send, and the parsers return nothing unless both the exact
 * length and the leading command match. No state is kept between calls.
 */
#include "avengine/MediaRelayPackets.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/ByteIO.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Keys.h"

namespace kal {

RelayBytes MakeMediaRegister(std::uint32_t command, const std::string& text, std::uint32_t userId) {
    // Longer text is cut to 20 bytes, so the length byte written below matches the bytes that
    // follow it.
    const std::size_t n = std::min(text.size(), kRegisterTextCapacity);
    ByteWriter w(kRegisterSize);
    w.U32(command).U8(static_cast<std::uint8_t>(n)).Bytes(std::string_view(text).substr(0, n));
    // The user id sits at 25 (4 command + 1 length + 20 text) however short the text is.
    w.At(25).U32(userId).U32(0);
    return w.Take();
}

std::string RegistrationText(std::uint32_t videoSingle) {
    try {
        std::string text = EncipherHexText(std::to_string(videoSingle), Keys::HexStringKey());
        if (text.size() > kRegisterTextCapacity) text.resize(kRegisterTextCapacity);
        return text;
    } catch (const std::exception& e) {
        DebugMsg(std::string("media relay registration without its text: ") + e.what());
    }
    // A cipher failure still yields a registration, with text length 0.
    return {};
}

std::optional<TSenderAnswer> ParseSenderAnswer(const std::uint8_t* data, std::size_t len) {
    if (len != kSenderAnswerSize) return std::nullopt;
    ByteReader r(data, len);
    if (r.U32() != kSenderAnswer) return std::nullopt;
    TSenderAnswer answer;
    answer.status = r.U8();
    answer.userId = r.U32();
    return answer;
}

std::optional<TReceiverAnswer> ParseReceiverAnswer(const std::uint8_t* data, std::size_t len) {
    if (len != kReceiverAnswerSize) return std::nullopt;
    ByteReader r(data, len);
    if (r.U32() != kReceiverAnswer) return std::nullopt;
    TReceiverAnswer answer;
    r.At(12);
    // The address's bytes as they stand on the wire are already in network order.
    std::memcpy(&answer.mediaIP, data + 12, 4);
    // The memcpy did not move the reader, so this takes it from 12 to the port at 16.
    r.Skip(4);
    answer.mediaPort = r.U16();
    const auto text = r.Bytes(kReceiverAnswerTextSize);
    // Without a zero byte, end is the field's end and all 200 bytes are kept.
    const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
    answer.text.assign(text.begin(), end);
    return answer;
}

RelayBytes MakeSubscribe(std::uint32_t userId, std::uint32_t mask) {
    return ByteWriter(kSubscribeSize).U32(kSubscribe).U32(userId).U32(mask).Take();
}

RelayBytes MakeLeave(std::uint32_t userId) {
    return ByteWriter(kLeaveSize).U32(kLeave).U32(userId).Take();
}

}  // namespace kal
