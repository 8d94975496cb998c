// The room window's gifts: the gift panel made on first use at the mouse, its gifts and batch
// button to the room logic, the balances it shows, and the dialogs the logic asks for (the
// dedication word, the batch, the exchange, the details) (the class is spread over
// frmChatMulti*.cpp).
#include <QCursor>

#include "chatroom/panels/gift/frmBatchGift.h"
#include "chatroom/panels/gift/frmExchangeGift.h"
#include "chatroom/panels/gift/frmGiftInfo.h"
#include "chatroom/panels/gift/frmGive.h"
#include "chatroom/panels/gift/present.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/base/Folders.h"

namespace kal::room {

void TfrmChatMulti::BindGifts() {
    ChatManager->SetOnGiveGift([this](std::uint32_t, const std::string&) { ShowGivePanel(); });
}

void TfrmChatMulti::ShowGivePanel() {
    TRoomGifts* gifts = core_ ? core_->Context().GiftsArea : nullptr;
    if (!gifts) return;
    if (!GivePanel) {
        GivePanel = new TfrmGive(this);
        GivePanel->InitGiftList(core_->Context().OwnID(),
                                (Folders::ProgramDir() / "Picture").string() + "/",
                                GiftCatalogue());
        GivePanel->OnGiveGift = [this](TfrmGive&, std::int32_t giftId, std::int32_t count) {
            if (auto* area = core_ ? core_->Context().GiftsArea : nullptr)
                area->GiveGift(giftId, count);
        };
        GivePanel->BatchGift = [this] {
            if (auto* area = core_ ? core_->Context().GiftsArea : nullptr) area->BatchGift();
        };
    }
    GivePanel->PlaceAt(QCursor::pos());
    GivePanel->show();
    GivePanel->raise();
    const TUserInfo_Chat& own = core_->Context().OwnUser();
    GivePanel->SetUserMoney(own.Coins());
    GivePanel->SetGiftValue(own.GiftValue());
}

// The panel keeps the balances while hidden too, so that it is current when it shows again.
void TfrmChatMulti::ShowUserMoney(std::uint32_t coins) {
    if (GivePanel) GivePanel->SetUserMoney(coins);
}

void TfrmChatMulti::ShowGiftValue(std::uint32_t value) {
    if (GivePanel) GivePanel->SetGiftValue(value);
}

bool TfrmChatMulti::GiftAnonymity() const { return GivePanel && GivePanel->IsAnonymity(); }

std::optional<std::string> TfrmChatMulti::AskDedication() {
    Tpresent dialog(this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.StrWord();
}

std::optional<TBatchGiftChoice> TfrmChatMulti::AskBatchGift(
    const std::vector<const TUserInfo_Chat*>& members) {
    TfrmBatchGift dialog(GiftCatalogue(), this);
    for (const TUserInfo_Chat* member : members) dialog.AddUser(*member);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    TBatchGiftChoice choice;
    choice.GiftID = static_cast<std::int32_t>(dialog.GiftID());
    choice.Count = dialog.GiftCount();
    choice.Users = dialog.PickedUsers();
    return choice;
}

// A new dialog for each exchange, a window of its own; it goes when closed, or with the room.
void TfrmChatMulti::ShowExchangeGift(std::uint32_t giftValue) {
    auto* dialog = new TfrmExchangeGift;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QObject::destroyed, dialog, &QObject::deleteLater);
    const QPointer<TfrmChatMulti> self(this);
    dialog->ShowNotice = [self](const std::string& text) {
        if (self) self->ShowHallNotice(text);
    };
    dialog->OnExchangeGift = [self](std::int32_t value, const std::string& digest) {
        if (!self || !self->core_) return;
        if (auto* gifts = self->core_->Context().GiftsArea)
            gifts->SendExchange(static_cast<std::uint32_t>(value), digest);
    };
    dialog->ShowValue(this, giftValue);
}

void TfrmChatMulti::ShowGiftDetails(TGiftDetail& details) {
    if (!GiftInfo) GiftInfo = new TfrmGiftInfo(details, this);
    GiftInfo->SetDetails(details);
    GiftInfo->ShowDetails();
}

}  // namespace kal::room
