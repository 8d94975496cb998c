// The friend-request exchange between two logged-in clients through the scripted server: a
// user who asks for consent gets the request with its text, agrees or refuses, and the asker's
// client opens the add-friend dialog or the refusal notice. Plus pictures of the search and the
// dialogs on a real X server, for a person to look at.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QToolButton>

#include "ChatFixture.h"
#include "messenger/forms/frmAddFriend.h"
#include "messenger/forms/frmFindUser.h"
#include "messenger/forms/frmFriendNotify.h"
#include "messenger/forms/frmValidate.h"
#include "platform/ui/WindowRegistry.h"
#include "support/FriendSearchDriver.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

using friendsearch::Click;
using friendsearch::SelectRow;
using friendsearch::Type;

// Looks the window up in the registry by its class name and the user id as decimal text, and gives
// null when none is registered. It does not wait, so it suits windows that open during the call
// before it; those that depend on the other client or the server need WaitForWindow. If several
// match, the first is taken.
template <class W>
W* OpenFor(std::uint32_t userId) {
    const auto all = WindowRegistry::Instance().FindAll(W::staticMetaObject.className(),
                                                        QString::number(userId));
    return all.isEmpty() ? nullptr : qobject_cast<W*>(all.front());
}

template <class W>
W* WaitForWindow(std::uint32_t userId) {
    W* found = nullptr;
    // The wait's own result is dropped because found already tells the outcome: it stays null when
    // 10 seconds pass without the window, and the callers assert on it.
    static_cast<void>(
        QTest::qWaitFor([&] { return (found = OpenFor<W>(userId)) != nullptr; }, 10000));
    return found;
}

class FriendRequests : public ChatWindowsTest {
protected:
    void SetUp() override {
        // The consent mode is set before a test logs anyone in, so both clients meet it from their
        // first request on.
        ChatWindowsTest::SetUp();
        // 10003 and 10004 want to be asked.
        server_->UpdateWorld([](ImWorld& world) {
            for (ImAccount& a : world.accounts)
                if (a.record.UserID == kStranger || a.record.UserID == kBlacklisted)
                    a.record.FriendRequestMode = 1;
        });
    }

    void TearDown() override {
        // Checked while the server is still in use, so each test of this fixture also fails on a
        // violation the server recorded, even when its own expectations held.
        EXPECT_TRUE(server_->Violations().empty())
            << ::testing::PrintToString(server_->Violations());
        ChatWindowsTest::TearDown();
    }

    // The asker searches the user by id, picks the result and sends a request with the text.
    void AskToAdd(TfrmChatIM& asker, std::uint32_t target, const QString& text) {
        // A failed ASSERT here returns from this helper only. The calling test goes on and then
        // fails at its own wait for the request window.
        QTest::mouseClick(asker.findChild<QToolButton*>("btnFind"), Qt::LeftButton);
        TfrmFindUser* search = TfrmFindUser::Find(asker.Core());
        ASSERT_NE(search, nullptr);
        friendsearch::SearchExactly(*server_, search, search->edtUserID, QString::number(target),
                                    1);
        // The same button has two jobs: with a row selected, the next click opens a dialog for
        // that user instead of searching. For a user who wants to be asked it is the request
        // dialog, otherwise the plain add dialog.
        SelectRow(search, target);
        Click(search->btnFind);
        TfrmSendValidate* ask = OpenFor<TfrmSendValidate>(target);
        ASSERT_NE(ask, nullptr);
        Type(ask->memText, text);
        // The count is taken before the click, so the wait below needs one request more than
        // before and an earlier one cannot satisfy it.
        const std::size_t before = server_->RequestCount(cmd::FriendRequest);
        Click(ask->btnOK);
        ASSERT_TRUE(
            server_->WaitForRequest(cmd::FriendRequest, before + 1, std::chrono::seconds(5)));
        // "发送成功" closes it.
        ASSERT_TRUE(WaitFor([&] { return !OpenFor<TfrmSendValidate>(target); }));
        search->close();
    }
};

