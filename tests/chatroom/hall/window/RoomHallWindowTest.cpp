// The hall window: its page from the hall server's address, the room links clicked as a user
// clicks them, the room entry over real datagrams, the room panel, the hall's endpoint and the
// personal-data change as it goes over the wire.
#include <unistd.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "HallWindowRig.h"
#include "chatroom/panels/kalShowMessage2.h"
#include "chatroom/panels/uSelfInfo.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "peers/HallPage.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {
namespace {

using namespace Qt::StringLiterals;
namespace answers = hall::answers;

constexpr const char* kPagePath = kal::test::kHallPagePath;
// Links that a server's page might hold by mistake: a room link without its entry mode and a
// favourite of room 0.
const QByteArray kOddLinks = R"(<p><a id="nocomma" href="kalroomid:205">无逗号</a>
<a id="delzero" href="delroomid:0">删除0</a></p>)";

QString Query(std::uint32_t userId) {
    return u"?UserID=%1&password=0123456789abcdef0123456789abcdef&IsHide=0"_s.arg(userId);
}

class RoomHallWindowTest : public HallWindowRig {
protected:
    void OpenPage() {
        web_.Serve(QString::fromLatin1(kPagePath) + Query(user_.UserID()),
                   "text/html; charset=utf-8", kal::test::HallPageHtml(kOddLinks));
        LogIn(QString::fromLatin1(kPagePath));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form_->wbHall->IsLoaded(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PnlLogin->isHidden(); }, kWaitMs));
        clock_.Advance(3000);  // past the gap between two room clicks
    }

    QVariant Eval(const QString& js) {
        auto result = std::make_shared<std::optional<QVariant>>();
        form_->wbHall->RunInPage(js, [result](const QVariant& v) { *result = v; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, kWaitMs));
        return result->value_or(QVariant());
    }

    void Click(const char* id) {
        const QString js =
            u"JSON.stringify(document.getElementById('%1').getBoundingClientRect())"_s.arg(
                QString::fromLatin1(id));
        const QJsonObject rect = QJsonDocument::fromJson(Eval(js).toString().toUtf8()).object();
        const QPoint centre(rect[u"x"].toDouble() + rect[u"width"].toDouble() / 2,
                            rect[u"y"].toDouble() + rect[u"height"].toDouble() / 2);
        QTest::mouseClick(form_->wbHall->focusProxy(), Qt::LeftButton, {}, centre);
    }

    // Sends what the hall server and room server answer on the way into room 205.
    void AdmitInto205(std::string_view name) {
        auto request = hall_.WaitFor(hall::kRoomServerRequest);
        ASSERT_TRUE(request);
        hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, 0, 2));
        auto enter = Await(room_, hall::kEnterRoom);
        ASSERT_TRUE(enter);
        hall::RoomUserRecord self{};
        self[0] = 0x11;
        room_.Answer(enter->FromPort,
                     answers::EnterRoomAnswer(205, "", self,
                                              answers::MakeRoomRecord(205, name, "  font: 9pt  ")));
        ASSERT_TRUE(RunUntil([&] { return form_->ChatPanel->IsInited(); }));
    }
};

