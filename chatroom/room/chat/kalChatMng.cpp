/*
 * Ties a room's chat together: the public and private panes, the input with its tool bar and face
 * picker, and the texts passing between them and the owner's callbacks. The constructor builds the
 * widgets; InitChat then supplies the user, the paths and the catalogue and must run before lines
 * are shown or sent. Typed text goes through InputSend to SendChat, which turns face pictures into
 * codes and raises OnSendChat; received lines go the other way through AddChatTo into a pane.
 * Private lines may trigger an automatic reply, which takes the same SendChat path. Flash gifts
 * share the program's one queue.
 */
#include "chatroom/room/chat/kalChatMng.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "chatroom/room/ChatFonts.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/RoomFacePicker.h"
#include "chatroom/room/chat/ShowFlash.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "chatroom/room/chat/kalWBMemo.h"
#include "platform/base/Gbk.h"
#include "platform/ui/QtText.h"

namespace kal::room {

// --- rules ---

bool ChatTextTooLong(std::string_view html) { return Gbk::FromUtf8(html).size() >= kMaxSendBytes; }

// Each condition stops a different mistake: an empty text means that automatic replies are off,
// the user's own lines come back to the private pane too, and a line that is itself automatic must
// not be answered, or two users with automatic replies would answer each other without end.
bool AnswersAutomatically(const std::string& autoReplyText, std::uint32_t ownId,
                          std::uint32_t senderId, bool lineIsAutoReply) {
    return !autoReplyText.empty() && senderId != ownId && !lineIsAutoReply;
}

// The digits come without "#": "FF8000" is read as "#FF8000". An empty text, a wrong length such
// as "#FF8000" with its seven characters, or a character that is no hex digit gives white.
std::uint32_t LevelColor(std::string_view sixHexDigits) {
    const bool reads =
        sixHexDigits.size() == 6 &&
        sixHexDigits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    return reads ? HtmlToColor("#" + std::string(sixHexDigits)) : 0xFFFFFF;
}

// Two pixels to the left per step, starting again at the panel's right edge once the label is
// wholly outside. With a label of 100 in a panel of 300, -98 becomes -100 and stays, while -99
// becomes -101 and jumps to 300. The second test brings the label back when the panel has become
// narrower than its position.
int NextMarqueeLeft(int left, int labelWidth, int panelWidth) {
    left -= 2;
    if (left + labelWidth < 0 || left > panelWidth) left = panelWidth;
    return left;
}

namespace {

// In milliseconds: at two pixels a step the description moves about 13 pixels a second.
constexpr int kMarqueeInterval = 150;
constexpr int kInputHeight = 100;
constexpr int kPrivateHeight = 120;
constexpr int kMarqueeHeight = 18;
constexpr int kSendAreaWidth = 80;

QFrame* Area(const char* name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

}  // namespace

// --- construction ---

TkalChatMng::TkalChatMng(QWidget* owner, Options options) : QFrame(owner), o_(std::move(options)) {
    setObjectName(QStringLiteral("TkalChatMng"));
    setFrameShape(QFrame::NoFrame);
    resize(440, 500);
    MarqueeTimer.setInterval(kMarqueeInterval);
    // SetRoomMemoText starts the timer, so connecting it before BuildLayout has made the label
    // does no harm.
    connect(&MarqueeTimer, &QTimer::timeout, this, &TkalChatMng::MarqueeStep);
    BuildLayout();
    BuildSkinMenu();
    // A new room starts a new flash-gift queue.
    ProgramFlashQueue().reset();
}

TkalChatMng::~TkalChatMng() = default;

// Two vertical splitters are nested: the outer one divides MainArea from InputArea, the inner one
// divides MainArea into the room and private areas. Raw pointers are enough for the widgets, since
// their Qt parents delete them.
void TkalChatMng::BuildLayout() {
    // Both panes come from the same factory; the option lets the owner supply another kind of
    // pane, and without it the standard one is made.
    const PaneFactory make =
        o_.MakePane ? o_.MakePane : [](QWidget* parent) { return new TKalRoomChatEdit(parent); };

    MainArea = Area("MainArea", this);
    RoomArea = Area("RoomArea", MainArea);
    PrivateArea = Area("PrivateArea", MainArea);
    InputArea = Area("InputArea", this);

    // The room area: the description caption over the public pane.
    RoomLabel = new QLabel(QStringLiteral("房间说明: "), RoomArea);
    RoomLabel->setObjectName(QStringLiteral("RoomLabel"));
    MarqueePanel = Area("MarqueePanel", RoomArea);
    MarqueePanel->setFixedHeight(kMarqueeHeight);
    // No layout holds this label: SetRoomMemoText and MarqueeStep place it by hand, and the panel
    // clips whatever sticks out. Putting it into a layout would undo the movement.
    MarqueeLabel = new QLabel(MarqueePanel);
    MarqueeLabel->setObjectName(QStringLiteral("MarqueeLabel"));
    // The description is the room owner's text: shown as written, never as markup.
    MarqueeLabel->setTextFormat(Qt::PlainText);
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(10, 2, 0, 2);
    caption->setSpacing(0);
    caption->addWidget(RoomLabel);
    caption->addWidget(MarqueePanel, 1);
    PublicPane = make(RoomArea);
    PublicPane->setObjectName(QStringLiteral("PublicPane"));
    auto* room = new QVBoxLayout(RoomArea);
    room->setContentsMargins(0, 0, 0, 0);
    room->setSpacing(0);
    room->addLayout(caption);
    room->addWidget(PublicPane, 1);

    PrivatePane = make(PrivateArea);
    PrivatePane->setObjectName(QStringLiteral("PrivatePane"));
    auto* priv = new QVBoxLayout(PrivateArea);
    priv->setContentsMargins(0, 0, 0, 0);
    priv->addWidget(PrivatePane);

    auto* privateSplitter = new QSplitter(Qt::Vertical, MainArea);
    privateSplitter->setObjectName(QStringLiteral("PrivateSplitter"));
    privateSplitter->setHandleWidth(3);
    privateSplitter->addWidget(RoomArea);
    privateSplitter->addWidget(PrivateArea);
    // Only the upper part stretches, so a taller window gives its extra height to the public pane
    // and leaves the private one as it was.
    privateSplitter->setStretchFactor(0, 1);
    // The sizes share out the initial height of 500: 280 for the room, 120 for the private area,
    // and the remaining 100 go to the input in the outer splitter.
    privateSplitter->setSizes({500 - kInputHeight - kPrivateHeight, kPrivateHeight});
    auto* main = new QVBoxLayout(MainArea);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(privateSplitter);

    // The input area: the tool bar over the input and the send button.
    ToolBar = new TFunctionPanel(InputArea);
    // The tool bar lays its parts out itself, in the height it was made with.
    ToolBar->setFixedHeight(ToolBar->height());
    Input = new TRoomChatInput(InputArea);
    Input->setObjectName(QStringLiteral("Input"));
    // The handler captures this object and uses Input. As a member, the face picker is destroyed
    // before the base class deletes the child widgets, so Input is still there when it goes.
    facePicker_ = std::make_unique<TRoomFacePicker>(
        Input, [this](const TEmotionInfo& face) { Input->InsertFace(face); });
    facePicker_->OnVipFaceRefused = [this](bool) { VipFaceRefused(); };
    // Enter delivers the HTML with the signal, while the button has to fetch it first in
    // ButtonSend; both meet in InputSend.
    connect(Input, &TRoomChatInput::SendChat, this, &TkalChatMng::InputSend);
    auto* sendPanel = new QFrame(InputArea);
    sendPanel->setObjectName(QStringLiteral("SendPanel"));
    // The selector limits the white background to the panel itself; without it the button inside
    // would inherit the rule.
    sendPanel->setStyleSheet(QStringLiteral("#SendPanel { background: white; }"));
    sendPanel->setFixedWidth(kSendAreaWidth);
    SendButton = new QPushButton(QStringLiteral("发送"), sendPanel);
    SendButton->setObjectName(QStringLiteral("SendButton"));
    connect(SendButton, &QPushButton::clicked, this, &TkalChatMng::ButtonSend);
    auto* send = new QVBoxLayout(sendPanel);
    send->setContentsMargins(10, 3, 5, 3);
    send->addWidget(SendButton, 1);
    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(0);
    inputRow->addWidget(Input, 1);
    inputRow->addWidget(sendPanel);
    auto* input = new QVBoxLayout(InputArea);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(0);
    input->addWidget(ToolBar);
    input->addLayout(inputRow, 1);

    auto* inputSplitter = new QSplitter(Qt::Vertical, this);
    inputSplitter->setObjectName(QStringLiteral("InputSplitter"));
    inputSplitter->setHandleWidth(3);
    inputSplitter->addWidget(MainArea);
    inputSplitter->addWidget(InputArea);
    inputSplitter->setStretchFactor(0, 1);
    inputSplitter->setSizes({500 - kInputHeight, kInputHeight});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inputSplitter);
}

void TkalChatMng::BuildSkinMenu() {
    SkinMenu = new QMenu(this);
    SkinMenu->setObjectName(QStringLiteral("SkinMenu"));
    // Without a list the menu exists but stays empty, so ShowSkinMenu needs no null check.
    if (!o_.SkinNames) return;
    const QStringList names = o_.SkinNames();
    for (int i = 0; i < names.size(); ++i) {
        QAction* item = SkinMenu->addAction(names[i]);
        item->setCheckable(true);
        // The names are read again at the click and the position is checked against that list,
        // which may be shorter by then than when the menu was built.
        connect(item, &QAction::triggered, this, [this, i] {
            // The skin at the chosen position of the list; it becomes the current one.
            const QStringList list = o_.SkinNames();
            if (i < list.size() && o_.ApplySkin) o_.ApplySkin(list[i]);
        });
    }
}

// --- set-up ---

void TkalChatMng::InitChat(const TUserInfo_Chat& ownUser, const QString& pathRes,
                           const QString& publicColor, const QString& privateColor,
                           const QString& publicBkImage, const QString& privateBkImage,
                           const TEmotion& emotion, const std::array<std::string, 6>& links) {
    // The members come first because the steps below read them: the tool bar takes the path, the
    // panes take the id and colours. The user record is copied, and the face picker later points
    // to this copy, not to the caller's record.
    ownUser_ = ownUser;
    pathRes_ = pathRes;
    // Only the address is kept, so the catalogue must outlive this object. Until it is set, texts
    // pass in both directions without face conversion.
    emotion_ = &emotion;
    // An empty colour means white, the same value LevelColor falls back to for an unreadable one.
    publicColor_ = publicColor.isEmpty() ? QStringLiteral("FFFFFF") : publicColor;
    privateColor_ = privateColor.isEmpty() ? QStringLiteral("FFFFFF") : privateColor;

    // The tool bar's buttons take their handlers at Init.
    ToolBar->OnSetFont = [this](QWidget*) { Input->ChooseChatFont(); };
    ToolBar->OnSelectEmotion = [this](QWidget*) { facePicker_->ShowFacePicker(&ownUser_); };
    ToolBar->OnClearScreen = [this](QWidget*) {
        PublicPane->ClearContent();
        PrivatePane->ClearContent();
    };
    ToolBar->OnAutoAnswer = [this](QWidget*) { AskAutoReply(); };
    std::array<QString, 6> linkTexts;
    for (std::size_t i = 0; i < links.size(); ++i) linkTexts[i] = Q(links[i]);
    ToolBar->Init(pathRes_, linkTexts);
    ToolBar->OnSetSkin = [this](QWidget*) { ShowSkinMenu(); };

    // The user's own folder: the picture folder's parent + the own id.
    QString folder = pathRes_;
    // With "D:/Chat/Picture/" and the id 1234 the folder becomes "D:/Chat/1234". A path with
    // another ending keeps its last folder, and the id is appended to it.
    if (folder.endsWith(QStringLiteral("Picture/"))) folder.chop(QStringLiteral("Picture/").size());
    Input->FontSavePath = folder + QString::number(ownUser_.UserID());
    // The font is read from Config.ini in FontSavePath, so the path has to be set first.
    Input->LoadChatFont();
    facePicker_->Emotion = &emotion;
    facePicker_->OwnUser = &ownUser_;

    // Only the public pane gets this handler, since AddGiftLine writes flash gifts, and with them
    // their numbers, to that pane alone.
    PublicPane->OnClickPlayFlash = [this](int number) { PlayFlash(number); };
    SetUpPane(*PublicPane, publicColor_, publicBkImage);
    // The cheque pane exists here only if it was switched on earlier; one switched on later is set
    // up in SetShowChequePane with the values stored above.
    if (ChequePane) ChequePane->Setup(pathRes_, QString(), false, privateColor_);
    SetUpPane(*PrivatePane, privateColor_, privateBkImage);
    BindPane(*PublicPane);
    BindPane(*PrivatePane);
}

void TkalChatMng::SetUpPane(TKalRoomChatEdit& pane, const QString& color, const QString& bkImage) {
    pane.ResourcePath = pathRes_;
    pane.EnableScrollbar = true;
    pane.SetLineLimits(30, 200);
    pane.MyUserID = static_cast<std::int32_t>(ownUser_.UserID());
    pane.Filter = fliter_;
    pane.SetBkColor(LevelColor(S(color)));
    pane.SetBkImage(bkImage);
    // Prepare comes last so that it finds the path, the line limits, the filter, the colour and
    // the background already set.
    pane.Prepare();
}

void TkalChatMng::BindPane(TKalRoomChatEdit& pane) {
    // The panes' user events pass on unchanged.
    const auto pass = [](std::function<void(std::uint32_t)>& event) {
        // The lambda holds a reference to this object's event member, not a copy of its handler. A
        // handler assigned after InitChat therefore still receives the events, and an empty one is
        // tested at the moment of the event.
        return [&event](QObject*, std::int32_t userId) {
            if (event) event(static_cast<std::uint32_t>(userId));
        };
    };
    pane.OnSelectUser = pass(OnSelectAddUser);
    pane.OnSelectGive = pass(OnSelectToGive);
    pane.OnUserInfo = pass(OnUserInfo);
    pane.OnPosition = pass(OnPosition);
    pane.OnIsChat = pass(OnIsChat);
}

void TkalChatMng::SetFliter(const QString& filter) {
    // The text is stored as well, because SetUpPane writes the stored value into the panes: a
    // filter set before InitChat would otherwise be lost there.
    fliter_ = filter;
    // The panes take it at set-up; a later change reaches their next lines.
    PublicPane->Filter = filter;
    PrivatePane->Filter = filter;
}

void TkalChatMng::SetChatFilter(const std::string& filter) { SetFliter(Q(filter)); }

void TkalChatMng::SetShowChequePane(bool on) {
    // The pointer itself is the on/off state, so asking for the present state again changes
    // nothing and never makes a second pane.
    if (on == (ChequePane != nullptr)) return;
    if (!on) {
        delete ChequePane;
        // InitChat and ShowGiftMarquee test this pointer, so it must not keep pointing to the
        // deleted pane.
        ChequePane = nullptr;
        return;
    }
    ChequePane = new TkalWBMemo(RoomArea);
    ChequePane->setObjectName(QStringLiteral("ChequePane"));
    ChequePane->setFixedHeight(50);
    // The cast relies on BuildLayout having given RoomArea a QVBoxLayout. Position 0 puts the pane
    // above the description caption.
    static_cast<QVBoxLayout*>(RoomArea->layout())->insertWidget(0, ChequePane);
    ChequePane->Setup(pathRes_, QString(), false, privateColor_);
}

// --- the description marquee ---

void TkalChatMng::SetRoomMemoText(const QString& text) {
    roomMemo_ = text;
    MarqueeLabel->setText(text);
    // The label must be as wide as its text before it moves, since MarqueeStep uses the width to
    // tell when the text has left the panel. The move then centres it: a label 12 high in the
    // panel of 18 sits at y = 3.
    MarqueeLabel->adjustSize();
    MarqueeLabel->move(2, (MarqueePanel->height() - MarqueeLabel->height()) / 2);
    MarqueeTimer.start();
}

void TkalChatMng::SetRoomMemo(const std::string& text) { SetRoomMemoText(Q(text)); }

void TkalChatMng::MarqueeStep() {
    MarqueeLabel->move(
        NextMarqueeLeft(MarqueeLabel->x(), MarqueeLabel->width(), MarqueePanel->width()),
        MarqueeLabel->y());
}

// --- sending ---

std::uint32_t TkalChatMng::UserID() const {
    // This is the receiver chosen in the tool bar, which InputSend puts on the line as its target.
    // The own user's id comes from ownUser_.
    return ToolBar ? static_cast<std::uint32_t>(ToolBar->UserID()) : 0;
}

QString TkalChatMng::NickName() const { return ToolBar ? ToolBar->NickName() : QString(); }

// Typed lines carry the chat font, not the input font, and have no price.
void TkalChatMng::InputSend(const QString& html) {
    const TChatFont& font = Input->ChatFont();
    SendChat(Q(font.Name), font.Size, font.Color, font.Styles, html, 0, UserID(), NickName(),
             false);
}

void TkalChatMng::ButtonSend() { InputSend(Input->ChatInfo()); }

void TkalChatMng::SendChat(const QString& fontName, int fontSize, std::uint32_t fontColor,
                           std::uint8_t fontStyles, const QString& html, std::uint32_t totalPrice,
                           std::uint32_t targetId, const QString& /*targetName*/,
                           bool isAutoReply) {
    if (html.isEmpty()) return;
    const bool whisper = SendsAsWhisper(ToolBar->Stealth(), UserID());
    const std::string text = S(html);
    // The length is measured before the faces become codes, in GBK bytes and with all markup: 100
    // Chinese characters count as 200, and a face counts with its whole picture tag.
    if (ChatTextTooLong(text)) {
        // The input keeps the text, for the user to shorten.
        if (!isAutoReply) Input->KeepContent();
        AddSystemLine(1, kPrivatePane, "您只允许发送800个字符", "[系统提示]:");
        return;
    }
    // A face in the input is a picture file on this computer, which means nothing to the receiver,
    // so it travels as a code. AddChatTo makes the picture again from the receiver's own
    // catalogue.
    const std::string codes = emotion_ ? HtmlToFaceCodes(text, *emotion_) : text;
    if (OnValidatePrice) {
        bool allow = false;
        OnValidatePrice(ownUser_.UserID(), totalPrice, allow);
    }
    // An automatic reply leaves alone what the user is typing.
    if (!isAutoReply) {
        // The button does not go through the input's signal, after which the input would clear
        // itself, so the clearing is done here for both ways of sending. The text was copied above
        // and is not affected.
        Input->ClearContent();
        Input->FocusDocument();
    }
    if (!OnSendChat) return;
    TChatToSend chat;
    chat.SenderID = ownUser_.UserID();
    chat.TargetID = targetId;
    chat.Whisper = whisper;
    chat.Html = StripLinks(codes);
    chat.TotalPrice = totalPrice;
    chat.FontName = S(fontName);
    chat.FontSize = static_cast<std::uint32_t>(fontSize);
    chat.FontColor = fontColor;
    chat.FontStyles = fontStyles;
    chat.AutoReply = isAutoReply;
    OnSendChat(chat);
}

void TkalChatMng::AskAutoReply() {
    std::optional<QString> answer;
    if (o_.AskAutoReply) {
        answer = o_.AskAutoReply(this, autoReplyText_);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("自动回复"),
                                                   QStringLiteral("输入自动回复内容"),
                                                   QLineEdit::Normal, autoReplyText_, &ok);
        // Cancelling leaves the answer unset and so keeps the old text, while confirming an empty
        // field stores an empty text, which switches automatic replies off.
        if (ok) answer = text;
    }
    // A cancelled dialog answers with its default, the current text.
    autoReplyText_ = Q(DeleteHtmlTags(S(answer.value_or(autoReplyText_))));
}

