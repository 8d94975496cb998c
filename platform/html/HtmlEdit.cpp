/*
 * A rich text input for chat messages with emoticons, where one font and colour hold for the whole
 * text. ApplyFont sets that font state, and TextFormat turns it into the format that insertions
 * return to. Pasted content is parsed in a separate document and only its text and known emoticons
 * are copied over. Enter converts the document to body HTML, then to wire text with a price, and
 * emits both. The picture folder must be set before emoticons are inserted, as their file names
 * are built then; the price table must be set before the conversion.
 */
#include "platform/html/HtmlEdit.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVBoxLayout>

namespace kal {

namespace {

constexpr int kMaxPointSize = 24;
constexpr int kDefaultPointSize = 10;

// Pads with zeros, so 7 becomes "0007". File names, the code stored in a picture and the price
// keys all use this form and have to agree.
QString FourDigits(int id) { return QStringLiteral("%1").arg(id, 4, 10, QChar(u'0')); }

// The upper bound is what four digits can hold.
bool IsValidEmoticonId(int id) { return id >= 0 && id <= 9999; }

// A selection made only of pictures is no place to insert at.
bool SelectionIsPicturesOnly(const QTextCursor& cursor) {
    // Without a selection the answer is false, so inserting at a bare cursor is allowed.
    if (!cursor.hasSelection()) return false;
    const QString selected = cursor.selectedText();
    for (QChar c : selected) {
        // Qt stands one object replacement character in the text for each picture; a single other
        // character makes it a text selection.
        if (c != QChar::ObjectReplacementCharacter) return false;
    }
    return true;
}

// The font dialog of the input, with the colour beside it.
class FontColorDialog : public QDialog {
public:
    FontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
        : QDialog(parent), color_(color) {
        setWindowTitle(QStringLiteral("字体"));
        fonts_ = new QFontDialog(font, this);
        // The font dialog is embedded, so it drops its own buttons and the native version, which
        // could not sit in a layout.
        fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        // Takes away the window flag of a dialog, so that it is laid out as a child instead of
        // opening by itself.
        fonts_->setWindowFlags(Qt::Widget);
        colorButton_ = new QPushButton(QStringLiteral("颜色..."), this);
        ShowColor();
        connect(colorButton_, &QPushButton::clicked, this, [this] {
            const QColor chosen = QColorDialog::getColor(color_, this, QStringLiteral("颜色"));
            // A cancelled colour dialog returns an invalid colour, and the earlier choice stays.
            if (chosen.isValid()) color_ = chosen;
            ShowColor();
        });
        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(colorButton_);
        bottom->addStretch();
        bottom->addWidget(buttons);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(fonts_);
        layout->addLayout(bottom);
    }

    // Asks for the current font, since the embedded dialog is never accepted itself and its
    // selected font would not be set.
    QFont ChosenFont() const { return fonts_->currentFont(); }
    QColor ChosenColor() const { return color_; }

private:
    void ShowColor() { colorButton_->setStyleSheet(QStringLiteral("color:%1").arg(color_.name())); }

