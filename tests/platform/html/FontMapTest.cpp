/*
 * Checks that Windows font names lead to fonts installed on this machine, once for widgets and
 * once for web pages. The widget side installs the map and then asks Qt which family it really
 * picks; the page side looks for the same names in generated @font-face rules. Both depend on the
 * machine's fonts, so they skip when the families they name are absent.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "platform/html/FontMap.h"

namespace kal {
namespace {

using namespace Qt::StringLiterals;

bool Installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

TEST(FontMap, WindowsNamesResolveToInstalledFamiliesInWidgets) {
    if (!Installed(u"WenQuanYi Micro Hei"_s) || !Installed(u"DejaVu Sans"_s)) {
        GTEST_SKIP() << "needs fonts-wqy-microhei and fonts-dejavu";
    }
    InstallFontMap();
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"宋体", u"WenQuanYi Micro Hei"}, {u"新宋体", u"WenQuanYi Micro Hei"},
        {u"黑体", u"WenQuanYi Micro Hei"}, {u"微软雅黑", u"WenQuanYi Micro Hei"},
        {u"楷体", u"WenQuanYi Micro Hei"}, {u"仿宋", u"WenQuanYi Micro Hei"},
        {u"幼圆", u"WenQuanYi Micro Hei"}, {u"SimSun", u"WenQuanYi Micro Hei"},
        {u"Tahoma", u"DejaVu Sans"},       {u"Arial", u"DejaVu Sans"},
        {u"Verdana", u"DejaVu Sans"},      {u"Times New Roman", u"DejaVu Serif"},
    };
    for (const auto& [name, family] : cases) {
        const QString windowsName = QString::fromUtf16(name);
        const QString expected = QString::fromUtf16(family);
        // DejaVu Serif is not part of the skip condition above, so its case is passed over where
        // it is missing.
        if (!Installed(expected)) continue;
        EXPECT_EQ(FontSubstitutes(windowsName).value(0), expected) << windowsName.toStdString();
        // QFont keeps the name it was asked for; QFontInfo tells the family that is really used.
        EXPECT_EQ(QFontInfo(QFont(windowsName, 10)).family(), expected)
            << windowsName.toStdString();
    }
    EXPECT_TRUE(FontSubstitutes(u"No Such Font"_s).isEmpty());
    EXPECT_EQ(DefaultSansFamily(), u"WenQuanYi Micro Hei"_s);
}

TEST(FontMap, PagesGetTheSameNamesAsFontFaces) {
    if (!Installed(u"WenQuanYi Micro Hei"_s)) GTEST_SKIP() << "needs fonts-wqy-microhei";
    const QString css = FontFaceCss();
    EXPECT_TRUE(
        css.contains(uR"(@font-face{font-family:"宋体";src:local("WenQuanYi Micro Hei"))"_s))
        << css.toStdString();
    // Looks just for the name, as this test does not require DejaVu Sans.
    EXPECT_TRUE(css.contains(uR"(font-family:"Tahoma")"_s));
    EXPECT_FALSE(css.contains(u"No Such Font"_s));
}

}  // namespace
}  // namespace kal
