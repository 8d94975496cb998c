/*
 * Two text helpers for chat lines: one takes the key out of a link mark, the other masks filtered
 * words in HTML. Masking cuts the HTML into runs, looks for words in the text runs only and joins
 * all runs again, so tags and entities come out unchanged.
 */
#include "chatroom/room/ChatLinks.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace kal::room {

// "see link[abc] now" gives "abc". Only the first "link[" counts, and the key ends at the first
// "]" after it. A missing mark, an unclosed one and "link[]" all give an empty string.
QString ParseLinkKey(const QString& text) {
    static const QString open = QStringLiteral("link[");
    const qsizetype at = text.indexOf(open);
    if (at < 0) return {};
    const qsizetype start = at + open.size();
    const qsizetype close = text.indexOf(u']', start);
    if (close < 0) return {};
    return text.mid(start, close - start);
}

namespace {

// The HTML cut into runs: tags and entities (kept whole) and text between them.
struct Run {
    QString text;
    bool markup = false;
};

// Joined in order, the runs give the input back exactly. "a&lt;<b>c" becomes "a", "&lt;", "<b>",
// "c". A "<" that is never closed takes the rest of the text as markup.
std::vector<Run> SplitMarkup(const QString& html) {
    static const QRegularExpression markup(
        QStringLiteral("<[^>]*>?|&(?:#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);"));
    std::vector<Run> runs;
    qsizetype pos = 0;
    for (auto it = markup.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > pos) {
            runs.push_back({html.mid(pos, match.capturedStart() - pos), false});
        }
        runs.push_back({match.captured(0), true});
        pos = match.capturedEnd();
    }
    if (pos < html.size()) runs.push_back({html.mid(pos), false});
    return runs;
}

}  // namespace

// The filter is a regular expression; an invalid one leaves the HTML as it is. Runs are searched
// separately, so a match does not reach across a tag or entity.
QString MaskFilteredWords(const QString& html, const QString& filter) {
    if (filter.isEmpty()) return html;
    const QRegularExpression expression(filter, QRegularExpression::DotMatchesEverythingOption);
    if (!expression.isValid()) return html;
    std::vector<Run> runs = SplitMarkup(html);
    // Each distinct word found, in order of first occurrence, is masked everywhere in the text.
    QStringList words;
    for (const Run& run : runs) {
        if (run.markup) continue;
        for (auto it = expression.globalMatch(run.text); it.hasNext();) {
            const QString word = it.next().captured(0);
            // A pattern such as "x*" also matches nothing at all; such empty matches are not words
            // and are left out.
            if (!word.isEmpty() && !words.contains(word)) words << word;
        }
    }
    if (words.isEmpty()) return html;
    QString out;
    for (Run& run : runs) {
        if (!run.markup) {
            for (const QString& word : words) {
                // Replaces the literal word, not the pattern: with filter "^bad", "bad, not bad"
                // becomes "XXX, not XXX". One X per UTF-16 unit keeps the length.
                run.text.replace(word, QString(word.size(), u'X'), Qt::CaseSensitive);
            }
        }
        out += run.text;
    }
    return out;
}

}  // namespace kal::room
