#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kal::room {

class TGift;
struct TBigGiftRecord;

// The big-gift record's texts beyond what the gift handling reads (GBK short strings, read up
// to their length byte within the distance to the next field):
//   +84 gift name | +106 dedication message | +147 room name | +200 u32 room id | +204 unit
struct TBigGiftTexts {
    static constexpr std::size_t kGiftName = 84, kDedication = 106, kRoomName = 147, kRoomID = 200,
                                 kUnit = 204;
    static constexpr std::size_t kGiftNameCapacity = 11, kDedicationCapacity = 40,
                                 kRoomNameCapacity = 52, kUnitCapacity = 11;

    std::string GiftName;
    std::string Dedication;
    std::string RoomName;
    std::uint32_t RoomID = 0;
    std::string Unit;

    static TBigGiftTexts Read(const TBigGiftRecord& record);
};

// A gift's picture is repeated once per piece in front of its line, up to this many (the count
// itself stays in the line's text).
inline constexpr int kMaxMarqueePictures = 100;

// " yyyy-m-d h:m:s" (a leading blank, no leading zeros) of a date-time value.
std::string MarqueeDateTime(double time);

// The marquee page for the list: per record whose gift the catalogue knows, its pictures and a
// red line of giver, receiver, count, unit, gift, dedication, room and time, with a spacer cell
// after every record but the list's last. Every text from the record is escaped. Empty when no
// record's gift is known (the pane then keeps what it shows). The page has no inline handlers:
// the pane pauses the marquee under the mouse itself.
// resourceFolder: the picture folder, ending with '/'.
std::string BuildBigGiftMarquee(const std::vector<TBigGiftRecord>& list, const TGift& gifts,
                                const std::string& resourceFolder);

}  // namespace kal::room
