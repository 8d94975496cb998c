#include "platform/html/FontMap.h"

#include <QFont>
#include <QFontDatabase>
#include <array>

namespace kal {

namespace {

using namespace Qt::StringLiterals;

enum class Look { CjkSans, LatinSans, Serif, Fixed };

struct Entry {
    // Points to a string literal, which lives as long as the program and keeps the table
    // constexpr.
    const char16_t* name;
    Look look;
};

// Names as the texts and the configuration write them, with their Latin spellings.
constexpr std::array kTable{
    Entry{u"宋体", Look::CjkSans},
    Entry{u"SimSun", Look::CjkSans},
    Entry{u"新宋体", Look::CjkSans},
    Entry{u"NSimSun", Look::CjkSans},
    Entry{u"黑体", Look::CjkSans},
    Entry{u"SimHei", Look::CjkSans},
    Entry{u"微软雅黑", Look::CjkSans},
    Entry{u"Microsoft YaHei", Look::CjkSans},
    Entry{u"楷体", Look::CjkSans},
    Entry{u"楷体_GB2312", Look::CjkSans},
    Entry{u"KaiTi", Look::CjkSans},
    Entry{u"仿宋", Look::CjkSans},
    Entry{u"仿宋_GB2312", Look::CjkSans},
    Entry{u"FangSong", Look::CjkSans},
    Entry{u"幼圆", Look::CjkSans},
    Entry{u"YouYuan", Look::CjkSans},
    Entry{u"隶书", Look::CjkSans},
    Entry{u"LiSu", Look::CjkSans},
    Entry{u"Tahoma", Look::LatinSans},
    Entry{u"Arial", Look::LatinSans},
    Entry{u"Verdana", Look::LatinSans},
    Entry{u"MS Sans Serif", Look::LatinSans},
    Entry{u"Microsoft Sans Serif", Look::LatinSans},
    Entry{u"Segoe UI", Look::LatinSans},
    Entry{u"Times New Roman", Look::Serif},
    Entry{u"Courier New", Look::Fixed},
    Entry{u"Courier", Look::Fixed},
};

// Stand-ins by look, best first; the first installed ones are used. CJK names get a font with
// Chinese glyphs whose Latin letters are sans, as the rest of the window.
QStringList Candidates(Look look) {
    switch (look) {
        case Look::CjkSans:
            return {u"WenQuanYi Micro Hei"_s, u"Noto Sans CJK SC"_s, u"Source Han Sans SC"_s,
                    u"Droid Sans Fallback"_s, u"DejaVu Sans"_s};
        case Look::LatinSans:
            return {u"Liberation Sans"_s, u"DejaVu Sans"_s, u"WenQuanYi Micro Hei"_s};
        case Look::Serif:
            return {u"Liberation Serif"_s, u"DejaVu Serif"_s, u"Noto Serif CJK SC"_s};
        case Look::Fixed:
            return {u"Liberation Mono"_s, u"DejaVu Sans Mono"_s, u"WenQuanYi Micro Hei Mono"_s};
    }
    // The switch has no default, so a compiler can warn about a look without a case; this covers
    // the path after it.
    return {};
}

// Walks the candidates, not the database, so the order of preference is kept. The result can be
// empty.
QStringList Installed(Look look) {
    const QStringList families = QFontDatabase::families();
    QStringList out;
    for (const QString& family : Candidates(look)) {
        if (families.contains(family, Qt::CaseInsensitive)) out << family;
    }
    return out;
}

// Compares the whole name without regard to case, so "tahoma" finds Tahoma. The pointer goes into
// the static table and stays valid; null means an unknown name.
const Entry* Find(const QString& family) {
    for (const Entry& entry : kTable) {
        if (family.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0) return &entry;
    }
    return nullptr;
}

// The fallbacks passed in are CSS generic families, which a web engine resolves by itself.
QString FirstOr(const QStringList& families, const QString& fallback) {
    return families.isEmpty() ? fallback : families.first();
}

// A CSS string literal; the names are ours, but a quote would end it.
QString CssString(const QString& text) {
    // Quotes and backslashes are removed, not escaped: a"b becomes "ab".
    QString out = text;
    out.remove(u'"').remove(u'\\');
    return u'"' + out + u'"';
}

}  // namespace

QStringList FontSubstitutes(const QString& family) {
    const Entry* entry = Find(family);
    return entry ? Installed(entry->look) : QStringList();
}

QString DefaultSansFamily() { return FirstOr(Installed(Look::CjkSans), u"sans-serif"_s); }

QString FontFaceCss() {
    QString css;
    for (const Entry& entry : kTable) {
        const QStringList families = Installed(entry.look);
        // A rule needs at least one source; without one, the page's own font list decides.
        if (families.isEmpty()) continue;
        QStringList sources;
        // The browser tries the sources in order. With both families installed, Courier New gets
        // local("Liberation Mono"),local("DejaVu Sans Mono").
        for (const QString& family : families) sources << u"local(%1)"_s.arg(CssString(family));
        // Both values go into one arg call, so a percent sign in the first is not taken for a
        // placeholder.
        css += u"@font-face{font-family:%1;src:%2;}\n"_s.arg(
            CssString(QString::fromUtf16(entry.name)), sources.join(u','));
    }
    return css;
}

void InstallFontMap() {
    for (const Entry& entry : kTable) {
        const QStringList families = Installed(entry.look);
        if (!families.isEmpty())
            QFont::insertSubstitutions(QString::fromUtf16(entry.name), families);
    }
}

WebFontFamilies DefaultWebFontFamilies() {
    // Filled by position, so the order must stay sans, serif, fixed as in the struct.
    return {DefaultSansFamily(), FirstOr(Installed(Look::Serif), u"serif"_s),
            FirstOr(Installed(Look::Fixed), u"monospace"_s)};
}

}  // namespace kal
