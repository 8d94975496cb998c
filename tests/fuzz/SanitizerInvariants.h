/*
 * Runs the sanitizer once and walks its output from left to right as a small strict parser,
 * aborting the process at the first broken promise so that the fuzzer sees a crash. CheckSanitized
 * is the way in: it sanitizes, has SanitizedOutput check the result and hands that result back for
 * further use. The walk sends each '<' to Tag and each '&' to Reference, and both return the index
 * just past what they read. Tags share the stack open_, which must be empty at the end of the
 * text. Attribute values are unescaped first and then judged by what they mean, with separate
 * rules for links, pictures and styles.
 */
#pragma once

// What SanitizeHtml promises, checked on what it gives back for hostile input: only allowed
// elements and attributes, written in its own strict form; links to the web only; pictures
// inside their folders; lengths that cannot cover a pane; and a second pass changes nothing.
// Shared by every fuzz target whose text ends up in a pane.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/html/HtmlSanitizer.h"

namespace kal::fuzz {

using namespace Qt::StringLiterals;

// The folders a chat window's transcript passes (its emoticon folders).
inline const QStringList& PictureFolders() {
    // Each folder ends in a slash, so a prefix test for "Emotion/" cannot also match "Emotion3D/".
    static const QStringList folders{QStringLiteral("/pics/picture/Emotion/"),
                                     QStringLiteral("/pics/picture/Emotion3D/")};
    return folders;
}

// Keeps references to both strings, so they must outlive the object; CheckSanitized holds them for
// the whole check.
class SanitizedOutput {
public:
    SanitizedOutput(const QString& input, const QString& output) : in_(input), out_(output) {}

    void Check() {
        for (qsizetype i = 0; i < out_.size();) {
            const QChar c = out_[i];
            if (c == u'<') {
                i = Tag(i);
            } else if (c == u'&') {
                i = Reference(i);
            } else {
                if (c == u'>') Fail("a bare '>' in text");
                if (IsDropped(c)) Fail("a control character in text");
                ++i;
            }
        }
        // Has a meaning only after the whole walk: Tag pushes on a start tag and pops on its end
        // tag, so anything left here was never closed.
        if (!open_.empty()) Fail("an element left open");
        if (SanitizeHtml(out_, PictureFolders()) != out_) Fail("a second pass changed the output");
        // Without '<' or '&' the input holds no markup or references, so the exact output can be
        // predicted. This catches a sanitizer that keeps its output well-formed by throwing text
        // away.
        if (!in_.contains(u'<') && !in_.contains(u'&') && out_ != PlainText(in_)) {
            Fail("plain text did not come through");
        }
    }

private:
    // Being noreturn, it lets callers go on as if the tested condition held, for example to pop a
    // stack just found not empty.
    [[noreturn]] void Fail(const char* what) const {
        std::fprintf(stderr, "sanitizer invariant broken: %s\ninput:  %s\noutput: %s\n", what,
                     in_.toUtf8().constData(), out_.toUtf8().constData());
        std::abort();
    }

    // True for the C0 controls except tab, line feed and carriage return, and for 0x7F to 0x9F.
    static bool IsDropped(QChar c) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r') return false;
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    }

    // The expected output for text without markup: "a>b" becomes "a&gt;b", dropped controls vanish
    // and quotes stay as they are.
    static QString PlainText(const QString& text) {
        QString out;
        for (QChar c : text) {
            if (c == u'>') {
                out += u"&gt;";
            } else if (!IsDropped(c)) {
                out += c;
            }
        }
        return out;
    }

