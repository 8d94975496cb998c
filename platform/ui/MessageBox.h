#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kal {

// A modal message box with one OK button, dressed in the current skin. The text is shown as
// plain text, as written. An empty caption gives the program's name.
void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString());

// While a sink is set, message boxes are handed to it (text only) instead of being shown, so
// that tests never block on a modal loop. An empty function restores real boxes.
void SetMessageBoxSink(std::function<void(const QString&)> sink);

}  // namespace kal
