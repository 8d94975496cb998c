#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chatroom/room/LoudspeakerRecord.h"
#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomManageView.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomRecords.h"

// Room management and notices: muting, kicking, managers and temporary managers, the room
// settings and the management window's lists, room information changes, room notices, the
// loudspeaker, announcements, restart notices, dice and the address of a member.
namespace kal::room {

class TEmotion;

// Codes of this area.
namespace manage {
inline constexpr std::uint32_t kAnnouncement = 8001;
inline constexpr std::uint32_t kLoudspeakerMessage = 8003;
inline constexpr std::uint32_t kRestartNotice = 8005;
inline constexpr std::uint32_t kDiceThrown = 8006;
inline constexpr std::uint32_t kMuteNotice = 8007;
inline constexpr std::uint32_t kRoomChanged = 8013;
inline constexpr std::uint32_t kManagerChanged = 8014;
inline constexpr std::uint32_t kRoomNoticePublished = 8888;
inline constexpr std::uint32_t kPutOut = 9005;
inline constexpr std::uint32_t kTempManagerAdded = 9018;
inline constexpr std::uint32_t kManagerAdded = 9019;
inline constexpr std::uint32_t kKick = 19003;
inline constexpr std::uint32_t kKickAnswer = 19004;
inline constexpr std::uint32_t kAddressRequest = 19009;
inline constexpr std::uint32_t kAddressAnswer = 19010;
inline constexpr std::uint32_t kAddTempManager = 19017;
inline constexpr std::uint32_t kAddManager = 19018;
inline constexpr std::uint32_t kMute = 19111;
inline constexpr std::uint32_t kMuteAnswer = 19112;
inline constexpr std::uint32_t kRoomNotice = 10187;
inline constexpr std::uint32_t kSettingsRequest = 80001;
inline constexpr std::uint32_t kSettings = 80002;
inline constexpr std::uint32_t kSettingsChange = 80003;
inline constexpr std::uint32_t kBlackUserList = 80004;
inline constexpr std::uint32_t kBlackIPList = 80007;
inline constexpr std::uint32_t kManagerList = 80010;
inline constexpr std::uint32_t kManagerListAnswer = 80011;
inline constexpr std::uint32_t kManagerOperation = 80012;
inline constexpr std::uint32_t kWelcomeStyle = 80014;
inline constexpr std::uint32_t kTempManagerList = 80025;
inline constexpr std::uint32_t kManagerOperationAnswer = 80040;
inline constexpr std::uint32_t kLoudspeaker = 81018;
inline constexpr std::uint32_t kLoudspeakerCharge = 81020;
inline constexpr std::uint32_t kDice = 81041;

// Sizes of what is sent (every byte a layout does not set is zero).
inline constexpr std::size_t kKickSize = 31;
inline constexpr std::size_t kMuteSize = 31;
inline constexpr std::size_t kAddManagerSize = 30;
inline constexpr std::size_t kAddressRequestSize = 32;
inline constexpr std::size_t kManagerOperationSize = 32;
inline constexpr std::size_t kSettingsChangeSize = 26 + TRoomInfo_Chat::kSize;
inline constexpr std::size_t kWelcomeStyleSize = 127;
inline constexpr std::size_t kDiceSize = 32;
inline constexpr std::size_t kRoomNoticeHead = 34;
inline constexpr std::size_t kLoudspeakerHead = 118;
inline constexpr std::size_t kLoudspeakerBlock = 63;
// Room notices and loudspeaker texts stay below this many bytes.
inline constexpr std::size_t kMaxNoticeBytes = 800;
// The dice rest this long between two throws.
inline constexpr std::uint32_t kDiceIntervalMs = 5000;
}  // namespace manage

// A member's role as a packet's record gives it: the role id, the role's name, short text,
// colour and sort key (rank bytes 1 to 34) and, with withRights (the own user), the rights of
// the role too (rank bytes 35 to 401), so that the own menus follow the new role at once.
inline constexpr std::size_t kRoleRightsStart = 35;
void TakeRole(TUserInfo_Chat& member, const TUserInfo_Chat& from, std::uint8_t role,
              bool withRights);

// A list answer's 35-byte entries (u32 user id, short string[30] nickname) from +24, their
// count at +20 clamped to the bytes, appended to one of the management window's lists while
// the window is open.
void FillMemberList(TRoomManageView& view, const RoomPacket& packet, TMngList list);

// The management window's settings read from a room record, and written back onto one.
// Fields the window does not edit keep the record's values.
TRoomMngSettings SettingsFromRoom(const TRoomInfo_Chat& room);
void ApplySettings(const TRoomMngSettings& settings, TRoomInfo_Chat& room);
// The gift display speeds of the management window's choice 0..5, in ms per gift line.
std::optional<std::uint32_t> GiftIntervalOfChoice(int choice);

class TRoomManage : public TRoomArea {
public:
    TRoomManage(TRoomContext& context, TRoomView& view);
    ~TRoomManage() override;