// Both clients live in this process and share one window registry, so a window is told apart by
// its class and the other party's id: those keyed kUserA belong to the target, those keyed
// kStranger to the asker.
TEST_F(FriendRequests, AnAgreedRequestBringsTheAddFriendDialogAndTheAddedUserIsTold) {
    TfrmChatIM& asker = LogIn(kUserA);
    TfrmChatIM& target = LogIn(kStranger);
    AskToAdd(asker, kStranger, "你好，我是用户一");
    const ImRequest sent = server_->RequestsOf(cmd::FriendRequest).back();
    ByteReader r(sent.bytes);
    EXPECT_EQ(r.At(14).U32(), kUserA);
    EXPECT_EQ(r.At(18).U32(), asker.Core().OwnUser.LoginValue);
    EXPECT_EQ(r.At(57).U32(), kStranger);

    // The target's client shows the request with its text and agrees.
    auto* request = WaitForWindow<TfrmReceValidate>(kUserA);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->lblTip->text(), "用户一(10001)希望加您为好友");
    EXPECT_EQ(request->memText->toPlainText(), "你好，我是用户一");
    Click(request->btnAgree);
    ASSERT_TRUE(server_->WaitForRequest(cmd::FriendRequestReply, 1, std::chrono::seconds(5)));
    const ImRequest reply = server_->RequestsOf(cmd::FriendRequestReply).front();
    ByteReader rr(reply.bytes);
    // The answer code is 2 for agreeing; the refusal test below expects 4 at the same offset.
    EXPECT_EQ(rr.At(22).U32(), 2u);
    EXPECT_EQ(rr.At(30).U32(), kUserA);
    // The name field starts at 34 and the next checked field at 65, which leaves 31 bytes, one
    // more than the limit of 30 passed here.
    EXPECT_EQ(Gbk::ReadShortUtf8(rr.At(34), 30), "路人甲");
    EXPECT_EQ(rr.At(65).U32(), kStranger);
    EXPECT_EQ(rr.At(69).I32(), target.Core().OwnUser.HeadID);
    EXPECT_TRUE(WaitFor([] { return !OpenFor<TfrmReceValidate>(kUserA); }));

    // The asker's client opens its add-friend dialog for the user who agreed, which now goes
    // through.
    auto* add = WaitForWindow<TfrmAddFriend>(kStranger);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->parentWidget(), nullptr);
    EXPECT_EQ(add->lblTip->text(), "您将添加 路人甲(10003) 为好友");
    Click(add->btnOK);
    // The registry is polled rather than the add pointer, so the check does not depend on the
    // dialog object outliving its close.
    ASSERT_TRUE(WaitFor([&] { return !OpenFor<TfrmAddFriend>(kStranger); }));
    const std::optional<TUserRecord> added = asker.Core().UserStore.FindFriend(kStranger);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GroupID, 0);

    // The added user is told, and may add the asker back.
    auto* notice = WaitForWindow<TfrmAddFriendNotify>(kUserA);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->lblTip->text(), "用户一(10001) 把你加为好友");
    ASSERT_TRUE(notice->chkAddBack->isVisible());
    // The box has to be ticked before OK, because the add-back dialog awaited below depends on its
    // state when the notice is confirmed.
    Click(notice->chkAddBack);
    Click(notice->btnOK);
    auto* addBack = WaitForWindow<TfrmAddFriend>(kUserA);
    ASSERT_NE(addBack, nullptr);
    EXPECT_EQ(addBack->lblTip->text(), "您将添加 用户一(10001) 为好友");
    addBack->close();
}

TEST_F(FriendRequests, ARefusedRequestShowsTheRejectNoticeAndAddingStaysRefused) {
    TfrmChatIM& asker = LogIn(kUserA);
    LogIn(kBlacklisted);
    AskToAdd(asker, kBlacklisted, "加我");
    auto* request = WaitForWindow<TfrmReceValidate>(kUserA);
    ASSERT_NE(request, nullptr);
    Click(request->btnRefuse);
    ASSERT_TRUE(server_->WaitForRequest(cmd::FriendRequestReply, 1, std::chrono::seconds(5)));
    EXPECT_EQ(ByteReader(server_->RequestsOf(cmd::FriendRequestReply).front().bytes).At(22).U32(),
              4u);

    auto* refused = WaitForWindow<TfrmRejectNotify>(kBlacklisted);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->lblTip->text(), "黑名单(10004) 拒绝把你加为好友");
    EXPECT_TRUE(refused->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // This absence means something only because the refusal notice is already open: the asker's
    // client has handled the answer by now.
    EXPECT_FALSE(OpenFor<TfrmAddFriend>(kBlacklisted));
    Click(refused->btnOK);
    EXPECT_TRUE(WaitFor([] { return !OpenFor<TfrmRejectNotify>(kBlacklisted); }));

    // Without consent the server refuses the add.
    asker.ShowAddFriend(kBlacklisted, "黑名单");
    // Opened directly, without a search or a request, so that the server itself has to turn the
    // add down.
    auto* add = OpenFor<TfrmAddFriend>(kBlacklisted);
    ASSERT_NE(add, nullptr);
    Click(add->btnOK);
    // A failed add leaves the dialog open with the reason in its label, unlike a successful one,
    // which closes it. The button must be enabled again and the local friend list must not have
    // gained the user.
    ASSERT_TRUE(WaitFor([&] { return add->lblTip->text() == "添加失败"; }));
    EXPECT_TRUE(add->btnOK->isEnabled());
    EXPECT_FALSE(asker.Core().UserStore.FindFriend(kBlacklisted));
}

// --- pictures ---------------------------------------------------------------------------------

