/*
 * Builds the room window's widgets and connects them to the room logic behind them. Construction
 * lays out the panels first, then makes the channel and the core, and binds the member trees last.
 * Nothing is pumped until EnterRoom succeeds; from then on a timer drives the core through
 * PumpTick. Datagrams go from the channel to the core, and the core answers through the view
 * overrides, which set captions, show messages or post to the hall. Teardown undoes this in a
 * fixed order, because the channel, the trees and the core refer to one another.
 */
#include "chatroom/room/window/frmChatMulti.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "avengine/kalAVSend.h"
#include "chatroom/media/MicPanelFactory.h"
#include "chatroom/media/RoomAVSend.h"
#include "chatroom/room/RoomChannel.h"
#include "chatroom/room/window/LocationLookup.h"
#include "chatroom/room/window/SubMenu.h"
#include "chatroom/room/window/UserTreeView.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/ui/HintPause.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

// The core sets the interval; the cast only fits it to the int that QTimer takes.
constexpr int kPumpInterval = static_cast<int>(TRoomCore::kPumpInterval);
constexpr int kSideWidth = 210;
constexpr int kSplitterWidth = 4;
constexpr int kButtonSpacing = 3;
// How long the pointer rests on a control before its tool tip shows, once a room is entered.
constexpr int kHintPauseMs = 200;

// The parent owns the frame, so the raw pointers kept in the window are never deleted by hand. The
// name is read as Latin-1, so it has to stay plain ASCII.
QFrame* Panel(const char* name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The two splitter bars between the side panels and the middle (border style 3).
QFrame* SplitterBar(const char* name, QWidget* parent) {
    QFrame* bar = Panel(name, parent);
    bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // A fixed width makes the bar pure decoration: it is a plain frame, not a QSplitter handle,
    // and cannot be dragged.
    bar->setFixedWidth(kSplitterWidth);
    return bar;
}

}  // namespace

// The Build calls run while core_ is still null. Handlers they connect may use the core when they
// fire later, but the calls themselves must not.
TfrmChatMulti::TfrmChatMulti(Options options, QWidget* parent)
    : TRoomWindow(parent), o_(std::move(options)) {
    setObjectName(QStringLiteral("TfrmChatMulti"));
    BuildLayout();
    BuildTrees();
    BuildMedia();
    BuildChat();
    BindGifts();
    BuildControl();
    BuildLaba();

    // The channel stays inactive until the room is entered; its receive thread hands every
    // datagram to the core, which queues it for the pump.
    channel_ = std::make_unique<TPackUdpRoomChannel>(o_.clock);
    // The handler reads core_ at each call, not now, so it can be set before the core exists. That
    // holds only as long as the channel is not activated before the core is made.
    channel_->SetReceiver(
        [this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* data, std::size_t len) {
            core_->OnRoomUdpReceive(ip, port, data, len);
        });
    core_ = std::make_unique<TRoomCore>(TRoomCore::Options{.View = *this,
                                                           .Channel = *channel_,
                                                           .Cipher = o_.Cipher,
                                                           .Config = o_.Config,
                                                           .Levels = o_.Levels,
                                                           .clock = o_.clock,
                                                           .MakeAreas = o_.MakeAreas});
    // Comes after the core because the trees register with the member list, which lives in the
    // core.
    BindTrees();
    pump_.setInterval(kPumpInterval);
    connect(&pump_, &QTimer::timeout, this, &TfrmChatMulti::PumpTick);
}

TfrmChatMulti::~TfrmChatMulti() {
    pump_.stop();
    // Leaving sends while the channel is still active; then the receive thread is joined
    // before the core it feeds goes.
    core_->Leave();
    channel_->Deactivate();
    // The trees point into the member list, which goes with the core.
    for (TUserTreeView* tree : {TV_User, TV_manager, TV_Micorder}) tree->Clear();
    // Reset here and not left to the member destructors: avSend_, panelFactory_ and the other
    // members declared after core_ would be destroyed before it. At this point they, the child
    // widgets and this class's overrides are all still there for the core's destructor.
    core_.reset();
}

