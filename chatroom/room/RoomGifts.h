#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chatroom/room/AutoGiveGift.h"
#include "chatroom/room/GiftDetail.h"
#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomGiftView.h"
#include "chatroom/room/RoomPacket.h"

namespace kal::room {

class TGift;
struct TGiftLine;

// A big gift of the room's big-gift list and marquee, 216 bytes (8002, 20111); texts GBK short
// strings, the rest of the record read by the big-gift pane:
//   +0 u32 record key | +4 u32 giver | +8 short string[31] giver nickname | +40 u32 receiver
//   +44 short string[31] receiver nickname | +76 u32 gift id | +80 u32 count
//   +96 f64 time (days since 1899-12-30) | +104 u16 kind (7: for the gift marquee)
struct TBigGiftRecord {
    static constexpr std::size_t kSize = 216;
    static constexpr std::size_t kKey = 0, kGiver = 4, kGiverName = 8, kReceiver = 40,
                                 kReceiverName = 44, kGift = 76, kCount = 80, kTime = 96,
                                 kKind = 104;
    static constexpr std::size_t kNameCapacity = 31;
    static constexpr std::uint16_t kMarqueeKind = 7;

    std::uint32_t Key() const;
    std::uint32_t GiverID() const;
    std::string GiverName() const;
    std::uint32_t ReceiverID() const;
    std::string ReceiverName() const;
    std::uint32_t GiftID() const;
    std::uint32_t Count() const;
    double Time() const;
    std::uint16_t Kind() const;

    std::array<std::uint8_t, kSize> Bytes{};

private:
    RoomPacketReader Reader() const { return RoomPacketReader(Bytes); }
};

// A gift notice (9083) waiting in the display queue, 150 bytes:
//   +0 u32 giver | +4 short string[30] giver nickname | +35 u32 receiver
//   +39 short string[30] receiver nickname | +92 u32 gift | +96 u32 not yet shown
//   +100 u32 shown so far | +104 u32 giver's cost per gift | +108 u32 receiver's credit per gift
//   +112 u32 giver's final coins | +116 u32 giver's final gift value | +120 u32 receiver's final
//   coins | +124 u32 receiver's final gift value | +128 u8 credited in coins
//   +129 short string[4] text | +134 short string[10] text | +145 u8 anonymous
//   +146 u32 shown in the current run of lines
struct TGiftShowEntry {
    static constexpr std::size_t kSize = 150;

    std::uint32_t GiverID = 0;
    std::string GiverName;
    std::uint32_t ReceiverID = 0;
    std::string ReceiverName;
    std::uint32_t GiftID = 0;
    std::uint32_t NotShown = 0;
    std::uint32_t Shown = 0;
    std::uint32_t GiverCost = 0;
    std::uint32_t ReceiverCredit = 0;
    std::uint32_t GiverCoins = 0;
    std::uint32_t GiverGiftValue = 0;
    std::uint32_t ReceiverCoins = 0;
    std::uint32_t ReceiverGiftValue = 0;
    bool CreditedInCoins = false;
    std::string Text4;
    std::string Text10;
    bool Anonymous = false;
    std::uint32_t RunCount = 0;
    std::uint32_t LinesShown = 0;  // ours, not in the 150 bytes: lines shown of this notice

    // From a gift notice 9083 (at least 140 bytes).
    static TGiftShowEntry FromNotice(const RoomPacketReader& notice);
    std::array<std::uint8_t, kSize> Bytes() const;
};

// The room's gifts: giving (single, batch, automatic), the answers, the paced display of the
// room's gift notices, the big-gift lists, the own balances, the exchange, the paid private
// microphone's gifts and the gift tallies.
class TRoomGifts final : public TRoomArea {
public:
    static constexpr std::uint32_t kGiftSpacingMs = 200;
    // The most lines one notice is shown in, a batch each; a larger count is shown at once.
    static constexpr std::uint32_t kMaxGiftLines = 20;

    TRoomGifts(TRoomContext& ctx, TRoomView& view);

    void Register(TRoomDispatcher& dispatcher) override;
    // Also follows the members who leave.
    void OnEnter() override;

    // The catalogue the gifts are looked up in (the program's GiftCatalogue unless set).
    void SetCatalogue(const TGift& catalogue) { catalogue_ = &catalogue; }