constexpr const char* kFriendScreenshotChild = "KAL_FRIEND_SCREENSHOT_CHILD";
// The child saves by index into this list, and the parent deletes and checks every name in it. A
// new entry therefore needs a matching save in the child, or the parent's check fails.
const char* const kPictures[] = {"friend-search-results.png", "friend-add.png",
                                 "friend-request-send.png", "friend-request-received.png",
                                 "friend-request-refused.png"};

// A picture that shows something: at least the size of a small dialog and more than a few
// colours (text, frame, buttons).
bool FriendPictureLooksDrawn(const QString& path) {
    const QImage image(path);
    if (image.isNull() || image.width() < 200 || image.height() < 100) return false;
    QSet<QRgb> colours;
    // Every second pixel in both directions is enough: a 200 by 100 picture gives 5000 samples. A
    // blank window yields a single colour, far below the 13 needed.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size() > 12;
}

void SaveFriendPicture(QWidget* w, const char* picture) {
    w->raise();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Exposure only means that the window is on screen; the extra 300 ms of event processing lets
    // pending layout and painting finish before the grab.
    QTest::qWait(300);
    ASSERT_TRUE(w->grab().save(ScreenshotDir() + "/" + picture, "PNG"));
}

using FriendScreenshots = FriendRequests;

TEST_F(FriendScreenshots, SearchResultsAndTheRequestDialogs) {
    // The test runs twice: the parent starts itself again under a virtual X server and judges the
    // files, while the child skips this branch and draws them.
    if (!IsXvfbChild(kFriendScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        // Old pictures go first, so a file left by an earlier run cannot pass for one the child
        // failed to write.
        for (const char* p : kPictures) QFile::remove(ScreenshotDir() + "/" + p);
        const auto child = RunUnderXvfb(kFriendScreenshotChild,
                                        "FriendScreenshots.SearchResultsAndTheRequestDialogs");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        for (const char* p : kPictures)
            EXPECT_TRUE(FriendPictureLooksDrawn(ScreenshotDir() + "/" + p)) << p << "\n"
                                                                            << child->output;
        return;
    }

    const char* const names[] = {"海阔天空", "小鱼儿", "星星点灯", "夜来香", "大漠孤烟",
                                 "Tom",      "月光",   "阿甘",     "木棉",   "风之子"};
    const char* const regions[] = {"北京", "上海", "广州", "成都", "杭州"};
    server_->UpdateWorld([&](ImWorld& world) {
        // For i = 2 this gives user 30035, 星星点灯, head 6, age 22, score 1400000 and region 广州; that
        // is the row selected below.
        for (std::uint32_t i = 0; i < 10; ++i) {
            TFindUserRecord r;
            r.UserID = 30001 + i * 17;
            r.NickName = names[i];
            r.HeadID = static_cast<std::uint16_t>(i * 3 % 40);
            r.Age = static_cast<std::uint16_t>(20 + i);
            r.UserScore = i * 700000;
            r.Region = regions[i % 5];
            world.searchable.push_back(r);
        }
    });
    TfrmChatIM& a = LogIn(kUserA);
    a.hide();
    QTest::mouseClick(a.findChild<QToolButton*>("btnFind"), Qt::LeftButton);
    TfrmFindUser* search = TfrmFindUser::Find(a.Core());
    ASSERT_NE(search, nullptr);
    search->move(30, 30);
    Click(search->btnFind);
    ASSERT_TRUE(WaitFor([&] { return search->lvResult->topLevelItemCount() == 10; }));
    SelectRow(search, 30001 + 2 * 17);
    SaveFriendPicture(search, kPictures[0]);

    Click(search->btnFind);
    auto* add = OpenFor<TfrmAddFriend>(30001 + 2 * 17);
    ASSERT_NE(add, nullptr);
    add->move(80, 80);
    SaveFriendPicture(add, kPictures[1]);
    add->close();

    emit a.SendValidateRequested(kStranger, QStringLiteral("路人甲"));
    auto* ask = OpenFor<TfrmSendValidate>(kStranger);
    ASSERT_NE(ask, nullptr);
    ask->move(80, 80);
    Type(ask->memText, "你好，我是用户一，在聊天室见过你");
    SaveFriendPicture(ask, kPictures[2]);
    ask->close();

    // The server plays the other user here, so one login is enough: notice 3 brings a request with
    // its text, notice 4 a refusal without one.
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, ImFriendNotice(3, kStranger, "路人甲", "我们一起组队玩游戏吧")));
    auto* received = WaitForWindow<TfrmReceValidate>(kStranger);
    ASSERT_NE(received, nullptr);
    received->move(80, 80);
    SaveFriendPicture(received, kPictures[3]);
    received->close();

    ASSERT_TRUE(server_->SendCommandTo(kUserA, ImFriendNotice(4, kBlacklisted, "黑名单")));
    auto* refused = WaitForWindow<TfrmRejectNotify>(kBlacklisted);
    ASSERT_NE(refused, nullptr);
    refused->move(80, 80);
    SaveFriendPicture(refused, kPictures[4]);
}

}  // namespace
}  // namespace kal::test
