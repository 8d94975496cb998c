#pragma once

#include <cstdint>
#include <string>

namespace kal::room {

class TRoomAVSend;
class TMicPanelFactory;
class TUserInfo_Chat;

// What the microphone handlers ask of the room window beyond the chat manager's calls: its
// media objects, the queue tree, the control panel and the microphone dialogs. Every call
// comes on the main thread; the defaults do nothing, and a window without media (a headless
// run) has no sender and no panels.
class TRoomMicView {
public:
    virtual ~TRoomMicView() = default;

    // The window's own sender and the maker of its microphone panels; nothing without media.
    virtual TRoomAVSend* AVSend() { return nullptr; }
    virtual TMicPanelFactory* MicPanelFactory() { return nullptr; }

    // The queue tree TV_Micorder: a member added (when absent), taken out, or all of them.
    virtual void AddToQueueTree(TUserInfo_Chat* user) {}
    virtual void RemoveFromQueueTree(std::uint32_t userId) {}
    virtual void ClearQueueTree() {}
    // The caption of the queue tree's tab.
    virtual void SetQueueTabCaption(const std::string& caption) {}

    // The control panel: its microphone button's caption ("放麦", "申请发言") and its video
    // button put back to its first state.
    virtual void SetMicButtonCaption(const std::string& caption) {}
    virtual void ResetVideoButton() {}

    // The paid-microphone dialog (TfrmFeeMicGift), modal: true on OK with the chosen gift and
    // count.
    virtual bool AskFeeMicGift(std::uint16_t& giftId, std::uint16_t& count) { return false; }
    // The confirmation dialog of the own confirm-type private microphone (TfrmReqVideo) for a
    // member who asks to watch; its answer comes back through TRoomPrivateMics::AnswerReqVideo.
    virtual void ShowReqVideo(std::uint32_t userId, const std::string& nickName) {}

    // The panel is put back in the saved rectangle of the slot.
    virtual void HomeMicPanel(int slot) {}
};

}  // namespace kal::room