// The reply goes to the sender of the line, whoever is chosen in the tool bar. The last argument
// marks it as automatic, which keeps SendChat away from the input's content. If nothing but tags
// was stored, SendChat gets an empty text and sends nothing.
void TkalChatMng::AutoReplyTo(std::uint32_t senderId, const std::string& senderNick) {
    const TChatFont& font = Input->ChatFont();
    SendChat(Q(font.Name), font.Size, font.Color, font.Styles, Q(StripHtmlTags(S(autoReplyText_))),
             0, senderId, Q(senderNick), true);
}

// --- skin menu ---

void TkalChatMng::ShowSkinMenu() {
    const QString current = o_.CurrentSkin ? o_.CurrentSkin() : QString();
    // The marks are set afresh at every opening, because Qt toggles a checkable item when it is
    // clicked, whether or not the skin really changed.
    for (QAction* item : SkinMenu->actions()) item->setChecked(item->text() == current);
    SkinMenu->popup(QCursor::pos());
}

// --- line operations ---

void TkalChatMng::AddChatTo(TKalRoomChatEdit& pane, const TChatLine& line) {
    const TChatFont font{.Name = line.FontName,
                         .Size = static_cast<int>(line.FontSize),
                         .Color = line.FontColor,
                         .Styles = line.FontStyles};
    // The counterpart of the conversion in SendChat: codes become picture tags before the pane
    // sees the text.
    const std::string html = emotion_ ? FaceCodesToHtml(line.Html, *emotion_) : line.Html;
    pane.AddChat(static_cast<std::int32_t>(line.SenderID), Q(line.SenderNick),
                 static_cast<std::int32_t>(line.TargetID), Q(line.TargetNick), line.Private, font,
                 Q(html), Q(line.Time), Q(line.SenderHead), Q(line.TargetHead));
}