    // The value as the browser reads it: the sanitizer escapes exactly these five.
    static QString Unescape(QString v) {
        v.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
        // The ampersand comes last, or "&amp;lt;" would be decoded twice and end as "<" instead of
        // "&lt;".
        return v.replace(u"&#39;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
    }

    // Reads ASCII letters of one case and moves i past them. A name in the wrong case gives an
    // empty word, which no allow-list holds, so "<b>" fails where "<B>" passes.
    QString Word(qsizetype& i, bool upper) const {
        QString w;
        while (i < out_.size() && ((upper ? out_[i] >= u'A' && out_[i] <= u'Z'
                                          : (out_[i] >= u'a' && out_[i] <= u'z')))) {
            w += out_[i++];
        }
        return w;
    }

    // Takes the index of the '&' and checks form alone, not whether the name is known: "&#39;",
    // "&#x27;" and "&amp;" pass, "&#x;" and "& " fail.
    qsizetype Reference(qsizetype i) const {
        qsizetype j = i + 1;
        if (j < out_.size() && out_[j] == u'#') {
            ++j;
            const bool hex = j < out_.size() && (out_[j] == u'x' || out_[j] == u'X');
            if (hex) ++j;
            const qsizetype start = j;
            while (j < out_.size() &&
                   (out_[j].isDigit() || (hex && QStringLiteral("abcdefABCDEF").contains(out_[j]))))
                ++j;
            if (j == start) Fail("a '&#' without digits");
        } else {
            const qsizetype start = j;
            while (j < out_.size() && out_[j].unicode() < 0x80 && out_[j].isLetterOrNumber()) ++j;
            if (j == start) Fail("a bare '&' in text");
        }
        if (j >= out_.size() || out_[j] != u';') Fail("a reference without ';'");
        return j + 1;
    }

    qsizetype Tag(qsizetype i) {
        qsizetype j = i + 1;
        const bool end = j < out_.size() && out_[j] == u'/';
        if (end) ++j;
        const QString name = Word(j, true);
        const QStringList allowed = AllowedAttributes(name);
        // Elements without attributes also get an empty list, so they are told apart from unknown
        // ones by name.
        if (allowed.isEmpty() &&
            !QStringList{u"B"_s, u"I"_s, u"U"_s, u"BR"_s, u"P"_s}.contains(name)) {
            Fail("an element off the allow-list");
        }
        if (end) {
            if (open_.empty() || open_.back() != name) Fail("an end tag that closes nothing open");
            open_.pop_back();
        } else {
            QStringList seen;
            // Exactly one blank stands before each attribute; a second one yields an empty name
            // and fails.
            while (j < out_.size() && out_[j] == u' ') {
                ++j;
                const QString attribute = Word(j, false);
                if (!allowed.contains(attribute) || seen.contains(attribute)) {
                    Fail("an attribute off the allow-list");
                }
                seen << attribute;
                if (out_.mid(j, 2) != u"=\"") Fail("an unquoted value");
                const qsizetype close = out_.indexOf(u'"', j + 2);
                if (close < 0) Fail("an open quote");
                // The text between the quotes, still escaped. A raw '<' or '>' must be looked for
                // here, because unescaping may rightly produce one.
                const QString raw = out_.mid(j + 2, close - j - 2);
                if (raw.contains(u'<') || raw.contains(u'>')) Fail("markup in a value");
                CheckValue(attribute, Unescape(raw));
                j = close + 1;
            }
            if (name == u"IMG" && !seen.contains(u"src")) Fail("a picture without source");
            if (name == u"A" && !seen.contains(u"href")) Fail("a link without address");
            if (name != u"BR" && name != u"IMG") open_.push_back(name);
        }
        if (j >= out_.size() || out_[j] != u'>') Fail("a tag not closed by '>'");
        return j + 1;
    }

    static QStringList AllowedAttributes(const QString& element) {
        if (element == u"FONT") return {u"style"_s, u"color"_s, u"face"_s, u"size"_s};
        if (element == u"SPAN") return {u"style"_s};
        if (element == u"IMG") return {u"src"_s};
        if (element == u"A") return {u"href"_s, u"rel"_s};
        return {};
    }

    void CheckValue(const QString& attribute, const QString& value) const {
        for (QChar c : value) {
            // Stricter than for text: tabs and line breaks are refused in values as well.
            if (IsDropped(c) || c == u'\t' || c == u'\n' || c == u'\r')
                Fail("a control in a value");
        }
        if (attribute == u"href") {
            const QString lower = value.toLower();
            if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://")) {
                Fail("a link that is not http or https");
            }
        } else if (attribute == u"rel") {
            if (value != u"noreferrer noopener") Fail("a link that shares its referrer");
        } else if (attribute == u"src") {
            CheckPicture(value);
        } else if (attribute == u"style") {
            CheckStyle(value);
        }
    }

    void CheckPicture(const QString& src) const {
        if (src.contains(u'\\') || src.contains(u'?') || src.contains(u'#'))
            Fail("a picture with a query");
        // Decoding comes before the split into segments, so "%2e%2e/" is seen as "../".
        QString path = QUrl::fromPercentEncoding(src.toUtf8());  // the engine decodes "%2e"
        const bool local = path.startsWith(u"file:///");
        if (local) path = path.mid(7);
        for (const QString& segment : path.split(u'/')) {
            if (segment == u"." || segment == u"..") Fail("a picture path that climbs");
        }
        if (!local) {
            if (path.startsWith(u'/') || path.contains(u':'))
                Fail("a picture outside the pane's folder");
            return;
        }
        for (const QString& folder : PictureFolders()) {
            // The folder alone is not a picture, so something must follow it.
            if (path.startsWith(folder) && path.size() > folder.size()) return;
        }
        Fail("a picture outside its folders");
    }

    // No fetching or computing, and no length that could cover the pane (72 pt).
    void CheckStyle(const QString& style) const {
        QString unquoted;
        QChar quote;
        for (QChar c : style) {
            if (!quote.isNull()) {
                // A null quote means outside a string. Quoted text is left out, so a font name
                // containing "vw" is not taken for a unit.
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else {
                unquoted += c.toLower();
            }
        }
        for (const char16_t* banned : {u"url(", u"expression", u"\\", u"/*", u"@", u"vw", u"vh",
                                       u"vmin", u"vmax", u"calc("}) {
            if (unquoted.contains(QStringView(banned)))
                Fail("a style that fetches, computes or fills the view");
        }
        // Points per unit; units not listed here are not measured.
        static const std::vector<std::pair<QString, double>> kUnits{
            {u"pt"_s, 1},  {u"px"_s, 0.75}, {u"pc"_s, 12},
            {u"in"_s, 72}, {u"cm"_s, 28.3}, {u"mm"_s, 2.83}};
        static const QRegularExpression separators(QStringLiteral("[ ,/:;()]"));
        for (QString word : unquoted.split(separators, Qt::SkipEmptyParts)) {
            // A sign is dropped so that a large negative length is caught as well.
            if (word.startsWith(u'+') || word.startsWith(u'-')) word.remove(0, 1);
            qsizetype i = 0;
            while (i < word.size() && (word[i].isDigit() || word[i] == u'.')) ++i;
            if (i == 0) continue;
            const double number = word.left(i).toDouble();
            for (const auto& [unit, points] : kUnits) {
                // 96px is 96 * 0.75 = 72 and passes, 97px is 72.75 and fails; the extra 0.01
                // leaves room for rounding.
                if (word.mid(i) == unit && number * points > 72.01) {
                    Fail("a length that covers the pane");
                }
            }
        }
    }

    const QString& in_;
    const QString& out_;
    std::vector<QString> open_;
};

// Sanitises the text for a transcript and checks every promise on the result.
inline QString CheckSanitized(const QString& input) {
    const QString output = SanitizeHtml(input, PictureFolders());
    SanitizedOutput(input, output).Check();
    return output;
}

}  // namespace kal::fuzz
