#pragma once

// What a call between two ChatKAL processes runs on: a media relay of the test that the
// scripted server names, the test pattern camera, and for each process a private sound server
// whose microphone is a sine (440 Hz for A, 660 Hz for B) and whose speakers the test records.
// `Programs` is the fixture that runs the processes (ChatKalProcesses, or one that seats them
// on desktops of their own).
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>
#include <optional>

#include "ChatKalProcess.h"
#include "peers/MediaRelay.h"
#include "support/PrivateSound.h"

namespace kal::test {

inline constexpr int kToneA = 440;
inline constexpr int kToneB = 660;

// The side's call as its window for the friend holds it (the hook's avstate).
inline QJsonObject CallState(ChatKalProcess& c, std::uint32_t friendId) {
    return QJsonDocument::fromJson(c.Ask("avstate " + QString::number(friendId)).toUtf8()).object();
}

template <typename Programs>
class AVCallRig : public Programs {
protected:
    ImWorld World() const override {
        ImWorld world = ChatWorld();
        world.relayIP = MediaRelay::Loopback();
        world.relayPort = relay_->ControlPort();
        return world;
    }

    void SetUp() override {
        ASSERT_TRUE(soundA_.daemon) << soundA_.error;
        ASSERT_TRUE(soundB_.daemon) << soundB_.error;
        // The relay deciphers the registrations with the installation's key.
        const char* bin = std::getenv("KAL_TEST_BIN_DIR");
        if (!bin) GTEST_SKIP() << "ChatKAL is not built (KAL_TEST_BIN_DIR)";
        Keys::SetFile(std::filesystem::path(bin) / "Keys.ini");
        relay_.emplace();
        Programs::SetUp();
    }

    void TearDown() override {
        if (this->HasFailure() && relay_)
            for (const auto& line : relay_->Violations()) std::cerr << "relay: " << line << "\n";
        Programs::TearDown();
        relay_.reset();
    }

    // The pattern camera and the side's sound server for the process (before it starts).
    static void Equip(ChatKalProcess& c, const Sound& sound) {
        c.SetEnvironment("KAL_TEST_CAMERA", "pattern");
        c.SetEnvironment("PULSE_SERVER", QString::fromStdString(sound.daemon->Server()));
    }

    std::optional<MediaRelay> relay_;
    Sound soundA_{kToneA};
    Sound soundB_{kToneB};
};

}  // namespace kal::test
