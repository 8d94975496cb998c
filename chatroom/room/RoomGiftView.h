#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kal::room {

class TGiftDetail;
class TUserInfo_Chat;
struct TBigGiftRecord;

// What the batch-gift dialog returns when it ends with OK.
struct TBatchGiftChoice {
    std::int32_t GiftID = 0;
    std::int32_t Count = 0;
    std::vector<std::uint32_t> Users;
};

// What the room's gift handling asks of the window beyond the chat manager's gift lines and
// marquee: the room description pane's big-gift marquee, the loudspeaker pane's big-gift lines,
// the gift panel's balances and the gift dialogs. Every default does nothing (a dialog answers
// "cancel").
class TRoomGiftView {
public:
    virtual ~TRoomGiftView() = default;

    // The chat manager's ShowCheque: its gift marquee is on (switched off on entering).
    virtual bool GiftMarqueeOn() const { return false; }

    // The room description pane rebuilds its big-gift marquee from the list.
    virtual void ShowLuxuryGifts(const std::vector<TBigGiftRecord>& /*list*/) {}

    // The loudspeaker pane's big-gift line (HTML, every outside value escaped) with a link into
    // the room where the gift was given.
    virtual void AddAllGiftMsg(const std::string& /*html*/, std::uint32_t /*roomId*/) {}

    // The gift panel's balances, shown when it is open (nothing otherwise).
    virtual void ShowUserMoney(std::uint32_t /*coins*/) {}
    virtual void ShowGiftValue(std::uint32_t /*value*/) {}
    // Its anonymous box; false without a panel.
    virtual bool GiftAnonymity() const { return false; }

    // Flashes the taskbar button when the window does not have the focus.
    virtual void FlashWhenInactive() {}

    // The dedication word dialog (modal): the word on OK, nothing otherwise.
    virtual std::optional<std::string> AskDedication() { return std::nullopt; }
    // The batch-gift dialog (modal) over the members listed: the choice on OK.
    virtual std::optional<TBatchGiftChoice> AskBatchGift(
        const std::vector<const TUserInfo_Chat*>& /*members*/) {
        return std::nullopt;
    }
    // The exchange dialog with the own gift value; its exchange event calls
    // TRoomGifts::SendExchange.
    virtual void ShowExchangeGift(std::uint32_t /*giftValue*/) {}
    // The gift details window (made on first use, shown non-modally) over the tallies.
    // The details window empties the tallies of a page ("清空记录"), hence not const.
    virtual void ShowGiftDetails(TGiftDetail& /*details*/) {}
};

}  // namespace kal::room
