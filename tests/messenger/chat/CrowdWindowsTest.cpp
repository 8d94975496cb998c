#include <QToolButton>

#include "CrowdFixture.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/frmSelectFriend.h"

namespace kal::test {
namespace {

TEST_F(CrowdWindowsTest, CreatingACrowdShowsItsResultPageAndTheTreeGainsIt) {
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    auto* tree = a.findChild<TCrowdTree*>("tvCrowd");
    ASSERT_NE(tree, nullptr);
    QMenu* menu = tree->MenuFor(nullptr);
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>("tmCrowd_Create")->trigger();
    Settle();
    TfrmCrowd_Create* dialog = CreateDialog(a);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "创建一个群落");
    EXPECT_EQ(Child<QLabel>(dialog, "lblCreater")->text(), QString::number(kUserA));

    // Without a name nothing leaves.
    Click(dialog, "btnNext");
    EXPECT_TRUE(WaitForBox("没有填写群落名称！"));
    EXPECT_EQ(server_->RequestCount(11001), 0u);

    // Typed through an input method, as Chinese text is.
    Child<QLineEdit>(dialog, "edtCrowdName")->insert("新群");
    Child<QTextEdit>(dialog, "mmoText")->setPlainText(QString(250, QChar('x')));
    EXPECT_EQ(Child<QTextEdit>(dialog, "mmoText")->toPlainText().size(), 200);
    server_->Hold(11001);
    Click(dialog, "btnNext");
    const std::vector<std::uint8_t> p = Sent(11001);
    ASSERT_EQ(p.size(), 262u);
    EXPECT_EQ(U32(p, 14), WindowRegistry::Instance().Token(dialog));
    EXPECT_EQ(U32(p, 22), kUserA);
    EXPECT_EQ(U32(p, 26), 0xFFFFFFFFu);
    EXPECT_TRUE(server_->Violations().empty());
    // Waiting: the controls are off and the notice shows.
    EXPECT_TRUE(dialog->Waiting());
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnNext")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnCancel")->isEnabled());

    server_->Release(11001);
    ASSERT_TRUE(WaitFor([&] { return Child<QWidget>(dialog, "pnl2")->isVisible(); }));
    const std::uint32_t id = Child<QLabel>(dialog, "lblCrowdID")->text().toUInt();
    EXPECT_GE(id, 6001u);
    EXPECT_EQ(Child<QLabel>(dialog, "lblCrowdName")->text(), "新群");
    EXPECT_FALSE(Child<QWidget>(dialog, "pnl1")->isVisible());
    EXPECT_FALSE(Child<QWidget>(dialog, "btnNext")->isVisible());
    EXPECT_EQ(Child<QPushButton>(dialog, "btnCancel")->text(), "完成");
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnCancel")->isEnabled());
    ASSERT_NE(tree->CrowdItem(id), nullptr);
    EXPECT_EQ(tree->CrowdItem(id)->text(0), "新群");
    const TCrowd* crowd = a.Core().Crowds.Find(id);
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->OwnerID, kUserA);
    EXPECT_EQ(crowd->Introduction, std::string(200, 'x'));

    Click(dialog, "btnCancel");
    Settle();
    EXPECT_EQ(CreateDialog(a), nullptr);
}

