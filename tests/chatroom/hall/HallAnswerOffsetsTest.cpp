// Where the hall reads each field of the answers it takes, written out byte by byte at the
// protocol's offsets over a packet full of filler, so that a read shifted inside the packet
// finds filler instead of the value.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chatroom/hall/HallPackets.h"

namespace kal::room::test {
namespace {

using hall::Bytes;

// A plain answer of `size` bytes: the magic and the code, then filler that no field holds.
Bytes Filled(std::uint32_t code, std::size_t size) {
    // One filler value everywhere makes a shifted read visible: user id 10001 is written as 11 27
    // 00 00, and a read one byte late would take 27 00 00 A5 instead.
    Bytes b(size, 0xA5);
    // Both numbers go in low byte first and fill bytes 0 to 7 without a bounds check, so `size`
    // must be at least 8.
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<std::uint8_t>(hall::kMagic >> (8 * i));
        b[4 + i] = static_cast<std::uint8_t>(code >> (8 * i));
    }
    return b;
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Low byte first: 0x01020304 becomes 04 03 02 01. Nothing checks the range, so `at + 4` must
    // not pass the end of the packet.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// A short string: its length byte, then the characters.
void PutShort(Bytes& b, std::size_t at, const std::string& text) {
    // The length has one byte, so the text may hold at most 255 characters. No terminator is
    // written: "refused" at 8 gives b[8] = 7 and characters in 9 to 15, while b[16] stays filler.
    // A reader that ignored the length would bring filler along.
    b[at] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

// Each row builds a packet with just the named field filled in and compares what the reader
// returns for that field. The readers' results are dereferenced unchecked, so a row's packet must
// be long enough to be accepted; the test after this one covers refusal.
TEST(HallAnswerOffsets, EachFieldIsReadAtItsOffset) {
    struct Row {
        const char* field;
        std::function<Bytes()> packet;
        // Every value is turned into text, so that numbers, strings and record bytes fit one table
        // and one comparison.
        std::function<std::string(const Bytes&)> read;
        std::string expected;
    };
    const Row rows[] = {
        {"10022 +20 session value",
         [] {
             Bytes b = Filled(hall::kKeepAliveAnswer, 26);
             // Four different bytes, so a wrong byte order shows as well as a wrong offset.
             PutU32(b, 20, 0x01020304);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadKeepAliveAnswer(b)->SessionValue); },
         std::to_string(0x01020304)},
        {"10022 +24 session word",
         [] {
             Bytes b = Filled(hall::kKeepAliveAnswer, 26);
             // The word takes bytes 24 and 25 and so ends exactly at the packet's size of 26.
             PutU16(b, 24, 0x0B0C);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadKeepAliveAnswer(b)->SessionWord); },
         std::to_string(0x0B0C)},
        {"11003 +8 user id",
         [] {
             Bytes b = Filled(hall::kRestartOrder, 12);
             PutU32(b, 8, 10001);
             return b;
         },
         [](const Bytes& b) { return std::to_string(*hall::ReadRestartOrder(b)); }, "10001"},
        {"10004 +24 room id",
         [] {
             Bytes b = Filled(hall::kFavouriteDeleted, 30);
             PutU32(b, 24, 205);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadFavouriteDeleted(b)->RoomID); },
         "205"},
        {"10004 +28 result",
         [] {
             Bytes b = Filled(hall::kFavouriteDeleted, 30);
             PutU16(b, 28, 7);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadFavouriteDeleted(b)->Result); }, "7"},
        {"19022 +16 result",
         [] {
             Bytes b = Filled(hall::kSelfInfoAnswer, 20);
             PutU32(b, 16, 3);
             return b;
         },
         [](const Bytes& b) { return std::to_string(*hall::ReadSelfInfoAnswer(b)); }, "3"},
        {"11001 +8 refusal text",
         [] {
             // 690 bytes is the answer without any filter text. The filter length at 682 is still
             // filler here, yet the row expects the refusal text, so that length must not make the
             // reader reject the packet.
             Bytes b = Filled(hall::kLoginAnswer, 690);
             PutShort(b, 8, "refused");
             return b;
         },
         [](const Bytes& b) { return hall::ReadLoginAnswer(b)->Refusal; }, "refused"},
        {"11001 +73 media registration value",
         [] {
             Bytes b = Filled(hall::kLoginAnswer, 690);
             // Bytes 73 to 76, directly before the page address, whose length byte is at 77.
             PutU32(b, 73, 4242);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadLoginAnswer(b)->MediaRegistration); },
         "4242"},
        {"11001 +77 hall page address",
         [] {
             Bytes b = Filled(hall::kLoginAnswer, 690);
             PutShort(b, 77, "http://h/x");
             return b;
         },
         [](const Bytes& b) { return hall::ReadLoginAnswer(b)->PageAddress; }, "http://h/x"},
        {"11001 +178 the user record (its user id first)",
         [] {
             Bytes b = Filled(hall::kLoginAnswer, 690);
             // The record is 504 bytes long, so it runs from 178 to 681 and the filter length
             // follows at 178 + 504 = 682.
             PutU32(b, 178, 10002);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadLoginAnswer(b)->User.UserID()); },
         "10002"},
        {"11001 +682 filter length, +690 filter text",
         [] {
             // Two characters of text need 692 bytes; the 693rd stays filler. Expecting exactly
             // "ab" shows that the text ends at the given length and not at the end of the packet.
             Bytes b = Filled(hall::kLoginAnswer, 693);
             PutU32(b, 682, 2);
             b[690] = 'a';
             b[691] = 'b';
             return b;
         },
         [](const Bytes& b) { return hall::ReadLoginAnswer(b)->ChatFilter; }, "ab"},
        {"20008 +12 room id",
         [] {
             Bytes b = Filled(hall::kRoomServerAnswer, 24);
             PutU32(b, 12, 205);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadRoomServerAnswer(b)->RoomID); },
         "205"},
        {"20008 +16 result",
         [] {
             Bytes b = Filled(hall::kRoomServerAnswer, 24);
             // Zero is a value the filler cannot produce, so this row also fails if the read is
             // shifted by a byte.
             PutU32(b, 16, 0);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadRoomServerAnswer(b)->Result); }, "0"},
        {"20008 +20 server line",
         [] {
             Bytes b = Filled(hall::kRoomServerAnswer, 24);
             PutU32(b, 20, 2);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadRoomServerAnswer(b)->Line); }, "2"},
        {"20011 +12 room id",
         [] {
             // The size follows from the last field: the room record starts at 952 and has 1045
             // bytes, and 952 + 1045 = 1997.
             Bytes b = Filled(hall::kEnterRoomAnswer, 1997);
             PutU32(b, 12, 205);
             return b;
         },
         [](const Bytes& b) { return std::to_string(hall::ReadEnterRoomAnswer(b)->RoomID); },
         "205"},
        {"20011 +20 refusal text",
         [] {
             Bytes b = Filled(hall::kEnterRoomAnswer, 1997);
             PutShort(b, 20, "full");
             return b;
         },
         [](const Bytes& b) { return hall::ReadEnterRoomAnswer(b)->Refusal; }, "full"},
        {"20011 +71 own room user record, first and last byte",
         [] {
             Bytes b = Filled(hall::kEnterRoomAnswer, 1997);
             // Marking both ends checks the start and the length together. The record has 881
             // bytes, so its last one is at 951, right before the room record at 952.
             b[71] = 0x11;
             b[71 + 880] = 0x22;
             return b;
         },
         [](const Bytes& b) {
             // Copied out by value, because the answer it belongs to is a temporary that is gone
             // after this statement.
             const auto self = hall::ReadEnterRoomAnswer(b)->Self;
             // The bytes are printed as numbers: 0x11 is 17 and 0x22 is 34.
             return std::to_string(self.front()) + "," + std::to_string(self.back());
         },
         "17,34"},
        {"20011 +952 room record, first and last byte",
         [] {
             Bytes b = Filled(hall::kEnterRoomAnswer, 1997);
             b[952] = 0x33;
             // 952 + 1044 = 1996 is the last byte of the packet, so a record taken one byte too
             // long would not fit.
             b[952 + 1044] = 0x44;
             return b;
         },
         [](const Bytes& b) {
             const auto room = hall::ReadEnterRoomAnswer(b)->Room;
             return std::to_string(room.front()) + "," + std::to_string(room.back());
         },
         "51,68"},
    };
    // The trace names the row in a failure message, and EXPECT lets the loop go on, so one wrong
    // offset does not hide the others.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        const Bytes packet = row.packet();
        EXPECT_EQ(row.read(packet), row.expected);
    }
}

