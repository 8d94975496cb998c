/*
 * Checks the wizard's page order, its button states and the notice about skipped tests, without
 * any window. A TWizardChoice says which devices are chosen, in the order camera, microphone,
 * speakers, and is passed to each move, so the pages to skip follow from it. The table tests walk
 * or format once per row and put the row into the failure message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/WizardPages.h"

namespace kal {
namespace {

using Pages = std::vector<int>;

// Next from the first page until it finishes, then Back until the first page: every page seen.
struct Walk {
    Pages forward;
    Pages back;
};

// Both loops end on the first answer other than Moved: Finished on the last page, Stayed on the
// first. The forward list includes the starting page, while the back list leaves out the last page
// it sets off from. With only a camera that gives 0, 1, 3, 4 and then 3, 1, 0.
Walk WalkThrough(const TWizardChoice& choice) {
    TWizardPages pages;
    Walk walk;
    walk.forward.push_back(static_cast<int>(pages.Page()));
    while (pages.Next(choice) == TWizardPages::TMove::Moved)
        walk.forward.push_back(static_cast<int>(pages.Page()));
    while (pages.Previous(choice) == TWizardPages::TMove::Moved)
        walk.back.push_back(static_cast<int>(pages.Page()));
    return walk;
}

TEST(WizardPages, NextAndBackSkipThePagesOfDevicesThatAreNotChosen) {
    struct Case {
        bool camera, microphone, speakers;
        Pages forward, back;
    };
    // Page 2 appears when either audio device is chosen and page 3 when the camera is; 0, 1 and 4
    // are in every walk.
    const Case cases[] = {
        {false, false, false, {0, 1, 4}, {1, 0}},
        {true, false, false, {0, 1, 3, 4}, {3, 1, 0}},
        {false, true, false, {0, 1, 2, 4}, {2, 1, 0}},
        {false, false, true, {0, 1, 2, 4}, {2, 1, 0}},
        {true, true, false, {0, 1, 2, 3, 4}, {3, 2, 1, 0}},
        {true, false, true, {0, 1, 2, 3, 4}, {3, 2, 1, 0}},
        {false, true, true, {0, 1, 2, 4}, {2, 1, 0}},
        {true, true, true, {0, 1, 2, 3, 4}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        const Walk walk = WalkThrough({c.camera, c.microphone, c.speakers});
        const std::string which =
            std::to_string(c.camera) + std::to_string(c.microphone) + std::to_string(c.speakers);
        EXPECT_EQ(walk.forward, c.forward) << "camera, microphone, speakers " << which;
        EXPECT_EQ(walk.back, c.back) << "camera, microphone, speakers " << which;
    }
}

TEST(WizardPages, TheButtonsFollowThePage) {
    TWizardPages pages;
    const TWizardChoice none;
    EXPECT_FALSE(pages.PreviousEnabled());
    EXPECT_STREQ(pages.NextCaption(), "下一步(&N) >");
    EXPECT_EQ(pages.Previous(none), TWizardPages::TMove::Stayed);
    EXPECT_EQ(pages.Page(), TWizardPage::WelCome);

    // With nothing chosen two moves reach the end: 0 to 1, then 1 straight to 4.
    pages.Next(none);
    EXPECT_TRUE(pages.PreviousEnabled());
    pages.Next(none);
    EXPECT_EQ(pages.Page(), TWizardPage::Finish);
    EXPECT_STREQ(pages.NextCaption(), "结束");
    // Finishing leaves the page as it is: the window writes and closes.
    EXPECT_EQ(pages.Next(none), TWizardPages::TMove::Finished);
    EXPECT_EQ(pages.Page(), TWizardPage::Finish);
}

TEST(WizardPages, ATestPageIsReachedWhenOnlyOneAudioDeviceIsChosen) {
    TWizardPages pages;
    const TWizardChoice speakersOnly{false, false, true};
    pages.Next(speakersOnly);
    pages.Next(speakersOnly);
    EXPECT_TRUE(pages.AudioTestShown());
    EXPECT_FALSE(pages.CameraTestShown());
}

// Only the tests skipped for want of a device are named; a device left out by choice is not.
TEST(WizardPages, TheSkipNoticeNamesTheMissingDevicesOfTheSkippedTests) {
    struct Case {
        TWizardChoice chosen, found;
        std::string notice;
    };
    // A device is named when its test was skipped and it was not found. In the fourth row the
    // microphone is missing too, but the speakers alone kept the audio test, so just the camera is
    // named. In the fifth the microphone was found and left out by choice, so only the speakers
    // are named.
    const Case cases[] = {
        {{}, {}, "未找到麦克风、扬声器和摄像机，已跳过测试。"},
        {{true, false, false}, {true, false, false}, "未找到麦克风和扬声器，已跳过测试。"},
        {{false, true, true}, {false, true, true}, "未找到摄像机，已跳过测试。"},
        {{false, false, true}, {false, false, true}, "未找到摄像机，已跳过测试。"},
        {{true, false, false}, {true, true, false}, "未找到扬声器，已跳过测试。"},
        {{}, {true, true, true}, ""},  // all left out by choice
        {{true, true, true}, {true, true, true}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SkippedNotice(c.chosen, c.found), c.notice) << c.notice;
}

}  // namespace
}  // namespace kal
