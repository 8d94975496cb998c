/*
 * Runs the setup wizard's window, from the device lists to the stored choice. The constructor
 * builds the pages and fills the lists; after that pages_ decides each move, and the click
 * handlers stop the running tests, show the new page and start what it needs, in that order. On
 * the audio page volumes travel both ways between sliders and mixer, with mixerOpen_ and
 * refreshing_ keeping late notices and echoes out, while recorded blocks drive the level bars.
 * Finish is the one place that writes the choice, and closing by any route passes through done.
 */
#include "wizard/CalibraForm.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <utility>

#include "platform/base/Folders.h"
#include "wizard/AVSetWrite.h"
#include "wizard/AudioTest.h"
#include "wizard/CameraPreview.h"
#include "wizard/LevelBar.h"
#include "wizard/LevelPeak.h"
#include "wizard/frmVideoSet.h"

namespace kal {
namespace {

constexpr int kClientWidth = 423;
constexpr int kClientHeight = 261;
constexpr int kPictureWidth = 141;
constexpr int kButtonBarHeight = 35;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMargin = 8;
// The sliders cover the whole range of std::uint16_t, the mixer's volume type, so a value passes
// between the two without scaling.
constexpr int kSliderMax = 65535;
constexpr int kSliderStep = 2000;
constexpr const char* kNoDevice = "无";
constexpr const char* kPicture = "Picture/Wizard/Calibra.png";

QLabel* Text(QWidget* page, const char* text, int x, int y, int width = 266, int height = 16) {
    auto* label = new QLabel(QString::fromUtf8(text), page);
    label->setGeometry(x, y, width, height);
    label->setWordWrap(true);
    return label;
}

QComboBox* DeviceList(QWidget* page, const char* name, int y) {
    auto* list = new QComboBox(page);
    list->setObjectName(name);
    list->setGeometry(16, y, 250, 22);
    return list;
}

QSlider* VolumeSlider(QWidget* page, const char* name, int y) {
    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setObjectName(name);
    slider->setRange(0, kSliderMax);
    slider->setSingleStep(kSliderStep);
    slider->setPageStep(kSliderStep);
    slider->setGeometry(16, y, 257, 20);
    return slider;
}

// The hidden paint box that marks where a bar is drawn; it never paints itself.
QWidget* BarPlace(QWidget* page, const char* name, int y) {
    auto* box = new QWidget(page);
    box->setObjectName(name);
    // A hidden widget keeps its geometry, so BarPage can still ask the box for its position.
    box->setGeometry(16, y, kLevelBarWidth, kLevelBarHeight);
    box->hide();
    return box;
}

// Gives -1 in two cases: nothing is selected, or the entry "无" is, which carries -1 as its data.
// Callers therefore test for >= 0 and need not tell the two apart.
int ChosenNumber(const QComboBox* list) {
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

}  // namespace

// Page 2: draws the two off-screen bars where the hidden paint boxes lie.
class TCalibraForm::BarPage : public QWidget {
public:
    BarPage(TCalibraForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

protected:
    // The boxes are children of this page, so pos() is already in the painter's coordinates. Only
    // finished images are copied here; DrawBars must have painted them before.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(form_->pb_mic->pos(), form_->micBar_);
        painter.drawImage(form_->pb_vol->pos(), form_->spkBar_);
    }

private:
    TCalibraForm* form_;
};

TCalibraForm::TCalibraForm(std::unique_ptr<TWizardDevices> devices, QWidget* parent)
    : QDialog(parent),
      devices_(std::move(devices)),
      micBar_(kLevelBarWidth, kLevelBarHeight, QImage::Format_RGB32),
      spkBar_(kLevelBarWidth, kLevelBarHeight, QImage::Format_RGB32) {
    // The order below matters: FillLists needs the combo boxes made by BuildWindow, and ShowPage
    // reads the choice from the filled lists. DrawBars gives the two images their first content,
    // since a new QImage of a given size starts with undefined pixels.
    setObjectName("CalibraForm");
    setWindowTitle(QStringLiteral("音频和视频调节向导"));
    audioTest_ = new TAudioTest(this);
    connect(audioTest_, &TAudioTest::BlockRecorded, this, &TCalibraForm::AudioRecorded);
    BuildWindow();
    FillLists();
    DrawBars(true);
    ShowPage();
}

// The preview and the audio test are child objects, deleted by the base class only after devices_
// is gone. Stopping here ends their streams and the mixer notices while devices_ still exists.
TCalibraForm::~TCalibraForm() { StopTests(); }

void TCalibraForm::BuildWindow() {
    setFixedSize(kClientWidth, kClientHeight);
    const int notebookHeight = kClientHeight - kButtonBarHeight;

    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setGeometry(0, 0, kPictureWidth, notebookHeight);
    picture->setPixmap(
        QPixmap(QString::fromStdString((Folders::ProgramDir() / kPicture).string())));
    picture->setScaledContents(true);

    nbWizard = new QStackedWidget(this);
    nbWizard->setObjectName("nbWizard");
    nbWizard->setGeometry(kPictureWidth, 0, kClientWidth - kPictureWidth, notebookHeight);
    // The pages must be added in the order of the TWizardPage values, because ShowPage uses the
    // value itself as the index into this stack.
    nbWizard->addWidget(BuildWelcome());
    nbWizard->addWidget(BuildDriverSelect());
    nbWizard->addWidget(BuildATest());
    nbWizard->addWidget(BuildVTest());
    nbWizard->addWidget(BuildFinish());

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, notebookHeight, kClientWidth, 2);

