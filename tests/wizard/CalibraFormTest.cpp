// The wizard's window driven by clicks and keys, on the system's devices with no sound server
// and no camera, and on devices of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "avengine/AVSet.h"
#include "platform/media/MediaDevices.h"
#include "support/XvfbChild.h"
#include "wizard/CalibraForm.h"
#include "wizard/CameraPreview.h"
#include "wizard/FakeWizardDevices.h"
#include "wizard/LevelBar.h"
#include "wizard/WizardFolders.h"

namespace kal {
namespace {

using test::FakeWizardDevices;
using test::WizardFolders;

// Events posted from the devices' threads (here: the test's) reach the window.
template <class Pred>
bool Settle(Pred done) {
    // Up to 2000 rounds of handling events and a 1 ms wait, so a condition that never comes true
    // ends in a failed check rather than a hang.
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    // Asked once more, so that a condition met in the last round still counts.
    return done();
}

// The click passes through Qt's own event handling, so a disabled button ignores it as it would a
// person's click.
void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// `form` owns the devices and `devices` only points into them, so the pointer is good just as long
// as the form lives.
struct Wizard {
    FakeWizardDevices* devices;
    std::unique_ptr<TCalibraForm> form;
};

// Every device present: camera 0, microphone 0 and speakers 0.
Wizard AllDevices() {
    auto devices = std::make_unique<FakeWizardDevices>();
    devices->cameras = {{"Camera", 0}};
    devices->inputs = {{"Microphone", 0}};
    devices->outputs = {{"Speakers", 0}};
    // The mixer files volumes under kind and name: "in0" goes with microphone 0 and "out0" with
    // speakers 0. The two values differ, so a slider that read the wrong one would show it.
    devices->mixer.volumes[{TMixerDeviceKind::Source, "in0"}] = 30000;
    devices->mixer.volumes[{TMixerDeviceKind::Sink, "out0"}] = 40000;
    // Taken before the move below, which leaves `devices` null.
    FakeWizardDevices* raw = devices.get();
    Wizard wizard{raw, std::make_unique<TCalibraForm>(std::move(devices))};
    wizard.form->show();
    return wizard;
}

TEST(CalibraForm, WithoutDevicesTheListsHoldOnlyNoneAndTheTestPagesAreSkipped) {
    // This test runs on the machine's real devices, and what it expects holds only where there are
    // none. ASSERT stops it here with a reason instead of letting the later checks fail
    // confusingly.
    ASSERT_TRUE(MediaDevices::Cameras().isEmpty()) << "this machine has a camera";
    ASSERT_TRUE(QMediaDevices::audioInputs().isEmpty()) << "a sound server was reached";
    WizardFolders folders;
    // The 5 is a leftover choice that finishing has to replace with -1, while the comment and the
    // foreign key must survive.
    WizardFolders::Write(folders.DataAVSet(),
                         "[AVSet]\n; set by the installer\nAudioInMixerID=3\nVideoDrvIndex=5\n");
    TCalibraForm form(SystemWizardDevices());
    form.show();
    EXPECT_EQ(form.windowTitle(), "音频和视频调节向导");
    for (const QComboBox* list : {form.ComboBox1, form.ComboBox2, form.ComboBox3})
        EXPECT_EQ(Items(list), QStringList{"无"});
    EXPECT_FALSE(form.btnPrevious->isEnabled());
    EXPECT_FALSE(form.btn_help->isVisible());

    // The first click only moves on to the device lists. The second passes over both ATest and
    // VTest, since nothing was chosen that they could try.
    Click(form.btnNext);
    EXPECT_EQ(form.Page(), TWizardPage::DriverSelect);
    Click(form.btnNext);
    EXPECT_EQ(form.Page(), TWizardPage::Finish);
    EXPECT_EQ(form.nbWizard->currentWidget()->objectName(), "Finish");
    EXPECT_EQ(form.btnNext->text(), "结束");
    // The page that the skips lead to says why, in one line that fits the page.
    EXPECT_TRUE(form.lblSkipped->isVisible());
    EXPECT_EQ(form.lblSkipped->text(), "未找到麦克风、扬声器和摄像机，已跳过测试。");
    EXPECT_LE(form.lblSkipped->fontMetrics().horizontalAdvance(form.lblSkipped->text()),
              form.lblSkipped->width());
    if (test::IsXvfbChild("KAL_CALIBRA_XVFB_CHILD")) {
        // Saving a picture does not create its folder, so that has to exist first.
        QDir().mkpath(test::ScreenshotDir());
        EXPECT_TRUE(form.grab().save(test::ScreenshotDir() + "/calibra-no-devices.png"));
    }
    // Going back takes the same jump over the test pages, and the button that ended the wizard
    // turns into "next" again.
    Click(form.btnPrevious);
    EXPECT_EQ(form.Page(), TWizardPage::DriverSelect);
    EXPECT_EQ(form.btnNext->text(), "下一步(&N) >");
    Click(form.btnNext);
    Click(form.btnNext);  // 结束

    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // "无" is stored as -1 for the three kinds. VideoDrvIndex keeps its line, and the two keys that
    // were missing follow at the end.
    EXPECT_EQ(WizardFolders::Read(folders.DataAVSet()),
              "[AVSet]\n; set by the installer\nAudioInMixerID=3\nVideoDrvIndex=-1\n"
              "AudioInDrvIndex=-1\nAudioOutDrvIndex=-1\n");
    EXPECT_EQ(ReadVideoDrvIndex(), -1);
}

// The same on a real X server, as the wizard runs on a desktop without sound or camera.
TEST(CalibraForm, WithoutDevicesUnderXvfbToo) {
    // The filter below already leaves this test out of the child. The skip makes sure that a
    // process with the flag set never starts a further child.
    if (test::IsXvfbChild("KAL_CALIBRA_XVFB_CHILD")) GTEST_SKIP() << "the child runs the test";
    const auto result = test::RunUnderXvfb(
        "KAL_CALIBRA_XVFB_CHILD",
        "CalibraForm.WithoutDevicesTheListsHoldOnlyNoneAndTheTestPagesAreSkipped");
    if (!result) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(result->exitCode, 0) << result->output;
    // An exit code of 0 alone is not enough: a run in which the test was skipped ends with 0 as
    // well. This line shows that one test really ran and passed.
    EXPECT_NE(result->output.find("[  PASSED  ] 1 test"), std::string::npos) << result->output;
}

// Twenty rounds: five pages, each left by the button and by closing the window, with and without a
// file beforehand.
TEST(CalibraForm, CancelAndClosingWriteNothingOnAnyPage) {
    // CRLF line ends, blanks around "=" and a trailing blank are details that a read and rewrite
    // could easily normalise, so even a write of unchanged values is likely to show up in the
    // comparison.
    const std::string prepared = "[AVSet]\r\n;comment\r\nVideoDrvIndex=4\r\nOdd = spaced \r\n";
    for (bool existing : {true, false}) {
        for (int page = 0; page <= 4; ++page) {
            for (bool cancel : {true, false}) {
                // New folders and a new wizard for each round, so that a file written in one
                // cannot hide or cause a failure in the next.
                WizardFolders folders;
                if (existing) WizardFolders::Write(folders.DataAVSet(), prepared);
                Wizard wizard = AllDevices();
                for (int i = 0; i < page; ++i) Click(wizard.form->btnNext);
                // With a device of each kind no page is skipped, so the number of clicks equals
                // the page's number.
                ASSERT_EQ(static_cast<int>(wizard.form->Page()), page);
                if (cancel)
                    Click(wizard.form->btnCancle);
                else
                    wizard.form->close();
                EXPECT_FALSE(wizard.form->isVisible());
                const std::string where = "page " + std::to_string(page) +
                                          (cancel ? " cancel" : " close") +
                                          (existing ? " existing" : " missing");
                if (existing)
                    EXPECT_EQ(WizardFolders::Read(folders.DataAVSet()), prepared) << where;
                else
                    EXPECT_FALSE(std::filesystem::exists(folders.DataAVSet())) << where;
                // Leaving stopped every test of the page.
                EXPECT_FALSE(wizard.devices->mic) << where;
                // An empty callback means that the camera is no longer delivering to the form.
                EXPECT_FALSE(wizard.devices->camera) << where;
                EXPECT_FALSE(wizard.devices->speakersOpen) << where;
                EXPECT_FALSE(wizard.devices->mixer.Listening()) << where;
            }
        }
    }
}

// A list position and a device number differ once a number is missing, and the file and the open
// calls must use the number.
TEST(CalibraForm, StoresAndOpensTheDevicesOwnNumbersWhenAListLeavesOneOut) {
    WizardFolders folders;
    auto devices = std::make_unique<FakeWizardDevices>();
    // Device 1 of each kind could not be read and is not listed.
    devices->cameras = {{"Camera 0", 0}, {"Camera 2", 2}};
    devices->inputs = {{"Mic 0", 0}, {"Mic 2", 2}};
    devices->outputs = {{"Out 0", 0}, {"Out 2", 2}};
    // Only the devices numbered 2 get a volume here, so the slider values further down also tell
    // which device the mixer was asked about.
    devices->mixer.volumes[{TMixerDeviceKind::Source, "in2"}] = 1000;
    devices->mixer.volumes[{TMixerDeviceKind::Sink, "out2"}] = 2000;
    FakeWizardDevices* fake = devices.get();
    TCalibraForm form(std::move(devices));
    form.show();
    Click(form.btnNext);
    // Position 0 is "无", 1 is device 0 and 2 is device 2. The lists start at position 1, so one
    // Key_Down reaches device 2. Taking the position less one would give 1, a device that is not
    // listed.
    for (QComboBox* list : {form.ComboBox1, form.ComboBox2, form.ComboBox3}) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->currentIndex(), 2);
    }
    Click(form.btnNext);
    EXPECT_EQ(fake->openedInputs, std::vector<int>{2});
    EXPECT_EQ(fake->openedOutputs, std::vector<int>{2});
    EXPECT_EQ(form.SliderMic->value(), 1000);  // the mixer addressed the chosen devices
    EXPECT_EQ(form.SliderSpk->value(), 2000);
    Click(form.btnNext);
    EXPECT_EQ(fake->openedCameras, std::vector<int>{2});
    // The first click leaves the camera page for the last one, and the second finishes, which is
    // when the numbers are written.
    Click(form.btnNext);
    Click(form.btnNext);
    const AVSetValues written = ReadAVSet(folders.DataAVSet());
    EXPECT_EQ(written.VideoDrvIndex, 2);
    EXPECT_EQ(written.AudioInDrvIndex, 2);
    EXPECT_EQ(written.AudioOutDrvIndex, 2);
}

