/*
 * Ends a window's transfers and a peer's desktop session through their managers.
 */
#include "messenger/chat/ChatHost.h"

#include "messenger/peer/ReostHandShakeManage.h"
#include "messenger/peer/TransmitFileManage.h"

namespace kal {

void TChatHost::StopTransfersForWindow(quint32 window) {
    // Repeats until RemoveForWindow reports nothing more removed.
    while (Transfers().RemoveForWindow(window)) {
    }
}

void TChatHost::StopDesktopSession(std::uint32_t peerId) { RemoteDesktops().RemoveByPeer(peerId); }

}  // namespace kal
