// The user search and the add-friend and friend-request dialogs, driven by keys and clicks
// through the real windows against the scripted server: 45 users online, of every validation
// mode, and the own account 10000.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "MainWindowFixture.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/forms/frmAddFriend.h"
#include "messenger/forms/frmFindUser.h"
#include "messenger/forms/frmUserInfo.h"
#include "messenger/forms/frmValidate.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/ui/WindowRegistry.h"
#include "support/FriendSearchDriver.h"

namespace kal::test {
namespace {

using friendsearch::Click;
using friendsearch::SelectRow;
using friendsearch::Type;

// The ids run upwards from here without gaps, 20001 to 20045 for 45 users, so a page can be
// written as a start and a length, and an id gives its nickname and age.
constexpr std::uint32_t kFirstOnline = 20001;
// At 20 results a page this makes two full pages and a third of only 5, which lets the paging test
// reach a page that is partly held.
constexpr std::size_t kOnline = 45;
// Among the online users: one asks for consent, one refuses everyone; the rest take anyone.
constexpr std::uint32_t kAsksConsent = 20002;
// Both special ids fall on the first page of 20, so a test can select their rows without turning
// pages.
constexpr std::uint32_t kRefusesAll = 20003;

// Numbers the users from 1: 20007 becomes "在线7". The id must not be below kFirstOnline, since the
// unsigned difference would wrap. The shared prefix lets one nickname search match all 45.
QString Nick(std::uint32_t id) { return "在线" + QString::number(id - kFirstOnline + 1); }

// Brings each test to a logged-in main window with an empty request record. The tests then act on
// the real search window and compare both what it shows and the bytes the server received. A
// subclass changes how many users can be found by overriding OnlineOthers.
class FriendSearchWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ImWorld world = World();
        // SetUp runs after the object is fully constructed, so the call reaches a subclass's
        // OnlineOthers; with 0 the loop adds nobody.
        for (std::uint32_t i = 0; i < OnlineOthers(); ++i) {
            TFindUserRecord r;
            r.UserID = kFirstOnline + i;
            r.NickName = Nick(r.UserID).toStdString();
            r.HeadID = static_cast<std::uint16_t>(i % 10);
            // Gives every user a different age that a test can work out: 20007 has i = 6 and so is
            // 24.
            r.Age = static_cast<std::uint16_t>(18 + i);
            r.UserScore = i * 150000;
            r.Region = "北京";
            // The mode decides what "添加好友" does in the search window: 0 opens the add dialog, 1
            // the request dialog, and 2 only shows a tip.
            r.FriendRequestMode = r.UserID == kAsksConsent ? 1 : r.UserID == kRefusesAll ? 2 : 0;
            world.searchable.push_back(r);
        }
        // The server has to run before WriteConfig, which writes the server's port into
        // Config.ini, and the file has to exist before ShowWindow makes the main window.
        StartServer(std::move(world));
        WriteConfig();
        ShowWindow();
        TypeAndLogIn("10000", "secret");
        ASSERT_TRUE(WaitForFriends(server_->World().friends.size()));
        // Drops what the login sent, so that the request counts in the tests start from the test's
        // own actions.
        server_->ClearRecords();
    }

    // How many other users are online to be found.
    virtual std::uint32_t OnlineOthers() const { return kOnline; }

    void TearDown() override {
        // Has to come before the base TearDown, which destroys the server. It makes every test of
        // this fixture also a check that the server recorded no violation.
        EXPECT_TRUE(server_->Violations().empty())
            << ::testing::PrintToString(server_->Violations());
        MainWindowTest::TearDown();
    }

    // The search window, opened by the main window's "查找" button.
    TfrmFindUser* OpenSearch() {
        QTest::mouseClick(Find<QToolButton>("btnFind"), Qt::LeftButton);
        TfrmFindUser* w = TfrmFindUser::Find(window_->Core());
        // An ASSERT cannot be used in a function that returns a value, so a null pointer is
        // reported here and handed back; each test asserts on it before going on.
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        return w;
    }

