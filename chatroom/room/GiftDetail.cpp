/*
 * Converts gift tally lines between their packed bytes and TGiftDetailRec, and sums up received
 * and sent gifts in two separate lists. AddReceived and AddSent differ only in the list and the
 * key they give to Merge, which either appends a line or adds to an existing one. Lines therefore
 * stand in the order in which their keys first appeared.
 */
#include "chatroom/room/GiftDetail.h"

#include <algorithm>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

// sameKey decides which records share a line. Three of a gift followed by two more with the same
// key leave one line with a count of 5.
template <typename SameKey>
void Merge(std::vector<TGiftDetailRec>& list, const TGiftDetailRec& record, SameKey sameKey) {
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const TGiftDetailRec& e) { return sameKey(e, record); });
    if (at == list.end()) {
        list.push_back(record);
        return;
    }
    // Only the numbers add up; names and text stay those of the first record. The sums are
    // unsigned 32-bit and wrap on overflow.
    at->Count += record.Count;
    at->GiverCost += record.GiverCost;
    at->ReceiverCredit += record.ReceiverCredit;
}

}  // namespace

// Each nickname takes 1 + 30 bytes, so the one at 4 ends at 35, where the receiver id starts.
TGiftDetailRec TGiftDetailRec::Parse(std::span<const std::uint8_t, kSize> bytes) {
    ByteReader r(bytes.data(), bytes.size());
    TGiftDetailRec d;
    d.GiverID = r.U32();
    d.GiverName = Gbk::ReadShortUtf8(r.At(kGiverNameAt), kNickCapacity);
    d.ReceiverID = r.At(kReceiverAt).U32();
    d.ReceiverName = Gbk::ReadShortUtf8(r.At(kReceiverNameAt), kNickCapacity);
    d.GiftID = r.At(kGiftAt).U32();
    d.Text = Gbk::ReadShortUtf8(r.At(kTextAt), kTextCapacity);
    d.Count = r.At(kCountAt).U32();
    d.GiverCost = r.At(kCostAt).U32();
    d.ReceiverCredit = r.At(kCreditAt).U32();
    return d;
}

// Has to use the same offsets and capacities as Parse, or a record would not survive the round
// trip.
std::array<std::uint8_t, TGiftDetailRec::kSize> TGiftDetailRec::Bytes() const {
    ByteWriter w(kSize);
    w.At(0).U32(GiverID);
    Gbk::WriteShortUtf8(w.At(kGiverNameAt), GiverName, kNickCapacity);
    w.At(kReceiverAt).U32(ReceiverID);
    Gbk::WriteShortUtf8(w.At(kReceiverNameAt), ReceiverName, kNickCapacity);
    w.At(kGiftAt).U32(GiftID);
    Gbk::WriteShortUtf8(w.At(kTextAt), Text, kTextCapacity);
    w.At(kCountAt).U32(Count);
    w.At(kCostAt).U32(GiverCost);
    w.At(kCreditAt).U32(ReceiverCredit);
    std::array<std::uint8_t, kSize> out{};
    std::copy_n(w.Data().begin(), kSize, out.begin());
    return out;
}

void TGiftDetail::AddReceived(const TGiftDetailRec& record) {
    Merge(received_, record, [](const TGiftDetailRec& a, const TGiftDetailRec& b) {
        return a.ReceiverID == b.ReceiverID && a.GiftID == b.GiftID;
    });
}

void TGiftDetail::AddSent(const TGiftDetailRec& record) {
    Merge(sent_, record, [](const TGiftDetailRec& a, const TGiftDetailRec& b) {
        // The receiver is not compared: the same gift given to two people falls on one line, under
        // the first one's name.
        return a.GiverID == b.GiverID && a.GiftID == b.GiftID;
    });
}

}  // namespace kal::room