void TkalChatMng::AddPublicChat(const TChatLine& line) { AddChatTo(*PublicPane, line); }

void TkalChatMng::AddPrivateChat(const TChatLine& line) {
    AddChatTo(*PrivatePane, line);
    // The line is shown before the answer goes out, so the question stands above the reply. Public
    // lines are never answered this way.
    if (AnswersAutomatically(S(autoReplyText_), ownUser_.UserID(), line.SenderID, line.AutoReply))
        AutoReplyTo(line.SenderID, line.SenderNick);
}

void TkalChatMng::AddFunWordLine(const TFunWordLine& line) {
    // A fun word aimed at the own user goes to the private pane, and only such a one is answered
    // below. It carries no automatic mark, hence the fixed false there.
    TKalRoomChatEdit& pane = line.ToOwnUser ? *PrivatePane : *PublicPane;
    pane.AddFunWord(static_cast<std::int32_t>(line.SenderID), Q(line.SenderNick),
                    static_cast<std::int32_t>(line.TargetID), Q(line.TargetNick),
                    static_cast<int>(line.Number), Q(line.SenderHead), Q(line.TargetHead));
    if (line.ToOwnUser &&
        AnswersAutomatically(S(autoReplyText_), ownUser_.UserID(), line.SenderID, false))
        AutoReplyTo(line.SenderID, line.SenderNick);
}

