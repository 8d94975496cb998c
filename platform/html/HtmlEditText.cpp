/*
 * Turns a text document into body HTML, and cuts such HTML down to the message text or to the HTML
 * of a chat line. Writing goes from EditorBodyHtml through BlockItems, which splits a block into
 * characters, breaks and pictures, to LineHtml. Reading in ChatInfoFromBodyHtml is a fixed chain
 * of string searches, not an HTML parser, and it finds tags only in the upper-case spelling
 * written here. The two halves therefore depend on each other: a change to how a break, a
 * paragraph or a picture source is written needs the matching change in the reading half. Nothing
 * is kept between calls; the price is summed through a reference.
 */
#include "platform/html/HtmlEditText.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <vector>

namespace kal {

namespace {

// LineHtml writes exactly this text and TrimTrailingBreaks compares with it, both blanks inside
// the comment included. StripTags needs two passes for it, one for "<BR>" and one for the comment.
const QString kLineBreak = QStringLiteral("<BR><!--  -->");

// Blanks and control characters at both ends go, as the editor's trim has always done;
// non-breaking spaces stay.
QString TrimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20) ++start;
    while (end > start && text[end - 1].unicode() <= 0x20) --end;
    return text.mid(start, end - start);
}

// Trims again after each break it cuts, so that blanks between breaks do not end the loop:
// "a<BR><!--  --> <BR><!--  -->" becomes "a".
QString TrimTrailingBreaks(const QString& text) {
    QString out = TrimBlanks(text);
    while (out.endsWith(kLineBreak)) {
        out.chop(kLineBreak.size());
        out = TrimBlanks(out);
    }
    return out;
}

// Removes every run from a '<' to the next '>' while the first '>' follows the first '<',
// then cuts the text at its first CR LF.
QString StripTags(const QString& text) {
    QString out = TrimBlanks(text);
    for (;;) {
        const qsizetype open = out.indexOf(u'<');
        const qsizetype close = out.indexOf(u'>');
        if (open < 0 || close < 0 || close < open) break;
        out.remove(open, close - open + 1);
    }
    const qsizetype lineEnd = out.indexOf(u"\r\n");
    if (lineEnd >= 0) out.truncate(lineEnd);
    return out;
}

void RemoveFirst(QString& text, QStringView what) {
    const qsizetype at = text.indexOf(what);
    if (at >= 0) text.remove(at, what.size());
}

// Gives an empty string without a complete opening tag, and everything to the end when "</BODY>"
// is absent. The first '>' ends the opening tag, which holds because EscapeAttribute writes a '>'
// in the style as "&gt;".
QString BodyContent(const QString& html) {
    const qsizetype body = html.indexOf(u"<BODY");
    if (body < 0) return {};
    const QString rest = html.mid(body + 5);
    const qsizetype open = rest.indexOf(u'>');
    if (open < 0) return {};
    const qsizetype close = rest.indexOf(u"</BODY>", open + 1);
    return close < 0 ? rest.mid(open + 1) : rest.mid(open + 1, close - open - 1);
}

QString FirstParagraph(const QString& content) {
    const qsizetype open = content.indexOf(u"<P>");
    if (open < 0) return content;
    const qsizetype start = open + 3;
    const qsizetype close = content.indexOf(u"</P>", start);
    return close < 0 ? content.mid(start) : content.mid(start, close - start);
}

// The inside of one "<IMG ...>" (what follows "<IMG" up to the '>') as an escape, or empty
// when the picture is not an emoticon.
QString EmoticonEscape(QStringView tag, const PriceLookup& priceOf3D, int& totalPrice) {
    // The source must be the last attribute and end in a double quote, as LineHtml writes it;
    // anything after it makes the picture count as no emoticon.
    const QStringView ending = u".gif\"";
    if (!tag.endsWith(ending)) return {};
    const qsizetype codeEnd = tag.size() - ending.size();
    const qsizetype codeStart = std::max<qsizetype>(0, codeEnd - 4);
    const QString code = tag.mid(codeStart, codeEnd - codeStart).toString();
    const qsizetype separator = codeStart - 1;
    // For ' src="Emotion3D/0001.gif"' codeEnd is 20, codeStart 16 and separator 15, so the two
    // characters at 13 are "3D". The lower bound of 2 keeps the start from going negative when
    // little or nothing stands before the code.
    const bool is3D = separator >= 2 && tag.mid(separator - 2, 2) == u"3D";
    if (!is3D) return QStringLiteral("\\e") + code;
    // Calling an empty std::function throws, so without a lookup the escape is still written and
    // the total stays as it is.
    if (priceOf3D) totalPrice += priceOf3D(code);
    return QStringLiteral("\\E") + code;
}

QString ReplacePictures(const QString& content, const PriceLookup& priceOf3D, int& totalPrice) {
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype tag = content.indexOf(u"<IMG", pos);
        if (tag < 0) break;
        result += QStringView(content).mid(pos, tag - pos);
        const qsizetype inside = tag + 4;
        const qsizetype close = content.indexOf(u'>', inside);
        if (close < 0) {
            pos = inside;  // a tag cut off: the rest follows as it is
            break;
        }
        result +=
            EmoticonEscape(QStringView(content).mid(inside, close - inside), priceOf3D, totalPrice);
        pos = close + 1;
    }
    result += QStringView(content).mid(pos);
    return result;
}

