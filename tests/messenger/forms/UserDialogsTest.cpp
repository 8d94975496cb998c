// The registration and user details dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>
#include <memory>
#include <optional>
#include <vector>

#include "SmallWindowsFixture.h"
#include "messenger/core/IMRequests.h"
#include "messenger/forms/frmRegisterNotify.h"
#include "messenger/forms/frmSelectHead.h"
#include "messenger/forms/frmUserInfo.h"
#include "messenger/forms/frmUserRegister.h"
#include "peers/HttpResponder.h"
#include "platform/html/HtmlView.h"

namespace kal {
namespace {

using test::SmallWindowsTest;

// Exercises the user details window, the registration notice and the registration page by opening
// them, clicking their buttons and reading their widgets back. The details tests keep one friend
// record in the shared core and catch outgoing packets through the window's Send hook, so an
// update runs without a server: click, compare the packet, change the stored record, call
// RefreshAll, read the boxes. The notice is checked against a small login panel that it fills in
// when confirmed. The registration page is opened on a local HTTP responder, on a closed port and
// on addresses that must be refused.
TUserRecord Friend() {
    TUserRecord r;
    r.UserID = 100555;
    r.NickName = "小红";
    r.UserScore = 321;
    r.Sex = 1;
    r.Age = 22;
    r.Country = "中国";
    r.Province = "浙江";
    r.Phone = "0571-1234";
    r.Mobile = "13800000000";
    r.Email = "xh@example.com";
    r.QQ = "12345";
    // Three blanks, not an empty note: a window just opened shows the placeholder for them, while
    // a refreshed one shows the blanks themselves.
    r.Note = "   ";
    r.HeadID = 0;
    // Filled in on purpose, so that the check for an empty alias box fails if the window ever
    // shows this field.
    r.AliasName = "not shown";
    return r;
}

// Holds the friend record that the core points to and the packets its windows send. The core gets
// the address of stored_, so a test that changes stored_ changes what RefreshAll finds.
class UserInfoTest : public SmallWindowsTest {
protected:
    void SetUp() override {
        SmallWindowsTest::SetUp();
        // The own user's identity goes into the request for details, so it must be set before a
        // test builds the packet it expects.
        Core().OwnUser.UserID = 100234;
        Core().OwnUser.SessionID = 0x0A0B0C0D;
        stored_ = Friend();
        Core().Friends.Add(&stored_);
    }
    // The hook is set once the window exists, so sent_ holds only what is sent after opening, such
    // as the request from the update button.
    TfrmUserInfo* Open(const TUserRecord& r) {
        TfrmUserInfo* w = TfrmUserInfo::ShowUserInfo(Core(), r);
        w->Send = [this](const IMPacket& p) { sent_.push_back(p); };
        return w;
    }

