#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kal {

// A modal message box with one OK button, dressed in the current skin. The text is shown as
// plain text, as written. An empty caption gives "提示".
void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption = QString());

// While a sink is set, message boxes are handed to it (text only) instead of being shown, so
// that tests never block on a modal loop. An empty function restores real boxes.
void SetMessageBoxSink(std::function<void(const QString&)> sink);

// The two buttons of a question box.
enum class QuestionButtons { OkCancel, YesNo };

// A modal question box, dressed and placed as ShowMessageBox's; true when the user answered OK
// or Yes, false for Cancel, No or closing the box.
bool AskMessageBox(QWidget* parent, const QString& text, const QString& caption,
                   QuestionButtons buttons);

// While a question sink is set, questions go to it and it gives the answer. Without one, a
// question asked while a message sink is set goes to that sink and is answered Cancel/No, so
// that a test that only watches texts never blocks either.
using QuestionSink =
    std::function<bool(const QString& text, const QString& caption, QuestionButtons buttons)>;
void SetQuestionSink(QuestionSink sink);

}  // namespace kal