    void SearchExactly(TfrmFindUser* w, QLineEdit* box, const QString& typed, int rows,
                       bool byEnter = false) {
        // The qualified name is needed: without it the call would find this member instead of the
        // helper that takes the server.
        friendsearch::SearchExactly(*server_, w, box, typed, rows, byEnter);
    }

    // The last 10036 the server got: page index, kind and text.
    struct FindSent {
        std::uint32_t page, kind;
        std::string text;
    };
    // Reads the fields straight from the packet's bytes: page index at 26, kind at 30, text at 34
    // with at most 50 bytes. With no request recorded it reports a failure and returns zeros, and
    // as the expected kinds are 10, 11 and 12, a zero kind does not pass for a real one.
    FindSent LastFind() {
        const auto sent = server_->RequestsOf(cmd::FindUser);
        EXPECT_FALSE(sent.empty());
        if (sent.empty()) return {};
        ByteReader r(sent.back().bytes);
        const std::uint32_t page = r.At(26).U32(), kind = r.At(30).U32();
        return {page, kind, Gbk::ReadShortUtf8(r.At(34), 50)};
    }

    // Reads the ids from the first column in row order, so comparisons check the order as well as
    // the content. A cell that is not a number would come back as 0.
    static std::vector<std::uint32_t> ShownIds(TfrmFindUser* w) {
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < w->lvResult->topLevelItemCount(); ++i)
            ids.push_back(w->lvResult->topLevelItem(i)->text(0).toUInt());
        return ids;
    }
};

std::vector<std::uint32_t> Range(std::uint32_t first, std::size_t n) {
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(first + static_cast<std::uint32_t>(i));
    return ids;
}

TEST_F(FriendSearchWindow, SearchOverFortyFiveOnlineUsersPagesByTheLabels) {
    TfrmFindUser* w = OpenSearch();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->lblOnline->text(),
              "当前在线人数: " + QString::number(window_->Core().OnlineUsers));
    EXPECT_TRUE(w->rbOnline->isChecked());
    EXPECT_FALSE(w->edtUserID->isEnabled());
    EXPECT_TRUE(w->btnBack->isHidden());
    Click(w->btnFind);
    // The answer arrives through the event loop, so the test waits for the held results before it
    // looks at labels and rows.
    ASSERT_TRUE(WaitFor([&] { return w->Results().size() == 20; }));
    // The same button searches on the first panel and adds a friend on the result panel; its text
    // tells which role it has.
    EXPECT_EQ(w->btnFind->text(), "添加好友");
    EXPECT_TRUE(w->btnBack->isVisible());
    EXPECT_EQ(w->lblPage->text(), "当前第 1 页");
    EXPECT_EQ(ShownIds(w), Range(kFirstOnline, 20));
    // Kind 10 goes with the search for online users and carries no text; the tests below see 11
    // for an id and 12 for a nickname.
    EXPECT_EQ(LastFind().kind, 10u);
    EXPECT_EQ(LastFind().page, 0u);
    EXPECT_EQ(LastFind().text, "");
    EXPECT_FALSE(w->lblPrev->isEnabled());

    // Each step: the label pressed, then what is held, shown and asked for. The third page is
    // partly held, so coming back to it asks again and the answer lands behind the 45.
    enum Label { Next, Prev };
    // The rows build on each other and cannot be reordered: each starts from the page and the held
    // results that the row before left behind.
    const struct {
        Label label;
        std::size_t held;
        std::size_t finds;       // 10036 sent so far
        std::uint32_t lastPage;  // the page index the last one asked for
        const char* page;
        std::vector<std::uint32_t> shown;
    } steps[] = {
        {Next, 40, 2, 1, "当前第 2 页", Range(20021, 20)},
        {Prev, 40, 2, 1, "当前第 1 页", Range(20001, 20)},
        {Next, 40, 2, 1, "当前第 2 页", Range(20021, 20)},  // two whole pages: from the list
        {Next, 45, 3, 2, "当前第 3 页", Range(20041, 5)},
        {Prev, 45, 3, 2, "当前第 2 页", Range(20021, 20)},
        {Next, 50, 4, 2, "当前第 3 页",
         [] {
             // The repeated answer is added without removing duplicates, so the third page now
             // covers held positions 40 to 49 and lists 20041 to 20045 twice.
             auto twice = Range(20041, 5);
             for (std::uint32_t id : Range(20041, 5)) twice.push_back(id);
             return twice;
         }()},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        Click(s.label == Next ? w->lblNext : w->lblPrev);
        // On a step served from the held results this is true at once, and the wait for the page
        // label below is what shows that the step has taken effect.
        ASSERT_TRUE(WaitFor([&] { return w->Results().size() == s.held; }));
        ASSERT_TRUE(WaitFor([&] { return w->lblPage->text() == s.page; }));
        EXPECT_EQ(ShownIds(w), s.shown);
        // A count that stays the same shows that the page came from the held results: going back
        // to page 1 leaves it at 2.
        EXPECT_EQ(server_->RequestCount(cmd::FindUser), s.finds);
        // When a step asks for nothing, this is still the request of an earlier step, which is why
        // lastPage can differ from the page on show.
        const FindSent last = LastFind();
        EXPECT_EQ(last.kind, 10u);
        EXPECT_EQ(last.page, s.lastPage);
        EXPECT_EQ(w->lblPrev->isEnabled(), w->PageIndex() > 0);
    }

    // "上一步" forgets every result.
    Click(w->btnBack);
    EXPECT_EQ(w->btnFind->text(), "查找");
    EXPECT_EQ(w->lvResult->topLevelItemCount(), 0);
    EXPECT_TRUE(w->Results().empty());
    EXPECT_EQ(w->PageIndex(), 0u);
    EXPECT_TRUE(w->lblPage->isHidden());
    EXPECT_TRUE(w->btnBack->isHidden());
}