    TUserRecord stored_;
    std::vector<IMPacket> sent_;
};

TEST_F(UserInfoTest, ShowsEveryDetailOfTheRecordReadOnly) {
    TfrmUserInfo* w = Open(Friend());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("查看资料"));
    ASSERT_EQ(w->PageControl->count(), 2);
    EXPECT_EQ(w->PageControl->tabText(0), QStringLiteral("基本信息"));
    EXPECT_EQ(w->PageControl->tabText(1), QStringLiteral("联系方式"));
    EXPECT_EQ(w->btnUpdate->text(), QStringLiteral("更新"));
    EXPECT_EQ(w->btnClose->text(), QStringLiteral("关闭"));
    // Numbers are expected as plain decimal text, and Sex 1 as 女; the search result test below
    // covers 0, which gives 男.
    const std::pair<QLineEdit*, const char*> boxes[] = {
        {w->edtUserID, "100555"},
        {w->edtNickName, "小红"},
        {w->edtUserScore, "321"},
        {w->edtAliasName, ""},
        {w->edtSex, "女"},
        {w->edtAge, "22"},
        {w->edtCountry, "中国"},
        {w->edtProvince, "浙江"},
        {w->edtPhone, "0571-1234"},
        {w->edtMobile, "13800000000"},
        {w->edtEmail, "xh@example.com"},
        {w->edtQQ, "12345"},
    };
    for (const auto& [box, text] : boxes) {
        // The object name in the message tells which row failed, as all rows share this one line.
        EXPECT_EQ(box->text(), QString::fromUtf8(text)) << box->objectName().toStdString();
        EXPECT_TRUE(box->isReadOnly());
    }
    // Friend() has a note of blanks only, which counts as no note when the window opens.
    EXPECT_EQ(w->memNote->toPlainText(), QStringLiteral("此人很懒,没有任何说明"));
    EXPECT_TRUE(w->memNote->isReadOnly());
    EXPECT_TRUE(w->btnUpdate->isEnabled());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(UserInfoTest, HeadPictureZeroIsTheFirstPictureEnlargedToEighty) {
    TfrmUserInfo* w = Open(Friend());
    const QPixmap shown = w->ImgHead->pixmap();
    ASSERT_EQ(shown.size(), QSize(80, 80));
    // QImage comparison needs equal pixel formats, so both sides are converted to RGB32, which
    // also leaves transparency out of the comparison.
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_RGB32),
              HeadList40().at(0).scaled(80, 80).toImage().convertToFormat(QImage::Format_RGB32));
    // The same window is reused, so this also shows that SetUser replaces a picture already on
    // display. Index 7 tells a real lookup from a picture that is fixed at the first one.
    TUserRecord other = Friend();
    other.HeadID = 7;
    w->SetUser(other);
    EXPECT_EQ(w->ImgHead->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              HeadList40().at(7).scaled(80, 80).toImage().convertToFormat(QImage::Format_RGB32));
    other.HeadID = 5000;  // no such picture: nothing is drawn
    w->SetUser(other);
    // The picture of head 7 was on display just before, so an empty pixmap means the old one was
    // cleared and not left standing.
    EXPECT_TRUE(w->ImgHead->pixmap().isNull());
}

// RefreshAll plays the part of the arriving answer. The note is the telling field: the same three
// blanks that gave the placeholder on opening must now appear as they are.
TEST_F(UserInfoTest, UpdateAsksForTheDetailsAndTheAnswerShowsTheStoredNote) {
    TfrmUserInfo* w = Open(Friend());
    w->btnUpdate->click();
    ASSERT_EQ(sent_.size(), 1u);
    // The whole packet is compared with one built by the request function, so a wrong session,
    // user or command would fail here.
    EXPECT_EQ(sent_[0], imreq::UserDetails(Core().OwnUser, 100555));
    // The record is changed inside the store's Edit, whose three arguments are not needed here
    // because stored_ is the very object the friend list points to. The refresh follows only after
    // Edit has returned.
    Core().UserStore.Edit([&](auto&, auto&, auto&) {
        stored_.NickName = "小红红";
        stored_.Age = 23;
        stored_.QQ = "54321";
    });
    TfrmUserInfo::RefreshAll(100555);
    EXPECT_EQ(w->edtNickName->text(), QStringLiteral("小红红"));
    EXPECT_EQ(w->edtAge->text(), QStringLiteral("23"));
    EXPECT_EQ(w->edtQQ->text(), QStringLiteral("54321"));
    EXPECT_EQ(w->memNote->toPlainText(), QStringLiteral("   "))
        << "the note as stored, no placeholder";
}

// Opening the same user twice gives two windows, and both must follow a change. The match goes by
// user ID, so the third window, opened on a copy with another ID, stays as it was.
TEST_F(UserInfoTest, RefreshAllReachesEveryWindowOfThatUserAndNoOther) {
    TfrmUserInfo* a = Open(Friend());
    TfrmUserInfo* b = Open(Friend());
    // Copied from the friend but never added to the friend list, so RefreshAll has no stored
    // record for ID 100999.
    TUserRecord stranger = Friend();
    stranger.UserID = 100999;
    stranger.NickName = "路人";
    TfrmUserInfo* c = Open(stranger);
    Core().UserStore.Edit([&](auto&, auto&, auto&) { stored_.NickName = "新名字"; });
    TfrmUserInfo::RefreshAll(100555);
    EXPECT_EQ(a->edtNickName->text(), QStringLiteral("新名字"));
    EXPECT_EQ(b->edtNickName->text(), QStringLiteral("新名字"));
    EXPECT_EQ(c->edtNickName->text(), QStringLiteral("路人"));
    // A user who is no friend keeps what the window shows.
    TfrmUserInfo::RefreshAll(100999);
    EXPECT_EQ(c->edtNickName->text(), QStringLiteral("路人"));
    // Still the placeholder: a refill by the refresh would have put the three blanks here, as it
    // does for a friend.
    EXPECT_EQ(c->memNote->toPlainText(), QStringLiteral("此人很懒,没有任何说明"));
    EXPECT_TRUE(c->btnUpdate->isEnabled());
}

