#pragma once

#include <cstdint>
#include <string>

#include "chatroom/hall/HallPackets.h"

namespace kal::room {

// What the hall's logic asks of its window. Every call comes on the main thread; the defaults
// do nothing, so a headless run (or a test's recording fake) overrides only what it watches.
class TRoomHallView {
public:
    virtual ~TRoomHallView() = default;

    // The status panel (PnlLogin): shown with a text, or hidden.
    virtual void ShowStatus(const std::string& text) {}
    virtual void HideStatus() {}
    // The window's caption and the application's title.
    virtual void SetCaption(const std::string& caption) {}
    // A message box with caption "提示" that returns once the user closed it.
    virtual void ShowSystemMessage(const std::string& text) {}
    // The skinned warning box (OK only).
    virtual void ShowWarning(const std::string& text, const std::string& caption) {}
    // A question with OK and Cancel; true on OK.
    virtual bool AskOkCancel(const std::string& text, const std::string& caption) { return false; }
    // The non-modal notice window.
    virtual void ShowNotice(const std::string& text) {}
    // Whether the machine has at least one video capture device.
    virtual bool HasVideoDevice() { return false; }

    // --- the hall page ---
    virtual void LoadHallPage(const std::string& url) {}
    // The page's own SetRoomName, skipped while the page is loading.
    virtual void SetRoomName(std::uint32_t roomId, const std::string& name) {}

    // --- the room panel (ChatPanel) ---
    // A room has been handed over and entered (the panel's IsInited).
    virtual bool IsRoomOpen() const { return false; }
    virtual std::uint32_t OpenRoomID() const { return 0; }
    virtual std::string OpenRoomName() const { return {}; }
    // The panel visible and in front, the page behind it; or the other way round.
    virtual void ShowRoomPanel() {}
    virtual void ShowHallPage() {}
    // An admitted entry: RoomID, CreateRoomForm, OnRoomClose, InitRoom, shown.
    virtual void OpenRoom(std::uint32_t roomId, const hall::RoomUserRecord& self,
                          const hall::RoomRecord& room) {}
    // The panel's CloseRoom: the room window leaves the room and is freed.
    virtual void CloseRoom() {}

    // --- the small room dialogs ---
    // The room password dialog, unless one is open already.
    virtual void OpenRoomPassword(std::uint32_t roomId) {}
    // The level-too-low box for the room.
    virtual void ShowLevelTooLow(std::uint32_t roomId) {}
    // The own-details answer, for every open own-details window.
    virtual void SelfInfoResult(std::uint32_t result) {}
};

}  // namespace kal::room