TEST_F(RoomHallWindowTest, TheRoomLinkAsksTheHallThenTheRoomServerAndOpensThePanel) {
    OpenPage();
    EXPECT_EQ(form_->windowTitle(), u"房间大厅(10001)"_s);
    Click("enter");
    auto request = hall_.WaitFor(hall::kRoomServerRequest);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->Plain.size(), hall::kRoomServerRequestSize);
    ByteReader r(request->Plain);
    r.At(12);
    EXPECT_EQ(r.U32(), 10001u);
    EXPECT_EQ(r.U32(), 205u);
    EXPECT_EQ(form_->PnlLogin->text(), u"正在获取服务器信息"_s);

    hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, 0, 2));
    auto enter = Await(room_, hall::kEnterRoom);
    ASSERT_TRUE(enter);
    ASSERT_EQ(enter->Plain.size(), hall::kEnterRoomSize);
    ByteReader e(enter->Plain);
    e.At(8);
    EXPECT_EQ(e.U32(), 10001u);
    EXPECT_EQ(e.U32(), 205u);
    e.At(20);
    EXPECT_EQ(Gbk::ReadShort(e, 32), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Gbk::ReadShort(e, 20), "");
    e.At(75);
    EXPECT_EQ(e.U8(), 1u) << "the entry mode of the link";
    EXPECT_EQ(enter->FromPort, hallClientPort_) << "the hall's own channel";

    // An admission from any other port counts for nothing.
    hall::RoomUserRecord self{};
    self[0] = 0x11;
    const auto room = answers::MakeRoomRecord(205, "小屋's </script>", "  font: 9pt  ");
    hall_.Answer(hallClientPort_, answers::EnterRoomAnswer(205, "", self, room));
    room_.Answer(enter->FromPort, answers::EnterRoomAnswer(205, "", self, room));
    ASSERT_TRUE(RunUntil([&] { return form_->ChatPanel->IsInited(); }));
    ASSERT_EQ(windows_.size(), 1u);
    EXPECT_EQ(windows_[0]->Entries, 1);
    EXPECT_EQ(windows_[0]->Self, self);
    EXPECT_EQ(hall::RoomRecordStyle(windows_[0]->Room), "font: 9pt");
    EXPECT_EQ(hall::RoomRecordServerAddr(windows_[0]->Room), ::inet_addr("127.0.0.1"));
    EXPECT_TRUE(form_->ChatPanel->isVisible());
    EXPECT_EQ(form_->ChatPanel->RoomID, 205u);

    // The room window has joined: the page learns the room's name as it is.
    form_->RoomJoined();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Eval(u"document.body.getAttribute('data-room')"_s).isNull(); }, kWaitMs));
    const QJsonArray args =
        QJsonDocument::fromJson(
            Eval(u"document.body.getAttribute('data-room')"_s).toString().toUtf8())
            .array();
    EXPECT_EQ(args, (QJsonArray{205, u"小屋's </script>"_s, true}));
}

TEST_F(RoomHallWindowTest, LinksWithoutACommaOrWithRoomZeroSendNothingAndDeleteSends10003) {
    OpenPage();
    Click("nocomma");
    Click("delzero");
    Click("delete");
    auto del = hall_.WaitFor(hall::kDeleteFavourite);
    ASSERT_TRUE(del);
    ASSERT_EQ(del->Plain.size(), hall::kDeleteFavouriteSize);
    ByteReader r(del->Plain);
    r.At(24);
    EXPECT_EQ(r.U32(), 205u);
    for (const auto& heard : hall_.Take()) EXPECT_NE(heard.Code(), hall::kRoomServerRequest);
    hall_.Answer(hallClientPort_, answers::FavouriteDeleted(205, 0));
    ASSERT_TRUE(RunUntil([&] { return !notices_.empty(); }));
    EXPECT_EQ(notices_.front(), "删除收藏房间205成功！(可能需要几分钟才会刷新)");
}

TEST_F(RoomHallWindowTest, TwoClicksWithinThreeSecondsGiveTheWarningOnly) {
    OpenPage();
    Click("enter");
    ASSERT_TRUE(hall_.WaitFor(hall::kRoomServerRequest));
    Click("enter");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty(); }, kWaitMs));
    EXPECT_EQ(boxes_, std::vector<std::string>{"登录房间太快，请等一会再登录！"});
    EXPECT_TRUE(hall_.Take().empty());
}