    // --- what the window's panels call ---
    // The gift panel's gift, to the chat manager's selected member.
    void GiveGift(std::int32_t giftId, std::int32_t count);
    // The gift panel's batch button.
    void BatchGift();
    // The chat manager's exchange button.
    void ExChange();
    // The exchange dialog's event.
    void SendExchange(std::uint32_t giftValue, const std::string& password);
    // The chat manager's gift-details button.
    void ShowGiveList();

    // --- what the other areas call ---
    // The owners of the paid private microphones that the own user watches.
    TAutoGiveGift& AutoGifts() { return autoGifts_; }
    // A member left: his queued gift lines go, and he leaves the gift-opened list.
    void RemoveMemberGifts(std::uint32_t userId);
    // A member was kicked: he leaves the gift-opened list.
    void ForgetGiftOpened(std::uint32_t userId);

    // The private views that gifts pay for or open, kept by the private microphones' area,
    // which sets these; unset, the gifts area sees no private view.
    struct TPrivateViewHooks {
        // The own user watches `owner` on a private panel of microphone type `micType` (any
        // type when 0).
        std::function<bool(std::uint32_t owner, std::uint8_t micType)> IsWatching;
        // Stops watching `owner`'s paid private microphone: 21098 sent, the panel stopped,
        // closed and freed.
        std::function<void(std::uint32_t owner)> StopPaidView;
        // Asks for `owner`'s private microphone (20091).
        std::function<void(std::uint32_t owner)> RequestPrivateView;
    };
    TPrivateViewHooks PrivateViews;

    // The own balances changed elsewhere (coins credited, a loudspeaker's charge): the gift
    // panel shows them.
    void ShowOwnBalances();

    // --- what the pump calls (through the context's hooks) ---
    // One gift display step.
    void ShowNextGift();
    // The big-gift records of the join answer: as 8002's, with two-digit years and the marquee
    // rebuilt once at the end.
    void JoinBigGifts(const RoomPacket& join, std::size_t count);

    // --- state, for the window and tests ---
    const std::vector<TGiftShowEntry>& ShowQueue() const { return queue_; }
    const std::vector<TBigGiftRecord>& BigGifts() const { return bigGifts_; }
    const std::vector<std::uint32_t>& GiftOpened() const { return giftOpened_; }
    const TGiftDetail& Details() const { return details_; }
    TGiftDetail& Details() { return details_; }

    // The 20021 answer's text for a result (empty for results without one).
    static std::string GiftResultText(std::uint32_t result, std::uint32_t given);

private:
    void SendGift(std::uint32_t receiver, std::int32_t giftId, std::int32_t count,
                  const std::string& word, const std::string& roomName);

    void OnGiftAnswer(RoomPacket& p);         // 20021
    void OnGiftNotice(RoomPacket& p);         // 9083
    void OnBigGift(RoomPacket& p);            // 8004
    void OnBigGiftList(RoomPacket& p);        // 8002
    void OnOwnCoins(RoomPacket& p);           // 10140
    void OnExchangeAnswer(RoomPacket& p);     // 20031
    void OnPaidMicGiftAsked(RoomPacket& p);   // 21101
    void OnPaidMicGiftAnswer(RoomPacket& p);  // 21106

    enum class YearDigits { Four, Two };
    void TakeBigGifts(const RoomPacketReader& r, std::size_t first, std::size_t count,
                      YearDigits years, bool rebuildEach);
    // Kind 7 to the marquee while it is on, the others into the list.
    void TakeBigGift(const TBigGiftRecord& record, YearDigits years);
    TGiftLine GiftLineOf(const TGiftShowEntry& entry, std::uint32_t lineCount) const;
    void ShowOwnProgress(const TGiftShowEntry& entry);
    // 20021 results 5 and 19: a paid private view of the receiver cannot go on.
    void OutOfCoinsFor(std::uint32_t receiver);
    // 20021 result 7 in a room whose gifts open confirm-type private microphones.
    void GiftReachedConfirmMic(std::uint32_t receiver);

    const TGift* catalogue_;
    TAutoGiveGift autoGifts_;
    TGiftDetail details_;
    std::vector<TGiftShowEntry> queue_;
    std::size_t next_ = 0;
    std::vector<TBigGiftRecord> bigGifts_;
    // Members whose confirm-type private microphone a gift of the own user asked for.
    std::vector<std::uint32_t> giftOpened_;
    std::uint32_t giftSentTick_ = 0;
};

}  // namespace kal::room
