#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kal {

// The small boxes of the conversation windows: a notice that does not block (the window goes
// on) and a yes/no question. Each can be handed to a sink instead, so that tests never wait
// on a box; a question's sink gives the answer.
void ShowChatNotice(QWidget* parent, const QString& text);
bool AskChatQuestion(QWidget* parent, const QString& text);

void SetChatNoticeSink(std::function<void(const QString&)> sink);
void SetChatQuestionSink(std::function<bool(const QString&)> sink);

}  // namespace kal
