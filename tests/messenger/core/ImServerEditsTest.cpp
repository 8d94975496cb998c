// The scripted server's checks of the friend and group edits, the friend requests, the own
// settings, the media relay and the room invitation: sound requests pass, and each fault is
// named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImRequestCases.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

using Packet = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Adds a 32-character machine code to the shared user; LimitLogin writes it into its record.
TUserRecord Own() {
    TUserRecord own = ImOwnUser();
    own.MachineCode = "0123456789abcdef0123456789abcdef";
    return own;
}

// Starts a packet of `size` zero bytes with the own user's common header. Callers then place their
// fields by absolute offset, and whatever they leave out stays zero, as the checks demand of bytes
// the layout does not name.
ByteWriter Header(std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    TIMRequestHeader::From(Own(), code).Write(w);
    return w;
}

Packet AddFriend(std::uint32_t friendId) {
    ByteWriter w = Header(10046, 65);
    // The text field takes 1 + 30 bytes from +26, so the id follows at +57 and the -1 at +61,
    // which ends the record at 65 bytes.
    Gbk::WriteShortUtf8(w.At(26), "测试", 30);
    w.At(57).U32(friendId).I32(-1);
    return w.Take();
}

// 10081 carries the own id at +14 and the login value at +18.
Packet FriendRequest(bool commonOrder) {
    const TUserRecord own = Own();
    ByteWriter w(112);
    w.At(0).U32(56).U32(10081).U32(own.PublicAddress).U16(own.PublicPort);
    // The sound order is the one in the else branch. In the common order the login value 4242
    // lands at +14, where the check looks for the user id 12345, and both numbers appear in the
    // fault text.
    if (commonOrder) {
        w.U32(own.LoginValue).U32(own.UserID);
    } else {
        w.U32(own.UserID).U32(own.LoginValue);
    }
    w.U32(own.SessionID);
    // The nickname's field covers +26 to +56, so 555 goes to +57 and the request text's field
    // starts at +61; 61 + 1 + 50 gives the 112 bytes of the record.
    Gbk::WriteShortUtf8(w, own.NickName, 30);
    w.At(57).U32(555);
    Gbk::WriteShortUtf8(w, "你好", 50);
    return w.Take();
}

Packet LimitLogin(std::uint8_t flag) {
    const TUserRecord own = Own();
    ByteWriter w(78);
    w.At(0).U32(56).U32(10058).U32(own.PublicAddress).U16(own.PublicPort);
    // Jumping to +18 leaves +14 to +17 zero, where the common header would have the login value.
    // The flag lands at +26 and the machine code's field at +27, so 27 + 1 + 50 ends at 78.
    w.At(18).U32(own.UserID).U32(own.SessionID).U8(flag);
    Gbk::WriteShortUtf8(w, own.MachineCode, 50);
    return w.Take();
}

Packet OwnDetails(bool withUserId) {
    ByteWriter w = Header(10066, 782);
    // Produces the faulty variant: 12345 is 0x3039, stored low byte first as 39 30 00 00, so the
    // check finds stray bytes at +26 and +27 and names just those two offsets.
    if (withUserId) w.At(26).U32(12345);
    Gbk::WriteShortUtf8(w.At(30), "新名字", 30);
    w.At(158).U16(3).U16(1).U16(30);
    Gbk::WriteShortUtf8(w.At(406), "说明", 250);
    w.At(693).U16(1);
    return w.Take();
}

Packet Invitation() {
    const TUserRecord own = Own();
    ByteWriter w(61);
    w.At(0).U32(56).U32(30090).U32(own.PublicAddress).U16(own.PublicPort);
    // As in LimitLogin, +14 to +17 stay zero; the stray-byte case sets +14 to show that the check
    // looks there. The nickname's field runs from +22 to +52, which puts the last two numbers at
    // +53 and +57.
    w.At(18).U32(own.UserID);
    Gbk::WriteShortUtf8(w, own.NickName, 30);
    w.At(53).U32(100001).U32(8001);
    return w.Take();
}