TEST_F(FriendSearchWindow, ExactSearchNeedsAConditionAndTheOwnIdCannotBeAdded) {
    TfrmFindUser* w = OpenSearch();
    ASSERT_NE(w, nullptr);
    Click(w->rbExact);
    EXPECT_TRUE(w->edtUserID->isEnabled());
    Type(w->edtUserID, "  ");  // nothing the id box takes
    Click(w->btnFind);
    // The fixture's message sink collects the texts in boxes, so the warning can be compared here
    // without a dialog to close.
    ASSERT_EQ(boxes, std::vector<std::string>{"查询条件不能为空"});
    // The empty condition is caught before anything is sent, and the window stays on its first
    // panel with the focus back in the id box.
    EXPECT_EQ(server_->RequestCount(cmd::FindUser), 0u);
    EXPECT_EQ(w->btnFind->text(), "查找");
    EXPECT_EQ(w->focusWidget(), w->edtUserID);

    // The id box takes digits only and empties the nickname box.
    Type(w->edtNickName, "某人");
    // The letters are dropped one by one as they are typed, so "1a0x000" leaves 1, 0, 0, 0, 0,
    // which is the own id 10000.
    SearchExactly(w, w->edtUserID, "1a0x000", 1);
    EXPECT_EQ(w->edtUserID->text(), "10000");
    EXPECT_TRUE(w->edtNickName->text().isEmpty());
    EXPECT_EQ(LastFind().kind, 11u);
    EXPECT_EQ(LastFind().page, 0u);
    EXPECT_EQ(LastFind().text, "10000");
    EXPECT_EQ(ShownIds(w), std::vector<std::uint32_t>{kScriptedAccountId});

    Click(w->btnFind);  // "添加好友" with nothing selected
    EXPECT_EQ(w->lblTip->text(), "请选择一个用户");
    SelectRow(w, kScriptedAccountId);
    EXPECT_TRUE(w->lblUserInfo->isEnabled());
    Click(w->btnFind);
    EXPECT_EQ(w->lblTip->text(), "您不能添加自己为好友");
    // The own id is turned away in the search window itself: no dialog opens and no request goes
    // out.
    EXPECT_TRUE(TfrmAddFriend::FindAll(window_->Core(), kScriptedAccountId).isEmpty());
    EXPECT_EQ(server_->RequestCount(cmd::AddFriend), 0u);
}