// An ordinary gift goes to the private pane when the own user gave or received it and to the
// public pane otherwise. A flash gift goes to the public pane in both cases, with a number by
// which it can be played again.
void TkalChatMng::AddGiftLine(const TGiftLine& line) {
    const std::uint32_t own = ownUser_.UserID();
    const bool concernsOwn = line.GiverID == own || line.ReceiverID == own;
    // Switching gift lines off hides only other people's gifts. Leaving before the queue is
    // touched means that a hidden flash gift gets no number and does not play.
    if (!concernsOwn && PublicPane->DisReceGiveInfo) return;
    const TGiftRecord* gift = o_.Gifts.GetGift(static_cast<std::int32_t>(line.GiftID));
    int flashNo = -1;
    // An unknown gift id gives a null record; it counts as an ordinary gift, and the null goes on
    // to the pane.
    if (gift && TrimBlanks(gift->Category) == TGiftRecord::kFlashCategory) {
        std::unique_ptr<TShowFlash>& queue = ProgramFlashQueue();
        // The constructor emptied the queue, so the room's first flash gift makes it, with this
        // room's picture folder, and gets the number 0. The value -1 is left to mean that there is
        // no flash.
        if (!queue) queue = std::make_unique<TShowFlash>(pathRes_);
        flashNo = queue->Add(gift);
    }
    // The pane makes the head pictures' tags from their files.
    const QString giverPicture = Q(line.GiverHead);
    const QString receiverPicture = Q(line.ReceiverHead);
    const auto giver = static_cast<std::int32_t>(line.GiverID);
    const auto receiver = static_cast<std::int32_t>(line.ReceiverID);
    if (flashNo != -1) {
        PublicPane->AddFlashGift(giver, Q(line.GiverNick), receiver, Q(line.ReceiverNick), flashNo,
                                 gift, giverPicture, receiverPicture);
        // If another flash is still running, this one waits in the queue for its turn.
        PlayFlash(flashNo);
        return;
    }
    TKalRoomChatEdit& pane = concernsOwn ? *PrivatePane : *PublicPane;
    pane.AddGift(giver, Q(line.GiverNick), receiver, Q(line.ReceiverNick),
                 static_cast<int>(line.LineCount), static_cast<int>(line.ShownCount), Q(line.Text),
                 gift, static_cast<int>(line.RunCount), giverPicture, receiverPicture,
                 line.Anonymous);
}

