#include "messenger/forms/Launcher.h"
#include "messenger/forms/frmChatIM.h"

namespace kal {

// The room button and the post-login start use the own account; the guest button starts the
// chat room without one, also while nobody is logged in.
void TfrmChatIM::StartChatRoom(bool guest) {
    const TUserRecord& own = core_->OwnUser;
    if (guest) return kal::RunChatRoom(own, 0, "0");
    kal::RunChatRoom(own, own.UserID, own.UserPwd);
}

void TfrmChatIM::StartGameLobby() { kal::RunGameLobby(core_->OwnUser, core_->ChatCFG.Game); }

}  // namespace kal