// One byte short of the last field read, an answer is not read at all.
TEST(HallAnswerOffsets, AnAnswerShortOfItsLastFieldIsNotRead) {
    // Each size is one less than the smallest packet accepted above: the session word ends at 24 +
    // 2 = 26, so 25 must fail.
    EXPECT_FALSE(hall::ReadKeepAliveAnswer(Filled(hall::kKeepAliveAnswer, 25)));
    EXPECT_FALSE(hall::ReadRestartOrder(Filled(hall::kRestartOrder, 11)));
    EXPECT_FALSE(hall::ReadFavouriteDeleted(Filled(hall::kFavouriteDeleted, 29)));
    EXPECT_FALSE(hall::ReadSelfInfoAnswer(Filled(hall::kSelfInfoAnswer, 19)));
    // The limit is 690, where the filter text starts, even when the filter is empty.
    EXPECT_FALSE(hall::ReadLoginAnswer(Filled(hall::kLoginAnswer, 689)));
    EXPECT_FALSE(hall::ReadRoomServerAnswer(Filled(hall::kRoomServerAnswer, 23)));
    EXPECT_FALSE(hall::ReadEnterRoomAnswer(Filled(hall::kEnterRoomAnswer, 1996)));
}

}  // namespace
}  // namespace kal::room::test
