#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomPacket.h"

namespace kal::room {

class TRoomMicPanel;
class TRoomAVSend;
class TUserInfo_Chat;

// The public microphones: requests and releases of the own microphone, the server's notices
// about who holds which slot or queue place, the four slot panels and the own sender, and the
// viewer's audio and video switches per slot and per member.
class TRoomMics final : public TRoomArea {
public:
    static constexpr int kSlots = 4;

    TRoomMics(TRoomContext& context, TRoomView& view);

    void Register(TRoomDispatcher& dispatcher) override;
    // Makes the four slot panels with their captions; every switch on, no own slot.
    void OnEnter() override;
    // A member left the room: the panels that show him stop, his private view closes, he
    // leaves the blocked lists.
    void MemberLeft(std::uint32_t userId);
    // Stops the private panels and the slot panels, the own sender and the own microphone.
    void OnLeave() override;

    // --- the control panel ---
    // OnReqMic: asks for a microphone of `type`, or releases the own one (type 0 or below).
    void ReqMic(int type);
    // OnStartVideo: the own video on or off (20098).
    void StartVideo(bool on);
    // OnEnableSendAudio.
    void EnableSendAudio(bool on);
    bool SendAudio() const { return sendAudio_; }
    // The play-audio switch (the control panel's OnEnablePlayAudio): every slot's audio and
    // every private panel's audio on or off with it.
    void SetPlayAudio(bool on);
    bool PlayAudio() const { return playAudio_; }
    // OnVolumeSend, OnVolPlayAudio: the microphone and the speaker line of the mixer.
    static void VolumeSend(int value);
    static void VolPlayAudio(int value);

    // Gives the own microphone back (30021) while the own user holds one; otherwise the tip
    // "你没有上麦！", unless `quiet` (leaving the room).
    void ReleaseOwnMic(bool quiet = false);

    // --- the member menu ---
    // Audio or video of a member on a public microphone off (blocked) or on again.
    void SwitchMemberAudio(std::uint32_t userId);
    void SwitchMemberVideo(std::uint32_t userId);
    void TakeOffMic(std::uint32_t userId);  // 30011
    void PutOnMic(std::uint32_t userId);    // 30031
    void AddMicTime(std::uint32_t userId);  // 30033

    // --- state ---
    int OwnMicSlot() const { return ownMicSlot_; }
    bool MicAudioOn(int slot) const { return ValidSlot(slot) && micAudioOn_[slot]; }
    bool MicVideoOn(int slot) const { return ValidSlot(slot) && micVideoOn_[slot]; }
    // The panel of a slot; nothing outside 0 to 3 or without media.
    TRoomMicPanel* MicPanel(int slot) const { return ValidSlot(slot) ? micPanels_[slot] : nullptr; }
    bool AudioBlocked(std::uint32_t userId) const { return audioBlocked_.contains(userId); }
    bool VideoBlocked(std::uint32_t userId) const { return videoBlocked_.contains(userId); }

    // Other areas bind their panel events here (select, member menu, recording...); called for
    // every panel made, the slot panels and the private ones.
    std::function<void(TRoomMicPanel&)> OnPanelCreated;

    // Binds a new panel's video and audio switches and its home button, then OnPanelCreated.
    void BindPanel(TRoomMicPanel& panel);

    // The own user's microphone type, in the entry's copy and in his listed record.
    void SetOwnMicType(std::uint8_t type);
    // How a line names a member ("你" for the own user).
    std::string NameText(std::uint32_t userId, const std::string& nickName) const;
    // The own sender lends the own capture to `panel` (when there is a sender).
    void AttachOwnCapture(TRoomMicPanel& panel);
    // Takes the own capture back from `panel` and stops the sender, when it is sending.
    void DetachOwnCapture(TRoomMicPanel& panel);
    // The program's picture folder that the panels take their icons from.
    static std::string PictureFolder();

    // Cleans a nickname of a received packet in place: angle brackets removed, first line
    // only, cut to the field's capacity on a character boundary.
    static void CleanNickName(RoomPacket& packet, std::size_t at, std::size_t capacity);
    // Cuts a nickname of a received packet to at most `limit` bytes in place.
    static void CutNickName(RoomPacket& packet, std::size_t at, std::size_t capacity,
                            std::size_t limit);

private:
    static bool ValidSlot(int slot) { return slot >= 0 && slot < kSlots; }

    void OnRequestAnswer(RoomPacket& p);  // 30002
    void OnMicGranted(RoomPacket& p);     // 11107
    void OnMicChanged(RoomPacket& p);     // 8033
    void OnMicLeft(RoomPacket& p);        // 9014
    void OnSlotOpened(RoomPacket& p);     // 9015
    void OnPublicMicList(RoomPacket& p);  // 8000
    void OnQueueList(RoomPacket& p);      // 8011
    void OnMicData(RoomPacket& p);        // 20122
    void OnVideoSwitched(RoomPacket& p);  // 8009
    void OnVideoClosed(RoomPacket& p);    // 8098
    void OnTakeOffAnswer(RoomPacket& p);  // 30012
    void OnPutOnAnswer(RoomPacket& p);    // 30032
    void OnAddTimeAnswer(RoomPacket& p);  // 30034
    void OnMicTimeAdded(RoomPacket& p);   // 8034

    // 8033 by the new type.
    void TakePublicSlot(TUserInfo_Chat& member, int slot, std::uint32_t relayIP,
                        std::uint16_t relayPort);
    void TakePrivateMic(TUserInfo_Chat& member, std::uint8_t type, std::uint32_t relayIP,
                        std::uint16_t relayPort);
    // Starts a slot's panel for a member from the relay.
    void StartSlotPanel(int slot, const TUserInfo_Chat& member, std::uint32_t relayIP,
                        std::uint16_t relayPort);
    void HomeVideo(TRoomMicPanel& panel);
    // Each panel (slots, then private ones) that shows the member.
    void ForEachPanelOf(std::uint32_t userId, const std::function<void(TRoomMicPanel&, int)>& f);
    void Tip(int kind, int pane, const std::string& text);
    void SendMemberCommand(std::uint32_t code, std::size_t size, std::size_t at,
                           std::uint32_t userId);

    std::array<TRoomMicPanel*, kSlots> micPanels_{};
    std::array<bool, kSlots> micAudioOn_{true, true, true, true};
    std::array<bool, kSlots> micVideoOn_{true, true, true, true};
    int ownMicSlot_ = -1;
    bool sendAudio_ = false;
    bool playAudio_ = true;
    std::set<std::uint32_t> audioBlocked_;
    std::set<std::uint32_t> videoBlocked_;
};

// A listed member's record; nothing for an unlisted id and for id 0 (the pseudo-member 大家,
// whom no microphone notice is about).
TUserInfo_Chat* ListedMember(TRoomContext& context, std::uint32_t userId);

// A command of the own user without session fields: magic, code, own id, room id, own
// per-login value, zeros to `size`.
RoomPacketWriter NoSessionPacket(const TRoomContext& context, std::uint32_t code, std::size_t size);

}  // namespace kal::room