void TfrmChatMulti::BuildLayout() {
    pnlTop = Panel("pnlTop", this);
    kalshwlb1 = Panel("kalshwlb1", pnlTop);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(kalshwlb1);
    pnlTop->setFixedHeight(24);

    // Made without a parent; the outer layout takes ownership when body is added to it below.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(BuildLeftPanel());
    pnlSpliLeft = SplitterBar("pnlSpliLeft", this);
    body->addWidget(pnlSpliLeft);
    // The centre alone stretches. In a window 1000 pixels wide, the left panel takes 210 and its
    // bar 4, leaving 786 here; the right bar and panel take another 214, so the description and
    // chat column gets 572.
    body->addWidget(BuildCentre(), 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addLayout(body, 1);
}

QWidget* TfrmChatMulti::BuildLeftPanel() {
    pnlLeft = Panel("pnlLeft", this);
    pnlLeft->setFixedWidth(kSideWidth);
    // The caption stays empty until the core calls SetRoomCaptions.
    btnRoomName = Button("btnRoomName", QString(), pnlLeft);
    btnRoomName->setFlat(true);
    pcUsers = new QTabWidget(pnlLeft);
    pcUsers->setObjectName(QStringLiteral("pcUsers"));
    bsEditSearch = new QLineEdit(pnlLeft);
    bsEditSearch->setObjectName(QStringLiteral("bsEditSearch"));
    bsEditSearch->setPlaceholderText(QStringLiteral("查找用户"));
    bsEditSearch->setClearButtonEnabled(true);
    btnSelfInfo = Button("btnSelfInfo", QStringLiteral("个人资料"), pnlLeft);
    Sendlaba = Button("Sendlaba", QStringLiteral("发喇叭"), pnlLeft);
    btnReturnHall = Button("btnReturnHall", QStringLiteral("返回大厅"), pnlLeft);
    connect(btnReturnHall, &QPushButton::clicked, this, &TfrmChatMulti::btnReturnHallClick);
    connect(btnSelfInfo, &QPushButton::clicked, this, &TfrmChatMulti::btnSelfInfoClick);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    for (QPushButton* button : {btnSelfInfo, Sendlaba, btnReturnHall}) {
        // Three captions share the column: the skin's wide side padding would cut them.
        button->setStyleSheet(
            QStringLiteral("QPushButton { padding-left: 2px; padding-right: 2px; }"));
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(pnlLeft);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(btnRoomName);
    layout->addWidget(pcUsers, 1);
    layout->addWidget(bsEditSearch);
    layout->addLayout(buttons);
    return pnlLeft;
}

QWidget* TfrmChatMulti::BuildCentre() {
    auto* centre = new QWidget(this);
    pnlAV = Panel("pnlAV", centre);
    kalRoomMemo = new QLabel(centre);
    kalRoomMemo->setObjectName(QStringLiteral("kalRoomMemo"));
    // The description is the room owner's text: shown as written, never as markup.
    kalRoomMemo->setTextFormat(Qt::PlainText);
    kalRoomMemo->setFixedHeight(22);
    pnlClient = Panel("pnlClient", centre);
    pnlClient->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(kalRoomMemo);
    middle->addWidget(pnlClient, 1);
    auto* lower = new QHBoxLayout;
    lower->setSpacing(0);
    lower->addLayout(middle, 1);
    pnlSpliRight = SplitterBar("pnlSpliRight", centre);
    lower->addWidget(pnlSpliRight);
    // pnlRight is made as a child of the window and becomes a child of centre once this row joins
    // centre's layout.
    lower->addWidget(BuildRightPanel());

    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlAV);
    layout->addLayout(lower, 1);
    return centre;
}

QWidget* TfrmChatMulti::BuildRightPanel() {
    pnlRight = Panel("pnlRight", this);
    pnlRight->setFixedWidth(kSideWidth);
    pnlControl = Panel("pnlControl", pnlRight);
    auto* layout = new QVBoxLayout(pnlRight);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes up the free height, which keeps pnlControl at the bottom.
    layout->addStretch(1);
    layout->addWidget(pnlControl);
    pnlRight->show();
    return pnlRight;
}

void TfrmChatMulti::EnterRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room) {
    SetHintPause(kHintPauseMs);
    // When the core refuses the entry, the pump stays as it was and neither the control panel nor
    // the loudspeaker pane is set up. The hint pause has been changed by then.
    if (!core_->EnterRoom(self, room)) return;
    InitControl();
    InitLaba();
    LayoutMicPanels();  // the panels, made and set up by entering
    pump_.start();
}

