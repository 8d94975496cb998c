#include "platform/html/HtmlSanitizer.h"

#include <QDir>
#include <QUrl>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kal {

namespace {

bool IsDroppedControl(char16_t c) {
    if (c == u'\t' || c == u'\n' || c == u'\r') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool IsAsciiAlnum(QChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

bool IsHexDigit(QChar c) {
    return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

uint HexValue(QChar c) {
    if (IsAsciiDigit(c)) return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    return c.unicode() - u'A' + 10;
}

QString AsciiLower(QStringView s) {
    QString out = s.toString();
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    }
    return out;
}

// ---- character references ----------------------------------------------------------------

// The few named references that matter for reading attribute values (the ones used to hide
// schemes and separators included). Unknown names stay literal, and since every value is
// escaped again on output, the browser then sees exactly the text that was checked.
constexpr std::array<std::pair<const char16_t*, char16_t>, 16> kNamedRefs{{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"nbsp", 0xA0},
    {u"colon", u':'},
    {u"tab", u'\t'},
    {u"newline", u'\n'},
    {u"sol", u'/'},
    {u"bsol", u'\\'},
    {u"lpar", u'('},
    {u"rpar", u')'},
    {u"num", u'#'},
    {u"period", u'.'},
    {u"semi", u';'},
}};

void AppendCodePoint(QString& out, uint cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1);
}

// Reads a numeric reference at s[i] == '&'; returns the length consumed, 0 when there is none.
qsizetype ReadNumericRef(QStringView s, qsizetype i, QString& out) {
    qsizetype j = i + 1;
    if (j >= s.size() || s[j] != u'#') return 0;
    ++j;
    const bool hex = j < s.size() && (s[j] == u'x' || s[j] == u'X');
    if (hex) ++j;
    const qsizetype digitsStart = j;
    quint64 value = 0;
    while (j < s.size() && (hex ? IsHexDigit(s[j]) : IsAsciiDigit(s[j]))) {
        value = value * (hex ? 16 : 10) + HexValue(s[j]);
        if (value > 0x10FFFF) value = 0x110000;
        ++j;
    }
    if (j == digitsStart) return 0;
    if (j < s.size() && s[j] == u';') ++j;
    AppendCodePoint(out, static_cast<uint>(value));
    return j - i;
}

qsizetype ReadNamedRef(QStringView s, qsizetype i, QString& out) {
    qsizetype j = i + 1;
    while (j < s.size() && IsAsciiAlnum(s[j]) && j - i <= 32) ++j;
    if (j == i + 1 || j >= s.size() || s[j] != u';') return 0;
    const QString name = s.mid(i + 1, j - i - 1).toString();
    for (const auto& [refName, value] : kNamedRefs) {
        if (name == QStringView(refName)) {
            out += QChar(value);
            return j + 1 - i;
        }
    }
    return 0;
}

QString DecodeAttributeValue(QStringView s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] == u'&') {
            qsizetype used = ReadNumericRef(s, i, out);
            if (used == 0) used = ReadNamedRef(s, i, out);
            if (used > 0) {
                i += used;
                continue;
            }
        }
        out += s[i];
        ++i;
    }
    return out;
}

// Length of a well-formed reference starting at s[i] == '&' (kept as it stands in text),
// 0 when the '&' is a plain character.
qsizetype WellFormedRefLength(QStringView s, qsizetype i) {
    qsizetype j = i + 1;
    if (j < s.size() && s[j] == u'#') {
        ++j;
        const bool hex = j < s.size() && (s[j] == u'x' || s[j] == u'X');
        if (hex) ++j;
        const qsizetype start = j;
        while (j < s.size() && j - start < 8 && (hex ? IsHexDigit(s[j]) : IsAsciiDigit(s[j]))) {
            ++j;
        }
        if (j == start) return 0;
    } else {
        if (j >= s.size() || !IsAsciiLetter(s[j])) return 0;
        while (j < s.size() && IsAsciiAlnum(s[j]) && j - i <= 32) ++j;
    }
    return j < s.size() && s[j] == u';' ? j + 1 - i : 0;
}

// ---- tokens -------------------------------------------------------------------------------

struct Attribute {
    QString name;   // lower case
    QString value;  // references decoded
};

struct Tag {
    QString name;  // lower case
    bool isEnd = false;
    std::vector<Attribute> attributes;

    const Attribute* Find(const QString& attrName) const {
        for (const Attribute& a : attributes) {
            if (a.name == attrName) return &a;
        }
        return nullptr;
    }
};