TEST_F(RoomHallWindowTest, RefusalsOfTheHallAndTheRoomShowTheirNoticesAndDialogs) {
    OpenPage();
    // Results 1 to 4 of the hall; line 4 of an admission sends nothing.
    const char* notices[] = {"房间不存在！", "房间服务器关闭！", "用户未登陆大厅！",
                             "您的号码只能进人气房间！"};
    for (std::uint32_t result = 1; result <= 4; ++result) {
        clock_.Advance(3000);
        form_->Core().RequestRoomEntry(205, 0);
        ASSERT_TRUE(hall_.WaitFor(hall::kRoomServerRequest));
        hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, result, 0));
        ASSERT_TRUE(RunUntil([&] { return notices_.size() == result; }));
        EXPECT_EQ(notices_.back(), notices[result - 1]);
        EXPECT_TRUE(form_->PnlLogin->isHidden());
    }
    clock_.Advance(3000);
    form_->Core().RequestRoomEntry(205, 0);
    ASSERT_TRUE(hall_.WaitFor(hall::kRoomServerRequest));
    hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, 0, 4));
    ASSERT_TRUE(RunUntil([&] { return form_->PnlLogin->text() == u"得到服务器应答"_s; }));
    EXPECT_TRUE(form_->PnlLogin->isVisible());
    EXPECT_TRUE(room_.Take().empty());

    // The room's refusals: the password dialog (and its OK resends with the password), the
    // level box, any other text as a notice.
    config_.PayPageUrl = "https://pay.example/up.aspx";
    clock_.Advance(3000);
    form_->Core().RequestRoomEntry(205, 0);
    ASSERT_TRUE(hall_.WaitFor(hall::kRoomServerRequest));
    hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, 0, 1));
    auto enter = Await(room_, hall::kEnterRoom);
    ASSERT_TRUE(enter);
    const hall::RoomUserRecord self{};
    const auto room = answers::MakeRoomRecord(205, "x", "");
    auto passwordDialogs = [&] { return form_->findChildren<TPasswordMng*>(); };
    room_.Answer(enter->FromPort, answers::EnterRoomAnswer(205, " 房间密码错误 ", self, room));
    ASSERT_TRUE(RunUntil([&] { return passwordDialogs().size() == 1; }));
    // A second refusal while it is open, then another text: handled in order, so once the
    // notice shows the second refusal has been handled too.
    room_.Answer(enter->FromPort, answers::EnterRoomAnswer(205, "房间密码错误", self, room));
    room_.Answer(enter->FromPort, answers::EnterRoomAnswer(205, "房间已满", self, room));
    ASSERT_TRUE(RunUntil([&] { return notices_.size() == 5; }));
    EXPECT_EQ(notices_.back(), "房间已满");
    ASSERT_EQ(passwordDialogs().size(), 1u) << "a second refusal opens no second dialog";
    TPasswordMng* dialog = passwordDialogs().front();
    EXPECT_EQ(dialog->RoomID, 205u);
    QTest::keyClicks(dialog->EdtPsd, u"door7"_s);
    QTest::mouseClick(dialog->BtnPsdMng, Qt::LeftButton);
    auto again = room_.WaitFor(hall::kEnterRoom);
    ASSERT_TRUE(again);
    ByteReader r(again->Plain);
    r.At(53);
    EXPECT_EQ(Gbk::ReadShortUtf8(r, 20), "door7");
    room_.Answer(enter->FromPort,
                 answers::EnterRoomAnswer(205, "您的等级不够进入该房间", self, room));
    TfrmShowMessage2* levelBox = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<TfrmShowMessage2*>(w)) levelBox = box;
        }
        return levelBox != nullptr;
    }));
    EXPECT_EQ(levelBox->RoomID, 205u);
    EXPECT_EQ(levelBox->PayPage(), u"https://pay.example/up.aspx?RooomID=205"_s);
    levelBox->close();
    EXPECT_FALSE(form_->ChatPanel->IsInited());
}

TEST_F(RoomHallWindowTest, ClosingTheRoomFromTheRoomWindowWaitsWithoutBlockingAndTellsThePage) {
    OpenPage();
    form_->Core().RequestRoomEntry(205, 0);
    AdmitInto205("小屋");
    ASSERT_EQ(windows_.size(), 1u);
    EXPECT_EQ(RecordingRoomWindow::Alive, 1);
    // The room window asks to leave: the next room-close tick closes it.
    windows_[0]->OnRoomClose();
    ASSERT_TRUE(RunUntil([&] { return !form_->ChatPanel->IsInited(); }));
    EXPECT_EQ(RecordingRoomWindow::Alive, 0);
    EXPECT_FALSE(form_->ChatPanel->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Eval(u"document.body.getAttribute('data-room')"_s).toString() ==
                   u"[0,\"\",true]"_s;
        },
        kWaitMs));
}