TEST(CalibraForm, TheMicrophonePlaysOnTheSpeakersAndMovesBothBars) {
    WizardFolders folders;
    Wizard wizard = AllDevices();
    TCalibraForm& form = *wizard.form;
    Click(form.btnNext);
    Click(form.btnNext);
    ASSERT_EQ(form.Page(), TWizardPage::ATest);
    ASSERT_TRUE(wizard.devices->mic);
    // At one channel of 16 bits a sample takes 2 bytes, so the 80 samples spoken below make 160
    // bytes, or 10 ms at 8000 Hz.
    EXPECT_EQ(wizard.devices->micFormat.SampleRate, 8000);
    EXPECT_EQ(wizard.devices->micFormat.Channels, 1);
    EXPECT_EQ(wizard.devices->micFormat.BitsPerSample, 16);
    EXPECT_TRUE(wizard.devices->speakersOpen);

    wizard.devices->Speak(20000, 80);  // one block of 160 bytes
    // The level reaches the form through posted events, so it is waited for; the checks after it
    // rely on that block having been handled.
    ASSERT_TRUE(Settle([&] { return form.MicLevel() == 20000; }));
    EXPECT_EQ(form.SpeakerLevel(), 20000);
    EXPECT_EQ(wizard.devices->played.size(), 160u);
    // Segment 19 (the twentieth) is yellow, the twenty-first is not drawn.
    EXPECT_EQ(form.MicBar().pixelColor(8 * 19 + 4, 3), QColor(Qt::yellow));
    // Segments are 8 pixels apart and probed 4 pixels in: segment 19 at x = 156 is lit, segment 20
    // at x = 164 still has the background. A level of 20000 thus lights twenty segments.
    EXPECT_EQ(form.MicBar().pixelColor(8 * 20 + 4, 3), QColor(Qt::white));
    EXPECT_EQ(form.SpeakerBar().pixelColor(8 * 19 + 4, 3), QColor(0, 0, 128));
    // The page shows the bars where the hidden boxes lie.
    const QImage page = form.nbWizard->currentWidget()->grab().toImage();
    EXPECT_EQ(page.pixelColor(form.pb_mic->pos() + QPoint(4, 3)), QColor(0, 128, 0));

    // Half a block waits for its other half; then the quiet block empties the bars.
    wizard.devices->Speak(0, 40);
    // Two halves of 40 samples complete one more block of 160 bytes, which brings the total played
    // to 320.
    wizard.devices->Speak(0, 40);
    ASSERT_TRUE(Settle([&] { return form.MicLevel() == 0; }));
    EXPECT_EQ(form.MicBar().pixelColor(4, 3), QColor(Qt::white));
    EXPECT_EQ(wizard.devices->played.size(), 320u);

    Click(form.btnNext);
    // Moving on to the next page must let go of both audio devices, not only stop drawing the
    // bars.
    EXPECT_FALSE(wizard.devices->mic);
    EXPECT_FALSE(wizard.devices->speakersOpen);
}