// The four member buttons after a click on each row, for the owner, an administrator and a
// plain member; a plain member's basic page is read-only.
TEST_F(CrowdWindowsTest, MemberButtonsFollowOwnRoleAndSelectedRole) {
    struct Row {
        std::uint32_t selected;
        std::vector<bool> buttons;  // 添加成员, 删除成员, 设置管理员, 取消管理员
    };
    struct Case {
        std::uint32_t own;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {kUserA,
         {{kUserA, {true, false, false, false}},
          {kUserB, {true, true, false, true}},
          {kStranger, {true, true, true, false}}}},
        {kUserB,
         {{kUserA, {true, false, false, false}},
          {kUserB, {true, false, false, false}},
          {kBlacklisted, {true, true, false, false}}}},
        {kStranger,
         {{kUserA, {false, false, false, false}}, {kBlacklisted, {false, false, false, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        TfrmChatIM& w = LogInWithCrowds(c.own);
        TfrmCrowd_Set* form = OpenSettings(w, kRoleCrowd);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "群设置-角色群");
        // The owner first, then the administrators, then the others in the crowd's order.
        EXPECT_EQ(RowIds(form),
                  (std::vector<std::uint32_t>{kUserA, kUserB, kStranger, kBlacklisted}));
        const bool owner = c.own == kUserA;
        EXPECT_EQ(Child<QLineEdit>(form, "edtName")->isReadOnly(), !owner);
        EXPECT_EQ(Child<QTextEdit>(form, "mmoNote")->isReadOnly(), !owner);
        // The owner's record: a friend's for the administrator; a blank one named by the id
        // for a member who does not know the owner.
        EXPECT_EQ(Child<QLineEdit>(form, "edtOwner")->text(),
                  c.own == kStranger ? "10001" : "用户一");
        for (const Row& row : c.rows) {
            SCOPED_TRACE(row.selected);
            ClickRow(form, row.selected);
            const std::vector<bool> enabled = {Child<QPushButton>(form, "btnUser_Add")->isEnabled(),
                                               Child<QPushButton>(form, "btnUser_Del")->isEnabled(),
                                               Child<QPushButton>(form, "btnAdm_Add")->isEnabled(),
                                               Child<QPushButton>(form, "btnAdm_Del")->isEnabled()};
            EXPECT_EQ(enabled, row.buttons);
        }
        form->close();
        windows_.erase(c.own);
        Settle();
    }
}

// Every request of the settings carries the dialog's token at +14; the answers change the
// crowd and the list, whose order stays owner, administrators, others.
TEST_F(CrowdWindowsTest, SettingsRequestsCarryTheDialogTokenAndTheAnswersShow) {
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    TfrmCrowd_Set* form = OpenSettings(a, kRoleCrowd);
    ASSERT_NE(form, nullptr);
    const std::uint32_t token = WindowRegistry::Instance().Token(form);
    const TCrowd& crowd = *a.Core().Crowds.Find(kRoleCrowd);

    // Nothing changed, nothing picked: "确定" sends nothing.
    Click(form, "btnOK");
    Settle();
    EXPECT_EQ(server_->RequestCount(11041) + server_->RequestCount(11051), 0u);

    // Without a row the admin buttons only tell.
    Click(form, "btnAdm_Add");
    EXPECT_TRUE(WaitForBox("请先选择用户!"));
    ClickRow(form, kUserB);
    EXPECT_FALSE(Child<QPushButton>(form, "btnAdm_Add")->isEnabled());
    // The button is off for this row; its own guard answers all the same.
    form->btnAdm_AddClick();
    EXPECT_TRUE(WaitForBox("该用户已经是管理员!"));
    EXPECT_EQ(server_->RequestCount(11021), 0u);

    ClickRow(form, kBlacklisted);
    Click(form, "btnAdm_Add");
    std::vector<std::uint8_t> p = Sent(11021);
    ASSERT_EQ(p.size(), 38u);
    EXPECT_EQ(U32(p, 14), token);
    EXPECT_EQ(U32(p, 22), kUserA);
    EXPECT_EQ(U32(p, 26), kRoleCrowd);
    EXPECT_EQ(U32(p, 30), kBlacklisted);
    EXPECT_TRUE(WaitForBox("设置管理员成功!"));
    EXPECT_TRUE(crowd.IsManager(kBlacklisted));
    EXPECT_EQ(RowIds(form), (std::vector<std::uint32_t>{kUserA, kUserB, kBlacklisted, kStranger}));

    ClickRow(form, kUserB);
    Click(form, "btnAdm_Del");
    p = Sent(11031);
    EXPECT_EQ(U32(p, 14), token);
    EXPECT_EQ(U32(p, 30), kUserB);
    EXPECT_TRUE(WaitForBox("取消用户 10002 管理员权限成功!"));
    EXPECT_EQ(RowIds(form), (std::vector<std::uint32_t>{kUserA, kBlacklisted, kStranger, kUserB}));

    ClickRow(form, kStranger);
    Click(form, "btnUser_Del");
    p = Sent(11061);
    EXPECT_EQ(U32(p, 14), token);
    EXPECT_EQ(U32(p, 30), kStranger);
    EXPECT_TRUE(WaitFor([&] {
        return RowIds(form) == std::vector<std::uint32_t>{kUserA, kBlacklisted, kUserB};
    }));
    EXPECT_FALSE(crowd.IsMember(kStranger));

    // A picked friend becomes a row after the members and is asked for at "确定"; picking a
    // member or clearing a member changes nothing.
    TUserRecord picked;
    picked.UserID = kStranger;
    picked.NickName = "路人甲";
    form->FriendPicked(picked, true);
    TUserRecord member;
    member.UserID = kUserB;
    form->FriendPicked(member, true);
    form->FriendPicked(member, false);
    EXPECT_EQ(RowIds(form), (std::vector<std::uint32_t>{kUserA, kBlacklisted, kUserB, kStranger}));
    QLineEdit* name = Child<QLineEdit>(form, "edtName");
    name->selectAll();
    name->insert("改名群");
    Click(form, "btnOK");
    p = Sent(11041);
    ASSERT_EQ(p.size(), 258u);
    EXPECT_EQ(U32(p, 14), token);
    EXPECT_EQ(U32(p, 22), kRoleCrowd);
    EXPECT_EQ(p[26], Gbk::FromUtf8("改名群").size());
    p = Sent(11051);
    EXPECT_EQ(U32(p, 14), token);
    EXPECT_EQ(U32(p, 30), kStranger);
    EXPECT_TRUE(WaitForBox("修改群资料成功!"));
    EXPECT_EQ(crowd.Name, "改名群");
    EXPECT_EQ(a.findChild<TCrowdTree*>("tvCrowd")->CrowdItem(kRoleCrowd)->text(0), "改名群");
    EXPECT_TRUE(WaitFor([&] { return crowd.IsMember(kStranger); }));
    EXPECT_EQ(RowIds(form), (std::vector<std::uint32_t>{kUserA, kBlacklisted, kUserB, kStranger}));
    EXPECT_TRUE(server_->Violations().empty());
}

// The server keeps the rights: an administrator's request against the owner is refused and
// the dialog says so; answers for a dialog that closed, or for a token that was never handed
// out, go nowhere.
TEST_F(CrowdWindowsTest, RefusedAnswersShowAndAnswersForClosedDialogsAreDropped) {
    TfrmChatIM& b = LogInWithCrowds(kUserB);
    TfrmCrowd_Set* form = OpenSettings(b, kRoleCrowd);
    ASSERT_NE(form, nullptr);
    const std::uint32_t token = WindowRegistry::Instance().Token(form);
    b.Core().Sender.SendCmdAddCrowdAdmin(token, kRoleCrowd, kStranger);
    EXPECT_EQ(U32(Sent(11021), 30), kStranger);
    EXPECT_TRUE(WaitFor([&] { return plainBoxes == std::vector<std::string>{"失败!"}; }));
    EXPECT_FALSE(b.Core().Crowds.Find(kRoleCrowd)->IsManager(kStranger));
    b.Core().Sender.SendCmdDelCrowdAdmin(token, kRoleCrowd, kUserB);
    EXPECT_TRUE(WaitForBox("取消用户 10002 管理员权限失败!"));
    EXPECT_TRUE(b.Core().Crowds.Find(kRoleCrowd)->IsManager(kUserB));

    // The answer comes after the dialog closed: nothing shows, nothing breaks.
    server_->Hold(11061);
    b.Core().Sender.SendCmdDelCrowdMember(token, kRoleCrowd, kBlacklisted);
    ASSERT_TRUE(server_->WaitForRequest(11061, 1, 10s));
    form->close();
    Settle();
    const std::size_t shown = boxes.size();
    server_->Release(11061);
    ASSERT_TRUE(WaitFor([&] { return !b.Core().Crowds.Find(kRoleCrowd)->IsMember(kBlacklisted); }));
    ASSERT_TRUE(server_->SendCommandTo(kUserB, ImCrowdInfoAnswer(0x7777, kRoleCrowd)));
    ASSERT_TRUE(server_->SendCommandTo(kUserB, ImCrowdCreatedAnswer(token, 9999, "x", "")));
    ASSERT_TRUE(WaitFor([&] { return b.Core().Crowds.Find(9999) != nullptr; }));
    Settle();
    EXPECT_EQ(boxes.size(), shown);

    // Another client's answer naming this client's open dialog reaches nothing here.
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    TfrmCrowd_Set* open = OpenSettings(b, kRoleCrowd);
    ASSERT_NE(open, nullptr);
    const std::uint32_t openToken = WindowRegistry::Instance().Token(open);
    const std::size_t plain = plainBoxes.size();
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, ImCrowdMemberAnswer(11022, openToken, kRoleCrowd, kBlacklisted, 1)));
    ASSERT_TRUE(server_->SendCommandTo(kUserA, ImCrowdCreatedAnswer(0, 9998, "y", "")));
    ASSERT_TRUE(WaitFor([&] { return a.Core().Crowds.Find(9998) != nullptr; }));
    Settle();
    EXPECT_EQ(plainBoxes.size(), plain);
}

// The server keeps the crowd's rights whatever a client asks: each refused request leaves the
// asker's crowd as it was, and the allowed ones change it. Requests from one client are
// answered in order, so a later success shows that the refusals before it were handled.
TEST_F(CrowdWindowsTest, TheServerKeepsTheCrowdRights) {
    TfrmChatIM& a = LogInWithCrowds(kUserA);     // owner
    TfrmChatIM& b = LogInWithCrowds(kUserB);     // administrator
    TfrmChatIM& c = LogInWithCrowds(kStranger);  // plain member
    // A token that names no dialog: the answers change the crowd store and go no further.
    constexpr std::uint32_t kNoDialog = 0x7777;
    const auto crowdOf = [](TfrmChatIM& w) -> const TCrowd& {
        return *w.Core().Crowds.Find(kRoleCrowd);
    };
    // Refused.
    c.Core().Sender.SendCmdAddCrowdMember(kNoDialog, kRoleCrowd, 10099);
    c.Core().Sender.SendCmdDelCrowdMember(kNoDialog, kRoleCrowd, kBlacklisted);
    b.Core().Sender.SendCmdDelCrowdMember(kNoDialog, kRoleCrowd, kUserA);
    b.Core().Sender.SendCmdAddCrowdAdmin(kNoDialog, kRoleCrowd, kBlacklisted);
    b.Core().Sender.SendCmdDelCrowdAdmin(kNoDialog, kRoleCrowd, kUserB);
    b.Core().Sender.SendCmdAddCrowdMember(kNoDialog, kRoleCrowd, kStranger);
    a.Core().Sender.SendCmdDelCrowdMember(kNoDialog, kRoleCrowd, kUserA);
    a.Core().Sender.SendCmdAddCrowdAdmin(kNoDialog, kRoleCrowd, kUserB);
    a.Core().Sender.SendCmdDelCrowdAdmin(kNoDialog, kRoleCrowd, kBlacklisted);
    // Allowed.
    b.Core().Sender.SendCmdDelCrowdMember(kNoDialog, kRoleCrowd, kBlacklisted);
    ASSERT_TRUE(WaitFor([&] { return !crowdOf(b).IsMember(kBlacklisted); }));
    a.Core().Sender.SendCmdDelCrowdMember(kNoDialog, kRoleCrowd, kUserB);
    ASSERT_TRUE(WaitFor([&] { return !crowdOf(a).IsMember(kUserB); }));
    a.Core().Sender.SendCmdAddCrowdMember(kNoDialog, kRoleCrowd, 10099);
    ASSERT_TRUE(WaitFor([&] { return crowdOf(a).IsMember(10099); }));

    EXPECT_TRUE(crowdOf(c).IsMember(kBlacklisted));
    EXPECT_FALSE(crowdOf(c).IsMember(10099));
    EXPECT_TRUE(crowdOf(b).IsMember(kUserA));
    EXPECT_FALSE(crowdOf(b).IsManager(kBlacklisted));
    EXPECT_TRUE(crowdOf(b).IsManager(kUserB));
    EXPECT_TRUE(crowdOf(a).IsMember(kUserA));
    // What the server holds now.
    for (const TCrowdRecord& r : server_->World().crowds) {
        if (r.CrowdID != kRoleCrowd) continue;
        EXPECT_EQ(r.OwnerID, kUserA);
        EXPECT_EQ(r.UsedManagerSlots(), 0u);
        EXPECT_EQ(
            std::vector<std::uint32_t>(r.Members.begin(), r.Members.begin() + r.UsedMemberSlots()),
            (std::vector<std::uint32_t>{kStranger, kUserA, 10099}));
    }
    EXPECT_TRUE(server_->Violations().empty());
}

// A member's crowd message is relayed with the sender's id as the server knows it; a message
// from a client that is no member of the crowd goes nowhere.
TEST_F(CrowdWindowsTest, CrowdMessagesCarryTheSessionsUserAndOnlyMembersSpeak) {
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    TfrmChatIM& b = LogInWithCrowds(kUserB);
    TfrmChatIM& c = LogInWithCrowds(kStranger);
    TUserRecord forged = c.Core().OwnUser;
    forged.UserID = kUserB;
    c.Core().SendCommand(BuildCrowdMessage(forged, kRoleCrowd, "冒名", 0, 45000));
    c.Core().SendCommand(BuildCrowdMessage(c.Core().OwnUser, kBothCrowd, "外人", 0, 45000));
    c.Core().SendCommand(BuildCrowdMessage(c.Core().OwnUser, kRoleCrowd, "本人", 0, 45000));
    const auto unread = [](TfrmChatIM& w, std::uint32_t crowdId) {
        return w.Core().Crowds.Find(crowdId)->UnreadCount;
    };
    ASSERT_TRUE(WaitFor([&] { return unread(a, kRoleCrowd) == 2 && unread(b, kRoleCrowd) == 2; }));
    const ChatMsgList rows = a.Core().History.GetCrowdMessages(kRoleCrowd, false);
    ASSERT_EQ(rows.size(), 2u);
    for (const ChatMsgLine& row : rows) EXPECT_EQ(row.Record.UserID, kStranger);
    EXPECT_EQ(unread(a, kBothCrowd), 0);
    EXPECT_EQ(unread(b, kBothCrowd), 0);
    EXPECT_FALSE(server_->Violations().empty());  // the forged sender is named
}

// Text typed in A's crowd window leaves as one 11101 laid out byte for byte; B, without a
// window, has it unread and sees it once when opening; later messages show once each in the
// open window; reopening shows none of them again; the list shows the owner first.
TEST_F(CrowdWindowsTest, TypedTextReachesTheOtherMemberOnce) {
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    TfrmChatIM& b = LogInWithCrowds(kUserB);
    emit a.OpenCrowdRequested(kBothCrowd);
    TfrmCrowd* wa = CrowdWindow(a, kBothCrowd);
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(wa->windowTitle(), "两人群(5002)--群");
    EXPECT_EQ(Child<QTextEdit>(wa, "mmoNote")->toPlainText(), "scripted crowd of both accounts");
    QTreeWidget* members = wa->MemberTree();
    ASSERT_EQ(members->topLevelItemCount(), 2);

    HtmlEdit* editor = wa->ChatPanel()->Editor();
    editor->setFocus();
    editor->insertPlainText(QString::fromUtf8("大家好"));
    const TDateTime before = NowDateTime();
    Click(wa, "btnSend");
    const std::vector<std::uint8_t> p = Sent(11101);
    ASSERT_GE(p.size(), 82u);
    const std::uint32_t n = U32(p, 78);
    ASSERT_EQ(p.size(), 82u + n);
    const std::string text(reinterpret_cast<const char*>(&p[82]), n);
    EXPECT_NE(Gbk::ToUtf8(text).find("大家好"), std::string::npos);
    const double sent = ByteReader(p).At(57).F64();
    EXPECT_GE(sent, before - 2.0 / 86400);
    EXPECT_LE(sent, NowDateTime() + 2.0 / 86400);
    const TUserRecord& own = a.Core().OwnUser;
    ByteWriter expected(82);
    expected.At(0).U32(56).U32(11101);
    expected.At(14).U32(own.LoginValue).U32(own.SessionID).U32(kUserA);
    Gbk::WriteShortUtf8(expected.At(26), "用户一", 30);
    expected.At(57).F64(sent).U32(kBothCrowd).U32(0).U32(0).U8(1).U32(n).Bytes(text);
    EXPECT_EQ(p, expected.Take());
    EXPECT_TRUE(server_->Violations().empty());
    EXPECT_TRUE(WaitFor([&] { return Occurrences(BodyText(*wa->Transcript()), "大家好") == 1; }));

    // B has no window: the message waits unread and the crowd blinks.
    const TCrowd* crowdB = b.Core().Crowds.Find(kBothCrowd);
    ASSERT_TRUE(WaitFor([&] { return crowdB->UnreadCount == 1; }));
    EXPECT_EQ(CrowdWindow(b, kBothCrowd), nullptr);
    emit b.OpenCrowdRequested(kBothCrowd);
    TfrmCrowd* wb = CrowdWindow(b, kBothCrowd);
    ASSERT_NE(wb, nullptr);
    ASSERT_NE(wb, wa);
    EXPECT_TRUE(WaitFor([&] { return Occurrences(BodyText(*wb->Transcript()), "大家好") == 1; }));
    EXPECT_EQ(crowdB->UnreadCount, 0);

    // Two more while B's window is open: each once.
    for (const char* line : {"第二句", "第三句"}) {
        editor->insertPlainText(QString::fromUtf8(line));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    ASSERT_TRUE(server_->WaitForRequest(11101, 3, 10s));
    EXPECT_TRUE(WaitFor([&] {
        const QString body = BodyText(*wb->Transcript());
        return Occurrences(body, "第二句") == 1 && Occurrences(body, "第三句") == 1;
    }));
    Settle();
    EXPECT_EQ(Occurrences(BodyText(*wb->Transcript()), "大家好"), 1);

    // Reopened, the window shows none of what it showed before.
    wb->close();
    Settle();
    ASSERT_EQ(CrowdWindow(b, kBothCrowd), nullptr);
    emit b.OpenCrowdRequested(kBothCrowd);
    wb = CrowdWindow(b, kBothCrowd);
    ASSERT_NE(wb, nullptr);
    // Its message timer has run once the window is open and shown.
    ASSERT_TRUE(WaitFor([&] { return !wb->MessageTimerActive(); }));
    Settle();
    EXPECT_EQ(Occurrences(BodyText(*wb->Transcript()), "大家好"), 0);

    // The member list: the owner first, each row with the member's id.
    EXPECT_EQ(wb->MemberTree()->topLevelItem(0)->data(0, Qt::UserRole).toUInt(), kUserA);
}

// A crowd message's HTML from the server is sanitised as a one-to-one message's is, and a
// message for a crowd the client does not hold is dropped.
TEST_F(CrowdWindowsTest, ReceivedCrowdHtmlIsSanitised) {
    TfrmChatIM& b = LogInWithCrowds(kUserB);
    emit b.OpenCrowdRequested(kBothCrowd);
    TfrmCrowd* wb = CrowdWindow(b, kBothCrowd);
    ASSERT_NE(wb, nullptr);
    TUserRecord sender;
    sender.UserID = kUserA;
    sender.NickName = "用户一";
    const std::string hostile =
        "<FONT STYLE=\"font:10pt\">安全<img src=x onerror=\"document.title='x'\">"
        "<script>document.title='y'</script><a href=\"javascript:alert(1)\">链接</a></FONT>";
    ASSERT_TRUE(server_->SendCommandTo(kUserB, BuildCrowdMessage(sender, 4242, "丢弃", 0, 45000)));
    ASSERT_TRUE(
        server_->SendCommandTo(kUserB, BuildCrowdMessage(sender, kBothCrowd, hostile, 0, 45000)));
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wb->Transcript()).contains("安全"); }));
    const QString html = BodyHtml(*wb->Transcript());
    EXPECT_FALSE(html.contains("onerror")) << html.toStdString();
    EXPECT_FALSE(html.contains("<script")) << html.toStdString();
    EXPECT_FALSE(html.contains("javascript:")) << html.toStdString();
    EXPECT_FALSE(BodyText(*wb->Transcript()).contains("丢弃"));
}