void TkalChatMng::AddEnterLine(std::uint32_t userId, const std::string& nickName) {
    PublicPane->AddInRoom(static_cast<std::int32_t>(userId), Q(nickName));
}

void TkalChatMng::AddExitLine(std::uint32_t userId, const std::string& nickName) {
    PublicPane->AddOutRoom(static_cast<std::int32_t>(userId), Q(nickName));
}

void TkalChatMng::AddAtRoomLine(std::uint32_t userId, const std::string& nickName,
                                const std::string& text) {
    PublicPane->AddAtRoom(static_cast<std::int32_t>(userId), Q(nickName), Q(text));
}

void TkalChatMng::AddHtmlLine(const std::string& /*link*/, const std::string& html,
                              bool toPrivate) {
    (toPrivate ? PrivatePane : PublicPane)->AddHtmlLine(Q(html));
}

void TkalChatMng::AddPrivateHtml(const std::string& html) { PrivatePane->WriteHTML(Q(html)); }

void TkalChatMng::AddSystemLine(int kind, int pane, const std::string& text,
                                const std::string& prefix) {
    // The constants choose the pane, and any other value writes nothing. The pane takes the prefix
    // before the text, the reverse of this method's order.
    if (pane == kPrivatePane) PrivatePane->AddSystem(kind, Q(prefix), Q(text));
    if (pane == kPublicPane) PublicPane->AddSystem(kind, Q(prefix), Q(text));
}

