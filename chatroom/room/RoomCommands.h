#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomMedia.h"
#include "chatroom/room/RoomMemberView.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomRecords.h"

// The member menu as data: which items the room window's member menu shows, enabled, and with
// which caption, for a viewer's rights, the member the menu is opened for and whether the
// microphone-queue tree has the focus. The menu widget only shows what this decides, so the
// whole rights table is tested without a window.
namespace kal::room {

// How a queue item moves the member: its value is the index of its caption in
// kQueueMenuCaptions ("顶级向上", "向上", "向下", "顶级向下") and the byte 30035 carries.
enum class QueueMove : std::uint8_t { ToTop = 0, Up = 1, Down = 2, ToBottom = 3 };
std::optional<QueueMove> QueueMoveOfCaption(std::string_view caption);

// The viewer's rights that the menu looks at (each holds when it holds in the viewer's level
// record or in his role record).
struct TMenuRights {
    bool SeeIP = false;        // set at rank offset 360
    bool Mic = false;          // set 229
    bool Manager = false;      // set 37
    bool TempManager = false;  // set 69
    bool Kick = false;         // set 165
    bool ChatBan = false;      // set 295
    bool BlackUser = false;    // set 101
    bool BlackIP = false;      // set 133
    bool Queue = false;        // flag 293
    bool MicTime = false;      // flag 294
};

// What the menu looks at of the member it is opened for.
struct TMenuMember {
    std::uint32_t UserID = 0;
    std::uint8_t Role = 0;
    std::uint8_t MicType = 0;
    bool Muted = false;
    // The viewer's own switches for this member.
    bool TextBlocked = false;
    bool AudioBlocked = false;
    bool VideoBlocked = false;
};

struct TMenuItemState {
    SubMenuEnum Item = smeSelectUse;
    std::string_view Caption;
    bool Enabled = true;
    bool Visible = true;
};
// Indexed by the item's value.
using TMemberMenu = std::array<TMenuItemState, kSubMenuCount>;

TMemberMenu BuildMemberMenu(const TMenuRights& rights, const TMenuMember& member,
                            bool queueHasFocus);

// The menu's rights of a member record.
TMenuRights MenuRightsOf(const TUserInfo_Chat& self);

class TRoomManage;

// Codes of the room window's own commands.
namespace commands {
inline constexpr std::uint32_t kTempManagerRemoved = 8028;
inline constexpr std::uint32_t kQueueMoved = 8035;
inline constexpr std::uint32_t kViceOwnerChanged = 9099;
inline constexpr std::uint32_t kBookmarkRoom = 19019;
inline constexpr std::uint32_t kBookmarkAnswer = 19020;
inline constexpr std::uint32_t kCoinsCredited = 20221;
inline constexpr std::uint32_t kQueueMove = 30035;
inline constexpr std::uint32_t kQueueRefused = 30036;
inline constexpr std::uint32_t kBlackUser = 80006;
inline constexpr std::uint32_t kBlackUserListAnswer = 80005;
inline constexpr std::uint32_t kBlackIP = 80009;
inline constexpr std::uint32_t kBlackIPListAnswer = 80008;
inline constexpr std::uint32_t kBlackUserResult = 80013;
inline constexpr std::uint32_t kViceOwner = 80015;
inline constexpr std::uint32_t kSealRoom = 80021;
inline constexpr std::uint32_t kSealResult = 80022;
inline constexpr std::uint32_t kTempManagerListAnswer = 80026;
inline constexpr std::uint32_t kTempManager = 80027;
inline constexpr std::uint32_t kRecordRequest = 81014;
inline constexpr std::uint32_t kRecordAnswer = 81015;

inline constexpr std::size_t kMemberOperationSize = 32;  // 80006, 80015, 80027
inline constexpr std::size_t kBlackIPSize = 44;
inline constexpr std::size_t kQueueMoveSize = 40;
inline constexpr std::size_t kRecordRequestSize = 30;
inline constexpr std::size_t kRecordAnswerSize = 26;
// The management window's member operations.
enum Operation : int {
    kAddBlackUser = 11,
    kRemoveBlackUser = 12,
    kAddBlackIP = 21,
    kRemoveBlackIP = 22,
    kAddManagerOp = 31,
    kRemoveManagerOp = 32,
    kRemoveTempManagerOp = 42,
    kAddViceOwner = 51,
    kRemoveViceOwner = 52,
};
// A room has at most this many vice owners.
inline constexpr std::size_t kMaxViceOwners = 2;
// The microphone time shown on the panels moves at most this often.
inline constexpr std::uint32_t kMicTimeStep = 200;
// The allowed microphone time of a member at or beyond which no time can be added.
inline constexpr std::uint32_t kFreeMicTime = 36'000'000;
}  // namespace commands

// The room window's own command side: the member menu and its operations, the management
// window's member operations and the answers to them, the microphone queue arrangement, video
// recording requests, the bookmark, the seal and the display switches.
class TRoomCommands : public TRoomArea {
public:
    TRoomCommands(TRoomContext& context, TRoomView& view);

