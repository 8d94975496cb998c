/*
 * Builds the number registration's request packet and reads the server's answer, both addressed by
 * fixed offsets that share the place of the record and the result.
 */
#include "chatroom/hall/RegisterInfo.h"

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {
constexpr std::size_t kRecordAt = 20;
// The 551-byte record starts at 20, so it ends exactly where this field begins: 20 + 551 = 571.
constexpr std::size_t kResultAt = 571;
}  // namespace

std::vector<std::uint8_t> BuildRegisterRequest(const TRegisterInfo& info) {
    ByteWriter w(kRegisterRequestSize);
    w.U32(kRoomMagic).U32(kRegisterRequest);
    w.At(kRecordAt).U32(info.UserID);
    Gbk::WriteShortUtf8(w, info.NickName, 30);
    Gbk::WriteShortUtf8(w, info.PasswordDigest, 32);
    w.U16(info.Head).U16(info.Sex).U16(info.Age);
    Gbk::WriteShortUtf8(w, info.Country, 50);
    Gbk::WriteShortUtf8(w, info.Province, 50);
    Gbk::WriteShortUtf8(w, info.Phone, 30);
    Gbk::WriteShortUtf8(w, info.Mobile, 30);
    Gbk::WriteShortUtf8(w, info.Email, 30);
    Gbk::WriteShortUtf8(w, info.QQ, 30);
    Gbk::WriteShortUtf8(w, info.Note, 250);
    return w.Take();  // +571 stays 0
}

std::optional<TRegisterAnswer> ParseRegisterAnswer(std::span<const std::uint8_t> bytes) {
    // The result is the last field read, so 573 bytes cover both reads below; a longer packet is
    // accepted.
    if (bytes.size() < kResultAt + 2) return std::nullopt;
    ByteReader r(bytes);
    if (r.U32() != kRoomMagic || r.U32() != kRegisterAnswer) return std::nullopt;
    TRegisterAnswer answer;
    answer.UserID = r.At(kRecordAt).U32();
    answer.Result = r.At(kResultAt).I16();
    return answer;
}

}  // namespace kal::room
