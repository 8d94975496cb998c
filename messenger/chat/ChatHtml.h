#pragma once

#include <QString>

class QWidget;

namespace kal {

class HtmlView;

// Appends HTML of our own (invitation blocks, file cards...) to the end of a transcript's body
// and scrolls it to the end whatever its EnableScroll says; then the window that holds the
// view, when visible, is flashed unless it is active. A view whose page is still loading gets
// the fragment once it has loaded; nothing waits. Text from other users inside the fragment
// must have been escaped (TextToHtml, EscapeHtml) by the caller.
void AppendHtml(HtmlView* browser, const QString& html);

// Asks the window system to draw attention to the window (task-bar flash) unless it is the
// active window.
void FlashIfInactive(QWidget* form);

}  // namespace kal