// A tolerant tag reader that follows the HTML tokenizer where it matters for safety: quoted
// values may hold '>', a missing space between attributes starts a new one, the first of two
// equal attribute names wins, and a tag cut off by the end of the text is no tag at all.
class TagReader {
public:
    explicit TagReader(QStringView text) : s_(text) {}

    // s[pos] == '<' and a tag starts there: reads it and moves pos past its '>'.
    // Returns nothing (and pos at the end) when the text ends inside the tag.
    std::optional<Tag> Read(qsizetype& pos) const {
        Tag tag;
        qsizetype i = pos + 1;
        if (s_[i] == u'/') {
            tag.isEnd = true;
            ++i;
        }
        const qsizetype nameStart = i;
        while (i < s_.size() && !IsHtmlSpace(s_[i]) && s_[i] != u'/' && s_[i] != u'>') ++i;
        tag.name = AsciiLower(s_.mid(nameStart, i - nameStart));
        if (!ReadAttributes(i, tag)) {
            pos = s_.size();
            return std::nullopt;
        }
        pos = i;
        return tag;
    }

private:
    bool ReadAttributes(qsizetype& i, Tag& tag) const {
        for (;;) {
            while (i < s_.size() && (IsHtmlSpace(s_[i]) || s_[i] == u'/')) ++i;
            if (i >= s_.size()) return false;
            if (s_[i] == u'>') {
                ++i;
                return true;
            }
            const qsizetype nameStart = i;
            ++i;  // a first '=' belongs to the name
            while (i < s_.size() && !IsHtmlSpace(s_[i]) && s_[i] != u'/' && s_[i] != u'>' &&
                   s_[i] != u'=') {
                ++i;
            }
            Attribute attr{AsciiLower(s_.mid(nameStart, i - nameStart)), {}};
            qsizetype j = i;
            while (j < s_.size() && IsHtmlSpace(s_[j])) ++j;
            if (j < s_.size() && s_[j] == u'=') {
                i = j + 1;
                while (i < s_.size() && IsHtmlSpace(s_[i])) ++i;
                if (!ReadValue(i, attr.value)) return false;
            }
            if (!tag.Find(attr.name)) tag.attributes.push_back(std::move(attr));
        }
    }

    bool ReadValue(qsizetype& i, QString& value) const {
        if (i >= s_.size()) return false;
        if (s_[i] == u'"' || s_[i] == u'\'') {
            const QChar quote = s_[i];
            const qsizetype end = s_.indexOf(quote, i + 1);
            if (end < 0) return false;
            value = DecodeAttributeValue(s_.mid(i + 1, end - i - 1));
            i = end + 1;
            return true;
        }
        const qsizetype start = i;
        while (i < s_.size() && !IsHtmlSpace(s_[i]) && s_[i] != u'>') ++i;
        value = DecodeAttributeValue(s_.mid(start, i - start));
        return true;
    }

    QStringView s_;
};

// ---- attribute checks ---------------------------------------------------------------------

// The text that the checks of a link or picture must see: without what a URL parser ignores
// (surrounding blanks and controls, tabs and line ends inside) and without every character
// that the output drops (EscapeHtml), so that nothing checked can change on the way out
// (".<DEL>." must meet the ".." check as "..").
QString CleanUrlText(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c != u'\t' && c != u'\n' && c != u'\r' && !IsDroppedControl(c.unicode())) out += c;
    }
    qsizetype start = 0;
    qsizetype end = out.size();
    while (start < end && out[start].unicode() <= 0x20) ++start;
    while (end > start && out[end - 1].unicode() <= 0x20) --end;
    return out.mid(start, end - start);
}

std::optional<QString> SafeLinkTarget(const QString& value) {
    const QString href = CleanUrlText(value);
    const QString lower = AsciiLower(href);
    if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://")) return std::nullopt;
    for (QChar c : href) {
        if (c.unicode() < 0x20 || c == u'\\') return std::nullopt;
    }
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return href;
}

bool HasDotSegment(const QString& path) {
    const QStringList segments = path.split(u'/');
    for (const QString& segment : segments) {
        if (segment == u"." || segment == u"..") return true;
    }
    return false;
}

bool UnderOneOf(const QString& path, const QStringList& folders) {
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString clean = QDir::cleanPath(folder);
        if (!QDir::isAbsolutePath(clean)) continue;
        const QString prefix = clean.endsWith(u'/') ? clean : clean + u'/';
        if (path.startsWith(prefix) && path.size() > prefix.size()) return true;
    }
    return false;
}

