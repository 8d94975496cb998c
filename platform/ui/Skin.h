#pragma once

#include <QString>

class QWidget;

namespace kal {

// Skins are Qt style sheets in the program folder: Skin/<name>.qss.

// The sheet of that skin; empty when it is missing or the name is not a plain file name.
QString SkinStyleSheet(const QString& name);
// Puts the skin on w (and so on its children) and makes it the current skin for windows that
// have no skinned parent (message boxes). False, changing nothing, when the skin is missing.
bool ApplySkin(QWidget* w, const QString& name);
// The name and sheet of the skin last applied; empty before any.
QString CurrentSkinName();
QString CurrentSkinStyleSheet();

}  // namespace kal