void TkalChatMng::AddTarget(std::uint32_t userId, const std::string& nickName) {
    ToolBar->AddTarget(static_cast<std::int32_t>(userId), Q(nickName));
}

void TkalChatMng::RemoveTarget(std::uint32_t userId) {
    ToolBar->RemoveTarget(static_cast<std::int32_t>(userId));
}

void TkalChatMng::SetDisReceChat(bool on) { PublicPane->DisReceChat = on; }
// The pane's flag is the only copy of this setting; AddGiftLine reads it from there.
void TkalChatMng::SetDisReceGiveInfo(bool on) { PublicPane->DisReceGiveInfo = on; }
void TkalChatMng::SetDisReceComeAndOut(bool on) { PublicPane->DisReceComeAndOut = on; }
void TkalChatMng::SetPublicScroll(bool on) { PublicPane->EnableScroll = on; }
void TkalChatMng::SetPrivateScroll(bool on) { PrivatePane->EnableScroll = on; }

void TkalChatMng::ShowDice(const std::string& text, int first, int second, int third) {
    // No Flash player here: the thrown values show as three dice pictures.
    QString html = Q(text);
    for (const int value : {first, second, third}) {
        // Pictures exist for 1 to 6: a 3 becomes "Dice/3.gif" under the picture folder, while a 0
        // shows as "[0]".
        if (value >= 1 && value <= 6)
            html += QStringLiteral("<img src=\"%1Dice/%2.gif\" />").arg(pathRes_).arg(value);
        else
            html += QStringLiteral("[%1]").arg(value);
    }
    // Text and dice are written in one call, so no other line can come between them.
    PublicPane->WriteHTML(html + QStringLiteral("<BR>"));
}

