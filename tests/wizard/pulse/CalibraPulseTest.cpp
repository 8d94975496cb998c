// The wizard on real devices: the private sound server's null sink as speakers, its sine
// source as microphone, and the pattern camera. What the wizard did to the server is read back
// with pactl, the server's own tool, and what the speakers played is recorded from their
// monitor.
#include <gtest/gtest.h>
#include <stdio.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "avengine/AVSet.h"
#include "platform/media/AudioInput.h"
#include "platform/media/MediaDevices.h"
#include "support/PulseDaemon.h"
#include "support/ToneAnalysis.h"
#include "support/XvfbChild.h"
#include "wizard/CalibraForm.h"
#include "wizard/CameraPreview.h"
#include "wizard/WizardFolders.h"

namespace kal {
namespace {

using test::PulseDaemon;
using test::WizardFolders;

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The first channel's volume on the server's scale, as `pactl get-<kind>-volume` prints it.
int PactlVolume(const std::string& kind, const char* device) {
    const std::string out = Shell("pactl get-" + kind + "-volume " + device + " 2>/dev/null");
    const auto colon = out.find(':');
    if (colon == std::string::npos) return -1;
    return std::atoi(out.c_str() + out.find_first_of("0123456789", colon + 1));
}

template <class Pred>
bool Settle(Pred done, int limitMs = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

int Position(const QComboBox* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).contains(name, Qt::CaseInsensitive)) return i;
    return -1;
}

// Records a device of the shared enumeration (the speakers' monitor "played").
class Recorder {
public:
    explicit Recorder(const char* name) {
        for (const QAudioDevice& d : MediaDevices::AudioInputs())
            if (d.id() == name) input_.emplace(d);
    }
    bool Start() {
        return input_ && input_->Start({8000, 1, 16}, [this](const std::uint8_t* p, std::size_t n) {
            std::lock_guard guard(lock_);
            pcm_.insert(pcm_.end(), p, p + n);
        });
    }
    std::vector<std::uint8_t> Pcm() {
        std::lock_guard guard(lock_);
        return pcm_;
    }
    void Stop() {
        if (input_) input_->Stop();
    }

private:
    std::optional<AudioInput> input_;
    std::mutex lock_;
    std::vector<std::uint8_t> pcm_;
};

bool CarriesTone(const std::vector<std::uint8_t>& pcm) {
    // The last second: the loopback's start and the server's bursts are behind it.
    constexpr std::size_t kSecond = 16000;
    if (pcm.size() < kSecond) return false;
    const std::vector<std::uint8_t> tail(pcm.end() - kSecond, pcm.end());
    return test::Dominant(test::Samples16(tail), 8000, 440);
}

TEST(CalibraOnTheSoundServer, ListsTestsAndStoresTheServersDevicesAndThePatternCamera) {
    WizardFolders folders;
    TCalibraForm form(SystemWizardDevices());
    form.show();
    Click(form.btnNext);
    // Each list's first device is chosen: the only camera, the sine source and the null sink.
    EXPECT_EQ(form.ComboBox1->currentIndex(), 1);
    EXPECT_EQ(form.ComboBox1->currentText(), MediaDevices::kPatternCameraName);
    EXPECT_EQ(Position(form.ComboBox2, "sine"), 1) << form.ComboBox2->itemText(1).toStdString();
    EXPECT_EQ(form.ComboBox2->currentIndex(), 1);
    EXPECT_EQ(Position(form.ComboBox3, "null"), 1) << form.ComboBox3->itemText(1).toStdString();
    EXPECT_EQ(form.ComboBox3->currentIndex(), 1);
    const int camera = form.ChosenCamera(), mic = form.ChosenMicrophone(),
              speakers = form.ChosenSpeakers();
    EXPECT_EQ(MediaDevices::AudioInputs().at(mic).id(), PulseDaemon::kMicrophone);
    EXPECT_EQ(MediaDevices::AudioOutputs().at(speakers).id(), PulseDaemon::kSpeakers);

    Recorder played(PulseDaemon::kPlayed);
    ASSERT_TRUE(played.Start());
    Click(form.btnNext);
    ASSERT_EQ(form.Page(), TWizardPage::ATest);
    // The tone fills the microphone bar with segments, and the speakers play it.
    ASSERT_TRUE(Settle([&] { return form.MicLevel() > 1024; })) << form.MicLevel();
    EXPECT_EQ(form.MicBar().pixelColor(4, 3), QColor(0, 128, 0));
    EXPECT_EQ(form.SpeakerBar().pixelColor(4, 3), QColor(0, 0, 128));
    EXPECT_TRUE(Settle([&] { return CarriesTone(played.Pcm()); }))
        << played.Pcm().size() << " bytes recorded";
    played.Stop();

    // The microphone slider sets the sine source's volume on the server (whose 100 % is 65536,
    // one above the slider's end).
    EXPECT_EQ(form.SliderMic->value(),
              std::min(PactlVolume("source", PulseDaemon::kMicrophone), 65535));
    form.SliderMic->setFocus();
    QTest::keyClick(form.SliderMic, Qt::Key_PageDown);
    const int wanted = form.SliderMic->value();
    EXPECT_LT(wanted, 65535);
    EXPECT_EQ(PactlVolume("source", PulseDaemon::kMicrophone), wanted);
    // A change made with the server's own tool moves the speaker slider.
    Shell(std::string("pactl set-sink-volume ") + PulseDaemon::kSpeakers + " 30000");
    EXPECT_TRUE(Settle([&] { return form.SliderSpk->value() == 30000; }))
        << form.SliderSpk->value();

    Click(form.btnNext);
    ASSERT_EQ(form.Page(), TWizardPage::VTest);
    ASSERT_TRUE(Settle([&] { return form.Preview()->FramesShown() >= 1; }));
    const QImage first = form.Preview()->Picture();
    const std::uint64_t shown = form.Preview()->FramesShown();
    ASSERT_TRUE(Settle([&] { return form.Preview()->FramesShown() > shown + 2; }));
    EXPECT_NE(form.Preview()->Picture(), first) << "the pattern does not move";

    Click(form.btnNext);
    Click(form.btnNext);
    const AVSetValues written = ReadAVSet(folders.DataAVSet());
    EXPECT_EQ(written.VideoDrvIndex, camera);
    EXPECT_EQ(written.AudioInDrvIndex, mic);
    EXPECT_EQ(written.AudioOutDrvIndex, speakers);
}

// --- screenshots ---

constexpr const char* kScreenshotChild = "KAL_CALIBRA_SCREENSHOT_CHILD";

bool Save(QWidget& window, const QString& name) {
    QApplication::processEvents();
    return window.grab().toImage().save(test::ScreenshotDir() + "/" + name);
}

// What the copy under Xvfb draws: each of the five pages, saved as a person sees it.
void DrawTheFivePages() {
    WizardFolders folders;
    // The installed pictures: the left panel's picture is part of what a person sees.
    if (const char* bin = std::getenv("KAL_TEST_BIN_DIR")) Folders::SetProgramDir(bin);
    QDir().mkpath(test::ScreenshotDir());
    TCalibraForm form(SystemWizardDevices());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(Save(form, "calibra_0_welcome.png"));
    Click(form.btnNext);
    ASSERT_TRUE(Save(form, "calibra_1_devices.png"));
    Click(form.btnNext);
    ASSERT_TRUE(Settle([&] { return form.MicLevel() > 4096; }));
    QTest::qWait(200);
    ASSERT_TRUE(Save(form, "calibra_2_audio.png"));
    Click(form.btnNext);
    ASSERT_TRUE(Settle([&] { return form.Preview()->FramesShown() >= 5; }));
    ASSERT_TRUE(Save(form, "calibra_3_camera.png"));
    Click(form.btnNext);
    ASSERT_TRUE(Save(form, "calibra_4_finish.png"));
}

// The test runs itself again under Xvfb, where the copy draws.
TEST(CalibraScreenshot, FivePagesUnderXvfb) {
    if (test::IsXvfbChild(kScreenshotChild)) return DrawTheFivePages();
    const auto result =
        test::RunUnderXvfb(kScreenshotChild, "CalibraScreenshot.FivePagesUnderXvfb");
    if (!result) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(result->exitCode, 0) << result->output;
    for (const char* name : {"calibra_0_welcome.png", "calibra_1_devices.png",
                             "calibra_2_audio.png", "calibra_3_camera.png", "calibra_4_finish.png"})
        EXPECT_TRUE(QFile::exists(test::ScreenshotDir() + "/" + name)) << name;
}

}  // namespace
}  // namespace kal
