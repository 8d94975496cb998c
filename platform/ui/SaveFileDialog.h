#pragma once

#include <QString>

class QWidget;

namespace kal {

// The folder a save dialog starts in: the folder the user last saved to in this run, else the
// user's download folder (made when missing); the home folder when neither can be had.
QString SaveStartFolder();

// A modal save dialog offering `proposedName` in SaveStartFolder(), placed over `parent`. The
// chosen path (its folder is remembered for the next dialog), or empty when the user cancels.
QString ChooseSaveFileName(QWidget* parent, const QString& proposedName,
                           const QString& defaultSuffix = QString(),
                           const QString& caption = QString());

}  // namespace kal