// The local path of a "file:" reference, or nothing for any other form of it.
std::optional<QString> FileUrlPath(const QString& src) {
    const QString rest = src.mid(5);
    if (rest.startsWith(u"///")) return rest.mid(2);
    if (rest.startsWith(u"//localhost/", Qt::CaseInsensitive)) return rest.mid(11);
    if (rest.startsWith(u'/') && !rest.startsWith(u"//")) return rest;
    return std::nullopt;
}

std::optional<QString> SafePictureSource(const QString& value, const QStringList& folders) {
    if (folders.isEmpty()) return std::nullopt;
    QString src = CleanUrlText(value);
    src.replace(u'\\', u'/');  // the engine reads a backslash in a path as a slash
    if (src.isEmpty()) return std::nullopt;
    QString path = src;
    if (AsciiLower(src).startsWith(u"file:")) {
        // A file address carries its path percent-encoded, as this function writes it: the
        // checks below see the decoded path, so that a second pass keeps what the first wrote.
        const std::optional<QString> local = FileUrlPath(src);
        if (!local) return std::nullopt;
        path = QUrl::fromPercentEncoding(local->toUtf8());
        if (src.contains(u'?') || src.contains(u'#')) return std::nullopt;
    }
    for (QChar c : path) {
        if (c.unicode() < 0x20 || IsDroppedControl(c.unicode()) || c == u'?' || c == u'#' ||
            c == u'%' || c == u'\\')
            return std::nullopt;
    }
    if (path.contains(u':') || path.contains(u"//") || HasDotSegment(path)) return std::nullopt;
    if (!path.startsWith(u'/')) return path;  // relative: stays under the pane's own folder
    if (!UnderOneOf(path, folders)) return std::nullopt;
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool IsSafeColor(const QString& value) {
    const QString v = value.trimmed();
    if (v.isEmpty() || v.size() > 20) return false;
    if (v[0] == u'#') {
        if (v.size() < 4 || v.size() > 9) return false;
        for (qsizetype i = 1; i < v.size(); ++i) {
            if (!IsHexDigit(v[i])) return false;
        }
        return true;
    }
    for (QChar c : v) {
        if (!IsAsciiLetter(c)) return false;
    }
    return true;
}

bool IsSafeFace(const QString& value) {
    if (value.trimmed().isEmpty() || value.size() > 64) return false;
    for (QChar c : value) {
        const bool ok = c.isLetterOrNumber() || c == u' ' || c == u',' || c == u'-' || c == u'_' ||
                        c == u'.' || c == u'\'';
        if (!ok) return false;
    }
    return true;
}

bool IsSafeFontSize(const QString& value) {
    const QString v = value.trimmed();
    qsizetype i = 0;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) ++i;
    return v.size() == i + 1 && v[i] >= u'1' && v[i] <= u'7';
}

constexpr std::array<const char16_t*, 10> kStyleProperties{
    u"color",      u"background-color", u"font",         u"font-family",     u"font-size",
    u"font-style", u"font-weight",      u"font-variant", u"text-decoration", u"line-height",
};

constexpr std::array<const char16_t*, 4> kStyleFunctions{u"rgb", u"rgba", u"hsl", u"hsla"};

bool IsAllowedStyleProperty(const QString& name) {
    for (const char16_t* p : kStyleProperties) {
        if (name == QStringView(p)) return true;
    }
    return false;
}

// A parenthesis may only open rgb(), rgba(), hsl() or hsla(); everything else that could
// fetch or compute (url(, expression(, image-set(...) is thereby out.
bool ParenthesesAreColors(const QString& value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'(') continue;
        qsizetype start = i;
        while (start > 0 && IsAsciiLetter(value[start - 1])) --start;
        const QString function = AsciiLower(QStringView(value).mid(start, i - start));
        bool known = false;
        for (const char16_t* f : kStyleFunctions) known = known || function == QStringView(f);
        if (!known) return false;
    }
    return true;
}

bool IsSafeStyleValue(const QString& value) {
    if (value.isEmpty() || value.contains(u"/*")) return false;
    for (QChar c : value) {
        const bool ok = c.isLetterOrNumber() || c == u' ' || c == u'#' || c == u'%' || c == u'.' ||
                        c == u',' || c == u'-' || c == u'+' || c == u'\'' || c == u'"' ||
                        c == u'/' || c == u'!' || c == u'(' || c == u')';
        if (!ok) return false;
    }
    return ParenthesesAreColors(value);
}