    QFontDialog* fonts_ = nullptr;
    QPushButton* colorButton_ = nullptr;
    QColor color_;
};

}  // namespace

HtmlEdit::HtmlEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    setTabChangesFocus(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Gives font, colour and style string their first values, which insertions and the conversion
    // to HTML depend on.
    ApplyFont(QFont(QStringLiteral("宋体"), kDefaultPointSize), Qt::black);
}

void HtmlEdit::SetPathRes(const QString& pictureFolder) {
    pictureFolder_ = pictureFolder;
    // EmoticonFile appends to the folder directly and IsEmoticonPicture strips it as a prefix, so
    // it has to end in a slash. An empty folder stays empty, which the latter takes as not set.
    if (!pictureFolder_.isEmpty() && !pictureFolder_.endsWith(u'/')) pictureFolder_ += u'/';
}

void HtmlEdit::SetEmotionTables(std::vector<EmoticonEntry> emoticons,
                                std::vector<Emoticon3DPrice> prices3D) {
    emoticons_ = std::move(emoticons);
    prices3D_ = std::move(prices3D);
    // Emptied first, so that a second call replaces the prices instead of adding to them.
    priceByCode_.clear();
    for (const Emoticon3DPrice& entry : prices3D_) {
        // Ids outside four digits are left out, as no picture can carry their code.
        if (IsValidEmoticonId(entry.id)) priceByCode_.insert(FourDigits(entry.id), entry.price);
    }
}

void HtmlEdit::InsertEmotion(int id) { InsertPicture(id, false); }

void HtmlEdit::InsertEmotion3D(int id) { InsertPicture(id, true); }

// With the folder "/res/", id 7 gives "/res/Emotion/0007.gif", or "/res/Emotion3D/0007.gif" for
// the 3D set.
QString HtmlEdit::EmoticonFile(int id, bool is3D) const {
    return pictureFolder_ + (is3D ? QStringLiteral("Emotion3D/") : QStringLiteral("Emotion/")) +
           FourDigits(id) + QStringLiteral(".gif");
}

QTextImageFormat HtmlEdit::PictureFormat(int id, bool is3D) const {
    QTextImageFormat picture;
    // The name is a file URL, not a path, and IsEmoticonPicture has to turn it back when such a
    // picture is pasted.
    picture.setName(QUrl::fromLocalFile(EmoticonFile(id, is3D)).toString());
    picture.setProperty(EmoticonCodeProperty, FourDigits(id));
    picture.setProperty(EmoticonIs3DProperty, is3D);
    return picture;
}

void HtmlEdit::InsertPicture(int id, bool is3D) {
    if (!IsValidEmoticonId(id)) return;
    QTextCursor cursor = textCursor();
    // Inserting would replace the selection, so the call does nothing when only pictures are
    // selected.
    if (SelectionIsPicturesOnly(cursor)) return;
    cursor.insertImage(PictureFormat(id, is3D));
    // What is typed next is text again, not a copy of the picture's format.
    cursor.setCharFormat(TextFormat());
    // textCursor() returns a copy; the new position and format reach the editor only through this
    // call.
    setTextCursor(cursor);
    setFocus();
}

void HtmlEdit::InsertPictureFile(const QString& file) {
    const QImage picture(file);
    // Covers a missing file as well as one that Qt cannot read.
    if (picture.isNull()) return;
    QTextCursor cursor = textCursor();
    if (SelectionIsPicturesOnly(cursor)) return;
    // The document finds the picture by its name, whatever the name looks like.
    document()->addResource(QTextDocument::ImageResource, QUrl(file), picture);
    // Carries no emoticon code, unlike the format from PictureFormat.
    QTextImageFormat format;
    format.setName(file);
    cursor.insertImage(format);
    cursor.setCharFormat(TextFormat());
    setTextCursor(cursor);
    setFocus();
}

void HtmlEdit::InsertLineBreak() {
    QTextCursor cursor = textCursor();
    if (SelectionIsPicturesOnly(cursor)) return;
    // A line separator breaks the line inside the same paragraph, where a new block would start
    // another one.
    cursor.insertText(QString(QChar::LineSeparator), TextFormat());
    setTextCursor(cursor);
}

// The result tells keyPressEvent whether Ctrl+Q was used up or should go on to the base class.
bool HtmlEdit::DeleteSelection() {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return false;
    cursor.removeSelectedText();
    setTextCursor(cursor);
    return true;
}

void HtmlEdit::ChooseFont() {
    FontColorDialog dialog(font_, color_, this);
    if (dialog.exec() == QDialog::Accepted) ApplyFont(dialog.ChosenFont(), dialog.ChosenColor());
    setFocus();
}

void HtmlEdit::ApplyFont(const QFont& font, const QColor& color) {
    QFont chosen = font;
    int size = chosen.pointSize();
    // pointSize() is -1 for a font sized in pixels; such a font gets 10 points. Larger sizes are
    // cut, so 36 becomes 24.
    if (size <= 0) size = kDefaultPointSize;
    size = std::min(size, kMaxPointSize);
    chosen.setPointSize(size);
    font_ = chosen;
    color_ = color.isValid() ? color : QColor(Qt::black);

    document()->setDefaultFont(font_);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    // Merging changes only font and colour, so pictures in the text keep their names and emoticon
    // codes.
    all.mergeCharFormat(TextFormat());
    // Needed for what is typed next, above all in an empty document, where the merge finds no text
    // to change.
    setCurrentCharFormat(TextFormat());

    // Builds the CSS that goes along with the body HTML, for example "font:bold 12pt 宋体;
    // color:#000000".
    QString style = QStringLiteral("font:");
    if (font_.bold()) style += QStringLiteral("bold ");
    if (font_.italic()) style += QStringLiteral("italic ");
    style += QStringLiteral("%1pt ").arg(size) + font_.family();
    style += QStringLiteral("; color:") + color_.name();
    fontStyle_ = style;
}

QTextCharFormat HtmlEdit::TextFormat() const {
    QTextCharFormat format;
    format.setFont(font_);
    format.setForeground(color_);
    return format;
}

ChatInfo HtmlEdit::ToWireText() const {
    // A code that is not in the price table yields a default-constructed price.
    return ChatInfoFromBodyHtml(EditorBodyHtml(*document(), fontStyle_),
                                [this](const QString& code) { return priceByCode_.value(code); });
}

QString HtmlEdit::BodyHtml() const { return EditorBodyHtml(*document(), fontStyle_); }

void HtmlEdit::Clear() {
    clear();
    // clear() can also reset the current format, so the chosen font has to be set again.
    setCurrentCharFormat(TextFormat());
}

// Entries are enabled by the selection and clipboard of this moment, so the menu is built anew
// each time. The editor is its parent, but the caller should free it when it closes.
QMenu* HtmlEdit::CreateContextMenu() {
    auto* menu = new QMenu(this);
    const bool selected = textCursor().hasSelection();
    QAction* all = menu->addAction(QStringLiteral("全选(Ctrl+A)"));
    connect(all, &QAction::triggered, this, &QTextEdit::selectAll);
    QAction* copyAction = menu->addAction(QStringLiteral("复制(Ctrl+C)"));
    copyAction->setEnabled(selected);
    connect(copyAction, &QAction::triggered, this, &QTextEdit::copy);
    QAction* pasteAction = menu->addAction(QStringLiteral("粘贴(Ctrl+V)"));
    pasteAction->setEnabled(canPaste());
    connect(pasteAction, &QAction::triggered, this, &QTextEdit::paste);
    QAction* cutAction = menu->addAction(QStringLiteral("剪切(Ctrl+X)"));
    cutAction->setEnabled(selected);
    connect(cutAction, &QAction::triggered, this, &QTextEdit::cut);
    QAction* clearAction = menu->addAction(QStringLiteral("清除(Ctrl+Q)"));
    connect(clearAction, &QAction::triggered, this, &HtmlEdit::Clear);
    return menu;
}

// Writes each channel as two hex digits: red 255, green 128, blue 0 gives "#FF8000". Alpha is left
// out.
QString HtmlEdit::ColorToHtml(const QColor& color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QChar(u'0'))
        .arg(color.green(), 2, 16, QChar(u'0'))
        .arg(color.blue(), 2, 16, QChar(u'0'))
        .toUpper();
}

