// Feeds the loudspeaker reader with hostile 8003 packets: whatever the lengths claim, nothing
// may be read outside the packet, and what it accepts must account for every length it read.
// The big-gift marquee builder gets the same bytes as a list of records.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "chatroom/room/BigGiftMarquee.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/LoudspeakerRecord.h"
#include "chatroom/room/RoomGifts.h"

namespace room = kal::room;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packet(data, size);
    if (const auto read = room::TLoudspeakerPacket::Read(packet)) {
        // Everything it took came from inside the packet's tail.
        const std::uint64_t links =
            std::uint64_t{read->Block.LinkTextLength} + read->Block.LinkTargetLength;
        if (size < room::TLoudspeakerPacket::kText ||
            links > size - room::TLoudspeakerPacket::kText)
            std::abort();
        (void)room::LoudspeakerLink(read->Block.Kind, read->Block.RoomID, read->LinkText,
                                    read->LinkTarget);
    }
    if (const auto block = room::TLoudspeakerBlock::Decode(packet)) {
        const auto again = room::TLoudspeakerBlock::Decode(block->Encode());
        if (!again || again->RoomID != block->RoomID || again->Kind != block->Kind) std::abort();
    }

    std::vector<room::TBigGiftRecord> list;
    for (std::size_t at = 0; at + room::TBigGiftRecord::kSize <= size && list.size() < 8;
         at += room::TBigGiftRecord::kSize) {
        room::TBigGiftRecord r;
        std::copy_n(data + at, room::TBigGiftRecord::kSize, r.Bytes.begin());
        list.push_back(r);
    }
    static const room::TGift gifts = [] {
        room::TGiftRecord g;
        g.GiftID = 0;
        g.Picture = "p.gif";
        const auto bytes = g.Bytes();
        room::TGift catalogue;
        catalogue.LoadBytes(bytes);
        return catalogue;
    }();
    (void)room::BuildBigGiftMarquee(list, gifts, "/pic/");
    return 0;
}