TEST(CalibraForm, WithSpeakersAloneOnlyTheirSliderWorksAndNoMicrophoneOpens) {
    WizardFolders folders;
    Wizard wizard = AllDevices();
    TCalibraForm& form = *wizard.form;
    Click(form.btnNext);
    form.ComboBox2->setFocus();
    // The lists start on the first device, just below "无", so one step up deselects the
    // microphone.
    QTest::keyClick(form.ComboBox2, Qt::Key_Up);  // "无"
    ASSERT_EQ(form.ChosenMicrophone(), -1);
    Click(form.btnNext);
    ASSERT_EQ(form.Page(), TWizardPage::ATest);
    EXPECT_FALSE(form.SliderMic->isEnabled());
    EXPECT_TRUE(form.SliderSpk->isEnabled());
    // The speakers alone are enough to keep the audio page from being skipped, but with no
    // microphone chosen no input may be opened, not even the default one.
    EXPECT_TRUE(wizard.devices->openedInputs.empty());
    EXPECT_EQ(wizard.devices->openedOutputs, std::vector<int>{0});
    EXPECT_EQ(form.SliderSpk->value(), 40000);
    Click(form.btnNext);
    Click(form.btnNext);
    Click(form.btnNext);
    EXPECT_EQ(ReadAVSet(folders.DataAVSet()).AudioInDrvIndex, -1);
}

