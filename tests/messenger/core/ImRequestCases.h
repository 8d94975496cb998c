#pragma once

// What the tables of the scripted server's request checks share: the logged-in user the
// requests come from, what the server expects of that session, and the run of a table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "peers/ImServer.h"

namespace kal::test {

// User 12345 logged in from 127.0.0.1:40000 with login value 4242 in session 777001.
inline TUserRecord ImOwnUser() {
    TUserRecord own;
    own.UserID = 12345;
    own.NickName = "测试";
    own.PublicAddress = ImLoopback();
    own.PublicPort = 40000;
    own.LoginValue = 4242;
    own.SessionID = 777001;
    return own;
}

// The server's side of ImOwnUser's session.
inline ImExpectations ImLoggedIn() {
    ImExpectations e;
    e.serverAddress = ImLoopback();
    e.loginUserId = 12345;
    e.loginValues = {0, 4242};
    e.session = ImExpectations::Session{12345, 777001, 4242, {{ImLoopback(), 40000}}};
    return e;
}

// p with the byte at `offset` set to `value`.
inline std::vector<std::uint8_t> With(std::vector<std::uint8_t> p, std::size_t offset,
                                      std::uint8_t value) {
    p.at(offset) = value;
    return p;
}

struct ImRequestCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> packet;
    const char* fault;  // nullptr: sound
};

// Each sound request of `cases` passes the command channel's checks; each other one is
// refused with its fault named.
template <class Cases>
void ExpectSoundPassAndFaultsNamed(const Cases& cases) {
    for (const ImRequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto faults = CheckImRequest(ImChannel::Command, c.packet(), ImLoggedIn());
        if (!c.fault) {
            EXPECT_THAT(faults, ::testing::IsEmpty());
        } else {
            EXPECT_THAT(faults, ::testing::Contains(::testing::HasSubstr(c.fault)));
        }
    }
}

}  // namespace kal::test
