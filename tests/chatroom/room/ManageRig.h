/*
 * Gives the management and command tests a room they can drive and a window they can read back.
 * The view turns most calls into short log lines and keeps the state that the areas ask for again,
 * such as the vice owners. The rig builds the two areas, enters the room and empties both logs, so
 * a test starts clean, acts through Manage or Commands, and then compares Sent and Lines.
 */
#pragma once

// The room on a fake clock with a view that also records the management window, its lists and
// dialogs, the queue tree and the address lookup (whose answers the test hands back later).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chatroom/room/RoomCommands.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomManage.h"
#include "tests/chatroom/room/RoomRig.h"

namespace kal::room::test {

// Log lines have a fixed wording that tests compare as whole strings, so a changed prefix or order
// of values here breaks them.
class ManageView : public RecordingRoomView {
public:
    static const char* ListName(TMngList list) {
        switch (list) {
            case TMngList::BlackUser:
                return "blackuser";
            case TMngList::BlackIP:
                return "blackip";
            case TMngList::TempManager:
                return "tempmanager";
            case TMngList::Manager:
                return "manager";
        }
        // Reached only by a value outside the four enumerators; the switch has no default.
        return "?";
    }

    void ShowRoomManage(const TRoomMngSettings& settings, std::uint8_t level,
                        std::uint8_t role) override {
        Shown = settings;
        // Nothing in this class sets the flag back, so a test that needs the window closed again
        // must clear MngOpen itself.
        MngOpen = true;
        Log("roommng " + settings.RoomName + " " + std::to_string(level) + "/" +
            std::to_string(role));
    }
    bool IsRoomManageOpen() const override { return MngOpen; }
    void AddMngListItem(TMngList list, const std::string& caption,
                        const std::string& nickname) override {
        Log(std::string("list+ ") + ListName(list) + " " + caption + " " + nickname);
    }
    void RemoveSelectedMngListItem(TMngList list) override {
        Log(std::string("list- ") + ListName(list));
    }
    std::vector<std::uint32_t> ViceOwnerList() const override { return ViceOwners; }
    void AddViceOwner(std::uint32_t id) override {
        // No check for duplicates: adding an id twice lists it twice, while RemoveViceOwner erases
        // every entry with that id.
        ViceOwners.push_back(id);
        Log("vice+ " + std::to_string(id));
    }
    void RemoveViceOwner(std::uint32_t id) override {
        std::erase(ViceOwners, id);
        Log("vice- " + std::to_string(id));
    }
    void OpenRoomNotify(std::uint32_t ownId, const std::string& roomName,
                        std::uint32_t roomId) override {
        Log("roomnotify " + std::to_string(ownId) + " " + roomName + " " + std::to_string(roomId));
    }
    void OpenLoudspeaker() override { Log("laba"); }
    void ShowLoudspeakerPacket(std::span<const std::uint8_t> packet) override {
        Log("labapacket " + std::to_string(packet.size()));
    }
    int RecordingPolicy() const override { return Policy; }
    void LookupLocation(const std::string& address,
                        std::function<void(const std::string&)> done) override {
        Log("lookup " + address);
        // The callback is kept and not called, so the room carries on without an answer. A test
        // calls Lookups[i] when it wants the reply to arrive, which lets it change the room in
        // between.
        Lookups.push_back(std::move(done));
    }
    void ProposeFriend(std::uint32_t id, const std::string& nick) override {
        Log("friend " + std::to_string(id) + " " + nick);
    }
    void ShowUserMoney(std::uint32_t coins) override { Log("money " + std::to_string(coins)); }
    void ShowGiftValue(std::uint32_t value) override { Log("giftvalue " + std::to_string(value)); }
    void ClearQueueTree() override {
        Queue.clear();
        Log("queue clear");
    }
    // Leaves no log line, unlike ClearQueueTree; the order of the tree is checked through Queue.
    void AddToQueueTree(TUserInfo_Chat* user) override { Queue.push_back(user->UserID()); }
    void SetQueueTabCaption(const std::string& caption) override { Log("queuetab " + caption); }

    TRoomMngSettings Shown;
    bool MngOpen = false;
    std::vector<std::uint32_t> ViceOwners;
    int Policy = 2;
    std::vector<std::function<void(const std::string&)>> Lookups;
    std::vector<std::uint32_t> Queue;
};

// Grants a right in the member's level record.
inline void Grant(TUserInfo_Chat& user, RankFlag flag) { user.Level().SetFlag(flag, true); }
inline void Grant(TUserInfo_Chat& user, RankSet set) {
    TRightSet bits;
    // The set holds one entry, the member's own level id as it is at this moment, so the level
    // must be in place before the right is granted.
    bits.Set(user.Level().Id());
    user.Level().SetSet(set, bits);
}

// A member's name as the room's lines show it: the nick and the link that opens the member.
inline std::string LinkOf(std::uint32_t id, const std::string& nick) {
    // The id is written twice, once in the link's target and once as its visible text: for 5000
    // these are link[5000] and [5000].
    return nick + "<a href=\"link[" + std::to_string(id) + "]\">[" + std::to_string(id) + "]</a>";
}

// Tests derive from this fixture and begin inside the room, with the own user listed as a member
// and no other added by the rig.
class ManageRig : public BasicRoomRig<ManageView> {
protected:
    static constexpr std::uint32_t kOther = 5000;
    static constexpr std::uint32_t kThird = 6000;

    // The management and command areas alone: what they ask of the others is left out.
    void SetUp() override {
        Make([](TRoomContext& context, TRoomView& view) {
            std::vector<std::unique_ptr<TRoomArea>> areas;
            auto manage = std::make_unique<TRoomManage>(context, view);
            // The pointer is taken before the move, after which manage is null. The area itself
            // does not move, so the context's pointer stays valid while the room holds the area.
            context.ManageArea = manage.get();
            areas.push_back(std::move(manage));
            auto commands = std::make_unique<TRoomCommands>(context, view);
            context.CommandsArea = commands.get();
            areas.push_back(std::move(commands));
            return areas;
        });
        ASSERT_TRUE(Enter());
        Join();
        Ctx().Members.Add(Ctx().SelfInfo);
        // Drops what entering and joining produced, so Sent and Lines report only what the test
        // itself causes.
        channel_.Take();
        view_.Take();
    }

    TUserInfo_Chat& Own() { return Ctx().OwnUser(); }
    TUserInfo_Chat& AddMember(std::uint32_t id, std::string_view nick, std::uint8_t level = 15,
                              std::uint8_t role = 0) {
        // An id already listed comes back as it is; the nick, level and role passed in are then
        // ignored.
        if (TUserInfo_Chat* listed = Ctx().Members.Find(id)) return *listed;
        return *Ctx().Members.Add(MakeUser(id, nick, level, role));
    }
    TRoomManage& Manage() { return *Ctx().ManageArea; }
    TRoomCommands& Commands() { return *Ctx().CommandsArea; }
    std::vector<SentRoomPacket> Sent() { return channel_.Take(); }
    std::vector<std::string> Lines() { return view_.Take(); }
};

}  // namespace kal::room::test
