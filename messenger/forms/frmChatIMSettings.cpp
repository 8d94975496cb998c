// The main window's part in the personal settings: it makes the one settings window and hands
// it the server's answers.
#include <QLineEdit>

#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmSetUserInfo.h"
#include "platform/ui/HotKeys.h"
#include "platform/ui/QtText.h"

namespace kal {

void TfrmChatIM::ShowSetUserInfo() {
    if (!frmSetUserInfo_) {
        TfrmSetUserInfo::Options options;
        options.hotKeysAvailable = hotKeys_->Available();
        // A child window of the main window: it lives as long as the program.
        frmSetUserInfo_ = new TfrmSetUserInfo(*core_, std::move(options), this);
        connect(frmSetUserInfo_, &TfrmSetUserInfo::StateMessagesSaved, this,
                &TfrmChatIM::RebuildStateMenu);
    }
    frmSetUserInfo_->show();
    frmSetUserInfo_->raise();
    frmSetUserInfo_->activateWindow();
}

TfrmSetUserInfo* TfrmChatIM::OpenSetUserInfo() const {
    if (!frmSetUserInfo_ || !frmSetUserInfo_->isVisible()) return nullptr;
    const QString ownId = QString::number(core_->OwnUser.UserID);
    return frmSetUserInfo_->edtUserID->text() == ownId ? frmSetUserInfo_ : nullptr;
}

void TfrmChatIM::DetailsSaved(const std::string& tip) {
    if (TfrmSetUserInfo* form = OpenSetUserInfo()) form->DetailsSaved(Q(tip));
}

void TfrmChatIM::PasswordChanged(const std::string& tip) {
    if (TfrmSetUserInfo* form = OpenSetUserInfo()) form->PasswordChanged(Q(tip));
}

void TfrmChatIM::LimitLoginAnswered(const std::string& tip) {
    if (TfrmSetUserInfo* form = OpenSetUserInfo()) form->ShowTip(Q(tip));
}

}  // namespace kal
