#pragma once

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>
#include <QTextEdit>
#include <QTextFormat>
#include <functional>
#include <vector>

#include "platform/html/HtmlEditText.h"

class QMenu;

namespace kal {

// An entry of the emoticon catalogue: id (0..9999) and name.
struct EmoticonEntry {
    int id = 0;
    QString name;
};

// An entry of the 3D emoticon price list.
struct Emoticon3DPrice {
    int id = 0;
    int price = 0;
};

// The message input of a chat window: rich text in one font for the whole input, emoticon
// pictures inserted at the caret (each carrying its code), Enter to send, Ctrl+Enter for a
// line break. ToWireText turns the content into the message text that is sent.
class HtmlEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit HtmlEdit(QWidget* parent = nullptr);

    // The folder holding "Emotion/" and "Emotion3D/" (the program folder's "Picture/").
    void SetPathRes(const QString& pictureFolder);
    QString PathRes() const { return pictureFolder_; }
    void SetEmotionTables(std::vector<EmoticonEntry> emoticons,
                          std::vector<Emoticon3DPrice> prices3D);
    const std::vector<EmoticonEntry>& Emoticons() const { return emoticons_; }
    const std::vector<Emoticon3DPrice>& Prices3D() const { return prices3D_; }

    // Insert the emoticon picture at the caret (replacing a text selection) and give the
    // input the focus; ids outside 0..9999 have no four-digit code and are ignored.
    void InsertEmotion(int id);
    void InsertEmotion3D(int id);
    // The picture file of an emoticon: <picture folder>Emotion[3D]/<id as four digits>.gif.
    QString EmoticonFile(int id, bool is3D) const;
    // Insert a picture by its file at the caret, as InsertEmotion does; its source in the body
    // HTML is the file as given. A file that does not load as a picture is not inserted.
    void InsertPictureFile(const QString& file);

    // The font dialog (with a colour choice); confirmed choices go through ApplyFont.
    void ChooseFont();
    // Sets the one font of the input; sizes above 24 points become 24.
    void ApplyFont(const QFont& font, const QColor& color);
    QFont ChatFont() const { return font_; }
    QColor ChatColor() const { return color_; }
    // "font:" ["bold "] ["italic "] size "pt " family "; color:#rrggbb"; underline is shown
    // but not part of it. Initially "font:10pt 宋体; color:#000000".
    QString FontStyle() const { return fontStyle_; }

    ChatInfo ToWireText() const;
    // The content as the engine writes its body (EditorBodyHtml), in the input's font style.
    QString BodyHtml() const;
    // When set, pasted and dropped HTML goes through it first; what it gives back is HTML
    // (text, entities, "<BR>"), inserted as pasted HTML always is.
    std::function<QString(const QString& html)> HtmlFilter;
    // Empties the input; the font stays.
    void Clear();

    // "全选(Ctrl+A)", "复制(Ctrl+C)", "粘贴(Ctrl+V)", "剪切(Ctrl+X)", "清除(Ctrl+Q)"; each
    // enabled only when it can act. The caller owns the menu.
    QMenu* CreateContextMenu();

    // "#RRGGBB" (upper-case hex), and back; text that is not "#" and hex digits is black.
    static QString ColorToHtml(const QColor& color);
    static QColor HtmlToColor(const QString& text);

signals:
    // Enter (with or without Shift, not with Ctrl) in the input: the wire text and the price
    // of its 3D emoticons. Raised for an empty input too; the owner decides.
    void EnterChat(const QString& chatInfo, int totalPrice);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void InsertPicture(int id, bool is3D);
    QTextImageFormat PictureFormat(int id, bool is3D) const;
    void InsertLineBreak();
    bool DeleteSelection();
    QTextCharFormat TextFormat() const;
    bool IsEmoticonPicture(const QString& name, int& id, bool& is3D) const;
    void InsertFragmentOf(const QTextDocument& pasted);

    QString pictureFolder_;
    std::vector<EmoticonEntry> emoticons_;
    std::vector<Emoticon3DPrice> prices3D_;
    QMap<QString, int> priceByCode_;
    QFont font_;
    QColor color_ = Qt::black;
    QString fontStyle_;
};

}  // namespace kal