void TkalChatMng::ShowGiftMarquee(const TGiftMarquee& line) {
    // Without the cheque pane the message is dropped, not kept for later.
    if (!ChequePane) return;
    ChequePane->ShowGift(static_cast<std::int32_t>(line.GiverID),
                         static_cast<std::int32_t>(line.ReceiverID), Q(line.GiverNick),
                         Q(line.ReceiverNick), Q(line.GiftName), Q(line.Time),
                         pathRes_ + QStringLiteral("Gift30/") + Q(line.Picture));
}

void TkalChatMng::VipFaceRefused() {
    AddSystemLine(1, kPrivatePane, "您不是VIP用户不能送VIP表情", "[系统提示]");
}

void TkalChatMng::PlayFlash(int number) {
    // Reached both for a newly arrived gift and for a click on an older line. Until the first
    // flash gift of a room there is no queue, and the call does nothing.
    if (const std::unique_ptr<TShowFlash>& queue = ProgramFlashQueue()) queue->Play(number);
}

// --- the tool bar's events ---

namespace {

// An empty handler stays an empty event. Wrapped in the lambda it would look set to the tool bar,
// and calling it would throw std::bad_function_call.
TFunctionPanel::TNotifyEvent Notify(std::function<void()> handler) {
    if (!handler) return {};
    return [handler = std::move(handler)](QWidget*) { handler(); };
}

}  // namespace