// The member list's menu: "发送消息" opens the one-to-one window for a friend and the temporary
// window for anyone else, nothing for the own row; the side panel folds away and back; and
// without a login the typed text stays local with the notice.
TEST_F(CrowdWindowsTest, MemberMenuSidePanelAndSendingOffline) {
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    emit a.OpenCrowdRequested(kRoleCrowd);
    TfrmCrowd* w = CrowdWindow(a, kRoleCrowd);
    ASSERT_NE(w, nullptr);
    TCrowdUserTree* tree = w->MemberTree();
    const auto select = [&](std::uint32_t userId) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            if (item->data(0, Qt::UserRole).toUInt() != userId) continue;
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(item).center());
            return true;
        }
        return false;
    };
    auto* send = w->findChild<QAction*>("miSendMsg");
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(select(kUserA));
    send->trigger();
    Settle();
    EXPECT_EQ(FindChatSingleForm(kUserA), nullptr);
    EXPECT_EQ(FindChatTempForm(kUserA), nullptr);
    ASSERT_TRUE(select(kUserB));
    send->trigger();
    Settle();
    EXPECT_NE(FindChatSingleForm(kUserB), nullptr);
    ASSERT_TRUE(select(kStranger));
    send->trigger();
    Settle();
    EXPECT_NE(FindChatTempForm(kStranger), nullptr);

    auto* panel = w->findChild<QWidget*>("pnlRight");
    auto* spack = w->findChild<QLabel*>("imgSpack");
    ASSERT_TRUE(panel && spack);
    QTest::mouseClick(spack, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(spack, Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());

    // The magic emotion button offers the picker at the mouse.
    auto* flash = w->ChatPanel()->findChild<QToolButton*>("ToolBtn3");
    ASSERT_NE(flash, nullptr);
    QTest::mouseClick(flash, Qt::LeftButton);
    TfrmSelectFlash* picker = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TfrmSelectFlash*>(top); p && p->isVisible()) picker = p;
        return picker != nullptr;
    }));
    picker->close();
    Settle();

    a.ActionOffLineExecute();
    ASSERT_TRUE(WaitFor([&] { return !a.Core().OwnUser.IsLoggedIn(); }));
    w->ChatPanel()->Editor()->insertPlainText(QString::fromUtf8("离线的话"));
    Click(w, "btnSend");
    EXPECT_TRUE(WaitFor([&] {
        const QString body = BodyText(*w->Transcript());
        return body.contains("离线的话") && body.contains("提示: 你没有登录无法发送消息");
    }));
    EXPECT_EQ(server_->RequestCount(11101), 0u);
}

