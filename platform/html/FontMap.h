#pragma once

#include <QString>
#include <QStringList>

namespace kal {

// The font names that our texts and pages were written with (宋体, 黑体, Tahoma, "Times New
// Roman"...) belong to another desktop. Here each stands for families that are installed, so
// a transcript shows in the font of the editor it was typed in, and a name that is missing
// never falls back to the engine's serif default.
//
// One table serves both renderers: Qt widgets take it as font substitutions, web panes as
// @font-face rules under the same names, with the engine's default families set to the same
// sans, fixed and serif fonts.

// The installed families that stand in for a family name, best first; empty for a name that
// is not in the table (it is used as it is) or when none of its stand-ins is installed.
QStringList FontSubstitutes(const QString& family);

// The sans family used where a page names none or a family that is not installed.
QString DefaultSansFamily();

// @font-face rules that give every name of the table its installed stand-ins in a web pane.
QString FontFaceCss();

// Applies the table to Qt widgets. Called once, at program start, after the QApplication
// exists and before the first window.
void InstallFontMap();

// The web engine's default sans, serif and fixed families: the same installed fonts. The
// first web pane gives them to the engine, so that a program does not start the web engine
// before it shows a page.
struct WebFontFamilies {
    QString sans, serif, fixed;
};
WebFontFamilies DefaultWebFontFamilies();

}  // namespace kal
