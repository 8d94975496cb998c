#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

#include "messenger/peer/ReostHandShake.h"
#include "messenger/peer/ReostHandShakeManage.h"
#include "messenger/peer/widgets/DesktopStreamBinding.h"

namespace kal {

class TChatIMCore;

// The main window's desktop-viewing sessions: what they share (TDesktopEnvironment: the own
// user, the program folder, the messaging server, the [ServerTrans] port, the enciphered
// command channel, the clock, the UDP transports of their channels) and the program's one
// stream (DesktopStreamBinding). The list itself is the main window's; this sets its
// environment, steps the sessions' channels from a timer while sessions exist and ends them
// all before the stream goes. A viewer window the user closed reaches its chat window as
// WM_DESKTOP_VIEW_CLOSED, queued. Main thread only.
class TChatIMDesktops final {
public:
    static constexpr int kStepIntervalMs = 50;

    // `window` is the main window (queued calls and the timer die with it); `list` its session
    // list, which outlives this object.
    TChatIMDesktops(QObject& window, TChatIMCore& core, const Clock& clock,
                    TReostHandShakeManage& list,
                    DesktopStreamBinding::ScreenOpener openScreen = {});
    ~TChatIMDesktops();
    TChatIMDesktops(const TChatIMDesktops&) = delete;
    TChatIMDesktops& operator=(const TChatIMDesktops&) = delete;

    // The configuration is read again (it is loaded after the window is made, and the server
    // address comes with the token answer); the step timer runs while sessions exist.
    TReostHandShakeManage& List();
    DesktopStreamBinding& Stream() { return stream_; }

    // A received 50016-50018, whole.
    void CommandReceived(std::uint32_t code, DesktopBytes record);
    // The steps that the sessions' channels have due.
    void StepChannels();

private:
    void Refresh();

    QObject& window_;
    TChatIMCore& core_;
    TReostHandShakeManage& list_;
    DesktopStreamBinding stream_;
    TDesktopEnvironment env_;
    QTimer* stepTimer_ = nullptr;
};

}  // namespace kal
