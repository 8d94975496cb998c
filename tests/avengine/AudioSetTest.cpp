/*
 * Checks how TfrmAudio reads its port lists from an ini file, and how SetRecordSource turns an
 * index into calls on the mixer. The fixture writes the ini text to a temporary folder, a form is
 * built from that path, and a FakeMixer given the ports of the default source records what is
 * asked of it. The installed form, the installed mixer and the last chosen index are shared by the
 * whole process. A test that installs a form must therefore take it out again, because later tests
 * begin by asserting that none is installed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avengine/AudioSet.h"
#include "tests/support/FakeMixer.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Two microphone ports, and a mix list whose first name is empty (as an unfinished file has).
constexpr const char* kConfig =
    "[InMic]\n"
    "Count=2\n"
    "inMic_1=analog-input-mic\n"
    "inMic_2=analog-input-headset-mic\n"
    "[InMixer]\n"
    "Count=2\n"
    "InWave_1=\n"
    "InWave_2=analog-input-linein\n";

class AudioSetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so it needs this writable string. root_ is set only
        // after success; if creation fails it stays empty and TearDown removes nothing.
        std::string tmpl = (fs::temp_directory_path() / "kal-audioset-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path Write(const std::string& text) {
        const fs::path file = root_ / "audioconfig.ini";
        // The temporary stream is flushed and closed at the end of this statement, so the form
        // reads the complete text.
        std::ofstream(file) << text;
        return file;
    }
    fs::path root_;
};

TEST_F(AudioSetFiles, ReadsBothListsInOrderWithEmptyNamesKept) {
    const TfrmAudio form(Write(kConfig));
    EXPECT_EQ(form.MicNames(),
              (std::vector<std::string>{"analog-input-mic", "analog-input-headset-mic"}));
    // The empty InWave_1 keeps its place in the list; it is passed over only when a port is
    // chosen.
    EXPECT_EQ(form.MixNames(), (std::vector<std::string>{"", "analog-input-linein"}));
}

TEST_F(AudioSetFiles, AMissingFileOrCountGivesEmptyLists) {
    const TfrmAudio missing(root_ / "none.ini");
    EXPECT_TRUE(missing.MicNames().empty());
    EXPECT_TRUE(missing.MixNames().empty());
    // InMic has a name but no Count, and InMixer has a negative one; both must read as zero names.
    const TfrmAudio noCount(Write("[InMic]\ninMic_1=analog-input-mic\n[InMixer]\nCount=-3\n"));
    EXPECT_TRUE(noCount.MicNames().empty());
    EXPECT_TRUE(noCount.MixNames().empty());
}

TEST_F(AudioSetFiles, RecordSourceChoosesTheFirstPortOfItsListAndMonitorsOnlyForKaraoke) {
    const TfrmAudio form(Write(kConfig));
    // The reverse of the configured microphone order, so a search led by the source's order would
    // pick the headset and fail the first case.
    const std::vector<std::string> all = {"analog-input-linein", "analog-input-headset-mic",
                                          "analog-input-mic"};
    struct Case {
        const char* name;
        std::vector<std::string> ports;  // of the default source; empty: no source
        int index;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"voice: the list's order decides, not the source's",
         all,
         1,
         {"port analog-input-mic", "monitor 0"}},
        {"voice: the second name when the first is absent",
         {"analog-input-linein", "analog-input-headset-mic"},
         1,
         {"port analog-input-headset-mic", "monitor 0"}},
        {"music: the mix port, the empty name skipped",
         all,
         0,
         {"port analog-input-linein", "monitor 0"}},
        {"karaoke: the mix port, the microphone heard",
         all,
         2,
         {"port analog-input-linein", "monitor 1"}},
        {"index 3 does nothing", all, 3, {}},
        {"index -1 does nothing", all, -1, {}},
        {"music without a mix port does nothing", {"analog-input-mic"}, 0, {}},
        {"karaoke without a mix port does nothing, monitoring included",
         {"analog-input-mic"},
         2,
         {}},
        {"names match exactly, case included", {"Analog-Input-Mic"}, 1, {}},
        {"no source does nothing", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeMixer mixer(c.ports);
        const test::ScopedMixerDevice installed(mixer);
        // The installer takes a non-const pointer, hence the cast. The form is taken out again
        // before the comparison, so a failed case leaves nothing installed for the next.
        InstallAudioSet(const_cast<TfrmAudio*>(&form));
        SetRecordSource(c.index);  // the free function reaches the installed form
        InstallAudioSet(nullptr);
        EXPECT_EQ(mixer.Calls(), c.calls);
    }
}

TEST_F(AudioSetFiles, WithoutAFormOrAMixerNothingHappens) {
    TfrmAudio form(Write(kConfig));
    test::FakeMixer mixer({"analog-input-mic"});
    {
        const test::ScopedMixerDevice installed(mixer);
        ASSERT_EQ(InstalledAudioSet(), nullptr);
        // Index 1 would match this mixer's only port, so the silence comes from the absent form
        // alone.
        SetRecordSource(1);  // no form installed
    }
    form.SetRecordSource(1);  // no mixer installed
    EXPECT_TRUE(mixer.Calls().empty());
}

TEST(AudioSetChoice, TheLastChoiceIsKeptWithOrWithoutAFormAndUnknownIndexesAreIgnored) {
    ASSERT_EQ(InstalledAudioSet(), nullptr);
    SetRecordSource(2);
    EXPECT_EQ(GetRecordSource(), 2);
    SetRecordSource(3);
    SetRecordSource(-1);
    EXPECT_EQ(GetRecordSource(), 2);
    // Zero is a real choice and replaces the 2; it does not stand for "nothing chosen".
    SetRecordSource(0);
    EXPECT_EQ(GetRecordSource(), 0);
}

}  // namespace
}  // namespace kal