// ---- document to body HTML ----------------------------------------------------------------

struct Item {
    enum Kind { Char, Break, Picture } kind;
    QChar ch;
    QString source;
};

// The '&' has to go first, or the ampersands of the other entities would be escaped again: '"'
// would end as "&amp;quot;".
QString EscapeAttribute(const QString& value) {
    QString out = value;
    out.replace(u'&', QStringLiteral("&amp;")).replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    return out;
}

// An emoticon's source is built from its code property, not from the file it was loaded from,
// which gives EmoticonEscape the form it takes apart.
QString PictureSource(const QTextImageFormat& format) {
    const QString code = format.stringProperty(EmoticonCodeProperty);
    if (code.isEmpty()) return format.name();
    const bool is3D = format.boolProperty(EmoticonIs3DProperty);
    return (is3D ? QStringLiteral("Emotion3D/") : QStringLiteral("Emotion/")) + code +
           QStringLiteral(".gif");
}

std::vector<Item> BlockItems(const QTextBlock& block) {
    std::vector<Item> items;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QString text = fragment.text();
        const QTextCharFormat format = fragment.charFormat();
        const bool picture = format.isImageFormat();
        // Neighbouring pictures of equal format can share one fragment, so each replacement
        // character becomes an item of its own. One without an image format is dropped.
        for (QChar c : text) {
            if (picture && c == QChar::ObjectReplacementCharacter) {
                items.push_back({Item::Picture, c, PictureSource(format.toImageFormat())});
            } else if (c == QChar::LineSeparator) {
                items.push_back({Item::Break, c, {}});
            } else if (c != QChar::ObjectReplacementCharacter) {
                items.push_back({Item::Char, c, {}});
            }
        }
    }
    return items;
}

void AppendChar(QString& out, QChar c) {
    switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case QChar::Nbsp:
            out += u"&nbsp;";
            break;
        default:
            out += c;
    }
}

bool IsBlank(const std::vector<Item>& items, size_t i) {
    return items[i].kind == Item::Char && items[i].ch == u' ';
}

QString LineHtml(const std::vector<Item>& items) {
    QString out;
    for (size_t i = 0; i < items.size();) {
        const Item& item = items[i];
        if (item.kind == Item::Break) {
            out += kLineBreak;
            ++i;
        } else if (item.kind == Item::Picture) {
            out += QStringLiteral("<IMG src=\"") + EscapeAttribute(item.source) +
                   QStringLiteral("\">");
            ++i;
        } else if (!IsBlank(items, i)) {
            AppendChar(out, item.ch);
            ++i;
        } else {
            size_t end = i;
            while (end < items.size() && IsBlank(items, end)) ++end;
            const bool atLineStart = i == 0 || items[i - 1].kind == Item::Break;
            const bool atLineEnd = end == items.size() || items[end].kind == Item::Break;
            const size_t run = end - i;
            const bool keepAll = atLineStart || atLineEnd;
            // Three blanks inside "a   b" give two "&nbsp;" and one plain blank; two at the start
            // of a line give two "&nbsp;". A picture does not count as a line end.
            for (size_t n = 0; n + (keepAll ? 0 : 1) < run; ++n) out += u"&nbsp;";
            if (!keepAll) out += u' ';
            i = end;
        }
    }
    return out;
}

}  // namespace

ChatInfo ChatInfoFromBodyHtml(const QString& bodyHtml, const PriceLookup& priceOf3D) {
    QString html = bodyHtml;
    // Must come before ReplacePictures, whose own escapes would otherwise lose their marker.
    RemoveFirst(html, u"\\e");
    RemoveFirst(html, u"\\E");
    QString content = BodyContent(html);
    if (content.contains(u"<P>")) content = FirstParagraph(content);
    // Inner runs shrink to their one plain blank, so "a&nbsp;&nbsp; b" becomes "a b". A typed
    // "&nbsp;" survives, because it was written as "&amp;nbsp;".
    content.remove(QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
    ChatInfo info;
    content = ReplacePictures(content, priceOf3D, info.totalPrice);
    // StripTags does not trim after removing tags, so the trailing breaks go first: "a <BR><!--
    // -->" gives "a", not "a " with a blank left over.
    info.text = StripTags(TrimTrailingBreaks(content));
    return info;
}

QString BodyChatInfo(const QString& bodyHtml) {
    QString content = BodyContent(bodyHtml);
    content.remove(QStringLiteral("<P></P>"));
    content.remove(QStringLiteral("<P>&nbsp;</P>"));
    content.remove(QStringLiteral("\r\n"));
    return content;
}

QString EditorBodyHtml(const QTextDocument& document, const QString& bodyStyle) {
    QString out =
        QStringLiteral("<BODY style=\"") + EscapeAttribute(bodyStyle) + QStringLiteral("\">");
    // A single block is written without "<P>", and ChatInfoFromBodyHtml then reads the whole
    // content instead of a first paragraph.
    const bool paragraphs = document.blockCount() > 1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString line = LineHtml(BlockItems(block));
        if (!paragraphs) {
            out += line;
            continue;
        }
        if (block != document.begin()) out += u"\r\n";
        out += QStringLiteral("<P>") + line + QStringLiteral("</P>");
    }
    out += u"</BODY>";
    return out;
}

}  // namespace kal
