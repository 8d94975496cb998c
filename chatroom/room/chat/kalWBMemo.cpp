/*
 * Builds the HTML for a pane that shows one gift announcement and hands it to a page view. Setup
 * stores the folder and writes an empty styled document; after that each ShowGift empties the body
 * and appends one marquee fragment. ResPath ties the steps together: it is the base address of the
 * document and also the folder in which ShowGift looks for the gift's picture, so it has to be set
 * before either is used.
 */
#include "chatroom/room/chat/kalWBMemo.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/html/HtmlSanitizer.h"
#include "platform/html/HtmlView.h"

namespace kal::room {

namespace {

// A colour of the level settings: six hex digits, written with its "#" so that the page reads
// it in any mode. Anything else is not put into the style at all.
QString CssColour(const QString& colour) {
    // The match covers the whole text: " 00ff7F " becomes "#00ff7F", while "red" and "#fff" give
    // an empty string, which makes the caller leave the background colour out.
    static const QRegularExpression kSixHex(QStringLiteral("^#?[0-9A-Fa-f]{6}$"));
    const QString trimmed = colour.trimmed();
    if (!kSixHex.match(trimmed).hasMatch()) return {};
    return trimmed.startsWith(u'#') ? trimmed : u'#' + trimmed;
}

// A picture file as the inside of a quoted url() or src: a file URL, percent-encoded.
QString FileUrl(const QString& file) {
    // Full encoding turns a space into %20 and a double quote into %22, so a file name cannot end
    // the quoted text around it.
    return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

// The file, when it exists inside folder (or anywhere, without a folder).
bool IsPictureIn(const QString& file, const QString& folder) {
    const QFileInfo info(file);
    if (!info.isFile()) return false;
    if (folder.isEmpty()) return true;
    // Canonical paths have links and ".." resolved, so the real places are compared. The added "/"
    // keeps "/res2/a.gif" from counting as inside "/res". A folder that does not exist gives an
    // empty root, and without the test for it the prefix would be "/" alone, which every absolute
    // path matches.
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && info.canonicalFilePath().startsWith(root + u'/');
}

}  // namespace

TkalWBMemo::TkalWBMemo(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("kalWBMemo"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new HtmlView(this);
    view_->setObjectName(QStringLiteral("ChequeView"));
    // One announcement at a time: nothing to follow at the end.
    view_->EnableScroll = false;
    layout->addWidget(view_);
}

QString TkalWBMemo::BaseDocument(const QString& image, bool scroll, const QString& color) {
    const QString overflow = scroll ? QStringLiteral("auto") : QStringLiteral("hidden");
    const QString background = CssColour(color);
    QString css =
        QStringLiteral(
            "body{margin:2; font:10pt; color:#000000; %1border: 0; overflow-X: hidden; "
            "overflow-Y: %2};")
            .arg(background.isEmpty() ? QString()
                                      : QStringLiteral("background-color:%1; ").arg(background),
                 overflow);
    // A picture pane never scrolls and has its own light colour behind the picture.
    if (!image.isEmpty()) {
        css += QStringLiteral(
                   "body{margin:2; font:10pt; color:#000000; border: 0; overflow-X: hidden; "
                   "overflow-Y: hidden; background: url(\"%1\") no-repeat fixed center center; "
                   "background-color: #F1F7FC};")
                   .arg(FileUrl(image));
    }
    // The style hides what overflows sideways, so in a scrolling pane long words must break or
    // their ends would be cut off.
    const QString body = scroll ? QStringLiteral("<BODY style=\"word-break:break-all;\"></BODY>")
                                : QStringLiteral("<BODY ></BODY>");
    return QStringLiteral("<HEAD><STYLE>") + css + QStringLiteral("</STYLE></HEAD>") + body;
}

void TkalWBMemo::Setup(const QString& path, const QString& image, bool scroll,
                       const QString& color) {
    // Stored first, because LoadHtml takes its base address from it.
    ResPath = path;
    LoadHtml(BaseDocument(image, scroll, color));
}

void TkalWBMemo::LoadHtml(const QString& html) {
    // Relative addresses resolve against the part up to the last slash: with "/res/" a.gif means
    // /res/a.gif, with "/res" it would mean /a.gif. The fallback adds its slash here; ResPath is
    // used as it was given.
    view_->LoadPage(html,
                    QUrl::fromLocalFile(ResPath.isEmpty() ? QDir::currentPath() + u'/' : ResPath));
}

void TkalWBMemo::Clear() {
    // Only the body's content goes; the style that Setup put into the head stays for the next
    // announcement.
    view_->RunInPage(QStringLiteral("if (document.body) document.body.innerHTML = '';"));
}

QString TkalWBMemo::GiftHtml(std::int32_t giverId, std::int32_t receiverId,
                             const QString& giverName, const QString& receiverName,
                             const QString& giftName, const QString& time,
                             const QString& pictureFile) {
    const QString picture = pictureFile.isEmpty()
                                ? QString()
                                : QStringLiteral("<img src=\"%1\">").arg(FileUrl(pictureFile));
    // All seven values go into one arg() call, which fills the markers in a single pass. With
    // chained calls a nickname holding "%3" would itself be taken for a marker.
    return QStringLiteral(
               "<body><marquee scrollamount=1 scrolldelay=4 align=\"left\"><table><tr><td>%1</td>"
               "<td nowrap><FONT style=\"FONT-SIZE:10pt;\" face=Verdana color=#ff0000>%2[%3] 送给 "
               "%4[%5] 一张 %6</FONT><FONT style=\"FONT-SIZE:8pt;\">[%7]</FONT></td></tr></table>"
               "</marquee></body>")
        .arg(picture, EscapeHtml(giverName), QString::number(giverId), EscapeHtml(receiverName),
             QString::number(receiverId), EscapeHtml(giftName), EscapeHtml(time));
}

void TkalWBMemo::ShowGift(std::int32_t giverId, std::int32_t receiverId, const QString& giverName,
                          const QString& receiverName, const QString& giftName, const QString& time,
                          const QString& picture) {
    Clear();
    // A refused picture costs only the picture: its cell stays empty and the text still scrolls
    // by.
    const QString shown = IsPictureIn(picture, ResPath) ? picture : QString();
    view_->AppendHtml(
        GiftHtml(giverId, receiverId, giverName, receiverName, giftName, time, shown));
}

}  // namespace kal::room
