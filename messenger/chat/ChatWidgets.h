#pragma once

#include <QString>

class QPushButton;
class QSplitter;
class QWidget;

namespace kal {

class TkalChatMngSingle;
class TkalWBView;

// A named push button of the conversation and crowd windows. It never turns default, so that
// Enter in an editor of the window does not press it.
QPushButton* Button(const QString& text, const char* name, QWidget* parent);

// The conversation's transcript ("kalWBView1") over its editor panel ("ChatMngSingle", which
// writes into that transcript) in the splitter "bsSkinSplitter1": neither collapses, and the
// transcript takes what the window gains.
QSplitter* TranscriptSplitter(QWidget* parent, TkalWBView*& view, TkalChatMngSingle*& panel);

}  // namespace kal
