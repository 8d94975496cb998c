#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/room/EventOverTime.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/UserManage.h"
#include "platform/base/Tick.h"

namespace kal::room {

// What every area of the room shares: the two records, the member list, the clock, the
// request time-outs, the configuration, the session fields, the one way out for packets and
// the areas themselves (so that they can call each other). The core owns it; main thread only.
class TRoomContext {
public:
    TRoomContext(const Clock& time, TkalChatCFG& config, TkalTypeCFG& levels)
        : clock(time), Config(config), Levels(levels), OverTime(time) {}
    TRoomContext(const TRoomContext&) = delete;
    TRoomContext& operator=(const TRoomContext&) = delete;

    std::uint32_t Now() const { return clock.Now(); }

    // The own record as the member list holds it, or the entry's copy while he is not listed.
    TUserInfo_Chat& OwnUser() {
        if (SelfInfo.UserID() == 0) return SelfInfo;  // Find(0) would make 大家
        TUserInfo_Chat* listed = Members.Find(SelfInfo.UserID());
        return listed ? *listed : SelfInfo;
    }
    std::uint32_t OwnID() const { return SelfInfo.UserID(); }
    bool IsOwn(std::uint32_t userId) const { return userId == SelfInfo.UserID(); }

    // The header of the own commands: own id, room id, per-login value, session fields.
    TRoomPacketHeader Header(std::uint32_t code) const {
        return {code,         SelfInfo.UserID(), RoomInfo.RoomID(), SelfInfo.LoginValue(),
                SessionValue, SessionWord};
    }
    // A zero-filled command of `size` bytes with the header filled in.
    RoomPacketWriter Packet(std::uint32_t code, std::size_t size) const {
        return RoomPacketWriter(size, Header(code));
    }
    // Enciphers and sends a command to the room server (SendRoomPacket).
    void Send(const RoomPacket& packet) {
        if (SendHook) SendHook(packet);
    }

    const Clock& clock;
    TkalChatCFG& Config;
    TkalTypeCFG& Levels;

    TRoomInfo_Chat RoomInfo;
    TUserInfo_Chat SelfInfo;  // the entry's copy of the own record
    TUserManage Members;
    TEventOverTime OverTime;

    // Session fields, from the join answer 20111 and the keep-alive answer 10022.
    std::uint32_t SessionValue = 0;
    std::uint16_t SessionWord = 0;
    // When the last gift display step ran; the gifts area moves it.
    std::uint32_t GiftShowTick = 0;

    // Set by the core: where Send goes.
    std::function<void(const RoomPacket&)> SendHook;
    // Set by the gifts area; the pump calls each when set, nothing otherwise.
    std::function<void()> AutoGiftsTick;    // step 1 of every pump tick
    std::function<void()> GiftDisplayStep;  // when the room's display interval has passed
    // The big-gift records of the join answer 20111 (`count` records of 216 bytes from +34,
    // clamped to the bytes).
    std::function<void(const RoomPacket& answer, std::size_t count)> JoinBigGifts;

    // clang-format off
    // BEGIN area pointers (one line per area: class TRoom<Area>* <Area>Area = nullptr;)
    class TRoomGifts* GiftsArea = nullptr;
    class TRoomMics* MicsArea = nullptr;
    class TRoomPrivateMics* PrivateMicsArea = nullptr;
    class TRoomMembers* MembersArea = nullptr;
    class TRoomManage* ManageArea = nullptr;
    class TRoomCommands* CommandsArea = nullptr;
    // END area pointers
    // clang-format on
};

}  // namespace kal::room
