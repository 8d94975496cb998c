#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace kal {

// A named push button of the conversation and crowd windows. It never turns default, so that
// Enter in an editor of the window does not press it.
QPushButton* Button(const QString& text, const char* name, QWidget* parent);

}  // namespace kal
