#include "wizard/WizardPages.h"

namespace kal {
namespace {

bool HasAudio(const TWizardChoice& choice) { return choice.Microphone || choice.Speakers; }

TWizardPage Step(TWizardPage page, int by) {
    return static_cast<TWizardPage>(static_cast<int>(page) + by);
}

}  // namespace

TWizardPages::TMove TWizardPages::Next(const TWizardChoice& choice) {
    if (OnLastPage()) return TMove::Finished;
    page_ = Step(page_, 1);
    if (page_ == TWizardPage::ATest && !HasAudio(choice)) page_ = TWizardPage::VTest;
    if (page_ == TWizardPage::VTest && !choice.Camera) page_ = TWizardPage::Finish;
    return TMove::Moved;
}

TWizardPages::TMove TWizardPages::Previous(const TWizardChoice& choice) {
    if (page_ == TWizardPage::WelCome) return TMove::Stayed;
    page_ = Step(page_, -1);
    if (page_ == TWizardPage::VTest && !choice.Camera) page_ = TWizardPage::ATest;
    if (page_ == TWizardPage::ATest && !HasAudio(choice)) page_ = TWizardPage::DriverSelect;
    return TMove::Moved;
}

const char* TWizardPages::NextCaption() const { return OnLastPage() ? "结束" : "下一步(&N) >"; }

}  // namespace kal
