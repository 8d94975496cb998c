/*
 * Wraps an HtmlEdit as the chat input: it filters the editor's events, sends the content on Enter
 * and reports changes through TextChange. Send passes the content to the owner by SendChat and
 * then empties the editor, unless the owner calls KeepContent while handling that signal. Two
 * fonts are held, the input font and the chat font, each with its own section in the saved
 * settings; both are applied to the same editor, so the one set last is what shows.
 */
#include "chatroom/room/chat/RoomChatInput.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QVBoxLayout>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/PasteFilter.h"
#include "chatroom/room/chat/ChatFontDialogs.h"
#include "platform/html/HtmlEdit.h"
#include "platform/html/HtmlEditText.h"

namespace kal::room {

namespace {

// A missing or unreadable fonts file gives the fonts of a first start.
const TChatFont kReadDefaults{"宋体", 10, 0, 0};

QFont ToQFont(const TChatFont& font) {
    QFont qfont(QString::fromStdString(font.Name), font.Size);
    // Styles is a set of bits, so several can apply at once. The colour is no part of a QFont and
    // goes to the editor separately.
    qfont.setBold(font.Styles & fsBold);
    qfont.setItalic(font.Styles & fsItalic);
    qfont.setUnderline(font.Styles & fsUnderline);
    qfont.setStrikeOut(font.Styles & fsStrikeOut);
    return qfont;
}

bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

}  // namespace

TRoomChatInput::TRoomChatInput(QWidget* parent) : QWidget(parent) {
    edit_ = new HtmlEdit(this);
    edit_->HtmlFilter = CleanHtmlFormat;
    edit_->installEventFilter(this);
    // Keys arrive at the editor but drops at its viewport, so both are watched.
    edit_->viewport()->installEventFilter(this);
    setFocusProxy(edit_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    SetChatFont(chatFont_);
}

TRoomChatInput::~TRoomChatInput() = default;

void TRoomChatInput::InsertFace(const TEmotionInfo& face) {
    // The input takes FileOrg, whereas the stills of EmotionImages are loaded from FileFixed.
    InsertPicture(QString::fromStdString(face.FileOrg));
}

void TRoomChatInput::InsertPicture(const QString& file) { edit_->InsertPictureFile(file); }

QString TRoomChatInput::ChatInfo() const { return BodyChatInfo(edit_->BodyHtml()); }

void TRoomChatInput::ClearContent() { edit_->Clear(); }

void TRoomChatInput::FocusDocument() {
    if (!edit_->hasFocus()) edit_->setFocus();
}

// Works only during the SendChat signal, because Send resets the flag before and after it; a slot
// run through a queued connection would come too late.
void TRoomChatInput::KeepContent() { keep_ = true; }

void TRoomChatInput::SetFont(const TChatFont& font) {
    font_ = font;
    // The input font's face and size are kept (and saved) but the input shows 宋体 at 9
    // points, as the loudspeaker has always shown it.
    TChatFont shown = font;
    shown.Name = "宋体";
    shown.Size = 9;
    ApplyFontToEditor(shown);
}

void TRoomChatInput::SetChatFont(const TChatFont& font) {
    chatFont_ = font;
    ApplyFontToEditor(font);
}

void TRoomChatInput::LoadFont() {
    const QString folder = FontSavePath.trimmed();
    SetFont(folder.isEmpty() ? kReadDefaults : LoadFontFrom(folder.toStdString(), kFontSection));
}

void TRoomChatInput::LoadChatFont() {
    const QString folder = FontSavePath.trimmed();
    SetChatFont(folder.isEmpty() ? kReadDefaults
                                 : LoadFontFrom(folder.toStdString(), kChatFontSection));
}

void TRoomChatInput::ChooseChatFont() {
    const std::optional<TChatFont> chosen = ChooseChatFontDialog(chatFont_, this);
    if (chosen) {
        SetChatFont(*chosen);
        // Without a folder the choice still applies, but is not saved.
        if (!FontSavePath.isEmpty()) {
            SaveFontTo(FontSavePath.toStdString(), kChatFontSection, chatFont_);
        }
    }
    FocusDocument();
}

void TRoomChatInput::ChooseFontColor() {
    TChatFont font = font_;
    font.Name = "宋体";
    font.Size = 9;
    // A cancelled dialog gives no value, and the present colour stays.
    if (const auto color = ChooseColorDialog(font.Color, this)) font.Color = *color;
    SetFont(font);
    if (!FontSavePath.isEmpty()) SaveFontTo(FontSavePath.toStdString(), kFontSection, font_);
    FocusDocument();
}

bool TRoomChatInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_->viewport() && event->type() == QEvent::Drop) {
        // Told once the editor has taken the (cleaned) drop in.
        QMetaObject::invokeMethod(
            this, [this] { emit TextChange(ChatInfo()); }, Qt::QueuedConnection);
    }
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Enter is the editor's own line break.
        if (IsEnter(key) && !(key->modifiers() & Qt::ControlModifier)) {
            Send();
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        // The release of Enter comes here too, so after a send the owner is told of the emptied or
        // kept content.
        emit TextChange(ChatInfo());
    }
    return QWidget::eventFilter(watched, event);
}

void TRoomChatInput::Send() {
    // With nobody connected the text stays in the editor rather than being cleared unsent.
    if (!isSignalConnected(QMetaMethod::fromSignal(&TRoomChatInput::SendChat))) return;
    keep_ = false;
    const QString chatInfo = ChatInfo();
    // Empty content raises no signal, yet the editor is still cleared below, as keep_ is false
    // then.
    if (!chatInfo.isEmpty()) emit SendChat(chatInfo);
    // The owner keeps what did not go out (too long, too soon) for the user to change.
    if (!keep_) ClearContent();
    keep_ = false;
    FocusDocument();
}

void TRoomChatInput::ApplyFontToEditor(const TChatFont& font) {
    edit_->ApplyFont(ToQFont(font), ToQColor(font.Color));
}

}  // namespace kal::room
