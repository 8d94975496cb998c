/*
 * Builds each request as a byte record with its fields at fixed offsets. A record begins in
 * CommandRecord, with marker and code alone, or in HeaderRecord, with the whole common header. The
 * request functions then move the cursor with At, write their own fields and hand the bytes over
 * with Take. Chained writes follow one another, so the order of the calls is the layout.
 */
#include "messenger/core/IMRequests.h"

#include "messenger/core/CommandTable.h"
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
    // Written field by field because the two-byte port puts the login value at 14, off the
    // four-byte grid a plain copy of the struct would follow.
    w.At(0).U32(kIMMarker).U32(Code).U32(PublicAddress).U16(PublicPort).U32(LoginValue);
    w.U32(UserID).U32(SessionID);
}

ByteWriter CommandRecord(std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    w.At(0).U32(kIMMarker).U32(code);
    return w;
}

ByteWriter HeaderRecord(const TUserRecord& own, std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    TIMRequestHeader::From(own, code).Write(w);
    return w;
}

namespace imreq {

IMPacket HeaderOnly(const TUserRecord& own, std::uint32_t code) {
    return HeaderRecord(own, code, TIMRequestHeader::kSize).Take();
}

IMPacket Token(std::uint32_t serverAddress) {
    auto w = CommandRecord(cmd::Token, LayoutSize(cmd::Token));
    w.At(14).U32(serverAddress);
    return w.Take();
}

IMPacket ServerTest() { return CommandRecord(cmd::ServerTest, LayoutSize(cmd::ServerTest)).Take(); }

IMPacket Login(std::uint32_t userId, std::uint32_t loginValue, std::string_view passwordMd5Hex,
               std::uint8_t loginStatus, std::string_view machineCode) {
    auto w = CommandRecord(cmd::Login, LayoutSize(cmd::Login));
    w.At(14).U32(userId).U32(loginValue);
    w.At(26);
    Gbk::WriteShortUtf8(w, passwordMd5Hex, 32);
    // The digest's length byte and 32 characters fill 26 to 58. The status takes 59, and the
    // machine code's 51 bytes then end the record at 111.
    w.At(59).U8(loginStatus);
    Gbk::WriteShortUtf8(w, machineCode, 50);
    return w.Take();
}

IMPacket OwnStatus(const TUserRecord& own, std::uint8_t status) {
    auto w = CommandRecord(cmd::OwnStatus, LayoutSize(cmd::OwnStatus));
    w.At(18).U32(own.UserID).U32(own.SessionID).U8(status);
    return w.Take();
}

IMPacket FriendGroups(const TUserRecord& own) {
    auto w = CommandRecord(cmd::FriendGroups, LayoutSize(cmd::FriendGroups));
    w.At(8).U32(own.PublicAddress).U16(own.PublicPort);
    w.At(18).U32(own.UserID).U32(own.SessionID);
    return w.Take();
}

IMPacket Crowds(const TUserRecord& own) {
    auto w = CommandRecord(cmd::Crowds, LayoutSize(cmd::Crowds));
    w.At(18).U32(own.SessionID).U32(own.UserID);
    return w.Take();
}

IMPacket RoomList(const TUserRecord& own, std::uint32_t code) {
    // The code is the caller's choice, so the size is the common header's rather than a table
    // lookup.
    auto w = CommandRecord(code, TIMRequestHeader::kSize);
    w.At(22).U32(own.UserID);
    return w.Take();
}

IMPacket UserDetails(const TUserRecord& own, std::uint32_t userId) {
    auto w = CommandRecord(cmd::UserDetails, LayoutSize(cmd::UserDetails));
    w.At(8).U32(own.PublicAddress).U16(own.PublicPort);
    w.At(22).U32(own.SessionID);
    // Bytes 26 to 29 stay zero; this id ends the record at 34.
    w.At(30).U32(userId);
    return w.Take();
}

}  // namespace imreq
}  // namespace kal