// The note box holds 250 bytes of GBK text: 250 Latin letters, or 125 Chinese characters.
TEST_F(UserInfoTest, NoteIsCutToTwoHundredFiftyGbkBytes) {
    // The third row tests a limit that falls inside a character. The letter takes 1 byte and 124
    // Chinese characters take 248, together 249; one more would need 251, so it is left out whole
    // and 1 + 124 = 125 characters remain.
    const struct {
        std::string note;
        // Counted in QString units, not bytes. Each letter and each Chinese character used here is
        // one unit, so 250 GBK bytes of 说 give 125.
        qsizetype shown;
    } rows[] = {
        {std::string(300, 'n'), 250},
        {[] {
             // Each 说 is three bytes in the UTF-8 source string but two in GBK, so a cut that
             // counted UTF-8 bytes would keep only 83 characters and fail.
             std::string s;
             for (int i = 0; i < 200; ++i) s += "说";
             return s;
         }(),
         125},
        {"a" +
             [] {
                 std::string s;
                 for (int i = 0; i < 200; ++i) s += "说";
                 return s;
             }(),
         125},
    };
    for (const auto& row : rows) {
        TUserRecord r = Friend();
        r.Note = row.note;
        TfrmUserInfo* w = Open(r);
        EXPECT_EQ(w->memNote->toPlainText().size(), row.shown) << row.note.substr(0, 8);
        w->close();
    }
}

// The window is built directly, without ShowUserInfo and without a user record. The place arrives
// as one text and goes whole into the province box, not split between country and province.
TEST_F(SmallWindowsTest, SearchResultFillsItsFields) {
    TfrmUserInfo w(Core());
    w.SetFoundUser(100777, QStringLiteral("阿明"), 0, 30, QStringLiteral("广东 深圳"), 3);
    EXPECT_EQ(w.edtUserID->text(), QStringLiteral("100777"));
    EXPECT_EQ(w.edtNickName->text(), QStringLiteral("阿明"));
    EXPECT_EQ(w.edtSex->text(), QStringLiteral("男"));
    EXPECT_EQ(w.edtAge->text(), QStringLiteral("30"));
    EXPECT_EQ(w.edtProvince->text(), QStringLiteral("广东 深圳"));
    EXPECT_EQ(w.HeadID, 3);
}

// --- registration notice ---

// The login panel's boxes as the main window names them.
struct LoginPanel : QWidget {
    // The notice receives this panel as a plain widget and cannot know its members, so the object
    // names are what ties the two together; a changed name breaks the hand-over. The boxes are
    // children of the panel and are deleted with it.
    LoginPanel() {
        id = new QComboBox(this);
        id->setObjectName("cmbBoxID");
        // An editable box can show an account that is not in its list. The new number 123456 is
        // not among the items, so a fixed list could not display it.
        id->setEditable(true);
        // The first item becomes the current one, so the box starts with another account and the
        // test can see it replaced.
        id->addItem("100001");
        pwd = new QLineEdit(this);
        pwd->setObjectName("edtPWD");
        save = new QCheckBox(this);
        save->setObjectName("chkBoxSavePWD");
        // All three boxes start checked; otherwise a box that the notice clears would look the
        // same as one it never touched.
        save->setChecked(true);
        hide = new QCheckBox(this);
        hide->setObjectName("chkBoxHide");
        hide->setChecked(true);
        autoLogin = new QCheckBox(this);
        autoLogin->setObjectName("chkBoxAutoLogin");
        autoLogin->setChecked(true);
    }
    QComboBox* id;
    QLineEdit* pwd;
    QCheckBox* save;
    QCheckBox* hide;
    QCheckBox* autoLogin;
};

