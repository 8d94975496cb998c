#include "chatroom/hall/frmRoomHall.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QTimer>

#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/panels/kalShowMessage2.h"
#include "chatroom/room/Gift.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/media/MediaDevices.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"

namespace kal::room {
namespace {

constexpr int kTimerMs = 50;
constexpr char kPageBackground[] = "#A3DDEB";
// The hall window's frame on the screen when first shown.
constexpr QRect kHallBounds(1, 1, 1024, 738);
// How often, and how many times, the first showing looks for the window's frame.
constexpr int kPlaceLookMs = 50;
constexpr int kPlaceLooks = 60;
// The page's own links that the hall takes, compared on their first 10 characters.
constexpr char kClaimedLinks[] = "^(kalroomid|delroomid):";

TfrmRoomHall::QuestionSink& CurrentQuestionSink() {
    static TfrmRoomHall::QuestionSink sink;
    return sink;
}

// A text as a script literal: JSON-encoded, so that nothing in it can end the string.
QString ScriptString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

TfrmRoomHall::TfrmRoomHall(Options options, QWidget* parent)
    : QWidget(parent), o_(std::move(options)), channel_(o_.clock) {
    setObjectName(QString::fromLatin1(kWindowClass));
    LevelConfig.ProgramDir = o_.Config.ProgramDir;
    LevelConfig.Load();
    LoadFaceCatalogue(Folders::ProgramDir());

    wbHall = new HtmlView(HtmlView::ServerLinks::StayInside, this);
    wbHall->setObjectName(QStringLiteral("wbHall"));
    wbHall->SetPageBackground(QColor(QString::fromLatin1(kPageBackground)));
    wbHall->ClaimTargets(QString::fromLatin1(kClaimedLinks));
    connect(wbHall, &HtmlView::LinkClicked, this,
            [this](const QString& target) { core_->HandlePageLink(S(target)); });
    connect(wbHall, &HtmlView::Loaded, this, &TfrmRoomHall::wbHallDocumentComplete);

    PnlLogin = new QLabel(QStringLiteral("准备初始化大厅"), this);
    PnlLogin->setObjectName(QStringLiteral("PnlLogin"));
    PnlLogin->setTextFormat(Qt::PlainText);
    PnlLogin->setAlignment(Qt::AlignCenter);
    PnlLogin->setFrameShape(QFrame::Panel);
    PnlLogin->setFrameShadow(QFrame::Raised);
    PnlLogin->setAutoFillBackground(true);

    core_ = std::make_unique<TRoomHallCore>(TRoomHallCore::Options{
        *this, channel_, o_.Cipher, o_.Config, o_.User, {}, o_.Restart, o_.clock});
    if (!channel_.Open([core = core_.get()](std::uint32_t ip, std::uint16_t port,
                                            const std::uint8_t* data, std::size_t length) {
            core->OnHallUdpReceive(ip, port, data, length);
        })) {
        DebugMsg("the hall channel did not open");
    }
    core_->Create();

    // Found by the messaging client under the caption it had at creation, for the whole run.
    endpoint_ = std::make_unique<LocalEndpoint>(QString::fromLatin1(kWindowClass), windowTitle());
    connect(endpoint_.get(), &LocalEndpoint::MessageReceived, this,
            &TfrmRoomHall::OnEndpointMessage);
    if (!endpoint_->Listen()) DebugMsg("the hall's endpoint is taken");

    connect(&timer_, &QTimer::timeout, this, &TfrmRoomHall::TimerTick);
    timer_.start(kTimerMs);
}

TfrmRoomHall::~TfrmRoomHall() {
    timer_.stop();
    core_->Destroy();
    GiftCatalogue().Clear();
    delete ChatPanel;
    ChatPanel = nullptr;
    endpoint_->Close();
    channel_.Close();
}

void TfrmRoomHall::SetQuestionSink(QuestionSink sink) { CurrentQuestionSink() = std::move(sink); }

void TfrmRoomHall::TimerTick() { core_->OnTimer(o_.clock.Now()); }

void TfrmRoomHall::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    GiftCatalogue().Load(Folders::ProgramDir() / "Gift.dat");
    // The frame at the hall's place; its size is the client's until the frame is known.
    move(kHallBounds.topLeft());
    resize(kHallBounds.size());
    // The window manager frames the window some time after it is shown, and the frame moves
    // nothing that Qt reports: the frame is looked for until it is known, for a while.
    placeTimer_.setInterval(kPlaceLookMs);
    connect(&placeTimer_, &QTimer::timeout, this, [this] {
        KeepFrameInside();
        if (framePlaced_ || ++placeLooks_ >= kPlaceLooks) placeTimer_.stop();
    });
    placeTimer_.start();
    ChatPanel = new TChatPnl(this);
    ChatPanel->setGeometry(rect());
    ArrangeStatus();
    core_->Show();
}

// The frame (title bar included) stays inside the screen's usable area, at the hall's place
// where it fits there, so the window can always be moved, minimised and closed.
void TfrmRoomHall::KeepFrameInside() {
    const QScreen* where = screen();
    if (!where || !isVisible()) return;
    const QRect available = where->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize margins = frame.size() - size();
    if (margins.isNull()) return;  // no frame yet (or none at all: nothing to keep inside)
    framePlaced_ = true;
    const QSize fitted = frame.size().boundedTo(available.size());
    // Before the frame was known the window went where its frame was meant to be.
    const QPoint at = CentredWithin(fitted, QRect(kHallBounds.topLeft(), fitted), available);
    if (QRect(at, fitted) == frame) return;
    resize(fitted - margins);
    move(at);
}

void TfrmRoomHall::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    wbHall->setGeometry(rect());
    if (ChatPanel) ChatPanel->setGeometry(rect());
    ArrangeStatus();
}