    void Register(TRoomDispatcher& dispatcher) override;
    // Binds the recording events of every microphone panel.
    void OnEnter() override;
    // The microphone time countdown of the slot panels, at most every 200 ms.
    void OnTick() override;

    // --- the member menu ---
    // The menu for a member (nothing for the own id or an id not listed). With the queue tree
    // focused, its member and selected place are kept for the queue items.
    std::optional<TMemberMenu> OpenMemberMenu(std::uint32_t userId, bool queueHasFocus,
                                              std::uint32_t queuePlace);
    void UserMenuClick(std::uint32_t userId, SubMenuEnum item);
    void QueueMenuClick(std::uint32_t userId, std::string_view caption);
    void SendQueueMove(QueueMove move);

    // --- the management window's member operations (text: a user id, or an IP text) ---
    void RoomMngOperate(int operation, std::string_view text);

    // --- the control panel ---
    void OnCollectRoom();
    void OnSealRoom();
    void SetForbidPubView(bool on);
    void SetForbidPriView(bool on);
    void SetForbidPubMsg(bool on);
    void SetForbidGiftMsg(bool on);
    void SetForbidInOutmsg(bool on);
    void SetForbidLabaMsg(bool on);

    // --- the microphone panels' recording events ---
    // The panel's member is asked for a recording of his video; the own panel records at once.
    void RecvReqRecordAV(TRoomMicPanel& panel, std::uint32_t userId);
    void RecvOnCaptureVideo(std::string_view path);
    // started false: the panel has ended a recording, saved at path.
    void RecvOnRecordAV(std::string_view path, bool started);

private:
    void SendBlackUser(std::uint16_t operation, std::uint32_t userId);
    void SendBlackIP(std::uint16_t operation, std::string_view address);
    void SendViceOwner(std::uint16_t operation, std::uint32_t userId);
    void SendTempManager(std::uint32_t userId, std::uint16_t operation);
    void SendMemberOperation(std::uint32_t code, std::uint16_t operation, std::uint32_t userId);
    bool MayChangeViceOwners() const;

    void HandleBlackIPList(RoomPacket& packet);
    void HandleBlackUserResult(RoomPacket& packet);
    void HandleSealResult(RoomPacket& packet);
    void HandleTempManagerRemoved(RoomPacket& packet);
    void HandleViceOwner(RoomPacket& packet);
    void HandleQueueMoved(RoomPacket& packet);
    void HandleQueueRefused(RoomPacket& packet);
    void HandleBookmarkAnswer(RoomPacket& packet);
    void HandleCoinsCredited(RoomPacket& packet);
    void DoCmdReqRecordAV(RoomPacket& packet);
    void DoAnsReqRecordAV(RoomPacket& packet);

    void Tip(int kind, int pane, const std::string& text);
    // The hidden "请求单连视频" item: the private view of a member, unless it cannot be had.
    void RequestPrivateView(const TUserInfo_Chat& m);
    void BindRecording(TRoomMicPanel& panel);
    // Members in the microphone queue (the queue tree's nodes).
    std::size_t QueueCount() const;
    void RebuildQueue(const std::vector<std::uint32_t>& queue);

    TRoomManage& Manage();

    std::uint32_t micTimeTick_ = 0;
    std::uint32_t queueUserID_ = 0;
    std::uint32_t queuePlace_ = 0;
};

}  // namespace kal::room
