// The room window's media: the own sender and the microphone panels, four public slots across
// the video area and the private panels floating over the window (the class is spread over
// frmChatMulti*.cpp).
#include <QFrame>

#include "avengine/kalAVSend.h"
#include "chatroom/media/MicPanelFactory.h"
#include "chatroom/media/RoomAVSend.h"
#include "chatroom/media/kalAVRecv.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/media/QtMediaBackends.h"

namespace kal::room {
namespace {

constexpr int kSlots = 4;
constexpr int kMargin = 3;
// A private panel, and how far each further one is put right and down.
constexpr QSize kPrivatePanelSize(170, 164);
constexpr int kPrivatePanelStep = 20;

}  // namespace

void TfrmChatMulti::BuildMedia() {
    const bool own =
        !o_.Media.MakeAudioInput && !o_.Media.MakeAudioOutput && !o_.Media.MakeFrameSource;
    if (own) o_.Media = QtMediaBackends();
    // Media run on the system clock, as the panels do: a test's clock steps the room's logic.
    avSend_ = MakeRoomAVSend(o_.Media);
    avSendStep_.setInterval(static_cast<int>(TkalAVSend::kStepInterval));
    connect(&avSendStep_, &QTimer::timeout, this, [this] { avSend_->Step(); });
    avSendStep_.start();
    roomAVSend_ = std::make_unique<TkalRoomAVSend>(*avSend_);
    panelFactory_ = std::make_unique<TkalMicPanelFactory>(this);
    panelFactory_->OnSlotPanelCreated = [this](TkalAVRecv& panel, int slot) {
        PlaceSlotPanel(panel, slot);
    };
    panelFactory_->OnPrivatePanelCreated = [this](TkalAVRecv& panel, std::uint32_t) {
        PlacePrivatePanel(panel);
    };
}

TRoomAVSend* TfrmChatMulti::AVSend() { return roomAVSend_.get(); }

TMicPanelFactory* TfrmChatMulti::MicPanelFactory() { return panelFactory_.get(); }

// A panel's clicks on its member are the window's: the chat target and the member menu.
static void BindMemberClicks(TkalAVRecv& panel, const std::function<void(std::uint32_t)>& select,
                             const std::function<void(std::uint32_t, int, int)>& operate) {
    panel.OnSelectUser = [select](TRoomMicPanel&, std::uint32_t id) { select(id); };
    panel.OnOperateUser = [operate](TRoomMicPanel&, std::uint32_t id, int x, int y) {
        operate(id, x, y);
    };
}

void TfrmChatMulti::PlaceSlotPanel(TkalAVRecv& panel, int slot) {
    if (slot < 0 || slot >= kSlots) return;
    panel.setParent(pnlAV);
    panel.resize(panel.sizeHint());
    panel.move(kMargin, 1);  // the left edge of the video area until laid out
    panel.show();
    MicPanels[slot] = &panel;
    BindMemberClicks(
        panel, [this](std::uint32_t id) { SelectUser(id); },
        [this](std::uint32_t id, int x, int y) { OperateUser(id, x, y); });
    LayoutMicPanels();
}

void TfrmChatMulti::PlacePrivatePanel(TkalAVRecv& panel) {
    int open = 0;
    for (auto* other : findChildren<TkalAVRecv*>(QString(), Qt::FindDirectChildrenOnly))
        if (other != &panel && other->isVisible()) ++open;
    panel.resize(panel.sizeHint().expandedTo(kPrivatePanelSize));
    const QPoint origin = pnlClient->mapTo(this, QPoint(kPrivatePanelStep, kPrivatePanelStep));
    panel.move(origin + QPoint(open, open) * kPrivatePanelStep);
    panel.raise();
    panel.show();
    BindMemberClicks(
        panel, [this](std::uint32_t id) { SelectUser(id); },
        [this](std::uint32_t id, int x, int y) { OperateUser(id, x, y); });
}

void TfrmChatMulti::LayoutMicPanels() {
    if (!shown_) return;
    // A panel's size follows what it shows (Init gives it its icons): measured each time.
    QSize size;
    for (const auto& panel : MicPanels)
        if (panel) size = size.expandedTo(panel->sizeHint());
    if (size.isEmpty()) return;
    pnlAV->setFixedHeight(size.height() + 2);
    // Spread evenly over the video area, 3 pixels in from either edge; a window too narrow
    // for four lets them overlap, as every panel stays reachable.
    const int width = size.width();
    const int gap = (pnlAV->width() - 2 * kMargin - kSlots * width) / (kSlots - 1);
    for (int i = 0; i < kSlots; ++i) {
        if (!MicPanels[i]) continue;
        MicPanels[i]->setGeometry(kMargin + i * (gap + width), 1, width, size.height());
        MicHome[i] = MicPanels[i]->geometry();
    }
}

void TfrmChatMulti::HomeMicPanel(int slot) {
    if (slot < 0 || slot >= kSlots || !MicPanels[slot] || MicHome[slot].isNull()) return;
    MicPanels[slot]->setParent(pnlAV);
    MicPanels[slot]->setGeometry(MicHome[slot]);
    MicPanels[slot]->show();
}

}  // namespace kal::room