// ---- bounded lengths ------------------------------------------------------------------------

// One message must not be able to cover the pane (or shrink to nothing), so every length in a
// kept declaration has a bound. Font sizes take absolute units only: em, % and the keywords
// "larger" and "smaller" compound through nested elements, so no bound on one value holds.
constexpr double kMinFontPoints = 6;
constexpr double kMaxFontPoints = 72;
constexpr double kMaxLengthPoints = 72;  // any other absolute length, either sign
constexpr double kMaxFactor = 3;         // em-like factors and unitless line heights

struct Dimension {
    double value = 0;
    QString unit;  // lower case; empty for a bare number
};

std::optional<Dimension> ReadDimension(const QString& token) {
    qsizetype i = 0;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) ++i;
    const qsizetype numberStart = i;
    while (i < token.size() && (IsAsciiDigit(token[i]) || token[i] == u'.')) ++i;
    if (i == numberStart || (i == numberStart + 1 && token[numberStart] == u'.')) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QStringView(token).left(i).toDouble(&ok);
    if (!ok) return std::nullopt;
    return Dimension{value, AsciiLower(QStringView(token).mid(i))};
}

std::optional<double> AbsolutePoints(const Dimension& d) {
    constexpr std::array<std::pair<const char16_t*, double>, 7> kPointsPer{{
        {u"pt", 1.0},
        {u"px", 0.75},
        {u"pc", 12.0},
        {u"in", 72.0},
        {u"cm", 72.0 / 2.54},
        {u"mm", 72.0 / 25.4},
        {u"q", 72.0 / 101.6},
    }};
    for (const auto& [unit, points] : kPointsPer) {
        if (d.unit == QStringView(unit)) return d.value * points;
    }
    return std::nullopt;
}

std::optional<double> Factor(const Dimension& d) {
    if (d.unit.isEmpty() || d.unit == u"em" || d.unit == u"rem" || d.unit == u"ex" ||
        d.unit == u"ch") {
        return d.value;
    }
    if (d.unit == u"%") return d.value / 100;
    return std::nullopt;
}

bool IsBoundedFontSize(const QString& token) {
    const std::optional<Dimension> d = ReadDimension(token);
    if (!d) return token != u"larger" && token != u"smaller";  // a keyword such as "x-large"
    const std::optional<double> points = AbsolutePoints(*d);
    return points && *points >= kMinFontPoints && *points <= kMaxFontPoints;
}

bool IsBoundedLineHeight(const QString& token) {
    const std::optional<Dimension> d = ReadDimension(token);
    if (!d) return true;  // "normal"
    if (const std::optional<double> points = AbsolutePoints(*d)) {
        return *points >= 0 && *points <= kMaxLengthPoints;
    }
    const std::optional<double> factor = Factor(*d);
    return factor && *factor >= 0 && *factor <= kMaxFactor;
}

bool IsBoundedLength(const QString& token) {
    const std::optional<Dimension> d = ReadDimension(token);
    if (!d || d->unit.isEmpty() || d->unit == u"deg") return true;  // words, weights, angles
    if (const std::optional<double> points = AbsolutePoints(*d)) {
        return std::abs(*points) <= kMaxLengthPoints;
    }
    const std::optional<double> factor = Factor(*d);
    return factor && std::abs(*factor) <= kMaxFactor;
}

// Calls check(token, afterSlash) for every word of a style value outside quotes and
// parentheses (colour functions hold only colour numbers); afterSlash marks the line height
// of the font shorthand ("12pt/1.5"). False as soon as one check fails.
template <typename Check>
bool EveryWord(const QString& value, Check check) {
    QString word;
    bool afterSlash = false;
    int depth = 0;
    QChar quote;
    const auto flush = [&] {
        const bool ok = word.isEmpty() || check(AsciiLower(word), afterSlash);
        word.clear();
        return ok;
    };
    for (QChar c : value) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth > 0) {
        } else if (c == u' ' || c == u',' || c == u'/') {
            if (!flush()) return false;
            if (c == u'/') afterSlash = true;
        } else {
            word += c;
        }
    }
    return flush();
}

