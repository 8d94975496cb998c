#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avengine/kalMixer.h"
#include "tests/support/FakeMixer.h"

namespace kal {
namespace {

TEST(kalMixer, WithoutADeviceKeepsTheValuesGivenForTheFourLines) {
    ASSERT_EQ(InstalledMixerDevice(), nullptr);
    SetMixerVolume(1, 1234);
    SetMixerVolume(0, 65535);
    SetMixerVolume(3, 7);
    SetMixerVolume(4, 999);
    SetMixerVolume(-1, 999);
    EXPECT_EQ(GetMixerVolume(1), 1234);
    EXPECT_EQ(GetMixerVolume(0), 65535);
    EXPECT_EQ(GetMixerVolume(3), 7);
    EXPECT_EQ(GetMixerVolume(4), 0);
    EXPECT_EQ(GetMixerVolume(-1), 0);
}

TEST(kalMixer, AnInstalledDeviceTakesEveryKnownLineAndMissingLinesReadZero) {
    test::FakeMixer fake;
    {
        const test::ScopedMixerDevice installed(fake);
        SetMixerVolume(0, 100);
        SetMixerVolume(2, 65535);
        SetMixerVolume(3, 500);  // the synthesizer: the device has no such line
        SetMixerVolume(4, 999);  // no such line anywhere: never reaches the device
        SetMixerVolume(-1, 999);
        EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"volume 0 100", "volume 2 65535"}));
        EXPECT_EQ(GetMixerVolume(0), 100);
        EXPECT_EQ(GetMixerVolume(2), 65535);
        EXPECT_EQ(GetMixerVolume(3), 0);
        EXPECT_EQ(GetMixerVolume(4), 0);
    }
    // Uninstalled: the process values again, untouched by what the device got.
    EXPECT_EQ(InstalledMixerDevice(), nullptr);
    SetMixerVolume(2, 42);
    EXPECT_EQ(GetMixerVolume(2), 42);
    EXPECT_EQ(fake.volumes[2], 65535);
}

}  // namespace
}  // namespace kal
