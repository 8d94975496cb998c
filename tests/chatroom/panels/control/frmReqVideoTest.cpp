// The private-microphone request prompt: every way of closing it answers exactly once, and it
// frees itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <vector>

#include "chatroom/panels/control/frmReqVideo.h"
#include "support/WaitFor.h"

namespace kal::room::test {
namespace {

// One recorded call of the result handler. The defaulted equality lets a whole vector be compared,
// which checks the number of answers along with their contents.
struct Answer {
    std::uint32_t id;
    QString nick;
    bool accepted;
    bool operator==(const Answer&) const = default;
};

struct CloseCase {
    const char* name;
    std::function<void(TfrmReqVideo&)> close;
    bool accepted;
};

class ReqVideoClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ReqVideoClose, AnswersOnceWithTheRequesterAndFreesItself) {
    std::vector<Answer> answers;
    // Nothing here deletes the prompt, since it must free itself. The QPointer turns null when
    // that happens, which is what the wait below looks for.
    QPointer<TfrmReqVideo> prompt = new TfrmReqVideo;
    prompt->UserID = 7001;
    prompt->NickName = QStringLiteral("来访者");
    prompt->labMsg->setText(QStringLiteral("来访者(7001)请求连接你的私麦，是否同意？"));
    prompt->OnReqVideoResult = [&](std::uint32_t id, const QString& nick, bool accepted) {
        // The nickname is copied into the record, so it can still be compared after the prompt is
        // gone.
        answers.push_back({id, nick, accepted});
    };
    prompt->show();
    EXPECT_TRUE(prompt->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(prompt->isModal());
    GetParam().close(*prompt);
    ASSERT_TRUE(kal::test::WaitFor([&] {
        // Delivers pending deleteLater requests directly; otherwise they wait for control to
        // return to a suitable event loop.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return prompt.isNull();
    }));
    // Compared only after the prompt is destroyed, so a second answer given while closing or being
    // destroyed would show up as an extra element.
    EXPECT_EQ(answers,
              (std::vector<Answer>{{7001, QStringLiteral("来访者"), GetParam().accepted}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReqVideoClose,
    ::testing::Values(
        CloseCase{"Confirm", [](TfrmReqVideo& p) { QTest::mouseClick(p.bntOK, Qt::LeftButton); },
                  true},
        CloseCase{"Cancel", [](TfrmReqVideo& p) { QTest::mouseClick(p.btnCancel, Qt::LeftButton); },
                  false},
        CloseCase{"WindowCloseCommand", [](TfrmReqVideo& p) { p.close(); }, false},
        CloseCase{"Escape", [](TfrmReqVideo& p) { QTest::keyClick(&p, Qt::Key_Escape); }, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReqVideo, TheRequestersTextIsShownAsWritten) {
    // This prompt lives on the stack and is therefore never closed here: closing makes it free
    // itself, which is only valid for one created with new.
    TfrmReqVideo prompt;
    EXPECT_EQ(prompt.windowTitle(), "提示");
    // Plain text keeps a nickname that contains markup from being rendered as rich text.
    EXPECT_EQ(prompt.labMsg->textFormat(), Qt::PlainText);
    EXPECT_EQ(prompt.bntOK->text(), "确认");
    EXPECT_EQ(prompt.btnCancel->text(), "取消");
}

}  // namespace
}  // namespace kal::room::test
