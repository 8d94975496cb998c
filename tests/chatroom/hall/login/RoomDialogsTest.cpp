// The small room dialogs: the personal-data window's checks and the change it hands to the
// hall, the level-too-low box's pay page, and the room password prompt.
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <optional>

#include "chatroom/hall/login/LoginFixture.h"
#include "chatroom/panels/PsdMng.h"
#include "chatroom/panels/kalShowMessage2.h"
#include "chatroom/panels/uSelfInfo.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {

// Catches what would open in the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handlers are found by slot name through Qt's meta-object system, so Open must remain a
    // slot that takes a QUrl. The file and javascript schemes are caught as well, so an address
    // the box ought to refuse would be recorded here instead of being launched.
    UrlCatcher() {
        QDesktopServices::setUrlHandler("http", this, "Open");
        QDesktopServices::setUrlHandler("https", this, "Open");
        QDesktopServices::setUrlHandler("file", this, "Open");
        QDesktopServices::setUrlHandler("javascript", this, "Open");
    }
    // Handlers are registered for the whole process, so every scheme taken in the constructor is
    // given back before the next case builds its own catcher.
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

namespace {

// The digest covers the GBK bytes of the text, not the UTF-8 ones; for the ASCII passwords used
// here both are the same.
std::string Md5(const char* text) { return TCrypt::MD5Hex(Gbk::FromUtf8(text)); }

// The own hall record: id 10001, login password "old1", exchange password "ex1", "老昵称".
THallUserInfo OwnRecord() {
    // Nothing seeks between these writes, so their order is the layout: id, login digest, exchange
    // digest, nickname. An MD5 digest has 32 hex digits, which is the width given for both digest
    // fields.
    ByteWriter w(THallUserInfo::kSize);
    w.U32(10001);
    Gbk::WriteShort(w, Md5("old1"), 32);
    Gbk::WriteShort(w, Md5("ex1"), 32);
    Gbk::WriteShortUtf8(w, "老昵称", 30);
    return *THallUserInfo::Parse(w.Data());
}

using RoomDialogsTest = LoginFixture;

// The second row fixes the order of the checks: both old passwords are wrong, yet only the login
// message may appear. Three empty boxes leave that password alone, so the nickname can change by
// itself.
TEST_F(RoomDialogsTest, ThePersonalDataWindowChecksEachPasswordBeforeHandingTheChangeOn) {
    struct Case {
        const char* name;
        const char* fields[6];  // old, new, again (login); old, new, again (exchange)
        const char* message;    // nullptr: the change goes to the hall
        const char* newLogin;   // the new digests' passwords, "" for unchanged
        const char* newExchange;
    };
    // Rows that expect a message leave out the last two members. They become null, which does no
    // harm because only the branch without a message reads them.
    const Case cases[] = {
        {"nickname only", {"", "", "", "", "", ""}, nullptr, "", ""},
        {"wrong old login password, exchange wrong too",
         {"bad", "n1", "n1", "bad", "e2", "e2"},
         "旧登录密码输入错误!"},
        {"right old login password, empty new one",
         {"old1", "", "", "", "", ""},
         "新登录密码输入错误!"},
        {"new login password typed differently",
         {"old1", "n1", "n2", "", "", ""},
         "新登录密码输入错误!"},
        {"login changed, wrong old exchange password",
         {"old1", "n1", "n1", "bad", "e2", "e2"},
         "旧兑换密码输入错误!"},
        {"right old exchange password, empty new one",
         {"", "", "", "ex1", "", ""},
         "新兑换密码输入错误!"},
        {"both changed", {"old1", "n1", "n1", "ex1", "e2", "e2"}, nullptr, "n1", "e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        THallUserInfo user = OwnRecord();
        auto* form = new TfrmSelfInfo(user);
        form->show();
        EXPECT_EQ(form->edtUserID->text(), "10001");
        EXPECT_EQ(form->edtNickName->text(), "老昵称");
        std::optional<TSelfInfoChange> sent;
        form->OnSelfInfo = [&](const TSelfInfoChange& change) { sent = change; };
        form->edtNickName->end(false);
        form->edtNickName->insert("新");  // typed through the input method
        // Same order as Case::fields, so one index picks both the box and the text typed into it.
        QLineEdit* edits[] = {form->edtpwd_old,   form->edtpwd_new,   form->edtpwd_new1,
                              form->edtexpwd_old, form->edtexpwd_new, form->edtexpwd_new1};
        for (int i = 0; i < 6; ++i) QTest::keyClicks(edits[i], QString::fromUtf8(c.fields[i]));
        form->btnEnter->click();

        if (c.message != nullptr) {
            // Comparing the whole list also proves that the checks stop at the first failure and
            // show a single box.
            EXPECT_EQ(messages_, QStringList{QString::fromUtf8(c.message)});
            EXPECT_FALSE(sent);
        } else {
            EXPECT_TRUE(messages_.isEmpty());
            // An unchanged password travels as an empty string, not as the MD5 of an empty text.
            const auto digest = [](const char* pwd) { return *pwd ? Md5(pwd) : std::string(); };
            // The old digests are expected even in the "nickname only" row, where no old password
            // was typed, so they come from the hall record and not from the boxes.
            const TSelfInfoChange expected{10001,       "老昵称新",
                                           Md5("old1"), digest(c.newLogin),
                                           Md5("ex1"),  digest(c.newExchange)};
            ASSERT_TRUE(sent);
            EXPECT_EQ(*sent, expected);
        }
        EXPECT_TRUE(form->isVisible());  // the form stays open until the hall answers
        delete form;
    }
}

TEST_F(RoomDialogsTest, TheHallsAnswerClosesOnSuccessAndKeepsTheNewNickname) {
    THallUserInfo user = OwnRecord();
    // The pointer turns null when the form is destroyed, which lets the test watch a form that
    // deletes itself.
    QPointer<TfrmSelfInfo> form = new TfrmSelfInfo(user);
    form->show();
    ASSERT_EQ(TfrmSelfInfo::OpenInstances(), QList<TfrmSelfInfo*>{form.data()});
    form->edtNickName->setText("新的名字");
    // Result 5 is a refusal: the form stays open and the edited name must not reach the record.
    form->DoModifyResult(5);
    EXPECT_EQ(messages_, QStringList{"修改个人信息失败!"});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(user.NickName(), "老昵称");

    // The same form takes a second answer. Result 0 writes the new name into the caller's record,
    // so that record has to outlive the form. The list now holds two messages, hence last().
    form->DoModifyResult(0);
    EXPECT_EQ(messages_.last(), "修改个人信息成功!");
    EXPECT_EQ(user.NickName(), "新的名字");
    // The deletion arrives through the event loop, so events have to run before the pointer can be
    // null.
    QTest::qWaitFor([&] { return form.isNull(); });  // frees itself once closed
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(TfrmSelfInfo::OpenInstances().isEmpty());

    auto* later = new TfrmSelfInfo(user);
    later->show();
    EXPECT_EQ(later->edtNickName->text(), "新的名字");
    delete later;
}

// The expected address is the pay page followed by ?RooomID= and the room number, compared letter
// for letter, so room 123 gives vip.aspx?RooomID=123. Only the http and https rows may open
// anything.
TEST_F(RoomDialogsTest, UpgradeOpensTheHttpPayPageForTheRoomOnly) {
    struct Case {
        const char* payPage;
        const char* opened;  // nullptr: nothing opens
    };
    const Case cases[] = {
        {"http://pay.example.com/vip.aspx", "http://pay.example.com/vip.aspx?RooomID=123"},
        {"https://pay.example.com/vip", "https://pay.example.com/vip?RooomID=123"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payPage);
        UrlCatcher catcher;
        // On the heap without a delete, because the box frees itself after the click. The wait at
        // the end of the loop checks this for refused addresses too.
        QPointer<TfrmShowMessage2> box = new TfrmShowMessage2(QString::fromUtf8(c.payPage));
        box->RoomID = 123;
        box->show();
        EXPECT_EQ(box->lblMessage->text(), "您的等级不够进入该房间，请升级VIP");
        box->btnOK->click();
        if (c.opened != nullptr) {
            EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QString::fromUtf8(c.opened))});
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty());
        }
        QTest::qWaitFor([&] { return box.isNull(); });
        EXPECT_TRUE(box.isNull());
    }
}