bool HasBoundedLengths(const QString& property, const QString& value) {
    if (property == u"font-size") {
        return EveryWord(value, [](const QString& w, bool) { return IsBoundedFontSize(w); });
    }
    if (property == u"line-height") {
        return EveryWord(value, [](const QString& w, bool) { return IsBoundedLineHeight(w); });
    }
    if (property == u"font") {
        // Of the shorthand's words, those with a unit before the slash are the size; bare
        // numbers there are weights.
        return EveryWord(value, [](const QString& w, bool afterSlash) {
            if (afterSlash) return IsBoundedLineHeight(w);
            const std::optional<Dimension> d = ReadDimension(w);
            if (d && d->unit.isEmpty()) return true;
            return d ? IsBoundedFontSize(w) : w != u"larger" && w != u"smaller";
        });
    }
    return EveryWord(value, [](const QString& w, bool) { return IsBoundedLength(w); });
}

// Keeps the declarations that pass, in their order, as "name:value" joined by "; ".
// A backslash anywhere drops the whole attribute: CSS escapes can spell any word.
std::optional<QString> SafeStyle(const QString& value) {
    if (value.contains(u'\\')) return std::nullopt;
    QStringList kept;
    for (const QString& declaration : value.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0) continue;
        const QString name = AsciiLower(declaration.left(colon).trimmed());
        const QString propertyValue = declaration.mid(colon + 1).trimmed();
        if (!IsAllowedStyleProperty(name) || !IsSafeStyleValue(propertyValue) ||
            !HasBoundedLengths(name, propertyValue)) {
            continue;
        }
        kept << name + u':' + propertyValue;
    }
    if (kept.isEmpty()) return std::nullopt;
    return kept.join(u"; ");
}

// ---- elements -----------------------------------------------------------------------------

// Elements whose content is not for showing: dropped together with everything up to their
// end tag.
constexpr std::array<const char16_t*, 14> kDroppedWithContent{
    u"script",  u"style",    u"iframe",   u"frame",    u"frameset", u"object", u"noscript",
    u"noembed", u"noframes", u"template", u"textarea", u"title",    u"xmp",    u"plaintext",
};

bool IsDroppedWithContent(const QString& name) {
    for (const char16_t* n : kDroppedWithContent) {
        if (name == QStringView(n)) return true;
    }
    return false;
}

bool IsVoid(const QString& name) { return name == u"br" || name == u"img"; }

bool IsAllowedElement(const QString& name) {
    constexpr std::array<const char16_t*, 9> kAllowed{u"font", u"span", u"b",   u"i", u"u",
                                                      u"br",   u"p",    u"img", u"a"};
    for (const char16_t* n : kAllowed) {
        if (name == QStringView(n)) return true;
    }
    return false;
}

void AppendAttribute(QString& out, const char16_t* name, const QString& value) {
    out += u' ';
    out += QStringView(name);
    out += u"=\"";
    out += EscapeHtml(value);
    out += u'"';
}

// The attributes an allowed element keeps, written out; nothing when the element itself
// must go (an IMG without a picture of ours, an A without a web address).
std::optional<QString> AllowedAttributes(const Tag& tag, const QStringList& folders) {
    QString out;
    if (tag.name == u"img") {
        const Attribute* src = tag.Find(QStringLiteral("src"));
        const std::optional<QString> safe =
            src ? SafePictureSource(src->value, folders) : std::nullopt;
        if (!safe) return std::nullopt;
        AppendAttribute(out, u"src", *safe);
        return out;
    }
    if (tag.name == u"a") {
        const Attribute* href = tag.Find(QStringLiteral("href"));
        const std::optional<QString> safe = href ? SafeLinkTarget(href->value) : std::nullopt;
        if (!safe) return std::nullopt;
        AppendAttribute(out, u"href", *safe);
        AppendAttribute(out, u"rel", QStringLiteral("noreferrer noopener"));
        return out;
    }
    if (tag.name != u"font" && tag.name != u"span") return out;
    for (const Attribute& a : tag.attributes) {
        if (a.name == u"style") {
            if (const std::optional<QString> style = SafeStyle(a.value)) {
                AppendAttribute(out, u"style", *style);
            }
        } else if (tag.name == u"font" && a.name == u"color" && IsSafeColor(a.value)) {
            AppendAttribute(out, u"color", a.value.trimmed());
        } else if (tag.name == u"font" && a.name == u"face" && IsSafeFace(a.value)) {
            AppendAttribute(out, u"face", a.value);
        } else if (tag.name == u"font" && a.name == u"size" && IsSafeFontSize(a.value)) {
            AppendAttribute(out, u"size", a.value.trimmed());
        }
    }
    return out;
}

class Sanitizer {
public:
    Sanitizer(QStringView html, const QStringList& folders)
        : s_(html), folders_(folders), reader_(html) {}

