// The main window's side of the crowds: the crowd window and the crowd dialogs it opens, and
// the crowd answers and messages that the engine hands it.
#include <QPointer>
#include <QTimer>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmCrowd.h"
#include "messenger/core/ChatCommands.h"
#include "messenger/forms/CrowdTree.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmCrowd_Create.h"
#include "messenger/forms/frmCrowd_Set.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

void TfrmChatIM::ConnectCrowdWindows() {
    connect(this, &TfrmChatIM::OpenCrowdRequested, this,
            [this](quint32 crowdId) { GetCrowdForm(*this, crowdId); });
    connect(this, &TfrmChatIM::CreateCrowdRequested, this,
            [this] { (new TfrmCrowd_Create(*this, this))->show(); });
    connect(this, &TfrmChatIM::CrowdSettingsRequested, this, [this](quint32 crowdId) {
        TfrmCrowd_Set* form = TfrmCrowd_Set::ShowCrowdSettings(*this, crowdId, this);
        if (!form) return;
        connect(form, &TfrmCrowd_Set::CrowdInfoChanged, tvCrowd, &TCrowdTree::RebuildCrowdNode);
    });
}

void TfrmChatIM::EnableCrowdTimer() {
    if (!tmrCrowd->isActive()) tmrCrowd->start();
}

void TfrmChatIM::CrowdMessageArrived(std::uint32_t crowdId) {
    TfrmCrowd* form = FindCrowdForm(crowdId, this);
    if (!form) return;
    form->StartMessageTimer();
    FlashIfInactive(form);
}

void TfrmChatIM::PostCrowdMessage(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                                  std::uint32_t lParam) {
    // The token the request carried names the dialog; one that closed meanwhile, a token that
    // never was ours, or a dialog of another main window takes nothing.
    QPointer<QWidget> target = WindowRegistry::Instance().FromToken(window);
    if (!target || target->parentWidget() != this) return;
    QMetaObject::invokeMethod(
        this,
        [target, message, wParam, lParam] {
            if (!target) return;
            if (auto* create = qobject_cast<TfrmCrowd_Create*>(target.data())) {
                if (message == WM_CROWD_CREATED) create->CrowdCreated(wParam);
                return;
            }
            if (auto* settings = qobject_cast<TfrmCrowd_Set*>(target.data()))
                settings->CrowdMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
}

void TfrmChatIM::RemoveCrowdNode(std::uint32_t crowdId) { tvCrowd->RemoveCrowdNode(crowdId); }

}  // namespace kal