TEST_F(RoomHallWindowTest, TheEndpointEntersARoomOnceLoggedInAndRefusesTheRoomWindowsMessages) {
    // An id of this process's own: other tests' halls listen beside it.
    user_.SetUserID(100000 + static_cast<std::uint32_t>(::getpid()));
    MakeHall();
    const QString key = u"房间大厅(%1)"_s.arg(user_.UserID());
    EXPECT_TRUE(LocalEndpoint::Exists(QString::fromLatin1(TfrmRoomHall::kWindowClass), key));
    ASSERT_TRUE(LocalEndpoint::Send(QString::fromLatin1(TfrmRoomHall::kWindowClass), key,
                                    {TfrmRoomHall::WM_ENTER_ROOM, 205, 0, {}}));
    QTest::qWait(200);
    form_.reset();
    web_.Serve(QString::fromLatin1(kPagePath) + Query(user_.UserID()), "text/html; charset=utf-8",
               kal::test::HallPageHtml());
    LogIn(QString::fromLatin1(kPagePath));
    EXPECT_TRUE(hall_.Take().empty()) << "nothing asked before the login";
    clock_.Advance(3000);
    for (quint32 message : {TfrmRoomHall::WM_HALL_ROOM_NAME, TfrmRoomHall::WM_HALL_SHOW_ROOM,
                            TfrmRoomHall::WM_HALL_SHOW_HALL, TfrmRoomHall::WM_ENTER_ROOM}) {
        ASSERT_TRUE(LocalEndpoint::Send(
            QString::fromLatin1(TfrmRoomHall::kWindowClass), key,
            {message, message == TfrmRoomHall::WM_ENTER_ROOM ? 205u : 1u, 0, {}}));
    }
    auto request = hall_.WaitFor(hall::kRoomServerRequest);
    ASSERT_TRUE(request);
    ByteReader r(request->Plain);
    r.At(16);
    EXPECT_EQ(r.U32(), 205u);
}

TEST_F(RoomHallWindowTest, TheRoomPanelFollowsItsStateTable) {
    MakeHall();
    form_->show();
    TChatPnl& panel = *form_->ChatPanel;
    struct Step {
        const char* action;
        bool created, inited, visible;
        int windows;
        std::uint32_t roomId;
    };
    int closes = 0;
    hall::RoomUserRecord self{};
    const auto room = hall::answers::MakeRoomRecord(205, "小屋", "");
    const auto other = hall::answers::MakeRoomRecord(206, "别处", "");
    // A close handler set before the window exists reaches the window made later.
    panel.SetOnRoomClose([&] { ++closes; });
    const Step steps[] = {
        {"start", false, false, false, 0, 0},     {"create", true, false, false, 1, 0},
        {"create", true, false, false, 1, 0},     {"init", true, true, true, 1, 205},
        {"init-other", true, true, true, 1, 205}, {"close", false, false, false, 0, 0},
        {"create", true, false, false, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        const std::string action = s.action;
        if (action == "create") panel.CreateRoomForm();
        if (action == "init") panel.InitRoom(self, room);
        if (action == "init-other") panel.InitRoom(self, other);
        if (action == "close") panel.CloseRoom();
        EXPECT_EQ(panel.IsCreated(), s.created);
        EXPECT_EQ(panel.IsInited(), s.inited);
        EXPECT_EQ(panel.isVisible(), s.visible);
        EXPECT_EQ(RecordingRoomWindow::Alive, s.windows);
        EXPECT_EQ(panel.RoomID, s.roomId);
    }
    ASSERT_EQ(windows_.size(), 2u);
    windows_.back()->OnRoomClose();
    EXPECT_EQ(closes, 1);
    // The room window follows the panel's size.
    panel.InitRoom(self, room);
    // The hall settles on the screen first (its frame inside the screen's area).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form_->screen()->availableGeometry().contains(form_->frameGeometry()); },
        kWaitMs));
    panel.resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(windows_.back()->size(), QSize(700, 500));
}