    void Register(TRoomDispatcher& dispatcher) override;

    // --- commands of the member menu ---
    // kind 1 kick, 2 kick and forbid entering, 3 kick and block the address.
    void SendKick(std::uint32_t userId, std::uint8_t kind);
    // Mutes the member, or lifts the mute when his muted byte is set.
    void SendMute(std::uint32_t userId, bool lift);
    void SendAddManager(std::uint32_t userId);
    void SendAddTempManager(std::uint32_t userId);
    void SendAddressRequest(std::uint32_t userId);
    // 80012 as the management window gives the operation.
    void SendManagerOperation(std::uint16_t operation, std::uint32_t userId);

    // --- the control panel and the chat manager ---
    void OnRoomMng();
    void OnRoomBroadcast();
    void OnDice();
    // The loudspeaker button: the dialog opens.
    void OpenLoudspeaker();
    // Whether received loudspeaker messages are shown (the control panel's "喇叭消息").
    void SetLoudspeakerOn(bool on) { loudspeakerOn_ = on; }
    bool LoudspeakerOn() const { return loudspeakerOn_; }

    // --- events of the management window and the dialogs ---
    void ApplyRoomSettings(const TRoomMngSettings& settings);
    void UserMngInfo();
    void RequestBlackUsers();
    void RequestBlackIPs();
    void RequestManagers();
    void RequestTempManagers();
    void PreviewWelcome(std::string_view style, std::string_view content);
    void ModifyWelcomeStyle(std::string_view style);
    void SendRoomNotice(std::string_view text);
    // block: the composer's loudspeaker record (its user id becomes the own); text: the
    // composer's HTML, whose face pictures travel as face codes of the catalogue set below.
    void SendLoudspeaker(TLoudspeakerBlock block, std::string_view text);
    // The program's face catalogue (the window sets it on entering; none: pictures are tags).
    void SetFaceCatalogue(const TEmotion& faces) { faces_ = &faces; }

private:
    void HandleMuteAnswer(RoomPacket& packet);
    void HandleMuteNotice(RoomPacket& packet);
    void HandleKickAnswer(RoomPacket& packet);
    void HandlePutOut(RoomPacket& packet);
    void HandleManagerAdded(RoomPacket& packet, bool temporary);
    void HandleManagerChanged(RoomPacket& packet);
    void HandleManagerOperationAnswer(RoomPacket& packet);
    void HandleSettings(RoomPacket& packet);
    void HandleManagerList(RoomPacket& packet);
    void HandleRoomChanged(RoomPacket& packet);
    void HandleRoomNoticePublished(RoomPacket& packet);
    void HandleLoudspeakerMessage(RoomPacket& packet);
    void HandleLoudspeakerCharge(RoomPacket& packet);
    void HandleAnnouncement(RoomPacket& packet);
    void HandleRestartNotice(RoomPacket& packet);
    void HandleDiceThrown(RoomPacket& packet);
    void HandleAddressAnswer(RoomPacket& packet);

    std::string Link(const TUserInfo_Chat& member) const;
    void Tip(int kind, int pane, const std::string& text);
    void SendHeaderOnly(std::uint32_t code);
    void SendMemberCommand(std::uint32_t code, std::size_t size, std::size_t at,
                           std::uint32_t userId);

    const TEmotion* faces_ = nullptr;
    // The room record of the last 80002, which the management window shows.
    std::optional<TRoomInfo_Chat> shownRoom_;
    bool loudspeakerOn_ = true;
    std::optional<std::uint32_t> diceTick_;
    // Answers of the location lookup may come after the area is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kal::room