    // Centres the buttons in the bar, one pixel lower to allow for the line: 226 + (35 - 23) / 2 +
    // 1 = 233.
    const int y = notebookHeight + (kButtonBarHeight - kButtonHeight) / 2 + 1;
    const auto button = [&](const char* name, const char* caption, int x) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        b->setGeometry(x, y, kButtonWidth, kButtonHeight);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // click one of them.
        b->setAutoDefault(false);
        return b;
    };
    btn_help = button("btn_help", "帮助", kMargin);
    btn_help->hide();  // its click does nothing
    btnCancle = button("btnCancle", "取消", kClientWidth - kMargin - kButtonWidth);
    // The row is laid out from the right: cancel at 423 - 8 - 75 = 340, next at 257, previous at
    // 182. Previous and next touch, while cancel stands 8 pixels apart.
    btnNext = button("btnNext", "下一步(&N) >", btnCancle->x() - kMargin - kButtonWidth);
    btnPrevious = button("btnPrevious", "< 上一步(&B)", btnNext->x() - kButtonWidth);
    connect(btnCancle, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnNext, &QPushButton::clicked, this, &TCalibraForm::btnNextClick);
    connect(btnPrevious, &QPushButton::clicked, this, &TCalibraForm::btnPreviousClick);
}

QWidget* TCalibraForm::BuildWelcome() {
    auto* page = new QWidget;
    page->setObjectName("WelCome");
    Text(page, "此向导可以帮助您验证摄像机，扬声器和麦克风是否工作正常。", 8, 12, 266, 34);
    Text(page, "继续之前：", 8, 56);
    Text(page, "1. 关闭显示视频、播放或记录声音的所有其他程序。", 8, 76, 266, 34);
    Text(page, "2. 确保您的摄象机、扬声器和麦克风已经插好并打开。", 8, 112, 266, 34);
    Text(page, "若要继续，请单击“下一步”。", 8, 160);
    return page;
}

QWidget* TCalibraForm::BuildDriverSelect() {
    auto* page = new QWidget;
    page->setObjectName("DriverSelect");
    Text(page, "请选择您要使用的摄像机、麦克风和扬声器：", 8, 12);
    Text(page, "摄象机(&C):", 16, 40);
    ComboBox1 = DeviceList(page, "ComboBox1", 58);
    Text(page, "麦克风(M):", 16, 92);
    ComboBox2 = DeviceList(page, "ComboBox2", 110);
    Text(page, "扬声器(&S):", 16, 144);
    ComboBox3 = DeviceList(page, "ComboBox3", 162);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TCalibraForm::ComboBox1Change);
    return page;
}