TEST_F(RoomHallWindowTest, WithoutARoomWindowThePanelOpensEmpty) {
    TChatPnl::SetRoomWindowFactory({});
    MakeHall();
    form_->show();
    TChatPnl& panel = *form_->ChatPanel;
    panel.CreateRoomForm();
    panel.InitRoom({}, hall::answers::MakeRoomRecord(205, "小屋", ""));
    EXPECT_TRUE(panel.IsInited());
    EXPECT_EQ(panel.RoomName, "小屋");
    EXPECT_EQ(panel.RoomWindow(), nullptr);
    panel.CloseRoom();
    EXPECT_FALSE(panel.IsCreated());
}

}  // namespace
}  // namespace kal::room::test

namespace kal::room::test {
namespace {

// The personal-data window of a logged-in hall, filled in as a user fills it: what reaches the
// hall server is 19021 exactly as its layout has it, the new passwords as MD5 hex and every
// byte the layout names nothing zero.
TEST_F(RoomHallWindowTest, ThePersonalDataChangeReachesTheHallServerByteForByte) {
    // The own record as the hall server keeps it: login password "old1", exchange "ex1".
    ByteWriter record(THallUserInfo::kSize);
    record.U32(10001);
    Gbk::WriteShort(record, TCrypt::MD5Hex("old1"), 32);
    Gbk::WriteShort(record, TCrypt::MD5Hex("ex1"), 32);
    user_ = *THallUserInfo::Parse(record.Data());
    OpenPage();
    hall_.Take();
    TfrmSelfInfo* form = form_->OpenSelfInfo();
    ASSERT_NE(form, nullptr);
    form->edtNickName->selectAll();
    form->edtNickName->insert(u"新昵称"_s);  // typed through the input method
    QTest::keyClicks(form->edtpwd_old, u"old1"_s);
    QTest::keyClicks(form->edtpwd_new, u"new1"_s);
    QTest::keyClicks(form->edtpwd_new1, u"new1"_s);
    QTest::keyClicks(form->edtexpwd_old, u"ex1"_s);
    QTest::keyClicks(form->edtexpwd_new, u"ex2"_s);
    QTest::keyClicks(form->edtexpwd_new1, u"ex2"_s);
    QTest::mouseClick(form->btnEnter, Qt::LeftButton);
    const auto sent = hall_.WaitFor(hall::kSelfInfo);
    ASSERT_TRUE(sent) << ::testing::PrintToString(boxes_);

    ByteWriter expected(191);
    expected.U32(824156).U32(19021).U32(10001).U32(user_.LoginValue());
    expected.U32(user_.SessionValue()).U16(user_.SessionWord());
    expected.At(28);
    Gbk::WriteShortUtf8(expected, "新昵称", 30);
    expected.At(59);
    Gbk::WriteShort(expected, TCrypt::MD5Hex("old1"), 32);
    Gbk::WriteShort(expected, TCrypt::MD5Hex("new1"), 32);
    Gbk::WriteShort(expected, TCrypt::MD5Hex("ex1"), 32);
    Gbk::WriteShort(expected, TCrypt::MD5Hex("ex2"), 32);
    EXPECT_EQ(sent->Plain, expected.Data());
    delete form;
}

}  // namespace
}  // namespace kal::room::test