void TfrmRoomHall::ArrangeStatus() {
    const QSize size(qMax(240, PnlLogin->sizeHint().width() + 40), 48);
    PnlLogin->setGeometry(
        QRect(rect().center() - QPoint(size.width() / 2, size.height() / 2), size));
    PnlLogin->raise();
}

void TfrmRoomHall::closeEvent(QCloseEvent* event) {
    if (!core_->CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // The hall ends with its window, even while a box of its own keeps the program running:
    // nothing of it may speak or show up on the desktop afterwards.
    timer_.stop();
    core_->Destroy();
    emit Closed();
}

void TfrmRoomHall::OnEndpointMessage(const LocalMessage& msg) {
    // 1927 to 1929 belong to the room window inside this program; other programs may only ask
    // for a room, and only once the hall is logged in.
    if (msg.message != WM_ENTER_ROOM || !core_->LoggedIn()) return;
    if (msg.wParam > 0xFFFFFFFFu) return;
    core_->RequestRoomEntry(static_cast<std::uint32_t>(msg.wParam), 0);
}

void TfrmRoomHall::RoomJoined() { core_->RoomJoined(); }

void TfrmRoomHall::ShowRoom() {
    if (IsRoomOpen()) ShowRoomPanel();
}

void TfrmRoomHall::ShowHall() {
    if (IsRoomOpen()) ShowHallPage();
}

void TfrmRoomHall::wbHallDocumentComplete() {
    wbHall->RunInPage(QStringLiteral("if (document.body) document.body.style.border = 'none';"));
    HideStatus();
    if (IsRoomOpen()) SetRoomName(OpenRoomID(), OpenRoomName());
}

// --- TRoomHallView ---

void TfrmRoomHall::ShowStatus(const std::string& text) {
    PnlLogin->setText(Q(text));
    ArrangeStatus();
    PnlLogin->show();
}

void TfrmRoomHall::HideStatus() { PnlLogin->hide(); }

void TfrmRoomHall::SetCaption(const std::string& caption) {
    setWindowTitle(Q(caption));
    QApplication::setApplicationDisplayName(Q(caption));
}

void TfrmRoomHall::ShowSystemMessage(const std::string& text) {
    kal::ShowMessageBox(this, Q(text), QStringLiteral("提示"));
}

void TfrmRoomHall::ShowWarning(const std::string& text, const std::string& caption) {
    kal::ShowMessageBox(this, Q(text), Q(caption));
}

bool TfrmRoomHall::AskOkCancel(const std::string& text, const std::string& caption) {
    if (const auto& sink = CurrentQuestionSink()) return sink(Q(text), Q(caption));
    return kal::AskMessageBox(this, Q(text), Q(caption), QuestionButtons::OkCancel);
}

void TfrmRoomHall::ShowNotice(const std::string& text) {
    TfrmShowMessage::ShowMessageBox(Q(text), false);
}

// The cameras as every program lists them, so the hall agrees with the capture index.
bool TfrmRoomHall::HasVideoDevice() { return !MediaDevices::Cameras().isEmpty(); }

void TfrmRoomHall::LoadHallPage(const std::string& url) {
    wbHall->LoadUrl(QUrl(Q(url), QUrl::StrictMode));
}

void TfrmRoomHall::SetRoomName(std::uint32_t roomId, const std::string& name) {
    // The page's own function, in the page's own world; skipped while the page is loading.
    if (wbHall->IsPageLoading() || !wbHall->IsLoaded()) return;
    const QString call =
        QStringLiteral("SetRoomName(%1,%2,true)").arg(roomId).arg(ScriptString(Q(name)));
    wbHall->RunInMainWorld(call);
}

bool TfrmRoomHall::IsRoomOpen() const { return ChatPanel && ChatPanel->IsInited(); }

std::uint32_t TfrmRoomHall::OpenRoomID() const { return ChatPanel ? ChatPanel->RoomID : 0; }

std::string TfrmRoomHall::OpenRoomName() const {
    return ChatPanel ? ChatPanel->RoomName : std::string();
}

void TfrmRoomHall::ShowRoomPanel() {
    if (!ChatPanel) return;
    ShowPanelOrPage(true);
}

void TfrmRoomHall::ShowHallPage() {
    if (!ChatPanel) return;
    ShowPanelOrPage(false);
}

// The page is a native surface of its own that no sibling covers: while the room shows, the
// page is hidden (it keeps its document), or it would be drawn over the room and take its
// clicks.
void TfrmRoomHall::ShowPanelOrPage(bool room) {
    wbHall->setVisible(!room);
    ChatPanel->setVisible(room);
    if (room) {
        ChatPanel->raise();
    } else {
        wbHall->raise();
    }
    if (PnlLogin->isVisible()) PnlLogin->raise();
}

void TfrmRoomHall::OpenRoom(std::uint32_t roomId, const hall::RoomUserRecord& self,
                            const hall::RoomRecord& room) {
    if (!ChatPanel) return;
    ChatPanel->raise();
    ChatPanel->RoomID = roomId;
    ChatPanel->CreateRoomForm();
    ChatPanel->SetOnRoomClose([core = core_.get()] { core->OnRoomClosed(); });
    ChatPanel->InitRoom(self, room);
    ShowPanelOrPage(true);
}

void TfrmRoomHall::CloseRoom() {
    if (!ChatPanel) return;
    ChatPanel->CloseRoom();
    ShowPanelOrPage(false);
    ChatPanel->hide();
}

void TfrmRoomHall::OpenRoomPassword(std::uint32_t roomId) {
    if (passwordDialog_) return;  // the open one stays as it is
    passwordDialog_ = new TPasswordMng(this);
    passwordDialog_->setAttribute(Qt::WA_DeleteOnClose);
    passwordDialog_->RoomID = roomId;
    passwordDialog_->OnRoomPassword = [core = core_.get()](std::uint32_t id,
                                                           const QString& password) {
        core->OnRoomPassword(id, S(password));
    };
    passwordDialog_->show();
}

void TfrmRoomHall::ShowLevelTooLow(std::uint32_t roomId) {
    auto* box = new TfrmShowMessage2(Q(o_.Config.PayPageUrl));
    box->RoomID = roomId;
    box->show();
}

void TfrmRoomHall::SelfInfoResult(std::uint32_t result) {
    for (TfrmSelfInfo* window : TfrmSelfInfo::OpenInstances()) {
        window->DoModifyResult(static_cast<int>(result));
    }
}

TfrmSelfInfo* TfrmRoomHall::OpenSelfInfo() {
    auto* window = new TfrmSelfInfo(o_.User, this);
    window->OnSelfInfo = [core = core_.get()](const TSelfInfoChange& change) {
        core->SendSelfInfo(change);
    };
    window->show();
    return window;
}

}  // namespace kal::room
