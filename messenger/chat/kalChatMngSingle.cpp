/*
 * Builds a chat window's input panel and carries messages from its editor to the bound transcript
 * and to the window's callbacks. The constructor lays out the tool strip and editor; Init then
 * stores the user's data and emoticon tables, passes the tables to the editor and writes the
 * transcript page. An entered message goes through OnEnterChat, which prices, shows, clears and
 * raises it, while GetChatText only hands the message to a caller that does the rest. The pickers
 * are built from the stored tables when first opened, so Init has to run before that.
 */
#include "messenger/chat/kalChatMngSingle.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "messenger/chat/kalSelectEmotion.h"
#include "messenger/chat/kalWBView.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlEdit.h"
#include "platform/ui/QtText.h"

namespace kal {

namespace {

constexpr int kToolButtonCount = 5;
constexpr int kStripHeight = 20;

// The position in this list is the button's index, which also selects its click handler in
// BuildLayout, its picture and the numbers in Init's hidden list. Reordering the hints alone would
// mislabel the buttons.
const QString kToolHints[kToolButtonCount] = {
    QStringLiteral("选择字体"),     QStringLiteral("选择表情"), QStringLiteral("选择3D表情"),
    QStringLiteral("选择魔法表情"), QStringLiteral("截屏"),
};

// The transcript body as the chat windows show it: long words break, no sideways scrolling,
// a fixed background in the top left.
const QString kViewBodyStyle = QStringLiteral(R"JS(
(function () {
  var b = document.body;
  if (!b) return;
  try {
    b.style.cssText = 'word-break:break-all;background-attachment: fixed;background-repeat: no-repeat;background-position: left top;overflow-X: hidden;overflow-Y: Auto';
    b.style.border = '0px solid';
    b.style.margin = '2px';
    b.style.fontFamily = '宋体';
    b.style.fontSize = '9pt';
  } catch (e) {}
})();
)JS");

// Converts the session's table into the entry type the editor takes, keeping its order and any
// duplicates.
std::vector<EmoticonEntry> EditorEmoticons(const std::vector<TEmotionItem>& table) {
    std::vector<EmoticonEntry> entries;
    entries.reserve(table.size());
    for (const TEmotionItem& item : table) {
        entries.push_back({static_cast<int>(item.ID), Q(item.Name)});
    }
    return entries;
}

std::vector<Emoticon3DPrice> EditorPrices(const std::vector<TEmotion3DPrice>& table) {
    std::vector<Emoticon3DPrice> entries;
    entries.reserve(table.size());
    for (const TEmotion3DPrice& item : table) {
        entries.push_back({static_cast<int>(item.ID), static_cast<int>(item.Price)});
    }
    return entries;
}

// Paths are made by plain concatenation, so the result has to end with a slash; the one before
// "Picture/" is added only when the program folder lacks it.
QString ProgramPictureFolder() {
    QString folder = QPath(Folders::ProgramDir());
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + QStringLiteral("Picture/");
}

}  // namespace

// The picture folder is set before the body runs because BuildLayout already hands it to the
// editor and looks for the tool pictures in it.
TkalChatMngSingle::TkalChatMngSingle(QWidget* parent)
    : QFrame(parent), pictureFolder_(ProgramPictureFolder()) {
    setObjectName(QStringLiteral("ChatMngSingle"));
    resize(350, 360);
    BuildLayout();
}

TkalChatMngSingle::~TkalChatMngSingle() = default;

void TkalChatMngSingle::BuildLayout() {
    toolStrip_ = new QFrame(this);
    toolStrip_->setObjectName(QStringLiteral("ToolStrip"));
    toolStrip_->setFixedHeight(kStripHeight);
    toolStrip_->setStyleSheet(QStringLiteral(
        "#ToolStrip{background:rgb(226,238,250);border-bottom:1px solid rgb(164,200,238);}"
        "QToolButton{color:rgb(13,93,178);border:1px solid transparent;padding:0px;}"
        "QToolButton:hover{border:1px solid rgb(164,200,238);background:rgb(205,226,248);}"));
    auto* strip = new QHBoxLayout(toolStrip_);
    strip->setContentsMargins(2, 1, 2, 1);
    strip->setSpacing(2);
    for (int i = 0; i < kToolButtonCount; ++i) {
        QToolButton* button = AddToolButton(i, kToolHints[i]);
        strip->addWidget(button);
    }
    strip->addStretch();

    // The editor does not exist yet at this point. The handler reads editor_ when the button is
    // clicked, by which time BuildLayout has created it.
    connect(toolButtons_[0], &QToolButton::clicked, this, [this] { editor_->ChooseFont(); });
    connect(toolButtons_[1], &QToolButton::clicked, this, &TkalChatMngSingle::SelectEmotion);
    connect(toolButtons_[2], &QToolButton::clicked, this, &TkalChatMngSingle::SelectEmotion3D);
    // The callback is tested at each click, so a window may set it after the panel is built; while
    // unset, the click does nothing.
    connect(toolButtons_[3], &QToolButton::clicked, this, [this] {
        if (OnSelectFlash) OnSelectFlash(toolButtons_[3]);
    });
    connect(toolButtons_[4], &QToolButton::clicked, this, [this] {
        if (OnCopyScreen) OnCopyScreen(toolButtons_[4]);
    });

    editor_ = new HtmlEdit(this);
    editor_->setObjectName(QStringLiteral("kalWBEdit"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->document()->setDocumentMargin(2);
    editor_->SetPathRes(pictureFolder_);
    connect(editor_, &HtmlEdit::EnterChat, this, &TkalChatMngSingle::OnEnterChat);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolStrip_);
    layout->addWidget(editor_, 1);

    QList<QIcon> images;
    for (int i = 0; i < kToolButtonCount; ++i) {
        const QString file = pictureFolder_ + QStringLiteral("pic/chat/tool%1.png").arg(i);
        // A QIcon made from a missing file's name is still not null, so the file is checked first.
        // Only a truly null icon makes SetToolImageList fall back to the button's text.
        images << (QFile::exists(file) ? QIcon(file) : QIcon());
    }
    SetToolImageList(images);
}

// Buttons must be added in ascending index order, since later code finds button n at
// toolButtons_[n]. The hint serves both as tooltip and as the text shown when there is no picture.
QToolButton* TkalChatMngSingle::AddToolButton(int index, const QString& hint) {
    auto* button = new QToolButton(toolStrip_);
    button->setObjectName(QStringLiteral("ToolBtn%1").arg(index));
    button->setToolTip(hint);
    button->setText(hint);
    button->setAutoRaise(true);
    // A click on the strip leaves the keyboard focus in the editor, so typing can go on.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(16, 16));
    toolButtons_ << button;
    return button;
}

// A list shorter than the strip is allowed: with three images, buttons 3 and 4 get a null icon and
// show their text. Extra images are ignored.
void TkalChatMngSingle::SetToolImageList(const QList<QIcon>& images) {
    for (int i = 0; i < toolButtons_.size(); ++i) {
        const QIcon icon = i < images.size() ? images[i] : QIcon();
        toolButtons_[i]->setIcon(icon);
        toolButtons_[i]->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly
                                                          : Qt::ToolButtonIconOnly);
    }
}

void TkalChatMngSingle::Init(int userId, const QString& nickName, int kind,
                             const QString& pictureFolder, const QString& backGround,
                             const std::vector<TEmotionItem>& emotions,
                             const std::vector<TEmotion3DPrice>& prices3D,
                             const std::vector<int>& hiddenButtons) {
    // Hiding keeps the button in toolButtons_, so the indexes of the others do not shift.
    for (int n : hiddenButtons) {
        if (n >= 0 && n < toolButtons_.size()) toolButtons_[n]->hide();
    }
    UserID = userId;
    NickName = nickName;
    kind_ = kind;
    PathRes = pictureFolder;
    URLBackGrnd = backGround;
    emotions_ = emotions;
    prices3D_ = prices3D;
    editor_->SetEmotionTables(EditorEmoticons(emotions_), EditorPrices(prices3D_));
    // Without a transcript the editor is still fully set up, but no page is written. Binding a
    // view later does not make up for it, so SetkalWBView belongs before Init.
    if (!view_) return;
    view_->InitView(UserID, kind_, pictureFolder_, true, URLBackGrnd);
    // Has to follow InitView, which replaces the whole document and with it any style set on the
    // old body.
    StyleViewBody();
}

// Runs once on the page InitView wrote, as soon as it has loaded.
void TkalChatMngSingle::StyleViewBody() {
    if (view_) view_->RunInPage(kViewBodyStyle);
}

void TkalChatMngSingle::OnEnterChat(const QString& chatInfo, int totalPrice) {
    if (chatInfo.isEmpty()) return;
    // Both values go into one arg call, which replaces the markers in a single pass, so a "%1"
    // typed by the user stays as text. The font style is read here, before the editor is cleared.
    const QString html =
        QStringLiteral("<FONT STYLE=\"%1\">  %2</FONT>").arg(editor_->FontStyle(), chatInfo);
    bool allow3D = false;
    // The answer decides only whether the 3D pictures are shown; after a refusal the message is
    // still displayed and raised, with allow3D false.
    if (OnValidatePrice) allow3D = OnValidatePrice(this, UserID, totalPrice);
    if (view_) view_->AddMessage(UserID, NickName, NowDateTime(), html, true, allow3D);
    editor_->Clear();
    // Raised last, when the transcript already holds the line and the editor is empty, so text the
    // handler puts into the editor is not wiped.
    if (OnSendChat) OnSendChat(this, UserID, NickName, html, allow3D, totalPrice);
}

// On false neither output is written. Unlike the Enter path, this one does not ask
// OnValidatePrice, does not touch the transcript and puts no spaces before the text.
bool TkalChatMngSingle::GetChatText(QString& html, int& totalPrice) {
    const ChatInfo info = editor_->ToWireText();
    if (info.text.isEmpty()) return false;
    const QString style = editor_->FontStyle();
    editor_->Clear();
    html = QStringLiteral("<FONT STYLE=\"%1\">%2</FONT>").arg(style, info.text);
    totalPrice = info.totalPrice;
    return true;
}

void TkalChatMngSingle::AddChatMessage(int userId, const QString& nickName, TDateTime time,
                                       const QString& html, bool isMine, bool allow3D) {
    if (view_) view_->AddMessage(userId, nickName, time, html, isMine, allow3D);
}

void TkalChatMngSingle::AddTip(int kind, const QString& text) {
    if (view_) view_->AddTip(kind, text);
}

void TkalChatMngSingle::FocusEditor() { editor_->setFocus(Qt::OtherFocusReason); }

void TkalChatMngSingle::SelectEmotion() {
    if (!picker_) {
        // The cells, thumbnails included, are made once and the picker is reused afterwards. The
        // position 100, 100 is only a start value, replaced by PlaceAtCursor before each showing.
        picker_ = new TfrmSelectEmotion(this, pictureFolder_,
                                        TfrmSelectEmotion::MakeCells(emotions_, pictureFolder_),
                                        100, 100);
        picker_->OnSelectEmotion = [this](int id) {
            editor_->InsertEmotion(id);
            FocusEditor();
        };
    }
    PlaceAtCursor(picker_);
    picker_->show();
}

void TkalChatMngSingle::SelectEmotion3D() {
    if (!picker3D_) {
        picker3D_ = new TfrmSelectEmotion3D(
            this, pictureFolder_, TfrmSelectEmotion3D::MakeCells(prices3D_, pictureFolder_), 100,
            100);
        picker3D_->OnSelectEmotion = [this](int id) {
            editor_->InsertEmotion3D(id);
            FocusEditor();
        };
    }
    PlaceAtCursor(picker3D_);
    picker3D_->show();
}

// At the mouse, turned to its left or above it where it would pass the screen's edge.
void TkalChatMngSingle::PlaceAtCursor(QWidget* picker) {
    QPoint at = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(at);
    // The cursor may lie on no screen, for instance in a gap between monitors; the primary
    // screen's edges are used then.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        // QRect::right() is left + width - 1, hence the + 1. On a screen spanning 0 to 1919, a
        // picker 460 wide at x = 1460 ends at 1920 and stays; at x = 1500 it would reach 1960 and
        // moves to 1040.
        if (at.x() + picker->width() > area.right() + 1) at.rx() -= picker->width();
        if (at.y() + picker->height() > area.bottom() + 1) at.ry() -= picker->height();
    }
    picker->move(at);
}

}  // namespace kal
