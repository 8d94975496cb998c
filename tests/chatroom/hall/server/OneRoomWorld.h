#pragma once

#include <cstdint>

#include "peers/RoomServer.h"
#include "platform/base/Keys.h"

namespace kal::test {

// The room of the room-server tests: room 205 on the third room line, with one scripted member.
inline constexpr std::uint32_t kRoom = 205;
inline constexpr std::uint32_t kScripted = 40001;

inline RoomWorld OneRoomWorld() {
    RoomWorld world;
    RoomInfoScript room;
    room.id = kRoom;
    room.portSelector = 3;
    world.rooms[kRoom].record = room.Build();
    RoomMember scripted;
    scripted.record = RoomMemberBuilder(kScripted).Nick("老张").Build();
    world.rooms[kRoom].members.push_back(scripted);
    return world;
}

// The test keys (the room packet key among them) for the life of a test.
struct TestKeys {
    TestKeys() { Keys::SetFile(KAL_TEST_KEYS); }
    ~TestKeys() { Keys::SetFile({}); }
};

}  // namespace kal::test