// Some fault texts hold a value worked out from a single changed byte. The server value 10000 is
// 0x2710 at +14; clearing its low byte leaves 0x2700, the 9984 the check reports.
const ImRequestCase kEditCases[] = {
    {"add group",
     [] {
         return BuildAddGroup(Own(), TGroupEntry{3, "同事"});
     },
     nullptr},
    {"rename group",
     [] {
         return BuildRenameGroup(Own(), TGroupEntry{3, "同事"});
     },
     nullptr},
    {"delete group",
     [] {
         return BuildDeleteGroup(Own(), TGroupEntry{3, "同事"});
     },
     nullptr},
    {"group name longer than its field",
     [] {
         // The name is one byte long. Raising its length byte at +28 to 40 changes the claim
         // alone, so the check has to compare the claimed length with the field and not with the
         // size of the packet.
         return With(BuildAddGroup(Own(), TGroupEntry{3, "x"}), 28, 40);
     },
     "text at +28 claims 40 bytes"},
    {"delete friend", [] { return BuildDeleteFriend(Own(), 100001); }, nullptr},
    {"delete nobody", [] { return BuildDeleteFriend(Own(), 0); }, "user asked for at +26 is 0"},
    {"move friend", [] { return BuildMoveFriend(Own(), 100001, 2); }, nullptr},
    {"move friend one byte long",
     [] {
         // The extra byte is a zero at the very end, so no field changes and the length, 33
         // against 32, is what the check can object to.
         Packet p = BuildMoveFriend(Own(), 100001, 2);
         p.push_back(0);
         return p;
     },
     "33 bytes, the layout has 32"},
    {"add friend", [] { return AddFriend(555); }, nullptr},
    {"add nobody", [] { return AddFriend(0); }, "user asked for at +57 is 0"},
    {"friend request", [] { return FriendRequest(false); }, nullptr},
    {"friend request in the common order", [] { return FriendRequest(true); },
     "user id at +14 is 4242, expected 12345"},
    {"online list, page 2", [] { return BuildFindUser(Own(), 2, 10, ""); }, nullptr},
    {"search by id", [] { return BuildFindUser(Own(), 0, 11, "100234"); }, nullptr},
    {"search by nickname", [] { return BuildFindUser(Own(), 0, 12, "小明"); }, nullptr},
    {"search of an unknown kind", [] { return BuildFindUser(Own(), 0, 13, "x"); },
     "kind at +30 is 13"},
    {"exact search with a page", [] { return BuildFindUser(Own(), 1, 11, "5"); },
     "page index at +26 is 1"},
    {"exact search without a text", [] { return BuildFindUser(Own(), 0, 12, ""); },
     "an exact search without a text"},
    {"online list with a text", [] { return BuildFindUser(Own(), 0, 10, "x"); },
     "the online list carries a search text"},
    {"request agreed", [] { return BuildFriendRequestReply(Own(), 555, 2, 45000.5); }, nullptr},
    {"request refused", [] { return BuildFriendRequestReply(Own(), 555, 4, 45000.5); }, nullptr},
    {"request answer of kind 3", [] { return BuildFriendRequestReply(Own(), 555, 3, 0); },
     "answer kind at +22 is 3"},
    {"request answer without the server's 10000",
     [] { return With(BuildFriendRequestReply(Own(), 555, 2, 0), 14, 0); },
     "server value at +14 is 9984"},
    {"request answer with another body length",
     [] { return With(BuildFriendRequestReply(Own(), 555, 2, 0), 26, 50); },
     "body length at +26 is 50"},
    {"request answer for nobody", [] { return BuildFriendRequestReply(Own(), 0, 2, 0); },
     "user asked for at +30 is 0"},
    {"request answer from another user",
     [] { return With(BuildFriendRequestReply(Own(), 555, 2, 0), 65, 1); }, "user id at +65"},
    {"limit login on", [] { return LimitLogin(1); }, nullptr},
    {"limit login with flag 2", [] { return LimitLogin(2); }, "flag at +26 is 2"},
    {"own details", [] { return OwnDetails(false); }, nullptr},
    {"own details with the user id in the record", [] { return OwnDetails(true); },
     "names nothing, at +26, +27"},
    {"relay request", [] { return BuildGetAVServer(Own()); }, nullptr},
    {"relay release", [] { return BuildReleaseAVServer(Own()); }, nullptr},
    {"relay request for another user", [] { return With(BuildGetAVServer(Own()), 18, 1); },
     "user id at +18"},
    {"room invitation", Invitation, nullptr},
    {"room invitation with a stray byte", [] { return With(Invitation(), 14, 1); },
     "names nothing, at +14"},
};