TEST_F(FriendSearchWindow, ModeZeroAddsTheUserIntoTheChosenGroup) {
    constexpr std::uint32_t kTarget = 20007;
    TfrmFindUser* w = OpenSearch();
    ASSERT_NE(w, nullptr);
    SearchExactly(w, w->edtUserID, "20007", 1);
    SelectRow(w, kTarget);
    Click(w->lblUserInfo);
    TfrmUserInfo* info = nullptr;
    // The info window is looked up by its class name and the user id as text. The lambda sets info
    // afresh on each poll, so the pointer is valid once the wait succeeds.
    ASSERT_TRUE(WaitFor([&] {
        const auto all = WindowRegistry::Instance().FindAll("TfrmUserInfo", "20007");
        info = all.isEmpty() ? nullptr : qobject_cast<TfrmUserInfo*>(all.front());
        return info != nullptr;
    }));
    EXPECT_EQ(info->edtNickName->text(), "在线7");
    EXPECT_EQ(info->edtAge->text(), "24");
    info->close();

    SelectRow(w, kTarget);
    Click(w->btnFind);
    const auto dialogs = TfrmAddFriend::FindAll(window_->Core(), kTarget);
    ASSERT_EQ(dialogs.size(), 1);
    TfrmAddFriend* add = dialogs.front();
    EXPECT_EQ(add->parentWidget(), w);  // closes with the search window
    EXPECT_EQ(add->lblTip->text(), "您将添加 在线7(20007) 为好友");
    // These are the three groups of the fixture's World(), in the same order, with the first one
    // preselected.
    ASSERT_EQ(add->cmbGroup->count(), 3);
    EXPECT_EQ(add->cmbGroup->itemText(0), "我的好友");
    EXPECT_EQ(add->cmbGroup->currentIndex(), 0);

    // The second group, by key; while the answer is held the dialog waits.
    server_->Hold(cmd::AddFriend);
    add->cmbGroup->setFocus();
    QTest::keyClick(add->cmbGroup, Qt::Key_Down);
    EXPECT_EQ(add->cmbGroup->currentText(), "同学");
    Click(add->btnOK);
    ASSERT_TRUE(server_->WaitForRequest(cmd::AddFriend, 1, std::chrono::seconds(5)));
    const ImRequest sent = server_->RequestsOf(cmd::AddFriend).front();
    ByteReader r(sent.bytes);
    // The target's id is at 57 and the group id, a signed number, at 61. The Down key moved the
    // choice from group 0 to group 1.
    EXPECT_EQ(r.At(57).U32(), kTarget);
    EXPECT_EQ(r.At(61).I32(), 1);
    // The name in the request is the sender's, not that of the user being added, which would be
    // "在线7".
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(26), 30), "测试用户");
    EXPECT_EQ(add->lblTip->text(), "正在向服务器提交,请等待...");
    EXPECT_FALSE(add->btnOK->isEnabled());
    EXPECT_FALSE(add->cmbGroup->isEnabled());

    server_->Release(cmd::AddFriend);
    ASSERT_TRUE(
        WaitFor([&] { return TfrmAddFriend::FindAll(window_->Core(), kTarget).isEmpty(); }));
    // The dialog closing is not enough: the new friend must also be in the main window's store, in
    // the chosen group and with the nickname from the search.
    const std::optional<TUserRecord> added = window_->Core().UserStore.FindFriend(kTarget);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GroupID, 1);
    EXPECT_EQ(added->NickName, "在线7");

    // Now a friend: adding again only tips.
    SelectRow(w, kTarget);
    Click(w->btnFind);
    EXPECT_EQ(w->lblTip->text(), "此用户你已经添加过,请不要重复添加");
    EXPECT_TRUE(TfrmAddFriend::FindAll(window_->Core(), kTarget).isEmpty());
}