QWidget* TCalibraForm::BuildATest() {
    // Made without a parent, since adding the page to nbWizard gives it one. The typed pointer is
    // kept so that DrawBars can ask this page for a repaint.
    barPage_ = new BarPage(this, nullptr);
    QWidget* page = barPage_;
    page->setObjectName("ATest");
    Text(page, "调节麦克风和扬声器音量大小至您需要的大小。", 8, 8, 266, 30);
    Text(page, "说明：", 8, 40);
    Text(page, "假如回声很大或没有声音请看帮助，", 20, 56);
    Text(page, "帮助中有详细的设置说明。", 20, 72);
    Text(page, "麦克风音量:", 16, 96);
    SliderMic = VolumeSlider(page, "SliderMic", 114);
    pb_mic = BarPlace(page, "pb_mic", 138);
    Text(page, "扬声器音量:", 16, 156);
    SliderSpk = VolumeSlider(page, "SliderSpk", 174);
    pb_vol = BarPlace(page, "pb_vol", 198);
    // valueChanged also fires when the program moves a slider, so SliderChange has to tell the
    // user's changes from those made by RefreshFromMixer.
    connect(SliderMic, &QSlider::valueChanged, this,
            [this](int value) { SliderChange(TMixerDeviceKind::Source, value); });
    connect(SliderSpk, &QSlider::valueChanged, this,
            [this](int value) { SliderChange(TMixerDeviceKind::Sink, value); });
    return page;
}

QWidget* TCalibraForm::BuildVTest() {
    auto* page = new QWidget;
    page->setObjectName("VTest");
    Text(page, "调整您的摄像机使下面显示的图像正是您所需要的。", 8, 8, 266, 30);
    Text(page, "说明：", 8, 40);
    Text(page, "在光线比较暗的情况下，请把“曝光” 值加大。", 20, 56, 254, 30);
    Text(page, "也可以把亮度值加大。", 20, 86);
    VideoWindow = new TCameraPreview(page);
    VideoWindow->setObjectName("VideoWindow");
    VideoWindow->move(16, 104);
    btn_VideoSet = new QPushButton(QStringLiteral("画面调节"), page);
    btn_VideoSet->setObjectName("btn_VideoSet");
    btn_VideoSet->setGeometry(188, 200, kButtonWidth, kButtonHeight);
    btn_VideoSet->setAutoDefault(false);
    connect(btn_VideoSet, &QPushButton::clicked, this, &TCalibraForm::btn_VideoSetClick);
    return page;
}

QWidget* TCalibraForm::BuildFinish() {
    auto* page = new QWidget;
    page->setObjectName("Finish");
    Text(page, "“音频和视频调节向导”现在已经运行完毕。", 8, 12, 266, 34);
    Text(page,
         "如果以后摄像机、扬声器或麦克风出现问题，或者需要更改其他程序中的音频或视频设置，请再次运"
         "行此向导。",
         8, 56, 266, 68);
    Text(page, "若要关闭该向导，请单击“完成”。", 8, 140);
    // Left empty here; ShowPage sets the text on every page move, from the choice at that moment.
    lblSkipped = Text(page, "", 8, 170, 274);
    lblSkipped->setObjectName("lblSkipped");
    lblSkipped->setStyleSheet(QStringLiteral("color: #990000"));
    return page;
}

void TCalibraForm::FillLists() {
    const auto fill = [](QComboBox* list, const QList<TDeviceItem>& items) {
        // Without the blocker, filling the camera list would already call ComboBox1Change.
        const QSignalBlocker quiet(list);
        list->addItem(QString::fromUtf8(kNoDevice), -1);
        for (const TDeviceItem& item : items) list->addItem(item.Name, item.Number);
        // Entry 0 is "无", so the first real device sits at index 1 and is preselected. With two
        // cameras the list has three entries and index 1 is current; with none, "无" stays chosen.
        list->setCurrentIndex(items.isEmpty() ? 0 : 1);
    };
    fill(ComboBox1, devices_->Cameras());
    fill(ComboBox2, devices_->AudioInputs());
    fill(ComboBox3, devices_->AudioOutputs());
}

int TCalibraForm::ChosenCamera() const { return ChosenNumber(ComboBox1); }
int TCalibraForm::ChosenMicrophone() const { return ChosenNumber(ComboBox2); }
int TCalibraForm::ChosenSpeakers() const { return ChosenNumber(ComboBox3); }

