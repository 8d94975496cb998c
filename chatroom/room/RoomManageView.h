#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// What the room's management and command logic asks of the room window: the room management
// window (TfrmRoomMng) as data it is given and gives back, its lists, the notice and
// loudspeaker dialogs, the dice line, the address lookup and the few windows and programs the
// control panel opens. Every call comes on the main thread; the defaults do nothing, so a
// headless run (or a test's recording fake) overrides only what it watches.
namespace kal::room {

// The fields of the room record that the management window edits, as its controls hold them
// (texts UTF-8). Fields it does not show are not here: they keep the room record's values.
struct TRoomMngSettings {
    std::uint32_t RoomID = 0;            // EdtRoomId
    std::string RoomName;                // EdtRoomName
    std::uint16_t RoomType = 0;          // RadioRoomType: 0 普通房间 .. 3 消费房间
    std::uint32_t OwnerID = 0;           // edtRoomUserID
    std::string Password;                // EdtRoomPwd
    std::string Note;                    // MemoRoomNote: the description
    std::string Welcome;                 // MemoRoomWelcome
    std::uint16_t MaxUserCount = 0;      // valMaxUserCount
    std::uint16_t MinMoney = 0;          // valMinMoney
    std::uint32_t FlowerQtyPerMsg = 0;   // valFlowerQtyPerMsg: gifts per gift line
    std::uint32_t RegisterChatTime = 0;  // bsSEdtRegisterChatTime: seconds between chats
    int GiftSpeed = -1;                  // cboGift 0..5; -1: the record's interval is none of them
    bool PubChatLogin = false;           // crb_PubChatLogin: registered members chat in public
    bool PriChatLogin = false;           // crb_PriChatLogin
    bool PubChatVisitor = false;         // crb_PubChatVisitor
    bool PriChatVisitor = false;         // crb_PriChatVisitor
    std::array<bool, 4> Mic{};           // crb_Mic1..4: the slot is open
    std::array<bool, 4> Order{};         // crb_Order1..4: the slot's queue option
    std::uint32_t MicTime = 0;           // bsSpinMicTime
    std::uint16_t ForbidChatTime = 0;    // edt_ForbidChatTime: minutes a mute lasts
    std::array<std::string, 4> UrlName;  // edtUrl1Name..edtUrl4Name
    std::array<std::string, 4> Url;      // edtUrl1..edtUrl4
    std::vector<std::uint32_t> ViceOwners;  // lsbSubRoom when the window is filled
    std::string WelcomeStyle;               // kept by the window for its font dialog
};

// The management window's list views (caption the user id in decimal or the IP text, one
// sub-item the nickname).
enum class TMngList { BlackUser, BlackIP, TempManager, Manager };

class TRoomManageView {
public:
    virtual ~TRoomManageView() = default;

    // --- the room management window (one per room, owned by the room window) ---
    // Shows the settings in the window, creating it (and binding its events to the logic) when
    // none is open.
    virtual void ShowRoomManage(const TRoomMngSettings& settings, std::uint8_t ownLevel,
                                std::uint8_t ownRole) {}
    virtual bool IsRoomManageOpen() const { return false; }
    // Appends an item (nickname as plain text) to one of the window's lists.
    virtual void AddMngListItem(TMngList list, const std::string& caption,
                                const std::string& nickname) {}
    // The selected entry of the list leaves it.
    virtual void RemoveSelectedMngListItem(TMngList list) {}
    // The vice-owner list box lsbSubRoom.
    virtual std::vector<std::uint32_t> ViceOwnerList() const { return {}; }
    virtual void AddViceOwner(std::uint32_t userId) {}
    virtual void RemoveViceOwner(std::uint32_t userId) {}

    // --- dialogs ---
    // The room notice dialog (TfrmRoomNotify); its send event reaches SendRoomNotice.
    virtual void OpenRoomNotify(std::uint32_t ownId, const std::string& roomName,
                                std::uint32_t roomId) {}
    // The loudspeaker dialog (TFrmLaba), modal; its send event reaches SendLoudspeaker with
    // the faces of its HTML already turned into face codes (the window holds the catalogue).
    virtual void OpenLoudspeaker() {}

    // --- panels ---
    // The loudspeaker panel's ShowLabaPacket: the whole 8003 packet.
    virtual void ShowLoudspeakerPacket(std::span<const std::uint8_t> packet) {}
    // The control panel's recording policy (ScopeType): 0 allow, 1 confirm, 2 forbid.
    virtual int RecordingPolicy() const { return 2; }

    // --- outside the room window ---
    // The location of an IPv4 address (dotted text) by the lookup service. The answer comes
    // later, on the main thread, through the callback: empty when there is no service or it
    // failed. It must never hold up the caller.
    virtual void LookupLocation(const std::string& address,
                                std::function<void(const std::string& location)> done) {
        done({});
    }
    // The messaging client's add-friend proposal (id, nickname) to ("TfrmChatIM", own id);
    // nothing when the client is not running.
    virtual void ProposeFriend(std::uint32_t userId, const std::string& nickname) {}
};

}  // namespace kal::room
