/*
 * Decides which wizard page follows or precedes the current one, and words the notice about
 * skipped tests. The choice is passed in at each move, so a changed selection takes effect at the
 * next step.
 */
#include "wizard/WizardPages.h"

#include <vector>

namespace kal {
namespace {

bool HasAudio(const TWizardChoice& choice) { return choice.Microphone || choice.Speakers; }

TWizardPage Step(TWizardPage page, int by) {
    return static_cast<TWizardPage>(static_cast<int>(page) + by);
}

}  // namespace

TWizardPages::TMove TWizardPages::Next(const TWizardChoice& choice) {
    // Returning before the step keeps page_ within the enum; the page itself stays at Finish.
    if (OnLastPage()) return TMove::Finished;
    page_ = Step(page_, 1);
    // The audio check must come before the camera check, so that one move can skip both tests:
    // with nothing chosen, DriverSelect goes to ATest, VTest and then Finish.
    if (page_ == TWizardPage::ATest && !HasAudio(choice)) page_ = TWizardPage::VTest;
    if (page_ == TWizardPage::VTest && !choice.Camera) page_ = TWizardPage::Finish;
    return TMove::Moved;
}

TWizardPages::TMove TWizardPages::Previous(const TWizardChoice& choice) {
    if (page_ == TWizardPage::WelCome) return TMove::Stayed;
    page_ = Step(page_, -1);
    // Mirrors Next in reverse order: from Finish with nothing chosen, VTest falls back to ATest
    // and that to DriverSelect.
    if (page_ == TWizardPage::VTest && !choice.Camera) page_ = TWizardPage::ATest;
    if (page_ == TWizardPage::ATest && !HasAudio(choice)) page_ = TWizardPage::DriverSelect;
    return TMove::Moved;
}

std::string SkippedNotice(const TWizardChoice& chosen, const TWizardChoice& found) {
    std::vector<std::string> missing;
    // Either audio device keeps the audio page, so a missing one is named only when neither was
    // chosen.
    if (!HasAudio(chosen)) {
        if (!found.Microphone) missing.push_back("麦克风");
        if (!found.Speakers) missing.push_back("扬声器");
    }
    if (!chosen.Camera && !found.Camera) missing.push_back("摄像机");
    if (missing.empty()) return {};
    std::string names = missing.front();
    // The last name is joined with "和", earlier ones with "、"; two names thus get only "和".
    for (std::size_t i = 1; i < missing.size(); ++i)
        names += (i + 1 == missing.size() ? "和" : "、") + missing[i];
    return "未找到" + names + "，已跳过测试。";
}

const char* TWizardPages::NextCaption() const { return OnLastPage() ? "结束" : "下一步(&N) >"; }

}  // namespace kal
