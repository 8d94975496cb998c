#pragma once

#include <cstdint>
#include <string>

namespace kal {

// What the messaging engine asks of its main window. Every call comes on the main thread; the
// defaults do nothing, so a headless run (or a test's recording fake) overrides only what it
// watches.
class TChatIMView {
public:
    virtual ~TChatIMView() = default;

    // 0 login panel, 1 logging in, 2 chat panel.
    virtual void ShowLoginState(int state) {}
    // The skinned message box.
    virtual void ShowMessageBox(const std::string& text) {}
    // Tray icon `index` (3: failure); `cycling` animates the connecting icons.
    virtual void SetTrayIcon(int index, bool cycling) {}
    virtual void SetTrayHint(const std::string& hint) {}
    virtual void SetCaption(const std::string& caption) {}
    // A refused login: a new validation picture, then the server's text.
    virtual void LoginRefused(const std::string& text) {}
    virtual void RefreshOwnPanel() {}
    virtual void RebuildGroupNodes() {}
    virtual void RebuildFriendNodes() {}
    virtual void RebuildCrowdNodes() {}
    virtual void RebuildStateMenu() {}
    virtual void ShowMainWindow() {}
    // The post-login start (or find) of the chat-room program.
    virtual void RunChatRoom() {}
    virtual void OnlineCountChanged(std::uint32_t count) {}
};

}  // namespace kal