    QString Run() {
        out_.reserve(s_.size());
        qsizetype i = 0;
        while (i < s_.size()) {
            i = s_[i] == u'<' ? Markup(i) : Text(i);
        }
        while (!open_.empty()) CloseTop();
        return out_;
    }

private:
    struct Open {
        QString name;
        bool written;
    };

    // One character of text, or a whole well-formed reference, which shows as text anyway.
    // Returns where reading goes on.
    qsizetype Text(qsizetype i) {
        const QChar c = s_[i];
        if (c == u'&') {
            const qsizetype length = WellFormedRefLength(s_, i);
            if (length == 0) {
                out_ += u"&amp;";
                return i + 1;
            }
            out_ += s_.mid(i, length);
            return i + length;
        }
        if (c == u'>') {
            out_ += u"&gt;";
        } else if (!IsDroppedControl(c.unicode())) {
            out_ += c;
        }
        return i + 1;
    }

    // s[i] == '<'. Returns where reading goes on.
    qsizetype Markup(qsizetype i) {
        const qsizetype next = i + 1;
        if (next < s_.size() && s_[next] == u'!') return SkipDeclaration(i);
        if (next < s_.size() && s_[next] == u'?') return SkipTo(i, u">");
        const bool tagStart =
            next < s_.size() &&
            (IsAsciiLetter(s_[next]) ||
             (s_[next] == u'/' && next + 1 < s_.size() && IsAsciiLetter(s_[next + 1])));
        if (!tagStart) {
            out_ += u"&lt;";
            return next;
        }
        qsizetype pos = i;
        const std::optional<Tag> tag = reader_.Read(pos);
        if (!tag) return s_.size();
        if (!tag->isEnd && IsDroppedWithContent(tag->name)) return SkipElement(pos, tag->name);
        if (tag->isEnd) {
            EndTag(tag->name);
        } else {
            StartTag(*tag);
        }
        return pos;
    }

    qsizetype SkipDeclaration(qsizetype i) {
        if (s_.mid(i).startsWith(u"<!--")) return SkipTo(i + 4, u"-->");
        return SkipTo(i, u">");
    }

    qsizetype SkipTo(qsizetype from, QStringView end) const {
        const qsizetype at = s_.indexOf(end, from);
        return at < 0 ? s_.size() : at + end.size();
    }

    // Past the end tag of a dropped element, or to the end of the text.
    qsizetype SkipElement(qsizetype from, const QString& name) const {
        const QString endTag = QStringLiteral("</") + name;
        for (qsizetype at = s_.indexOf(endTag, from, Qt::CaseInsensitive); at >= 0;
             at = s_.indexOf(endTag, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = at + endTag.size();
            if (after < s_.size() && !IsHtmlSpace(s_[after]) && s_[after] != u'/' &&
                s_[after] != u'>') {
                continue;
            }
            const qsizetype close = s_.indexOf(u'>', after);
            return close < 0 ? s_.size() : close + 1;
        }
        return s_.size();
    }

    void StartTag(const Tag& tag) {
        if (!IsAllowedElement(tag.name)) return;
        const std::optional<QString> attributes = AllowedAttributes(tag, folders_);
        const bool written = attributes.has_value();
        if (written) {
            out_ += u'<' + tag.name.toUpper() + *attributes + u'>';
        }
        if (!IsVoid(tag.name)) open_.push_back({tag.name, written});
    }

    void EndTag(const QString& name) {
        if (!IsAllowedElement(name) || IsVoid(name)) return;
        auto it = open_.rbegin();
        while (it != open_.rend() && it->name != name) ++it;
        if (it == open_.rend()) return;
        const auto depth = std::distance(open_.rbegin(), it) + 1;
        for (auto n = 0; n < depth; ++n) CloseTop();
    }

    void CloseTop() {
        if (open_.back().written) out_ += QStringLiteral("</") + open_.back().name.toUpper() + u'>';
        open_.pop_back();
    }

    QStringView s_;
    const QStringList& folders_;
    TagReader reader_;
    QString out_;
    std::vector<Open> open_;
};

}  // namespace

QString EscapeHtml(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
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
            case u'"':
                out += u"&quot;";
                break;
            case u'\'':
                out += u"&#39;";
                break;
            default:
                if (!IsDroppedControl(c.unicode())) out += c;
        }
    }
    return out;
}

QString SanitizeHtml(const QString& html, const QStringList& pictureFolders) {
    return Sanitizer(html, pictureFolders).Run();
}

std::optional<QString> SanitizeStyle(const QString& style) { return SafeStyle(style); }

}  // namespace kal