void TfrmChatMulti::PumpTick() {
    // Pumping is asked after the tick because the tick itself may be what reaches the limit.
    core_->OnTimer(o_.clock.Now());
    // The silence limit stops the pump for good; the timer goes with it.
    if (!core_->Pumping()) pump_.stop();
}

void TfrmChatMulti::showEvent(QShowEvent* event) {
    TRoomWindow::showEvent(event);
    // Set before the layout call, which places the panels only once the window has been shown.
    // Entering may come before or after the first show; with a layout call in both places, the
    // later one does the work.
    shown_ = true;
    LayoutMicPanels();
}

void TfrmChatMulti::resizeEvent(QResizeEvent* event) {
    TRoomWindow::resizeEvent(event);
    LayoutMicPanels();
}

// --- the core's calls ---

void TfrmChatMulti::SetRoomCaptions(const std::string& button, const std::string& window) {
    btnRoomName->setText(Q(button));
    setWindowTitle(Q(window));
}

void TfrmChatMulti::ShowHallNotice(const std::string& text) {
    TfrmShowMessage::ShowMessageBox(Q(text), false);
}

void TfrmChatMulti::RoomClose() {
    // The window does not close itself: it only reports, and with no handler set nothing happens.
    if (OnRoomClose) OnRoomClose();
}

void TfrmChatMulti::PostHallRoomName() { PostHall(WM_HALL_ROOM_NAME); }

void TfrmChatMulti::btnReturnHallClick() { PostHall(WM_HALL_SHOW_HALL); }

void TfrmChatMulti::btnSelfInfoClick() {
    // selfInfo_ is a QPointer, so it turns null when that window is deleted and the next click
    // opens a new one.
    if (selfInfo_) {
        selfInfo_->raise();
        selfInfo_->activateWindow();
        return;
    }
    if (o_.OpenSelfInfo) selfInfo_ = o_.OpenSelfInfo();
}

void TfrmChatMulti::PostHall(quint32 message) {
    // Hall is null as well once the hall window has been deleted, so a late message is dropped.
    if (!o_.Hall || !o_.HallMessage) return;
    // The handler is copied into the call and this is not captured, so a message still queued when
    // the room window goes can run without it. With the hall as context object, Qt discards the
    // call if the hall is deleted first.
    QMetaObject::invokeMethod(
        o_.Hall, [handler = o_.HallMessage, message] { handler(message); }, Qt::QueuedConnection);
}

bool TfrmChatMulti::AskOkCancel(const std::string& text, const std::string& caption) {
    return AskMessageBox(this, Q(text), Q(caption), QuestionButtons::OkCancel);
}

bool TfrmChatMulti::AskYesNo(const std::string& text, const std::string& caption) {
    return AskMessageBox(this, Q(text), Q(caption), QuestionButtons::YesNo);
}

void TfrmChatMulti::ShowMessage(const std::string& text, const std::string& caption) {
    ShowMessageBox(this, Q(text), Q(caption));
}

}  // namespace kal::room
