/*
 * Compares the request builders' output byte for byte with packets put together independently from
 * offset tables. OwnRecord supplies the session's fields, and Expected turns a list of offsets,
 * widths and values into a zero-filled packet. The table test compares whole vectors, so a wrong
 * length or a stray byte in a gap fails as well as a wrong field. A second test gives the login
 * builder texts longer than their fields and looks at the bytes around the boundaries.
 */
#include "messenger/core/IMRequests.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fields differ from one another, and the login value and session id have four different bytes
// each, so swapped fields or a reversed byte order change the packet.
TUserRecord OwnRecord() {
    TUserRecord own;
    own.UserID = 100234;
    own.PublicAddress = inet_addr("10.1.2.3");
    own.PublicPort = 4321;
    own.LoginValue = 0x01020304;
    own.SessionID = 0x0A0B0C0D;
    return own;
}

// Expected bytes: zeros of `size`, then each field written at its offset.
struct ExpectedField {
    std::size_t offset;
    int width;  // 1, 2 or 4; 0 for a short string (value in text, capacity in capacity)
    std::uint32_t value = 0;
    std::string text = {};
    std::size_t capacity = 0;
};

Bytes Expected(std::size_t size, const std::vector<ExpectedField>& fields) {
    ByteWriter w(size);
    for (const auto& f : fields) {
        w.At(f.offset);
        if (f.width == 1) w.U8(static_cast<std::uint8_t>(f.value));
        if (f.width == 2) w.U16(static_cast<std::uint16_t>(f.value));
        if (f.width == 4) w.U32(f.value);
        // A short string is its length byte followed by the text; the rest of its field keeps the
        // zeros the writer started with. A 32-character digest at +26 puts 32 at +26 and its text
        // at +27 to +58.
        if (f.width == 0) {
            w.U8(static_cast<std::uint8_t>(f.text.size())).Bytes(f.text);
        }
    }
    return w.Take();
}

TEST(IMRequests, EveryLayoutMatchesItsTable) {
    const TUserRecord own = OwnRecord();
    const std::string digest = "900150983cd24fb0d6963f7d28e17f72";
    const std::string machine = "d41d8cd98f00b204e9800998ecf8427e";
    struct Row {
        const char* name;
        Bytes actual;
        Bytes expected;
    };
    // The order of the ids depends on the request: crowds has the session id at +18 and the user
    // id at +22, while own status and friend groups have them the other way round.
    const Row rows[] = {
        {"header only 10021", imreq::HeaderOnly(own, 10021),
         Expected(26, {{0, 4, 56}, {4, 4, 10021}, {8, 4, own.PublicAddress}, {12, 2, 4321},
                       {14, 4, 0x01020304}, {18, 4, 100234}, {22, 4, 0x0A0B0C0D}})},
        {"token 19106", imreq::Token(inet_addr("127.0.0.9")),
         Expected(18, {{0, 4, 56}, {4, 4, 19106}, {14, 4, inet_addr("127.0.0.9")}})},
        {"server test 19011", imreq::ServerTest(), Expected(22, {{0, 4, 56}, {4, 4, 19011}})},
        {"login 10001", imreq::Login(100234, 77, digest, 2, machine),
         Expected(111, {{0, 4, 56}, {4, 4, 10001}, {14, 4, 100234}, {18, 4, 77},
                        {26, 0, 0, digest, 32}, {59, 1, 2}, {60, 0, 0, machine, 50}})},
        {"own status 10006", imreq::OwnStatus(own, 2),
         Expected(27, {{0, 4, 56}, {4, 4, 10006}, {18, 4, 100234}, {22, 4, 0x0A0B0C0D}, {26, 1, 2}})},
        {"friend groups 10026", imreq::FriendGroups(own),
         Expected(26, {{0, 4, 56}, {4, 4, 10026}, {8, 4, own.PublicAddress}, {12, 2, 4321},
                       {18, 4, 100234}, {22, 4, 0x0A0B0C0D}})},
        {"crowds 11081", imreq::Crowds(own),
         Expected(26, {{0, 4, 56}, {4, 4, 11081}, {18, 4, 0x0A0B0C0D}, {22, 4, 100234}})},
        {"room list 30013", imreq::RoomList(own, 30013),
         Expected(26, {{0, 4, 56}, {4, 4, 30013}, {22, 4, 100234}})},
        {"user details 10061", imreq::UserDetails(own, 555),
         Expected(34, {{0, 4, 56}, {4, 4, 10061}, {8, 4, own.PublicAddress}, {12, 2, 4321},
                       {22, 4, 0x0A0B0C0D}, {30, 4, 555}})},
    };
    for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

TEST(IMRequests, LoginCutsOverlongFieldsToTheirCapacity) {
    // Sixty characters exceed both the 32-byte and the 50-byte field. Uncut, the digest would run
    // from +27 to +86, across the status byte at +59.
    const std::string longText(60, 'x');
    const Bytes login = imreq::Login(1, 0, longText, 0, longText);
    ASSERT_EQ(login.size(), 111u);
    EXPECT_EQ(login[26], 32);
    EXPECT_EQ(login[59], 0);  // the status byte is not overwritten by the digest
    EXPECT_EQ(login[60], 50);
}

}  // namespace
}  // namespace kal