// The password holds a space and a Chinese character, so trimming or a lossy conversion on the way
// to the login panel would show. Until the button is clicked it may appear in no label of the
// notice.
TEST_F(SmallWindowsTest, RegistrationNoticeHidesThePasswordAndHandsTheAccountToTheLoginPanel) {
    LoginPanel login;
    // A QPointer becomes null when its object is deleted, which lets the test see below that the
    // notice is gone and not merely hidden.
    QPointer<TfrmRegisterNotify> w = TfrmRegisterNotify::ShowRegisterNotify(
        123456, QStringLiteral("新人"), QStringLiteral("pa ss密"), &login);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("注册通知"));
    EXPECT_EQ(w->lblUserID->text(), QStringLiteral("123456"));
    EXPECT_EQ(w->lblNickName->text(), QStringLiteral("新人"));
    EXPECT_EQ(w->lblUserPwd->text(), QStringLiteral("******"));
    EXPECT_EQ(w->btnOK->text(), QStringLiteral("确定"));
    // Every label is searched, not just lblUserPwd, so the password cannot slip into another line
    // of the notice.
    QStringList texts;
    for (const QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("恭喜你注册成功!")));
    EXPECT_FALSE(texts.contains(QStringLiteral("pa ss密")));

    w->btnOK->click();
    // Lets pending events run, so that the closed window is really deleted before the pointer is
    // checked.
    Settle();
    EXPECT_FALSE(w);
    EXPECT_EQ(login.id->currentText(), QStringLiteral("123456"));
    EXPECT_EQ(login.pwd->text(), QStringLiteral("pa ss密"));
    EXPECT_FALSE(login.save->isChecked());
    EXPECT_FALSE(login.hide->isChecked());
    EXPECT_TRUE(login.autoLogin->isChecked()) << "only the two boxes are cleared";
}

// --- registration page ---

// The registration window loads web addresses only; an address that is no web address, or a
// server that cannot be reached, gives a page that says so instead of a blank window.
TEST_F(SmallWindowsTest, RegistrationWindowOpensOnlyAWebAddressAndSaysWhenItCannot) {
    test::HttpResponder site;
    site.Serve(QStringLiteral("/register.html"), "text/html; charset=utf-8",
               "<html><body><h3>用户注册</h3>请填写</body></html>");
    // A port that nothing listens on: taken, then let go.
    quint16 closedPort = 0;
    {
        // Listening without a port number lets the system choose a free one. The socket closes at
        // the end of this block, after its number has been noted.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const QString closed = QStringLiteral("http://127.0.0.1:%1/regist.asp").arg(closedPort);
    struct Case {
        QString regist;
        QString shown;
    };
    // One page that loads, one that cannot be reached, and three that are not web addresses. The
    // empty address has a message of its own, as there is nothing to quote; the other failures
    // name the address.
    const Case cases[] = {
        {site.Url(QStringLiteral("/register.html")).toString(), QStringLiteral("请填写")},
        {closed, QStringLiteral("无法打开网页：") + closed},
        {QString(), QStringLiteral("没有设置网页地址，无法打开网页。")},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("无法打开网页：file:///etc/passwd")},
        {QStringLiteral("javascript:alert(1)"),
         QStringLiteral("无法打开网页：javascript:alert(1)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regist.toStdString());
        TfrmUserRegister* w = TfrmUserRegister::ShowUserRegister(c.regist);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("用户注册"));
        // Equal minimum and maximum sizes leave the user no room to resize the window.
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed border";
        EXPECT_TRUE(test::PaneTextOnce(w->WBRegister, c.shown).contains(c.shown));
        // Nothing but web addresses is ever loaded.
        const QString scheme = w->WBRegister->url().scheme();
        EXPECT_NE(scheme, QStringLiteral("file"));
        EXPECT_NE(scheme, QStringLiteral("javascript"));
        w->close();
    }
    // Five windows were opened but only the first row names this page, so one request shows that
    // it was neither fetched twice nor asked for by another row.
    EXPECT_EQ(site.RequestsFor(QStringLiteral("/register.html")), 1);
}

}  // namespace
}  // namespace kal