TEST_F(FriendSearchWindow, ModeTwoOnlyTipsAndModeOneSendsARequestWithItsTextCut) {
    TfrmFindUser* w = OpenSearch();
    ASSERT_NE(w, nullptr);
    // All 45 nicknames contain the text, but one answer brings only a page, hence 20 rows.
    SearchExactly(w, w->edtNickName, "在线", 20, true);  // Enter; the first page of the 45
    EXPECT_EQ(LastFind().kind, 12u);
    EXPECT_EQ(LastFind().text, "在线");
    SelectRow(w, kRefusesAll);
    Click(w->btnFind);
    EXPECT_EQ(w->lblTip->text(), "对方拒绝任何人将他添加为好友");
    // A user who refuses everyone leads to neither dialog; the tip is all that happens.
    EXPECT_TRUE(TfrmAddFriend::FindAll(window_->Core(), kRefusesAll).isEmpty());
    EXPECT_TRUE(TfrmSendValidate::FindAll(window_->Core(), kRefusesAll).isEmpty());

    SelectRow(w, kAsksConsent);
    Click(w->btnFind);
    const auto dialogs = TfrmSendValidate::FindAll(window_->Core(), kAsksConsent);
    ASSERT_EQ(dialogs.size(), 1);
    TfrmSendValidate* ask = dialogs.front();
    EXPECT_EQ(ask->lblTip->text(), "您将添加 在线2(20002) 为好友");
    EXPECT_TRUE(ask->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Unlike the add dialog, this one has no parent, so it does not belong to the search window.
    EXPECT_EQ(ask->parentWidget(), nullptr);
    const QString typed = "我是" + QString(58, 'x');  // 60 characters, 62 GBK bytes
    server_->Hold(cmd::FriendRequest);
    ask->memText->setFocus();
    Type(ask->memText, typed);
    Click(ask->btnOK);
    ASSERT_TRUE(server_->WaitForRequest(cmd::FriendRequest, 1, std::chrono::seconds(5)));
    EXPECT_EQ(ask->lblTip->text(), "正在发送验证...请等待");
    EXPECT_FALSE(ask->btnOK->isEnabled());
    EXPECT_FALSE(ask->memText->isEnabled());
    const ImRequest sent = server_->RequestsOf(cmd::FriendRequest).front();
    ByteReader r(sent.bytes);
    // The text field ends the packet: it starts at 61 with one length byte followed by 50 bytes of
    // text, and 61 + 1 + 50 = 112.
    EXPECT_EQ(sent.bytes.size(), 112u);
    EXPECT_EQ(r.At(14).U32(), kScriptedAccountId);
    // The request carries the login value of the current session next to the own id at 14.
    EXPECT_EQ(r.At(18).U32(), window_->Core().OwnUser.LoginValue);
    EXPECT_EQ(r.At(57).U32(), kAsksConsent);
    // The limit counts GBK bytes, not characters: the two Chinese characters take 4 bytes and
    // leave room for 46 of the 58 x, so 48 characters arrive.
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(61), 50), (typed.left(48)).toStdString());
    EXPECT_EQ(sent.bytes[61], 50);

    server_->Release(cmd::FriendRequest);
    ASSERT_TRUE(WaitFor(
        [&] { return TfrmSendValidate::FindAll(window_->Core(), kAsksConsent).isEmpty(); }));
}

