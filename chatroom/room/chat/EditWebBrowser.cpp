/*
 * Shows a pane of chat lines as an HTML page, either in an HtmlView of its own or through another
 * surface handed to the constructor. A line is put together by AddChatLine and goes through
 * WriteHTML to InsertAtEnd, followed by a scroll where that is switched on. Prepare has to come
 * first, as it loads the page. The first Prepare that finds the style sheet also applies the
 * background and fonts; until then the background setters just keep their values. Changes to the
 * look of a loaded page are made by small scripts run in it.
 */
#include "chatroom/room/chat/EditWebBrowser.h"

#include <QCursor>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>

#include "chatroom/room/ChatLinks.h"
#include "chatroom/room/RoomText.h"
#include "platform/html/HtmlView.h"

namespace kal::room {

namespace {

// The page's own background colour in the base style below, so this value needs no script in
// Prepare.
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The body style the pane has always had; a pane without a scroll bar lets its owner scroll.
const QString kBaseStyle = QStringLiteral(
    "body{margin:2px 0 0 0px; font:10pt; color:000000; border: 0; %1 background-color: "
    "#ffffff;word-wrap: break-word; word-break: break-all;};");

// Turns a text into a quoted string literal for a script. The text is wrapped in a one-element
// array and the two brackets are cut off again, which leaves the quotes with inner quotes and
// backslashes escaped.
QString Json(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString EscapeAttribute(const QString& text) { return text.toHtmlEscaped(); }

// The text goes in as HTML, so plain text must be escaped by the caller.
QString Span(const QString& part, const QString& text) {
    return QStringLiteral("<span class=\"%1\">%2</span>").arg(part, text);
}

// The link goes into the attribute as it stands. Filling the three places in one arg call matters:
// with chained calls a "%2F" inside the link would be taken for place 2 and overwritten.
QString LinkSpan(const QString& part, const QString& text, const QString& link) {
    if (link.trimmed().isEmpty()) return Span(part, text);
    return QStringLiteral("<span class=\"%1\"><a href=\"%2\">%3</a></span>").arg(part, link, text);
}

}  // namespace

TEditWebBrowser::TEditWebBrowser(QWidget* parent) : QWidget(parent) {
    view_ = new HtmlView(this);
    view_->EnableScroll = false;  // appends scroll by the pane's own EnableScroll
    view_->OfferClear = true;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    PMViewRight = view_->CreateContextMenu();
    // The menu is looked up when the click comes, so a PMViewRight assigned later is the one that
    // opens.
    view_->OnContextMenu = [this](const QPoint& globalPos) {
        if (PMViewRight) PopupMenuAt(globalPos, false);
    };
    // The view's own clear request takes the same path as the menu entry of the other constructor,
    // so it removes the background image too.
    connect(view_, &HtmlView::ClearRequested, this, &TEditWebBrowser::ClearContent);
    connect(view_, &HtmlView::LinkClicked, this, &TEditWebBrowser::OnLinkClicked);
}

// No HtmlView is created here: lines, clearing, scrolling and the background image go to the given
// surface. The context menu is therefore built by hand, with this widget as its owner.
TEditWebBrowser::TEditWebBrowser(TChatSurface* surface, QWidget* parent)
    : QWidget(parent), forward_(surface) {
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("全选(Ctrl+A)"), this, &TEditWebBrowser::SelectAll);
    menu->addAction(QStringLiteral("复制(Ctrl+C)"), this, &TEditWebBrowser::CopySelection);
    menu->addAction(QStringLiteral("清除(Ctrl+Q)"), this, &TEditWebBrowser::ClearContent);
    PMViewRight = menu;
}

TEditWebBrowser::~TEditWebBrowser() = default;

// Another surface answers for itself; for the pane's own view the flag set by Prepare counts.
bool TEditWebBrowser::HasDocument() const { return forward_ ? forward_->HasDocument() : prepared_; }

void TEditWebBrowser::InsertAtEnd(const QString& html) {
    if (forward_) {
        forward_->InsertAtEnd(html);
        return;
    }
    // The append carries the pane's scrolling, so the scroll that follows joins its batch
    // instead of sending a script of its own after every line.
    view_->EnableScroll = EnableScroll;
    view_->AppendHtml(html);
}

void TEditWebBrowser::ClearBody() {
    if (forward_) {
        forward_->ClearBody();
        return;
    }
    view_->ClearBody();
}

void TEditWebBrowser::ScrollToBottom() {
    if (forward_) {
        forward_->ScrollToBottom();
        return;
    }
    if (prepared_) view_->ScrollToEnd();
}

void TEditWebBrowser::SetBkImage(const QString& file) {
    // Stored in either case, so an image set before the pane is initialised is applied by Prepare.
    bkImage_ = file;
    // Another surface is a page of its own, ready when it says so.
    if (forward_) {
        forward_->SetBkImage(file);
        return;
    }
    if (initialized_) ApplyBkImage();
}

void TEditWebBrowser::SetBkColor(std::uint32_t color) {
    // The colour is not passed to another surface; it is kept here and applied to the pane's own
    // view.
    bkColor_ = color;
    if (initialized_) ApplyBkColor();
}

void TEditWebBrowser::Prepare() {
    // The file name is appended directly, so ResourcePath must end with a separator.
    const QString styleSheet = ResourcePath + QStringLiteral("Style.css");
    const bool hasStyleSheet = QFileInfo(styleSheet).isFile();
    if (!forward_) {
        // The overflow rule is fixed when the page is built; a change of EnableScrollbar shows
        // from the next Prepare on.
        QString page = QStringLiteral("<HTML><HEAD><STYLE>") +
                       kBaseStyle.arg(EnableScrollbar ? QStringLiteral("overflow-y: auto;")
                                                      : QStringLiteral("overflow: visible;")) +
                       QStringLiteral("</STYLE>");
        // Every page of the pane links the style sheet, not only the first one.
        if (hasStyleSheet) {
            // The path becomes a file URL and is then escaped, so a "&" in a folder name does not
            // break the attribute.
            page += QStringLiteral("<link href=\"%1\" type=\"text/css\" rel=\"stylesheet\" />")
                        .arg(EscapeAttribute(QUrl::fromLocalFile(styleSheet).toString()));
        }
        page += QStringLiteral("</HEAD><BODY></BODY></HTML>");
        view_->LoadPage(page, QUrl::fromLocalFile(ResourcePath));
    }
    // Has to be set before the fonts below, because ApplyBodyFont does nothing on an unprepared
    // pane.
    prepared_ = true;
    // What follows runs once. Without a style sheet the pane stays uninitialised, and a later
    // Prepare that finds one can still do it.
    if (!hasStyleSheet || initialized_) return;

    // With its style sheet the pane is a chat pane: it follows the newest line, shows its
    // background and takes the user's fonts.
    EnableScroll = true;
    EnableScrollbar = true;
    initialized_ = true;
    if (bkColor_ != kWhite) ApplyBkColor();
    if (!bkImage_.trimmed().isEmpty()) ApplyBkImage();
    const std::filesystem::path folder = FontSavePath.trimmed().toStdString();
    // Both fonts are written to the same body style, so the chat font comes second and wins where
    // they set the same property. Without a save path the input font is left alone and the chat
    // font is 宋体 10.
    if (!FontSavePath.trimmed().isEmpty()) SetFont(LoadFontFrom(folder, kFontSection));
    SetChatFont(FontSavePath.trimmed().isEmpty() ? TChatFont{"宋体", 10, 0, 0}
                                                 : LoadFontFrom(folder, kChatFontSection));
}

void TEditWebBrowser::WriteHTML(const QString& html) {
    // The line is inserted first, so the scroll reaches the end with the new line in place. With
    // EnableScroll off the reader's position is not moved from here.
    InsertAtEnd(html);
    if (EnableScroll) ScrollToBottom();
}

// Builds one div of class aClass with a span for each part that is not empty, in the order 1 to 7.
// Parts 2 and 4 can be links. With just part1 and a linked part2 given, the div holds two spans,
// the second with an anchor inside. The parts are HTML already and are not escaped here.
void TEditWebBrowser::AddChatLine(const QString& aClass, const QString& part1, const QString& part2,
                                  const QString& part3, const QString& part4, const QString& part5,
                                  const QString& part6, const QString& part7, const QString& link2,
                                  const QString& link4) {
    QString line = QStringLiteral("<div class=\"%1\">").arg(aClass);
    if (!part1.isEmpty()) line += Span(QStringLiteral("part1"), part1);
    if (!part2.isEmpty()) line += LinkSpan(QStringLiteral("part2"), part2, link2);
    if (!part3.isEmpty()) line += Span(QStringLiteral("part3"), part3);
    if (!part4.isEmpty()) line += LinkSpan(QStringLiteral("part4"), part4, link4);
    if (!part5.isEmpty()) line += Span(QStringLiteral("part5"), part5);
    if (!part6.isEmpty()) line += Span(QStringLiteral("part6"), part6);
    if (!part7.isEmpty()) line += Span(QStringLiteral("part7"), part7);
    line += QStringLiteral("</div>");
    WriteHTML(line);
}

// A left click without a left menu falls back to the right one. The popup call returns at once and
// does not wait for a choice.
void TEditWebBrowser::PopupMenuAt(const QPoint& globalPos, bool isLeft) {
    if (isLeft && PMViewLeft) {
        PMViewLeft->popup(globalPos);
    } else if (PMViewRight) {
        PMViewRight->popup(globalPos);
    }
}

QString TEditWebBrowser::MaskFilteredWords(const QString& html) const {
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    return room::MaskFilteredWords(html, Filter);
}

void TEditWebBrowser::SelectAll() {
    if (view_) view_->SelectAll();
}

void TEditWebBrowser::CopySelection() {
    if (view_) view_->Copy();
}

void TEditWebBrowser::ClearContent() {
    // Also empties the stored image, so a first Prepare that comes later does not bring it back.
    SetBkImage(QString());
    ClearBody();
}

void TEditWebBrowser::SetFont(const TChatFont& font) {
    // The full font is kept, while the page gets its colour and styles: a bold 黑体 14 shows as a
    // bold 宋体 9.
    font_ = font;
    // The input font's face and size are kept but never reach the page.
    TChatFont shown = font;
    shown.Name = "宋体";
    shown.Size = 9;
    ApplyBodyFont(shown);
}

// Unlike SetFont this passes face and size on to the page too. On an unprepared pane the font is
// only remembered.
void TEditWebBrowser::SetChatFont(const TChatFont& font) {
    chatFont_ = font;
    ApplyBodyFont(font);
}

void TEditWebBrowser::OnLinkClicked(const QString& rawTarget) {
    const QString target = rawTarget.trimmed();
    if (target == u"about:blank") return;
    // Strips the "about:" prefix, so "about:room5" becomes the key "room5". The key is stored
    // before the signal goes out, and the left menu opens after the listeners have run.
    linkKey_ = QString(target).remove(QStringLiteral("about:")).trimmed();
    emit LinkClicked(linkKey_);
    // The signal carries no position, so the menu opens at the mouse cursor.
    if (PMViewLeft) PopupMenuAt(QCursor::pos(), true);
}

void TEditWebBrowser::ApplyBkColor() {
    if (!view_) return;
    view_->RunInPage(QStringLiteral("document.body.style.backgroundColor=%1;")
                         .arg(Json(QString::fromStdString(ColorToHtml(bkColor_)))));
}

void TEditWebBrowser::ApplyBkImage() {
    if (!view_) return;
    // An empty string counts as false in the script, so an empty or blank image name removes the
    // attribute instead of setting it.
    view_->RunInPage(QStringLiteral("(function(v){if(v)document.body.setAttribute('background',v);"
                                    "else document.body.removeAttribute('background');})(%1)")
                         .arg(Json(bkImage_.trimmed())));
}

void TEditWebBrowser::ApplyBodyFont(const TChatFont& font) {
    if (!view_ || !prepared_) return;
    // Sets the font properties one by one on the body's style, which leaves others, such as the
    // background colour, untouched. The calls are collected into one script, so the page is
    // addressed once per font change.
    QString script = QStringLiteral("(function(s){");
    for (const auto& [property, value] : FontDeclarations(font)) {
        script +=
            QStringLiteral("s.setProperty(%1,%2);")
                .arg(Json(QString::fromStdString(property)), Json(QString::fromStdString(value)));
    }
    script += QStringLiteral("})(document.body.style)");
    view_->RunInPage(script);
}

}  // namespace kal::room