TWizardChoice TCalibraForm::Choice() const {
    return {ChosenCamera() >= 0, ChosenMicrophone() >= 0, ChosenSpeakers() >= 0};
}

// --- page moves ---

void TCalibraForm::btnNextClick() {
    // Next has already moved pages_ when it returns, so the steps below act on the new page. The
    // old page's tests end before the new page's begin, which lets a device be released before it
    // is opened again.
    if (pages_.Next(Choice()) == TWizardPages::TMove::Finished) return Finish();
    CommonSteps();
    ShowPage();
    ArriveAt();
}

void TCalibraForm::btnPreviousClick() {
    // When there is no page to go back to, the return leaves any running test undisturbed.
    if (pages_.Previous(Choice()) == TWizardPages::TMove::Stayed) return;
    CommonSteps();
    ShowPage();
    ArriveAt();
}

void TCalibraForm::ShowPage() {
    nbWizard->setCurrentIndex(static_cast<int>(pages_.Page()));
    // Each list always holds "无", so only a count above 1 means that a device was found. The
    // notice gets both facts: what exists and what was chosen.
    const TWizardChoice found{ComboBox1->count() > 1, ComboBox2->count() > 1,
                              ComboBox3->count() > 1};
    lblSkipped->setText(QString::fromStdString(SkippedNotice(Choice(), found)));
    btnPrevious->setEnabled(pages_.PreviousEnabled());
    btnNext->setText(QString::fromUtf8(pages_.NextCaption()));
}

void TCalibraForm::CommonSteps() { StopTests(); }

void TCalibraForm::ArriveAt() {
    if (pages_.AudioTestShown()) {
        // A slider without a chosen device has nothing to control. MixerSetUp comes before the
        // sound test so that the sliders show the present volumes when the sound starts.
        SliderMic->setEnabled(ChosenMicrophone() >= 0);
        SliderSpk->setEnabled(ChosenSpeakers() >= 0);
        MixerSetUp();
        StartAudioTest();
    } else if (pages_.CameraTestShown()) {
        StartCameraPreview();
    }
}

// May be called at any time and repeatedly: Finish calls it, and accept then reaches it again
// through done. Each part does nothing harmful when its test is not running.
void TCalibraForm::StopTests() {
    if (VideoWindow) VideoWindow->Stop();
    CloseMixer();
    if (audioTest_) audioTest_->Stop();
}

void TCalibraForm::ComboBox1Change() {
    // Ends a preview of the camera chosen before; the new choice is opened on the next arrival at
    // the camera page.
    if (VideoWindow) VideoWindow->Stop();
}

void TCalibraForm::Finish() {
    StopTests();
    // In this order, each the chosen device's own number (-1 for "无").
    WriteVideoDrvIndex(ChosenCamera());
    WriteAudioInDrvIndex(ChosenMicrophone());
    WriteAudioOutDrvIndex(ChosenSpeakers());
    accept();
}

void TCalibraForm::done(int result) {
    // Closing a dialog hides it but need not destroy it, so the devices cannot wait for the
    // destructor to be released.
    StopTests();
    QDialog::done(result);
}

// --- the mixer ---

void TCalibraForm::MixerSetUp() {
    TDeviceMixer* mixer = devices_->Mixer();
    if (!mixer) return;
    // An empty name means that no device is chosen, and both RefreshFromMixer and SliderChange
    // return on it. The names stay fixed until CloseMixer, as the lists are on another page.
    micId_ = ChosenMicrophone() >= 0 ? devices_->AudioInputId(ChosenMicrophone()) : std::string();
    spkId_ = ChosenSpeakers() >= 0 ? devices_->AudioOutputId(ChosenSpeakers()) : std::string();
    // Notices come on the sound server's thread: each is posted here and read back here.
    QPointer<TCalibraForm> self(this);
    mixer->SetOnDeviceChange([self](TMixerDeviceKind kind) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, kind] {
                if (self) self->RefreshFromMixer(kind);
            },
            Qt::QueuedConnection);
    });
    // Must be set before the two refreshes, which return at once while it is false. They fetch the
    // starting volumes, since notices only tell of later changes.
    mixerOpen_ = true;
    RefreshFromMixer(TMixerDeviceKind::Sink);
    RefreshFromMixer(TMixerDeviceKind::Source);
}

