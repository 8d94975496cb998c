// The one-to-one window's desktop viewing: "远程桌面" and the viewer window's end.
#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/peer/ReostHandShake.h"
#include "messenger/peer/ReostHandShakeManage.h"
#include "platform/ui/QtText.h"

namespace kal {

void TfrmChatSingle::tmReostStartClick() {
    // A difference below the guard, or a negative one, is too soon.
    const std::int64_t now = TickClock->Now();
    if (now - reostStartTag_ < kPeerClickGuardMs) return;
    reostStartTag_ = now;
    if (!LoggedIn()) {
        ShowChatNotice(this, "请登录后进行此操作");
        return;
    }
    TChatIMCore& core = host_.Core();
    const std::optional<TUserRecord> found = core.UserStore.FindFriend(friend_.UserID);
    if (!found) {
        ChatMngSingle->AddTip(1, "该用户不是你的好友无法进行此操作");
        return;
    }
    if (found->Status != kStatusOnline && found->Status != kStatusAway)
        ChatMngSingle->AddTip(1, "你的好友不在线,可能无法收到你的观看桌面请求");
    // The invitation goes to the friend through the configured messaging server.
    host_.RemoteDesktops().Add(TReostHandShakeSession::Direction::OwnInvitation, friend_.UserID,
                               S(friendNick_), kalWBView1->DesktopCards(), WindowToken(), {},
                               core.ChatCFG.SessionServer.load());
}

void TfrmChatSingle::WMDesktopViewClosed() {
    host_.RemoteDesktops().StopByPeer(friend_.UserID, host_.Core().OwnUser.UserID);
}

}  // namespace kal
