/*
 * Finds the partner's open chat window and shows there that a sent message failed. The one-to-one
 * window is tried first and the temporary one only when it is absent, because the || stops at the
 * first form that took the message.
 */
#include "messenger/chat/NotDelivered.h"

#include <QString>

#include "messenger/chat/ChatHtml.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "platform/ui/QtText.h"

namespace kal {

namespace {

template <typename Form>
bool ShowIn(Form* form, const TSentChatMessage& message) {
    if (!form) return false;
    ShowNotDelivered(*form->ChatPanel(), message);
    FlashIfInactive(form);
    return true;
}

}  // namespace

bool ShowNotDelivered(const TSentChatMessage& message) {
    return ShowIn(FindChatSingleForm(message.PartnerID), message) ||
           ShowIn(FindChatTempForm(message.PartnerID), message);
}

void ShowNotDelivered(TkalChatMngSingle& panel, const TSentChatMessage& message) {
    TkalWBView* view = panel.GetWBView();
    // Without a view, or once the existing line has taken the mark, nothing is appended, so the
    // message does not appear twice.
    if (!view || view->MarkNotDelivered(message.LineKey)) return;
    panel.AddChatMessage(panel.UserID, Q(message.SenderName), message.Time, Q(message.Text), true,
                         true);
    MarkLastNotDelivered(panel);
}

void MarkLastNotDelivered(TkalChatMngSingle& panel) {
    if (TkalWBView* view = panel.GetWBView()) view->MarkNotDelivered(view->LastMessageKey());
}

}  // namespace kal