TEST(CalibraForm, SlidersSetTheChosenDevicesAndFollowChangesMadeElsewhere) {
    WizardFolders folders;
    Wizard wizard = AllDevices();
    TCalibraForm& form = *wizard.form;
    auto& mixer = wizard.devices->mixer;
    Click(form.btnNext);
    Click(form.btnNext);
    EXPECT_EQ(form.SliderMic->value(), 30000);
    EXPECT_EQ(form.SliderSpk->value(), 40000);
    EXPECT_TRUE(mixer.calls.empty());  // reading the volumes sets nothing

    form.SliderMic->setFocus();
    QTest::keyClick(form.SliderMic, Qt::Key_PageUp);
    // One page step is 2000, from 30000 to 32000, and it makes exactly one call, addressed to the
    // chosen microphone.
    EXPECT_EQ(mixer.calls, std::vector<std::string>{"source in0 32000"});

    mixer.ChangeElsewhere(TMixerDeviceKind::Sink, "out0", 1234);
    // If following the change called the mixer in turn, the form and the server could keep
    // answering each other; the unchanged list of calls rules that out.
    ASSERT_TRUE(Settle([&] { return form.SliderSpk->value() == 1234; }));
    // Following the server's change is not a change of ours.
    EXPECT_EQ(mixer.calls, std::vector<std::string>{"source in0 32000"});

    Click(form.btnPrevious);
    EXPECT_FALSE(mixer.Listening());
    // The page has been left, so this change must not arrive. Events are handled once to give a
    // stray one its chance, and the slider still has to show 1234.
    mixer.ChangeElsewhere(TMixerDeviceKind::Sink, "out0", 9999);
    QApplication::processEvents();
    EXPECT_EQ(form.SliderSpk->value(), 1234);
}

TEST(CalibraForm, TheCameraPageShowsTheChosenCameraUntilTheChoiceChanges) {
    WizardFolders folders;
    Wizard wizard = AllDevices();
    TCalibraForm& form = *wizard.form;
    for (int i = 0; i < 3; ++i) Click(form.btnNext);
    ASSERT_EQ(form.Page(), TWizardPage::VTest);
    EXPECT_EQ(form.Preview()->size(), QSize(160, 120));
    ASSERT_TRUE(wizard.devices->camera);
    std::vector<std::uint8_t> red(160 * 120 * 3);
    // Each pixel takes three bytes with red last, so setting bytes 2, 5, 8 and so on gives a pure
    // red picture. Reading the channels in the wrong order would show blue.
    for (std::size_t i = 2; i < red.size(); i += 3) red[i] = 255;  // BGR
    // Plays the part of the camera by calling the callback that the page installed. The size
    // passed matches the buffer: 160 * 120 * 3 = 57600 bytes.
    wizard.devices->camera(red.data(), red.size(), 160, 120);
    ASSERT_TRUE(Settle([&] { return form.Preview()->FramesShown() == 1; }));
    EXPECT_EQ(form.Preview()->grab().toImage().pixelColor(80, 60), QColor(Qt::red));
    // Without a V4L2 node the picture dialog does not open.
    Click(form.btn_VideoSet);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    Click(form.btnPrevious);
    EXPECT_FALSE(wizard.devices->camera);
    // Leaving the page also clears the preview, so the last red frame does not stay behind as if
    // the camera were still running.
    EXPECT_EQ(form.Preview()->grab().toImage().pixelColor(80, 60), QColor(Qt::black));
}

}  // namespace
}  // namespace kal