TEST_F(RoomDialogsTest, ThePasswordPromptHandsOnTheRoomAndItsPasswordOnceOnEnter) {
    TPasswordMng prompt;
    prompt.RoomID = 205;
    std::vector<std::pair<std::uint32_t, QString>> given;
    prompt.OnRoomPassword = [&](std::uint32_t room, const QString& pwd) {
        given.emplace_back(room, pwd);
    };
    prompt.show();
    // Focus is settled only once the window is active; asking earlier could find no focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&prompt));
    EXPECT_EQ(QApplication::focusWidget(), prompt.EdtPsd);
    QTest::keyClicks(prompt.EdtPsd, "pw 205");
    QTest::keyClick(prompt.EdtPsd, Qt::Key_Return);
    // Stops the test before given[0] is read from an empty list.
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].first, 205u);
    EXPECT_EQ(given[0].second, "pw 205");
    EXPECT_FALSE(prompt.isVisible());

    TPasswordMng cancelled;
    // This handler would add to the same list, so a size still at 1 shows that Cancel hands
    // nothing on.
    cancelled.OnRoomPassword = [&](std::uint32_t, const QString&) { given.emplace_back(0, ""); };
    cancelled.show();
    cancelled.Cancel->click();
    EXPECT_EQ(given.size(), 1u);
}

}  // namespace
}  // namespace kal::room::test

#include "RoomDialogsTest.moc"
