#pragma once

#include <QDialog>
#include <QImage>
#include <memory>
#include <string>

#include "platform/codec/MixerDevice.h"
#include "wizard/WizardDevices.h"
#include "wizard/WizardPages.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QWidget;

namespace kal {

class TAudioTest;
class TCameraPreview;

// The setup wizard's window: five pages in which the user picks camera, microphone and
// speakers, hears the microphone on the speakers while setting both volumes, sees the camera,
// and on "结束" stores the three device numbers. Cancel and closing write nothing. The page
// moves are TWizardPages'; the window shows them and runs the tests of the page it shows.
class TCalibraForm : public QDialog {
    Q_OBJECT
public:
    explicit TCalibraForm(std::unique_ptr<TWizardDevices> devices, QWidget* parent = nullptr);
    ~TCalibraForm() override;

    TWizardPage Page() const { return pages_.Page(); }
    int MicLevel() const { return micLevel_; }
    int SpeakerLevel() const { return spkLevel_; }
    // The off-screen bars as last painted.
    const QImage& MicBar() const { return micBar_; }
    const QImage& SpeakerBar() const { return spkBar_; }
    TCameraPreview* Preview() const { return VideoWindow; }

    // The device number chosen in a list (-1 for "无").
    int ChosenCamera() const;
    int ChosenMicrophone() const;
    int ChosenSpeakers() const;

    // Widgets of the window, named as they are in the window's object names.
    QStackedWidget* nbWizard = nullptr;
    QPushButton* btn_help = nullptr;
    QPushButton* btnCancle = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnPrevious = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QSlider* SliderMic = nullptr;
    QSlider* SliderSpk = nullptr;
    QWidget* pb_mic = nullptr;
    QWidget* pb_vol = nullptr;
    TCameraPreview* VideoWindow = nullptr;
    QPushButton* btn_VideoSet = nullptr;
    // The finish page's line that says which tests were skipped for want of devices.
    QLabel* lblSkipped = nullptr;

    // Every way of closing (结束, 取消, the window's close) ends here: the tests stop.
    void done(int result) override;

private:
    class BarPage;

    void BuildWindow();
    QWidget* BuildWelcome();
    QWidget* BuildDriverSelect();
    QWidget* BuildATest();
    QWidget* BuildVTest();
    QWidget* BuildFinish();
    void FillLists();

    void btnNextClick();
    void btnPreviousClick();
    void ComboBox1Change();
    void btn_VideoSetClick();
    void ShowPage();
    void CommonSteps();
    void ArriveAt();
    TWizardChoice Choice() const;

    void MixerSetUp();
    void CloseMixer();
    void RefreshFromMixer(TMixerDeviceKind kind);
    void SliderChange(TMixerDeviceKind kind, int value);
    void StartAudioTest();
    void AudioRecorded(const QByteArray& block);
    void DrawBars(bool always);
    void StartCameraPreview();
    void StopTests();
    void Finish();

    std::unique_ptr<TWizardDevices> devices_;
    TWizardPages pages_;
    TAudioTest* audioTest_ = nullptr;
    BarPage* barPage_ = nullptr;
    std::string micId_;  // the mixer's names of the chosen devices while page 2 shows
    std::string spkId_;
    bool mixerOpen_ = false;
    bool refreshing_ = false;  // the sliders are being set from the mixer
    int micLevel_ = 0;
    int spkLevel_ = 0;
    QImage micBar_;
    QImage spkBar_;
};

}  // namespace kal