void TCalibraForm::CloseMixer() {
    if (!mixerOpen_) return;
    // Cleared first, so a refresh that is already queued finds the mixer closed and leaves the
    // sliders alone.
    mixerOpen_ = false;
    if (TDeviceMixer* mixer = devices_->Mixer()) mixer->SetOnDeviceChange(nullptr);
    micId_.clear();
    spkId_.clear();
}

void TCalibraForm::RefreshFromMixer(TMixerDeviceKind kind) {
    if (!mixerOpen_) return;
    const std::string& device = kind == TMixerDeviceKind::Source ? micId_ : spkId_;
    if (device.empty()) return;
    QSlider* slider = kind == TMixerDeviceKind::Source ? SliderMic : SliderSpk;
    // While the user drags, the notices are the echoes of the drag: the hand wins.
    if (slider->isSliderDown()) return;
    const std::optional<std::uint16_t> value = devices_->Mixer()->GetDeviceVolume(kind, device);
    if (!value) return;  // a failed call leaves the slider as it is
    // setValue calls SliderChange before it returns. The flag makes that call do nothing;
    // otherwise the volume just read would be written back to the mixer and could raise another
    // notice.
    refreshing_ = true;
    slider->setValue(*value);
    refreshing_ = false;
}

void TCalibraForm::SliderChange(TMixerDeviceKind kind, int value) {
    if (refreshing_ || !mixerOpen_) return;
    const std::string& device = kind == TMixerDeviceKind::Source ? micId_ : spkId_;
    if (device.empty()) return;
    // The slider's range of 0 to 65535 makes the cast exact. The mixer pointer needs no check
    // here, because mixerOpen_ becomes true only after MixerSetUp has found a mixer.
    devices_->Mixer()->SetDeviceVolume(kind, device, static_cast<std::uint16_t>(value));
}

// --- the audio test ---

void TCalibraForm::StartAudioTest() {
    micLevel_ = 0;
    spkLevel_ = 0;
    DrawBars(true);
    std::unique_ptr<AudioSource> input;
    std::unique_ptr<AudioSink> output;
    // A device that is not chosen stays null, and TAudioTest::Start leaves it out. With speakers
    // alone the output opens but stays silent, since blocks come only from the microphone.
    if (ChosenMicrophone() >= 0) input = devices_->OpenAudioInput(ChosenMicrophone());
    if (ChosenSpeakers() >= 0) output = devices_->OpenAudioOutput(ChosenSpeakers());
    audioTest_->Start(std::move(input), std::move(output));
}

void TCalibraForm::AudioRecorded(const QByteArray& block) {
    const int level = BlockPeak(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                static_cast<std::size_t>(block.size()), TAudioTest::kFormat);
    // Both bars take the same peak, as the recorded block is also the one played. Going from 1000
    // to 1500 crosses a step (0 to 1) and redraws; from 1500 to 2000 both give 1 and the images
    // are kept. The levels are stored either way.
    const bool changed = LevelBarChanged(micLevel_, level) || LevelBarChanged(spkLevel_, level);
    micLevel_ = level;
    spkLevel_ = level;
    if (changed) DrawBars(false);
}

void TCalibraForm::DrawBars(bool always) {
    PaintLevelBar(micBar_, micLevel_, TLevelBarKind::Microphone);
    PaintLevelBar(spkBar_, spkLevel_, TLevelBarKind::Speaker);
    // The images are painted even when the page is hidden; only the repaint request is spared. The
    // callers that pass true are resetting the bars.
    if (barPage_ && (always || barPage_->isVisible())) barPage_->update();
}

// --- the camera test ---

void TCalibraForm::StartCameraPreview() {
    // Errors leave the window black.
    VideoWindow->Start(devices_->OpenCamera(ChosenCamera()));
}

void TCalibraForm::btn_VideoSetClick() {
    const std::string node = devices_->CameraNode(ChosenCamera());
    if (node.empty()) return;  // no V4L2 controls for this camera
    TfrmVideoSet dialog(node, this);
    // exec runs its own event loop, so queued frames still reach the preview while the dialog is
    // open.
    dialog.exec();
}

}  // namespace kal
