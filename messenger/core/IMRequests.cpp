#include "messenger/core/IMRequests.h"

#include "messenger/core/UserRecord.h"
#include "platform/base/Gbk.h"

namespace kal {

TIMRequestHeader TIMRequestHeader::From(const TUserRecord& own, std::uint32_t code) {
    TIMRequestHeader h;
    h.Code = code;
    h.PublicAddress = own.PublicAddress;
    h.PublicPort = own.PublicPort;
    h.LoginValue = own.LoginValue;
    h.UserID = own.UserID;
    h.SessionID = own.SessionID;
    return h;
}

void TIMRequestHeader::Write(ByteWriter& w) const {
    w.At(0).U32(kIMMarker).U32(Code).U32(PublicAddress).U16(PublicPort).U32(LoginValue);
    w.U32(UserID).U32(SessionID);
}

namespace imreq {
namespace {

// A zeroed record of `size` bytes that starts with the marker and the code.
ByteWriter Record(std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    w.At(0).U32(kIMMarker).U32(code);
    return w;
}

}  // namespace

IMPacket HeaderOnly(const TUserRecord& own, std::uint32_t code) {
    ByteWriter w(TIMRequestHeader::kSize);
    TIMRequestHeader::From(own, code).Write(w);
    return w.Take();
}

IMPacket Token(std::uint32_t serverAddress) {
    auto w = Record(imcmd::Token, 18);
    w.At(14).U32(serverAddress);
    return w.Take();
}

IMPacket ServerTest() { return Record(imcmd::ServerTest, 22).Take(); }

IMPacket Login(std::uint32_t userId, std::uint32_t loginValue, std::string_view passwordMd5Hex,
               std::uint8_t loginStatus, std::string_view machineCode) {
    auto w = Record(imcmd::Login, 111);
    w.At(14).U32(userId).U32(loginValue);
    w.At(26);
    Gbk::WriteShortUtf8(w, passwordMd5Hex, 32);
    w.At(59).U8(loginStatus);
    Gbk::WriteShortUtf8(w, machineCode, 50);
    return w.Take();
}

IMPacket OwnStatus(const TUserRecord& own, std::uint8_t status) {
    auto w = Record(imcmd::OwnStatus, 27);
    w.At(18).U32(own.UserID).U32(own.SessionID).U8(status);
    return w.Take();
}

IMPacket FriendGroups(const TUserRecord& own) {
    auto w = Record(imcmd::FriendGroups, 26);
    w.At(8).U32(own.PublicAddress).U16(own.PublicPort);
    w.At(18).U32(own.UserID).U32(own.SessionID);
    return w.Take();
}

IMPacket Crowds(const TUserRecord& own) {
    auto w = Record(imcmd::Crowds, 26);
    w.At(18).U32(own.SessionID).U32(own.UserID);
    return w.Take();
}

IMPacket RoomList(const TUserRecord& own, std::uint32_t code) {
    auto w = Record(code, 26);
    w.At(22).U32(own.UserID);
    return w.Take();
}

IMPacket UserDetails(const TUserRecord& own, std::uint32_t userId) {
    auto w = Record(imcmd::UserDetails, 34);
    w.At(8).U32(own.PublicAddress).U16(own.PublicPort);
    w.At(22).U32(own.SessionID);
    w.At(30).U32(userId);
    return w.Take();
}

}  // namespace imreq
}  // namespace kal