// The server refuses users who ask for consent or refuse everyone; the dialog lets the user try
// again.
TEST_F(FriendSearchWindow, ARefusedAddShowsAddFailedAndReenablesTheDialog) {
    for (const std::uint32_t target : {kAsksConsent, kRefusesAll}) {
        SCOPED_TRACE(target);
        // Opens the add dialog directly, past the mode check of the search window, so that the
        // refusal has to come from the server.
        window_->ShowAddFriend(target, Nick(target));  // as a temporary chat's "加为好友" does
        const auto dialogs = TfrmAddFriend::FindAll(window_->Core(), target);
        ASSERT_EQ(dialogs.size(), 1);
        TfrmAddFriend* add = dialogs.front();
        // The second round shows that the dialog can really be used again after a failure, not
        // just that its controls look enabled.
        for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
            // The count runs on over both attempts and both targets, so each wait is for one more
            // than what was there before the click.
            const std::size_t before = server_->RequestCount(cmd::AddFriend);
            Click(add->btnOK);
            ASSERT_TRUE(
                server_->WaitForRequest(cmd::AddFriend, before + 1, std::chrono::seconds(5)));
            ASSERT_TRUE(WaitFor([&] { return add->lblTip->text() == "添加失败"; }));
            EXPECT_TRUE(add->btnOK->isEnabled());
            EXPECT_TRUE(add->cmbGroup->isEnabled());
            // Without this the wait of the second attempt would be satisfied at once by the text
            // left from the first.
            add->lblTip->clear();
        }
        EXPECT_FALSE(window_->Core().UserStore.FindFriend(target));
        add->close();
    }
}

TEST_F(FriendSearchWindow, AnAddFriendProposalFromAnotherProgramOpensTheRequestDialog) {
    const QString program = QStringLiteral(KAL_TESTS_DIR) + "/local_message";
    // The nickname carries markup, which the dialog must not show: the tip below expects it
    // without the tags.
    std::string nick = Gbk::FromUtf8("<b>新朋友</b>");
    nick.push_back('\0');
    QProcess other;
    // The nickname goes as hex because a command-line argument cannot hold the zero byte that ends
    // it.
    other.start(program, {"TfrmChatIM", "10000", "74", "77", "200300",
                          QByteArray(nick.data(), qsizetype(nick.size())).toHex()});
    ASSERT_TRUE(other.waitForFinished(10000)) << other.errorString().toStdString();
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    ASSERT_TRUE(
        WaitFor([&] { return !TfrmSendValidate::FindAll(window_->Core(), 200300).isEmpty(); }));
    TfrmSendValidate* ask = TfrmSendValidate::FindAll(window_->Core(), 200300).front();
    // The id 200300 is neither among the online users nor a friend, so the nickname shown can only
    // come from the message.
    EXPECT_EQ(ask->lblTip->text(), "您将添加 新朋友(200300) 为好友");
    EXPECT_TRUE(ask->isVisible());
}

// Nobody else is online: the search says that nothing was found, and there is no next page.
class FriendSearchAlone : public FriendSearchWindow {
protected:
    std::uint32_t OnlineOthers() const override { return 0; }
};

TEST_F(FriendSearchAlone, AnEmptySearchSaysNothingWasFoundAndOffersNoNextPage) {
    TfrmFindUser* w = OpenSearch();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->rbOnline->isChecked());
    Click(w->btnFind);
    // The held results are empty before and after this search, so the tip is the only visible
    // change to wait for.
    ASSERT_TRUE(WaitFor([&] { return !w->lblTip->text().isEmpty(); }));
    EXPECT_EQ(w->lblTip->text(), "没有找到符合条件的用户");
    EXPECT_EQ(w->lvResult->topLevelItemCount(), 0);
    EXPECT_FALSE(w->lblNext->isEnabled());
    EXPECT_FALSE(w->lblPrev->isEnabled());
    EXPECT_EQ(server_->RequestCount(cmd::FindUser), 1u);

    // An exact search for an id nobody has says the same; back on the first panel it is gone.
    Click(w->btnBack);
    // The tip must be gone here, or the wait for the same text after the second search would prove
    // nothing.
    EXPECT_TRUE(w->lblTip->text().isEmpty());
    Click(w->rbExact);
    Type(w->edtUserID, "99999");
    Click(w->btnFind);
    // First makes sure that the second search reached the server, then that its answer brought the
    // tip back.
    ASSERT_TRUE(WaitFor([&] { return server_->RequestCount(cmd::FindUser) == 2; }));
    ASSERT_TRUE(WaitFor([&] { return w->lblTip->text() == "没有找到符合条件的用户"; }));
    EXPECT_FALSE(w->lblNext->isEnabled());
}

}  // namespace
}  // namespace kal::test
