// The main window's part in the multi-person chats: it hands the dispatcher's notices to the
// chat windows and opens the member picker.
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/chat/frmChatSingleAV.h"
#include "messenger/chat/frmSelectMultiFriend.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/ui/QtText.h"

namespace kal {

// The signal carries the id of the friend the picker was asked for. An id of 0 opens the picker
// with nobody ticked in advance.
void TfrmChatIM::ConnectMultiChat() {
    connect(this, &TfrmChatIM::ChatMultiRequested, this, [this](quint32 userId) {
        // The friend whose menu opened the picker is picked already.
        TfrmSelectMultiFriend* picker = kal::ShowSelectMultiFriend(*this);
        if (picker && userId != 0) picker->Pick(userId);
    });
}

// Only a window already found for the session gets the message. Without one the notice ends here:
// no window is opened for it.
void TfrmChatIM::MultiChatMessageArrived(const TMultiChatMessage& message) {
    TfrmChatMulti* form = FindMultiForm(Q(message.SessionID));
    if (!form) return;
    form->ShowChatMessage(message.SenderID, Q(message.SenderName), message.SendTime,
                          Q(message.Text));
}

// ShowTip takes no text, so TipText has to be set before the call.
void TfrmChatIM::ShowMultiTip(const std::string& sessionId, const std::string& tip) {
    TfrmChatMulti* form = FindMultiForm(Q(sessionId));
    if (!form) return;
    form->TipText = Q(tip);
    form->ShowTip();
}

void TfrmChatIM::RouteMultiJoin(const TMultiJoinNotice& notice) {
    kal::RouteMultiJoin(*this, notice);
}

// The kal:: prefix matters in these forwarders: without it the name finds this member first, and
// the call would recurse without end.
void TfrmChatIM::RouteMultiLeave(const TMultiLeaveNotice& notice) { kal::RouteMultiLeave(notice); }

void TfrmChatIM::RouteMultiMagicEmotion(const TMultiMagicEmotion& notice,
                                        const std::string& flashUrl) {
    if (kal::RouteMultiMagicEmotion(notice)) ShowMagicEmotion(flashUrl);
}

// The four multi-person codes are picked out by name and all other codes fall through to the
// one-to-one route. A new multi-person code therefore needs its own case here, or it is handled as
// a one-to-one notice.
void TfrmChatIM::AVNotice(const TAVNotice& notice) {
    switch (notice.Code) {
        case cmd::MultiAVRequest:
            kal::RouteMultiAVRequest(*this, notice);
            return;
        case cmd::MultiAVCancel:
            return kal::RouteMultiAVCancel(notice);
        case cmd::MultiAVResponse:
            return kal::RouteMultiAVResponse(notice);
        case cmd::MultiAVStop:
            return kal::RouteMultiAVStop(notice);
        default:
            kal::RouteSingleAVNotice(*this, notice);
            return;
    }
}

}  // namespace kal