// Reads one to eight hex digits as a plain number and uses its low 24 bits, so "#80FF0000" is pure
// red. Text of another form gives black.
QColor HtmlEdit::HtmlToColor(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^#([0-9A-Fa-f]{1,8})$"));
    const QRegularExpressionMatch match = hex.match(text.trimmed());
    if (!match.hasMatch()) return Qt::black;
    const uint value = match.captured(1).toUInt(nullptr, 16);
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

void HtmlEdit::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ctrl) {
            InsertLineBreak();
        } else {
            // Converted at the moment of sending. The text stays in the editor, as nothing here
            // clears it.
            const ChatInfo info = ToWireText();
            emit EnterChat(info.text, info.totalPrice);
        }
        event->accept();
        return;
    }
    // Ctrl+Q deletes the selection only; without one the key goes on.
    if (ctrl && event->key() == Qt::Key_Q && DeleteSelection()) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void HtmlEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the menu must outlive this function; the attribute above deletes
    // it when it closes.
    menu->popup(event->globalPos());
    event->accept();
}

// Bare image data is refused, because insertFromMimeData handles only HTML and text.
bool HtmlEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasHtml() || source->hasText();
}

// Pasted and dropped content keeps its text, its line breaks and our own emoticon pictures,
// and takes the input's font: foreign pictures, fonts and colours stay out of the message.
void HtmlEdit::insertFromMimeData(const QMimeData* source) {
    QTextDocument pasted;
    if (source->hasHtml()) {
        // HTML is preferred when both forms are offered. A filter, if one is set, sees it before
        // the document parses it.
        pasted.setHtml(HtmlFilter ? HtmlFilter(source->html()) : source->html());
    } else if (source->hasText()) {
        pasted.setPlainText(source->text());
    } else {
        return;
    }
    InsertFragmentOf(pasted);
}

