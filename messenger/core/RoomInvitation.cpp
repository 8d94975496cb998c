/*
 * Builds the 30090 record by writing each field at its fixed offset.
 */
#include "messenger/core/RoomInvitation.h"

#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {

IMPacket BuildRoomInvitation(const TUserRecord& own, std::uint32_t friendId, std::uint32_t roomId) {
    using namespace roominvite;
    ByteWriter w = CommandRecord(cmd::RoomInvitation, TRoomInvitation::kSize);
    w.At(kOffPublicAddress).U32(own.PublicAddress);
    w.At(kOffPublicPort).U16(own.PublicPort);
    w.At(kOffInviterID).U32(own.UserID);
    w.At(kOffInviterName);
    // A length byte and 30 bytes of text fill offsets 22 to 52, so a longer name would run into
    // the friend id at 53.
    Gbk::WriteShortUtf8(w, own.NickName, TRoomInvitation::kNameCapacity);
    w.At(kOffFriendID).U32(friendId);
    w.At(kOffRoomID).U32(roomId);
    return w.Take();
}

}  // namespace kal
