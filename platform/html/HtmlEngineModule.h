#pragma once

#include <QString>
#include <QStringList>

#include "platform/html/HtmlEngine.h"

namespace kal {

// The web engine module's file name.
inline constexpr char kHtmlEngineModuleName[] = "libkal_html_engine.so";

// Where the module is looked for, in order, for a program in programFolder: beside the
// program; in the lib folder beside the program's folder (programs in bin/, libraries in
// lib/); in the bin folder beside it (test and benchmark programs beside the program
// folder). Only places fixed relative to the program: nothing from the environment.
QStringList HtmlEngineModuleCandidates(const QString& programFolder);

// The module of this program (QCoreApplication::applicationDirPath, which comes from the
// running executable), loaded at the first call; null, said in the trace, when it is not
// found or does not load.
HtmlEngineFactory* LoadHtmlEngine();

}  // namespace kal