// The server's word that the own user left a crowd (11092) takes the crowd's node out of the
// tree when it says done, and leaves it otherwise.
TEST_F(CrowdWindowsTest, LeavingACrowdTakesItsNodeAway) {
    TfrmChatIM& b = LogInWithCrowds(kUserB);
    auto* tree = b.findChild<TCrowdTree*>("tvCrowd");
    ASSERT_NE(tree->CrowdItem(kRoleCrowd), nullptr);
    ASSERT_TRUE(
        server_->SendCommandTo(kUserB, ImCrowdMemberAnswer(11092, 0, kRoleCrowd, kUserB, 1)));
    ASSERT_TRUE(
        server_->SendCommandTo(kUserB, ImCrowdMemberAnswer(11092, 0, kBothCrowd, kUserB, 0)));
    ASSERT_TRUE(WaitFor([&] { return tree->CrowdItem(kBothCrowd) == nullptr; }));
    EXPECT_NE(tree->CrowdItem(kRoleCrowd), nullptr);
}

// "添加成员" docks the friend tree at the dialog's right edge: checking a friend who is no member
// adds a row after the members, clearing it takes the row away, a member adds none; "确定"
// asks for the new row, and the answer makes it a member.
TEST_F(CrowdWindowsTest, TheFriendTreeAddsMembers) {
    server_->UpdateWorld([](ImWorld& world) {
        for (ImAccount& account : world.accounts)
            if (account.record.UserID == kUserA) account.friends.push_back({kBlacklisted, 0});
        for (TCrowdRecord& crowd : world.crowds) {
            if (crowd.CrowdID != kRoleCrowd) continue;
            crowd.MemberCount = 3;
            crowd.Members = {kStranger, kUserB, kUserA};
        }
    });
    TfrmChatIM& a = LogInWithCrowds(kUserA);
    ASSERT_TRUE(WaitFor([&] { return a.Core().UserStore.FindFriend(kBlacklisted).has_value(); }));
    TfrmCrowd_Set* form = OpenSettings(a, kRoleCrowd);
    ASSERT_NE(form, nullptr);
    Click(form, "btnUser_Add");
    TfrmSelectFriend* tree = form->FriendTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isVisible());
    const QRect frame = form->frameGeometry();
    EXPECT_EQ(tree->frameGeometry().topLeft(), QPoint(frame.left() + frame.width(), frame.top()));

    const auto check = [&](std::uint32_t userId, bool on) {
        QTreeWidgetItem* item = tree->FriendItem(userId);
        ASSERT_NE(item, nullptr) << userId;
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    };
    const std::vector<std::uint32_t> members = {kUserA, kUserB, kStranger};
    check(kUserB, true);
    EXPECT_EQ(RowIds(form), members);
    check(kBlacklisted, true);
    EXPECT_EQ(RowIds(form), (std::vector<std::uint32_t>{kUserA, kUserB, kStranger, kBlacklisted}));
    check(kBlacklisted, false);
    EXPECT_EQ(RowIds(form), members);
    check(kBlacklisted, true);

    Click(form, "btnOK");
    const std::vector<std::uint8_t> p = Sent(11051);
    EXPECT_EQ(U32(p, 14), WindowRegistry::Instance().Token(form));
    EXPECT_EQ(U32(p, 30), kBlacklisted);
    EXPECT_EQ(server_->RequestCount(11051), 1u);
    EXPECT_EQ(server_->RequestCount(11041), 0u);
    ASSERT_TRUE(WaitFor([&] { return a.Core().Crowds.Find(kRoleCrowd)->IsMember(kBlacklisted); }));
    EXPECT_TRUE(WaitFor([&] {
        return RowIds(form) == std::vector<std::uint32_t>{kUserA, kUserB, kStranger, kBlacklisted};
    }));
    form->close();
    Settle();
}

}  // namespace
}  // namespace kal::test
