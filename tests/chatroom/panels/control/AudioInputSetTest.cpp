// The audio input line menu against a port layer of the test's own, and on the private sound
// server of these tests (ControlTestMain.cpp).
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <string>
#include <vector>

#include "chatroom/panels/control/AudioInputSet.h"
#include "chatroom/panels/control/kalControl.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/PulseMixer.h"
#include "support/FakeDeviceMixer.h"
#include "support/FakeMixer.h"
#include "support/PulseDaemon.h"

namespace kal::room {
namespace {

using kal::test::FakeDeviceMixer;

struct Line {
    std::string caption;
    bool checked;
    bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(const TAudioInputSet& menu) {
    std::vector<Line> lines;
    for (const QAction* item : menu.actions())
        lines.push_back({item->text().toStdString(), item->isCheckable() && item->isChecked()});
    return lines;
}

// Two capture devices: "card" with a microphone (on) and a line input (off), "usb" with one.
struct Ports {
    FakeDeviceMixer mixer;
    Ports() {
        mixer.ports["card"] = {{"mic", "Microphone", true}, {"line", "Line In", false}};
        mixer.ports["usb"] = {{"usb-mic", "", true}};
    }
    TAudioInputSet Menu() {
        return TAudioInputSet(nullptr, &mixer, [] {
            return std::vector<std::string>{"card", "usb"};
        });
    }
};

// Opens the menu and clicks the item, as a person does.
void ClickItem(TAudioInputSet& menu, int index) {
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QAction* item = menu.actions().at(index);
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
    menu.hide();
}

TEST(AudioInputSet, ListsThePortsOfTheDeviceAtTheIndexAndDeviceZeroBeyondTheDevices) {
    Ports ports;
    TAudioInputSet menu = ports.Menu();
    EXPECT_EQ(menu.AudioDriveIndex(), 0);
    EXPECT_TRUE(menu.actions().isEmpty());  // nothing before an index is set

    struct Case {
        int index, stored;
        std::vector<Line> lines;
    };
    const std::vector<Line> card = {{"Microphone", true}, {"Line In", false}};
    const Case cases[] = {
        {1, 1, {{"usb-mic", true}}},  // no description: the port's name
        {0, 0, card},
        {2, 0, card},
        {99, 0, card},
        {-1, 0, card},
    };
    for (const Case& c : cases) {
        menu.SetAudioDriveIndex(c.index);
        EXPECT_EQ(menu.AudioDriveIndex(), c.stored) << c.index;
        EXPECT_EQ(Lines(menu), c.lines) << c.index;
    }
}

TEST(AudioInputSet, AClickSwitchesThePortAndTheMarkShowsWhatTheDriverReports) {
    Ports ports;
    TAudioInputSet menu = ports.Menu();
    menu.SetAudioDriveIndex(0);
    ClickItem(menu, 1);  // Line In on
    EXPECT_EQ(ports.mixer.calls, std::vector<std::string>{"port card line on"});
    EXPECT_EQ(Lines(menu), (std::vector<Line>{{"Microphone", true}, {"Line In", true}}));
    ClickItem(menu, 0);  // Microphone off
    EXPECT_EQ(Lines(menu), (std::vector<Line>{{"Microphone", false}, {"Line In", true}}));

    // The driver refuses both ways: the marks stay as it reports them.
    ports.mixer.refused = {"mic", "line"};
    ClickItem(menu, 0);
    ClickItem(menu, 1);
    EXPECT_EQ(ports.mixer.calls.back(), "port card line off");
    EXPECT_EQ(Lines(menu), (std::vector<Line>{{"Microphone", false}, {"Line In", true}}));
}

// The program's mixer device, as the room window installs it: the line mixer and the device
// mixer in one.
struct InstalledMixer : kal::test::FakeMixer, FakeDeviceMixer {};

TEST(AudioInputSet, WithoutAMixerOfItsOwnItUsesTheInstalledOneWhenItIsUsed) {
    InstalledMixer installed;
    installed.FakeDeviceMixer::ports["card"] = {{"mic", "Microphone", true}};
    TAudioInputSet menu(nullptr, nullptr, [] { return std::vector<std::string>{"card"}; });
    menu.SetAudioDriveIndex(0);
    EXPECT_TRUE(menu.actions().isEmpty()) << "nothing installed yet";
    const kal::test::ScopedMixerDevice scope(installed);
    menu.SetAudioDriveIndex(0);
    EXPECT_EQ(Lines(menu), (std::vector<Line>{{"Microphone", true}}));
}

TEST(AudioInputSet, TheControlPanelMakesOneForDeviceZero) {
    TkalControl panel(nullptr);
    ASSERT_NE(panel.AudioInputSet, nullptr);
    EXPECT_EQ(panel.AudioInputSet->AudioDriveIndex(), 0);
    EXPECT_EQ(panel.AudioInputSet->parent(), &panel);
}

TEST(AudioInputSet, TheServersSineSourceHasNoPortsSoTheMenuIsEmpty) {
    PulseMixer mixer;
    ASSERT_TRUE(mixer.Connected());
    ASSERT_FALSE(MediaDevices::AudioInputs().isEmpty());
    ASSERT_EQ(MediaDevices::AudioInputs().front().id(), kal::test::PulseDaemon::kMicrophone);
    TAudioInputSet menu(nullptr, &mixer);
    menu.SetAudioDriveIndex(0);  // the shared enumeration's first input: the sine source
    EXPECT_EQ(menu.AudioDriveIndex(), 0);
    EXPECT_TRUE(menu.actions().isEmpty());
}

}  // namespace
}  // namespace kal::room
