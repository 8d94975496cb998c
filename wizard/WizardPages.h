#pragma once

#include <string>

namespace kal {

// The wizard's five pages, in notebook order.
enum class TWizardPage : int { WelCome = 0, DriverSelect = 1, ATest = 2, VTest = 3, Finish = 4 };

// What the three lists hold chosen: a device, or "无".
struct TWizardChoice {
    bool Camera = false;
    bool Microphone = false;
    bool Speakers = false;
};

// The one line that tells why test pages were skipped for want of devices: the devices of the
// skipped tests that `found` lacks (the lists held none), e.g. "未找到麦克风、扬声器和摄像机，
// 已跳过相应的测试。"; empty when no page was skipped for that reason.
std::string SkippedNotice(const TWizardChoice& chosen, const TWizardChoice& found);

// The page moves of the wizard, apart from the window: Next and Back step one page and skip the
// audio test when neither microphone nor speakers are chosen and the camera test when no camera
// is; Next on the last page finishes. The window shows what this says.
class TWizardPages {
public:
    enum class TMove { Stayed, Moved, Finished };

    TWizardPage Page() const { return page_; }
    TMove Next(const TWizardChoice& choice);
    TMove Previous(const TWizardChoice& choice);

    bool PreviousEnabled() const { return page_ != TWizardPage::WelCome; }
    bool OnLastPage() const { return page_ == TWizardPage::Finish; }
    // "结束" on the last page, "下一步(&N) >" elsewhere.
    const char* NextCaption() const;
    // The audio test runs only while its page shows, the camera preview likewise.
    bool AudioTestShown() const { return page_ == TWizardPage::ATest; }
    bool CameraTestShown() const { return page_ == TWizardPage::VTest; }

private:
    TWizardPage page_ = TWizardPage::WelCome;
};

}  // namespace kal
