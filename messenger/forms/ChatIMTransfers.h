#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "messenger/peer/TransferView.h"
#include "messenger/peer/TransmitFile.h"
#include "messenger/peer/TransmitFileManage.h"

namespace kal {

class TChatIMCore;

// The main window's file transfers: the list of sessions and what the sessions need of the
// main window. Commands go to the messaging server on the enciphered channel, work for the main
// thread is queued on it, the session start switches the window's transfer timer on and a
// completion reaches the session's chat window as WM_CHAT_TRANSFER_DONE. Each session gets a
// peer channel (TMySocket on its own UDP socket) to the transfer server at the messaging
// server's address and the configured [ServerTrans] port. Main thread only, but PostToMain.
class TChatIMTransfers final : public TransferHost {
public:
    // `window` is the main window (queued calls die with it); `core` its engine; `clock` the
    // engine's clock; `transferStart` the window's WM_IM_TRANSFER_START.
    TChatIMTransfers(QObject& window, TChatIMCore& core, const Clock& clock,
                     std::function<void()> transferStart);
    ~TChatIMTransfers() override;

    TTransmitFileManage& List() { return list_; }

    void SendCommand(const std::vector<std::uint8_t>& record) override;
    void SendWatchedCommand(const std::vector<std::uint8_t>& record,
                            std::function<void()> onGiveUp) override;
    void PostToMain(std::function<void()> task) override;
    void TransferStart() override;
    void TransferDone(std::uint32_t chatWindow, const std::string& transferKey) override;

private:
    QObject& window_;
    TChatIMCore& core_;
    std::function<void()> transferStart_;
    TTransferEnv env_;
    // Last: the sessions go before what they use.
    TTransmitFileManage list_;
};

}  // namespace kal