// The setters from here on write straight into the tool bar, which exists from construction, so
// they can be called before InitChat. The wrapper turns the tool bar's signed id and QString into
// the unsigned id and UTF-8 text used outside.
void TkalChatMng::SetOnSelectFunWord(
    std::function<void(std::uint32_t, const std::string&, int)> handler) {
    if (!handler) {
        ToolBar->OnSelectFunWord = {};
        return;
    }
    ToolBar->OnSelectFunWord = [handler = std::move(handler)](QWidget*, std::int32_t userId,
                                                              const QString& nickName,
                                                              std::int32_t number) {
        handler(static_cast<std::uint32_t>(userId), S(nickName), number);
    };
}
void TkalChatMng::SetOnDice(std::function<void()> handler) {
    ToolBar->OnDice = Notify(std::move(handler));
}
void TkalChatMng::SetOnExChange(std::function<void()> handler) {
    ToolBar->OnExChange = Notify(std::move(handler));
}
void TkalChatMng::SetOnShowGiveList(std::function<void()> handler) {
    ToolBar->OnShowGiveList = Notify(std::move(handler));
}
void TkalChatMng::SetOnGiveGift(std::function<void(std::uint32_t, const std::string&)> handler) {
    // Tested here for the same reason as in Notify, which does not fit because this handler takes
    // the receiver's id and name.
    if (!handler) {
        ToolBar->OnGiveGift = {};
        return;
    }
    ToolBar->OnGiveGift = [handler = std::move(handler)](QWidget*, std::int32_t userId,
                                                         const QString& nickName) {
        handler(static_cast<std::uint32_t>(userId), S(nickName));
    };
}

}  // namespace kal::room