namespace kal::room::test {
namespace {

// Every failure of the hall restarts the program once, without the exit question, whatever
// window is open; the restart closes the hall as the program's end does. A room entered after a
// restart on hall silence works as the first one did. The user's own close still asks.
TEST_F(RoomHallWindowTest, EveryFailureRestartsOnceWithoutTheExitQuestion) {
    closeOnRestart_ = true;
    struct Row {
        const char* failure;
        bool inRoom;
        std::string box;  // the failure's box, if it has one
    };
    const Row rows[] = {
        {"login refused", false, "此号码已被冻结"},
        {"probe time-out", false, "连接超时！"},
        {"hall silence", false, "您因为网络连接超时而退出房间！"},
        {"hall silence", true, "您因为网络连接超时而退出房间！"},
        {"restart order", false, ""},
        {"restart order", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.failure) + (row.inRoom ? " in a room" : ""));
        const std::string failure = row.failure;
        restarts_ = 0;
        boxes_.clear();
        questions_.clear();
        form_.reset();
        hall_.Take();
        if (failure == "probe time-out") {
            MakeHall();
            form_->show();
            ASSERT_TRUE(RunUntil([&] { return restarts_ > 0; }, 500));
        } else if (failure == "login refused") {
            ASSERT_NO_FATAL_FAILURE(Probed());
            hall_.Answer(hallClientPort_,
                         answers::LoginAnswer("<此号码已被冻结>\r\n详情", 0, "", user_, ""));
        } else {
            ASSERT_NO_FATAL_FAILURE(OpenPage());
            if (row.inRoom) {
                Click("enter");
                ASSERT_NO_FATAL_FAILURE(AdmitInto205("小屋"));
            }
            if (failure == "restart order") {
                hall_.Answer(hallClientPort_, answers::RestartOrder(user_.UserID()));
            }
            // Hall silence: the keep-alives go unanswered.
        }
        ASSERT_TRUE(RunUntil([&] { return form_->isHidden(); }, 1000));
        EXPECT_EQ(restarts_, 1);
        EXPECT_TRUE(questions_.empty()) << questions_.front();
        EXPECT_EQ(boxes_,
                  row.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.box});
        // Nothing of the old hall runs on: ten minutes later no second restart, no packet.
        // The hall's last word is its logout, once it had a server.
        if (failure != "probe time-out") EXPECT_TRUE(hall_.WaitFor(hall::kLogout));
        hall_.Take();
        Idle(600);
        QTest::qWait(100);
        EXPECT_EQ(restarts_, 1);
        EXPECT_TRUE(hall_.Take().empty());
    }

    // The started program again: it logs in and a room entry works.
    form_.reset();
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    Click("enter");
    ASSERT_NO_FATAL_FAILURE(AdmitInto205("小屋"));
    // The user's own close leaves the room first, then asks.
    form_->close();
    ASSERT_TRUE(RunUntil([&] { return !form_->ChatPanel->IsInited(); }));
    EXPECT_TRUE(questions_.empty());
    answer_ = false;
    form_->close();
    EXPECT_EQ(questions_, std::vector<std::string>{"您确定退出88vox社区吗？"});
    EXPECT_TRUE(form_->isVisible());
}

// A session that never entered a room gets no room notice, whatever the servers send: answers
// to room requests it never made and admissions to no entry change nothing and send nothing,
// and once the hall has gone silent and ended, nothing more shows.
TEST_F(RoomHallWindowTest, ASessionThatNeverEnteredARoomGetsNoRoomNotice) {
    closeOnRestart_ = true;
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    const hall::RoomUserRecord self{};
    const auto room = answers::MakeRoomRecord(205, "小屋", "");
    for (std::uint32_t result = 0; result <= 4; ++result) {
        hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, result, 1));
    }
    room_.Answer(hallClientPort_, answers::EnterRoomAnswer(205, "", self, room));
    room_.Answer(hallClientPort_, answers::EnterRoomAnswer(205, "房间已满", self, room));
    // A keep-alive answer after them all: once it counted, everything before it was handled.
    hall_.Answer(hallClientPort_, answers::KeepAliveAnswer(0x0A0B0C0D, 0x0E0F));
    ASSERT_TRUE(RunUntil([&] { return user_.SessionValue() == 0x0A0B0C0Du; }));
    EXPECT_TRUE(notices_.empty()) << notices_.front();
    EXPECT_FALSE(form_->ChatPanel->IsInited());
    EXPECT_TRUE(windows_.empty());
    EXPECT_TRUE(room_.Take().empty()) << "no entry went to a room server";

    // The hall server goes away: the hall's own box, its restart, and nothing after.
    ASSERT_TRUE(RunUntil([&] { return form_->isHidden(); }, 1000));
    EXPECT_EQ(boxes_, std::vector<std::string>{"您因为网络连接超时而退出房间！"});
    Idle(900);
    hall_.Answer(hallClientPort_, answers::RoomServerAnswer(205, 1, 0));
    QTest::qWait(200);
    EXPECT_TRUE(notices_.empty()) << notices_.front();
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(questions_.empty());
}

}  // namespace
}  // namespace kal::room::test
