#pragma once

#include <QString>
#include <QWidget>

#include "chatroom/room/ChatFonts.h"

namespace kal {
class HtmlEdit;
}

namespace kal::room {

struct TEmotionInfo;

// The chat input of the room (and the loudspeaker composer's): an HtmlEdit in the chat font,
// holding text and face pictures. Enter and Shift+Enter send, Ctrl+Enter breaks the line;
// pasted and dropped HTML is cleaned by the paste filter first. ChatInfo is the body HTML the
// room's chat line is made from: upper-case tags, "<P>" paragraphs, "<BR><!--  -->" breaks,
// "<IMG src="…">" faces by their picture file, without empty paragraphs and line ends.
class TRoomChatInput : public QWidget {
    Q_OBJECT
public:
    explicit TRoomChatInput(QWidget* parent = nullptr);
    ~TRoomChatInput() override;

    // The face's animated picture (FileOrg) at the caret.
    void InsertFace(const TEmotionInfo& face);
    void InsertPicture(const QString& file);

    QString ChatInfo() const;
    void ClearContent();
    void FocusDocument();

    // Called by a SendChat handler when the text did not go out (too long, too soon): the
    // input keeps it for the user to change. Without it, the input is cleared after SendChat.
    void KeepContent();

    // The input font (the loudspeaker's colour button) and the chat font (the chat manager's
    // font button); setting one applies it to the whole input. Neither is saved here.
    const TChatFont& Font() const { return font_; }
    void SetFont(const TChatFont& font);
    const TChatFont& ChatFont() const { return chatFont_; }
    void SetChatFont(const TChatFont& font);
    // Reads [FONTCONFIG] / [CHATFONTCONFIG] of FontSavePath's Config.ini and applies it.
    void LoadFont();
    void LoadChatFont();
    // The font dialog (8 to 24 points, with colour and styles); a confirmed choice becomes the
    // chat font and is saved when FontSavePath is set.
    void ChooseChatFont();
    // The colour dialog of the input font: the face becomes "宋体" at 9 points whatever the
    // answer; a confirmed colour is taken; the font is saved when FontSavePath is set.
    void ChooseFontColor();

    kal::HtmlEdit* Editor() const { return edit_; }

    QString FontSavePath;  // the user's folder holding Config.ini

signals:
    // Enter or Shift+Enter with a non-empty ChatInfo.
    void SendChat(const QString& chatInfo);
    // A key was released in the input, or something was dropped into it: the content may have
    // changed.
    void TextChange(const QString& chatInfo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Send();
    void ApplyFontToEditor(const TChatFont& font);

    kal::HtmlEdit* edit_ = nullptr;
    TChatFont font_;
    TChatFont chatFont_;
    bool keep_ = false;
};

}  // namespace kal::room