// Accepts a local file URL or a plain path, but only directly inside the two emoticon folders.
// "Emotion3D/0007.gif" under the picture folder gives id 7 and is3D true; on failure both outputs
// stay untouched.
bool HtmlEdit::IsEmoticonPicture(const QString& name, int& id, bool& is3D) const {
    static const QRegularExpression emoticon(QStringLiteral("^Emotion(3D)?/(\\d{4})\\.gif$"));
    if (pictureFolder_.isEmpty()) return false;
    const QUrl url(name);
    const QString path = url.isLocalFile() ? url.toLocalFile() : name;
    if (!path.startsWith(pictureFolder_)) return false;
    const QRegularExpressionMatch match = emoticon.match(path.mid(pictureFolder_.size()));
    if (!match.hasMatch()) return false;
    is3D = !match.captured(1).isEmpty();
    id = match.captured(2).toInt();
    return true;
}

void HtmlEdit::InsertFragmentOf(const QTextDocument& pasted) {
    QTextCursor cursor = textCursor();
    // Groups all changes up to endEditBlock, so one undo takes back the whole paste.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QTextCharFormat text = TextFormat();
    for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
        // No block goes before the first paragraph, so a paste of one paragraph continues the
        // current line.
        if (block != pasted.begin()) cursor.insertBlock();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) {
                QString plain = fragment.text();
                // Such a character left in plain text would look like a picture to
                // SelectionIsPicturesOnly.
                plain.remove(QChar::ObjectReplacementCharacter);
                cursor.insertText(plain, text);
                continue;
            }
            int id = 0;
            bool is3D = false;
            // Other pictures are dropped, while the text around them is kept.
            if (!IsEmoticonPicture(fragment.charFormat().toImageFormat().name(), id, is3D)) {
                continue;
            }
            // Qt joins neighbouring pictures of equal format into one fragment, so three equal
            // emoticons arrive as length 3 and need three inserts. The format is built afresh from
            // the id, so nothing else of the pasted one comes along.
            for (int n = 0; n < fragment.length(); ++n) cursor.insertImage(PictureFormat(id, is3D));
        }
    }
    // If the paste ended in a picture, text typed next would otherwise take over its format.
    cursor.setCharFormat(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

}  // namespace kal
