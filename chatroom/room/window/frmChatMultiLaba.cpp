// The room window's loudspeaker pane (top), big-gift marquee (above the chat) and loudspeaker
// composer: made here, set up for the room entered, and fed by the room logic's calls.
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/panels/laba/frmLaba.h"
#include "chatroom/panels/laba/kalRoomMemo.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"

namespace kal::room {

namespace {

// The loudspeaker lines' height across the top, and the marquee's.
constexpr int kLabaHeight = 72;
constexpr int kMarqueeHeight = 43;

QString ProgramFolder() { return Q(Folders::ProgramDir().string()) + "/"; }

}  // namespace

void TfrmChatMulti::BuildLaba() {
    LabaPane = new TkalShowLaba(kalshwlb1);
    auto* top = new QHBoxLayout(kalshwlb1);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(LabaPane);
    pnlTop->setFixedHeight(kLabaHeight);
    // A room link in a loudspeaker line asks the hall to enter that room. The hall may close
    // this window on the way, so it runs after the click is done.
    LabaPane->ClickInRoom = [this](std::uint32_t roomId) {
        auto* hall = qobject_cast<TfrmRoomHall*>(o_.Hall.data());
        if (!hall) return;
        QMetaObject::invokeMethod(
            hall,
            [hall = QPointer<TfrmRoomHall>(hall), roomId] {
                if (hall) hall->Core().RequestRoomEntry(roomId, 0);
            },
            Qt::QueuedConnection);
    };

    // The marquee takes the place the form keeps for kalRoomMemo.
    LuxuryMemo = new TkalRoomMemo(kalRoomMemo->parentWidget());
    LuxuryMemo->setFixedHeight(kMarqueeHeight);
    LuxuryMemo->Gift = &GiftCatalogue();
    if (QLayout* layout = kalRoomMemo->parentWidget()->layout())
        delete layout->replaceWidget(kalRoomMemo, LuxuryMemo);
    kalRoomMemo->hide();

    connect(Sendlaba, &QPushButton::clicked, this, [this] {
        if (auto* manage = core_->Context().ManageArea) manage->OpenLoudspeaker();
    });
}

void TfrmChatMulti::InitLaba() {
    const QString pictures = ProgramFolder() + "Picture/";
    LabaPane->InitPane(core_->Context().RoomInfo.RoomID(), pictures, QString(), &FaceCatalogue());
    LuxuryMemo->InitPane(pictures, Q(o_.Levels.GiftColor));
}

void TfrmChatMulti::ShowLuxuryGifts(const std::vector<TBigGiftRecord>& list) {
    // The list is the room logic's own, which lives as long as this window's core.
    LuxuryMemo->LuXuryGiftList = &list;
    LuxuryMemo->ShowLuxuryGifts();
}

void TfrmChatMulti::AddAllGiftMsg(const std::string& html, std::uint32_t roomId) {
    LabaPane->AddAllGiftMsg(Q(html), roomId);
}

void TfrmChatMulti::ShowLoudspeakerPacket(std::span<const std::uint8_t> packet) {
    LabaPane->ShowLabaPacket(packet);
}

void TfrmChatMulti::OpenLoudspeaker() {
    if (LabaDialog) {
        LabaDialog->raise();
        LabaDialog->activateWindow();
        return;
    }
    TRoomContext& ctx = core_->Context();
    TFrmLaba dialog(this);
    LabaDialog = &dialog;
    dialog.RoomID = ctx.RoomInfo.RoomID();
    dialog.NickName = Q(ctx.OwnUser().NickName());
    dialog.OnSend = [this](const TLoudspeakerBlock& block, const QString& html) {
        if (auto* manage = core_->Context().ManageArea)
            manage->SendLoudspeaker(block, html.toStdString());
    };
    dialog.Init(ctx.OwnUser(), &FaceCatalogue(), ProgramFolder());
    dialog.exec();
}

}  // namespace kal::room