TEST(ImServerEditChecks, SoundRequestsPassAndEachFaultIsNamed) {
    ExpectSoundPassAndFaultsNamed(kEditCases);
}

// The pushed records carry their fields at the offsets the client reads.
TEST(ImServerPushes, NoticesAndAnswersHaveTheirSizesAndFields) {
    struct Row {
        Packet packet;
        std::uint32_t code;
        std::size_t size;
    };
    TUserRecord record;
    record.UserID = 555;
    // The total sizes include the fixed fields that these calls leave empty. The 786 bytes of
    // 10062 are 30 bytes of fields followed by a 756-byte user record.
    const std::vector<Row> rows = {
        {ImOwnStatusNotice(1, 3), 10012, 23},
        {ImFriendStatusNotice(555, 0), 10013, 23},
        {ImAddFriendAnswer(0, 555, &record), 10047, 782},
        {ImPasswordAnswer(12345, 0), 10057, 22},
        {ImLimitLoginAnswer(12345, -2, 0, 7), 10059, 27},
        {ImUserDetailsAnswer(1, 555, &record), 10062, 786},
        {ImOwnDetailsAnswer(12345, 0, record), 10067, 778},
        {ImRegisterAnswer(1, "p", "n"), 10072, 86},
        {ImFriendRequestAnswer(555), 10082, 26},
        {ImFriendNotice(3, 557, "n", "t"), 19001, 124},
        {ImServerClosedNotice(), 19003, 26},
        {ImRelayAddressAnswer(12345, ImLoopback(), 9100), 19051, 24},
        {ImRoomInvitation(100001, "n", 12345, 8001), 30090, 61},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        ByteReader r(row.packet);
        EXPECT_EQ(r.U32(), 56u);
        EXPECT_EQ(r.U32(), row.code);
        EXPECT_EQ(row.packet.size(), row.size);
    }
    // The named local keeps the packet's bytes alive for as long as the reader is used on them.
    const auto asksPacket = ImFriendNotice(3, 557, "n", "加我");
    ByteReader asks(asksPacket);
    // Kind 3 carries the user at +34 and leaves +69 zero. The text's field starts at +73, and 73 +
    // 1 + 50 gives the 124 bytes listed for 19001 above.
    EXPECT_EQ(asks.At(26).U32(), 3u);
    EXPECT_EQ(asks.At(34).U32(), 557u);
    EXPECT_EQ(asks.At(69).U32(), 0u);
    EXPECT_EQ(Gbk::ReadShortUtf8(asks.At(73), 50), "加我");
    const auto addedPacket = ImFriendNotice(1, 558, "n");
    ByteReader added(addedPacket);
    // Kind 1 is the mirror image: the user is at +69 and +34 is zero, so a reader has to look at
    // the kind before it picks the id.
    EXPECT_EQ(added.At(34).U32(), 0u);
    EXPECT_EQ(added.At(69).U32(), 558u);
    const Packet notice = ImServerNotice(1, "http://a.test/");
    // This notice has no fixed size: 20 bytes come before the text, the last of them, +19, being
    // its length. The 14 characters passed here make 34 bytes.
    EXPECT_EQ(notice.size(), 20u + 14u);
    EXPECT_EQ(notice[14], 1);
    EXPECT_EQ(notice[19], 14);
}

}  // namespace
}  // namespace kal::test
