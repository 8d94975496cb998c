#include "chatroom/room/PasteFilter.h"

#include <QRegularExpression>

namespace kal::room {

namespace {

// The filter's engine lets "." match line ends, and reads "(?i)" at the start of a pattern.
QRegularExpression Pattern(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
}

QString RemoveAll(const QString& text, const QString& pattern) {
    QString out = text;
    return out.remove(Pattern(pattern));
}

const QString kBreak = QStringLiteral("<BR>");

}  // namespace

QStringList ListMatches(const QString& text, const QString& pattern) {
    QStringList found;
    const QRegularExpression expression = Pattern(pattern);
    if (!expression.isValid()) return found;
    for (auto it = expression.globalMatch(text); it.hasNext();) {
        const QString match = it.next().captured(0);
        if (!found.contains(match)) found << match;
    }
    return found;
}

QString ReplaceMatches(const QString& text, const QString& pattern, const QString& replacement) {
    if (text.isEmpty()) return text;
    QStringList pending = ListMatches(text, pattern);
    QString out = text;
    while (!pending.isEmpty()) {
        const QString match = pending.takeFirst();
        // A break survives while it is the last tag listed, or another break follows it.
        if (match.contains(kBreak) && (pending.isEmpty() || pending.first().contains(kBreak))) {
            continue;
        }
        out.replace(match, replacement, Qt::CaseSensitive);
    }
    return out;
}

QString StripPastedTags(const QString& text) {
    const QString untagged = ReplaceMatches(text, QStringLiteral("\\<.*?>"), QString());
    // "&nbsp" without its ";": two words joined by "&nbsp;" come out joined by ";".
    return ReplaceMatches(untagged, QStringLiteral("\\&nbsp"), QString());
}

QString CleanHtmlFormat(const QString& html) {
    QString text = html;
    const bool office =
        Pattern(QStringLiteral("(?i)xmlns:o=\"urn:schemas-microsoft-com:office:office\""))
            .match(text)
            .hasMatch();
    const QRegularExpressionMatch fragment =
        Pattern(QStringLiteral("(?i)<!--StartFragment-->(.*)<!--EndFragment-->")).match(text);
    if (fragment.hasMatch()) text = fragment.captured(1);
    if (office) {
        // Conditional comments, "[if ...]" wrappers and the v:, o:, w: elements of Office
        // markup; the classes hold "|" as the filter always had them.
        text = RemoveAll(text, QStringLiteral("(?i)<!--[^>]+?>.+?<[^>]+?-->"));
        text = RemoveAll(text, QStringLiteral("(?i)<[^\\]|>]*\\[[if|endif][^>]+>"));
        text = RemoveAll(text, QStringLiteral("(?i)</?[v|o|w]:[^>]+>"));
        text.replace(Pattern(QStringLiteral("(?i)[\\r|\\n]{2,}")), QStringLiteral(" "));
    }
    return StripPastedTags(text);
}

}  // namespace kal::room
