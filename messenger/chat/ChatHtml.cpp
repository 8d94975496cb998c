/*
 * Adds a fragment to a transcript view, then draws attention to the surrounding window if the user
 * is working elsewhere.
 */
#include "messenger/chat/ChatHtml.h"

#include <QApplication>
#include <QWidget>

#include "platform/html/HtmlView.h"

namespace kal {

void AppendHtml(HtmlView* browser, const QString& html) {
    if (!browser) return;
    browser->AppendHtml(html);
    if (!browser->EnableScroll) browser->ScrollToEnd();
    QWidget* form = browser->window();
    if (form && form->isVisible()) FlashIfInactive(form);
}

void FlashIfInactive(QWidget* form) {
    if (!form || form->isActiveWindow()) return;
    // Without a duration, the alert lasts until the window becomes active.
    QApplication::alert(form);
}

}  // namespace kal
