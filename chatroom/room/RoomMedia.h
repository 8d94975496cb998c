#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The media objects of the room window as its logic holds them: the own sender and the
// microphone panels (four public slots and one per open private microphone). The window hands
// the logic its real objects; tests hand it recording fakes. Nothing here needs Qt, so the
// logic stays headless.
namespace kal::room {

// The member a panel shows: what a panel needs of his room user record.
struct TMicPanelUser {
    std::uint32_t UserID = 0;
    std::string NickName;  // UTF-8
};

class TRoomMicPanel;

// The panel events, each raised only when set.
// OnSelectUser, OnPopupMenu, OnCloseVideo, OnHomeVideo, OnDispInfo, OnDisableChat, OnCancelMic,
// OnAddMicTime: (panel, user id of the panel).
using TPMUserMngEvent = std::function<void(TRoomMicPanel& panel, std::uint32_t userId)>;
// OnVideoSwitch, OnAudioSwitch: (panel, user id, enable, message, slot).
using TAVMicEvent = std::function<void(TRoomMicPanel& panel, std::uint32_t userId, bool enable,
                                       const std::string& message, int slot)>;
// OnCaptureVideo (text = the saved picture's path), OnReqRecordAV (text = the nickname, on =
// asked), OnRecordAV (text = the recording's file name, on = started, off = ended).
using TSwitchEvent = std::function<void(TRoomMicPanel& panel, std::uint32_t userId,
                                        const std::string& text, bool on)>;
// OnOperateUser: (panel, user id, global x, global y) - where the member menu opens.
using TOperateUserEvent =
    std::function<void(TRoomMicPanel& panel, std::uint32_t userId, int x, int y)>;

// One microphone panel (TkalAVRecv of the room window).
class TRoomMicPanel {
public:
    virtual ~TRoomMicPanel() = default;

    // Icons from the picture folder; microphone type 1 for the public slots, the private
    // microphone's type for a private panel (kept as InMicType).
    virtual void Init(const std::string& pictureFolder, std::uint8_t micType) = 0;
    // Shows and plays `user`'s stream from the relay. With `ownPicture` set the panel shows the
    // own capture (lent by the sender) and plays no audio.
    virtual void Start(const TMicPanelUser& user, bool ownPicture, std::uint32_t registration,
                       std::uint16_t relayPort, std::uint32_t relayIP) = 0;
    // Harmless on a panel that is not started.
    virtual void Stop() = 0;
    // Called before the panel is freed.
    virtual void Close() = 0;
    virtual void VideoOn() = 0;
    virtual void VideoOff() = 0;
    virtual void AudioOn() = 0;
    virtual void AudioOff() = 0;

    // Started for a member and not stopped since.
    virtual bool Active() const = 0;
    // The member shown; 0 when none.
    virtual std::uint32_t UserID() const = 0;
    virtual std::uint8_t InMicType() const = 0;
    virtual int MicPosition() const = 0;
    virtual void SetMicPosition(int slot) = 0;
    // true: "当前无人" (open, empty slot); false: "关 闭" (closed slot).
    virtual void SetMicCaption(bool open) = 0;
    // Remaining microphone time in ms; 0 or less shows the nickname instead.
    virtual void SetMicCanUser(std::int32_t ms) = 0;
    virtual void StartRecord() = 0;

    TPMUserMngEvent OnPopupMenu;
    TPMUserMngEvent OnCloseVideo;
    TPMUserMngEvent OnHomeVideo;
    TPMUserMngEvent OnSelectUser;
    TPMUserMngEvent OnDispInfo;
    TPMUserMngEvent OnDisableChat;
    TPMUserMngEvent OnCancelMic;
    TPMUserMngEvent OnAddMicTime;
    TAVMicEvent OnVideoSwitch;
    TAVMicEvent OnAudioSwitch;
    TSwitchEvent OnCaptureVideo;
    TSwitchEvent OnReqRecordAV;
    TSwitchEvent OnRecordAV;
    TOperateUserEvent OnOperateUser;
};

// The own sender (TkalAVSend of the room window). It keeps no start count: each Start starts
// afresh, each Stop stops.
class TRoomAVSend {
public:
    virtual ~TRoomAVSend() = default;

    // Starts sending to the relay (again, when it was sending), the video capture paused when
    // `capturePaused` says so.
    virtual void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
                       std::uint16_t relayPort, int captureDevice, const std::string& mediaFile,
                       std::uint32_t registration, bool capturePaused) = 0;
    virtual void Stop() = 0;
    virtual void EnableAudio(bool on) = 0;
    virtual void PauseCapture() = 0;
    virtual void ResumeCapture() = 0;
    // Lends the own picture and level to the panel's receivers, or takes them back.
    virtual void Attach(TRoomMicPanel& panel) = 0;
    virtual void Detach(TRoomMicPanel& panel) = 0;
    virtual bool Sending() const = 0;
};

// Makes and frees the window's microphone panels; the window owns them as widgets, places
// them and skins them. The logic initialises each panel it gets (Init) and binds its events.
class TMicPanelFactory {
public:
    virtual ~TMicPanelFactory() = default;

    // The panel of public slot 0 to 3, placed at the left edge of the video area.
    virtual TRoomMicPanel* CreateSlotPanel(int slot) = 0;
    // A private video panel for the member `userId`.
    virtual TRoomMicPanel* CreatePrivatePanel(std::uint32_t userId) = 0;
    // Frees a panel made here, after its Stop and Close.
    virtual void FreePanel(TRoomMicPanel* panel) = 0;
};

}  // namespace kal::room
