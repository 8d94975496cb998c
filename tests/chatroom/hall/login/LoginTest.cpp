// The login window as a user meets it: the id box, the password, "记住密码", the guest button
// and "删除用户", and what it leaves for the hall in HallUser and RoomConfig.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "chatroom/hall/HallCaption.h"
#include "chatroom/hall/Login.h"
#include "chatroom/hall/LoginInfo.h"
#include "chatroom/hall/login/LoginFixture.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "messenger/core/SavedLogins.h"
#include "platform/base/Gbk.h"
#include "platform/base/IniFile.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

class LoginTest : public LoginFixture {
protected:
    // Sets the texts directly instead of by key strokes, so that entries such as "12a", which the
    // id box does not take from the keyboard, still reach the login button.
    static void Type(TfrmLogin& form, const QString& id, const QString& pwd) {
        form.edtUserID->setEditText(id);
        form.edtUserPwd->setText(pwd);
    }
    static QStringList ListedIds(const TfrmLogin& form) {
        QStringList ids;
        for (int i = 0; i < form.edtUserID->count(); ++i) ids << form.edtUserID->itemText(i);
        return ids;
    }
    // Reads the ids back from the file, so a list that is right in the window but was not saved is
    // noticed.
    std::vector<std::string> SavedIds() const {
        std::vector<std::string> ids;
        LoadLoginIDs(LoginInfoFile(), ids);
        return ids;
    }
    // Whether any file under the folder holds the text.
    static bool AnyFileHolds(const fs::path& folder, const std::string& text) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && ReadText(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(LoginTest, TheLoginButtonAnswersEachEntryWithItsMessage) {
    struct Case {
        const char* id;
        const char* pwd;
        const char* message;  // nullptr: logged in
        // True when the refusal also clears both boxes.
        bool emptied;
    };
    // Blank entries count as missing. "99999999999" has digits only but does not fit 32 bits, so
    // it gets the message for non-numbers, while "-5" is read as a number and fails the later
    // check for its sign.
    const Case cases[] = {
        {"", "secret", "用户号,密码不能为空！", false},
        {"10001", "   ", "用户号,密码不能为空！", false},
        {"  ", "secret", "用户号,密码不能为空！", false},
        {"12a", "secret", "用户号密码为数字!", true},
        {"99999999999", "secret", "用户号密码为数字!", true},
        {"-5", "secret", "用户号小于0!", false},
        {" 10001 ", " 口令 ", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        messages_.clear();
        // A new window for each case, so neither the texts nor the result of the previous one
        // carry over.
        TfrmLogin form;
        Type(form, QString::fromUtf8(c.id), QString::fromUtf8(c.pwd));
        form.btnLogin->click();
        if (c.message == nullptr) {
            EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
            EXPECT_EQ(form.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(messages_, QStringList{QString::fromUtf8(c.message)});
        EXPECT_NE(form.result(), QDialog::Accepted);
        // The box is empty if the refusal cleared it or if it was empty from the start. For the id
        // of two blanks both are false, since the blanks stay in the box.
        EXPECT_EQ(form.edtUserID->currentText().isEmpty(), c.emptied || !*c.id);
        EXPECT_EQ(form.edtUserPwd->text().isEmpty(), c.emptied);
    }
    // The last case: the trimmed id and the digest of the trimmed password.
    EXPECT_EQ(HallUser().UserID(), 10001u);
    // The digest is taken over the GBK bytes, 4 for these two characters, where UTF-8 would have 6
    // and give another digest. TypedPwd keeps the UTF-8 text.
    EXPECT_EQ(HallUser().PasswordDigest(), TCrypt::MD5Hex(Gbk::FromUtf8("口令")));
    EXPECT_EQ(RoomConfig().TypedPwd, "口令");
}

TEST_F(LoginTest, TheIdBoxTakesDigitsAndBackspaceOnly) {
    TfrmLogin form;
    form.show();
    QLineEdit* box = form.edtUserID->lineEdit();
    // Each key is judged by itself: the letters, the minus and the blank are dropped and the
    // digits around them stay, which leaves "123".
    QTest::keyClicks(box, "1a2-3 x");
    EXPECT_EQ(box->text(), "123");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "12");
}

TEST_F(LoginTest, AGuestLogsInAsIdZeroWithoutADigestAndTheHallIsNamedForAGuest) {
    // Values of an earlier login are planted so that the 0 and the empty digest below must come
    // from the guest button. The id and password typed into the window are ignored.
    HallUser().SetUserID(555);
    HallUser().SetPasswordDigest("0123456789abcdef0123456789abcdef");
    TfrmLogin form;
    Type(form, "10001", "secret");
    form.btn_TouristUser->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(HallUser().UserID(), 0u);
    EXPECT_EQ(HallUser().PasswordDigest(), "");
    EXPECT_EQ(HallCaption(HallUser().UserID()), "房间大厅(游客登录)");
    EXPECT_EQ(HallCaption(10001), "房间大厅(10001)");
}

TEST_F(LoginTest, CancelEndsWithoutLoggingIn) {
    TfrmLogin form;
    Type(form, "10001", "secret");
    form.btnCancel->click();
    // A guest has id 0 as well, so the id alone does not tell a cancelled window from a guest
    // login; the dialog result does.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(HallUser().UserID(), 0u);
}

TEST_F(LoginTest, ARememberedPasswordLivesInTheKeyringOnlyAndComesBackForItsId) {
    {
        TfrmLogin form;
        Type(form, "10001", "s3cret-pw");
        form.CBMemPwd->setChecked(true);
        form.btnLogin->click();
        ASSERT_EQ(form.result(), QDialog::Accepted);
    }
    // The call gets just the id. The typed password and the state of the box reach it through
    // RoomConfig, where the login button left them, so it has to come before the Reload that
    // clears both.
    SaveHallLogin(10001);  // what the hall does once it accepted the login

    EXPECT_EQ(secrets_.secrets[SavedPasswordKey(10001)], "s3cret-pw");
    EXPECT_TRUE(fs::is_regular_file(DataFolder() / "10001" / "Config.ini"));
    EXPECT_FALSE(AnyFileHolds(DataFolder(), "s3cret-pw"));
    EXPECT_FALSE(AnyFileHolds(ProgramFolder(), "s3cret-pw"));
    // The tick itself is a plain setting in the shared Config.ini; the password is not in that
    // file.
    EXPECT_TRUE(IniFile(DataFolder() / "Config.ini").ReadBool("HallLoginSet", "SavePwd", false));

    // The next start offers the id with its password and the box ticked.
    Reload();
    TfrmLogin again;
    EXPECT_EQ(again.edtUserID->currentText(), "10001");
    // Reload has cleared the typed password, so this text can come from the keyring alone.
    EXPECT_EQ(again.edtUserPwd->text(), "s3cret-pw");
    EXPECT_TRUE(again.CBMemPwd->isChecked());

    // Unticked, the next login forgets it.
    again.CBMemPwd->setChecked(false);
    again.btnLogin->click();
    SaveHallLogin(10001);
    // Saving the login with the box unticked removes the entry that the first login made.
    EXPECT_EQ(secrets_.secrets.count(SavedPasswordKey(10001)), 0u);
}

TEST_F(LoginTest, TwelveLoginsLeaveTheLastTenIdsNewestFirst) {
    // The ids run from 10001 to 10012. With ten kept, 10001 and 10002 fall off the end.
    for (int i = 1; i <= 12; ++i) {
        TfrmLogin form;
        Type(form, QString::number(10000 + i), "pw");
        form.btnLogin->click();
        ASSERT_EQ(form.result(), QDialog::Accepted);
        SaveHallLogin(HallUser().UserID());
    }
    TfrmLogin form;
    const QStringList expected{"10012", "10011", "10010", "10009", "10008",
                               "10007", "10006", "10005", "10004", "10003"};
    EXPECT_EQ(ListedIds(form), expected);
    EXPECT_EQ(form.edtUserID->currentText(), "10012");
}

TEST_F(LoginTest, DeletingAUserRemovesItsFolderItsIdAndItsSavedPassword) {
    // A saved id goes to the front of the list, so saving in falling order leaves 10001, 10002,
    // 10003.
    for (const char* id : {"10003", "10002", "10001"}) SaveLoginID(LoginInfoFile(), id);
    RoomConfig().SaveUserPwd(10002, "pw2");
    WriteText(DataFolder() / "10002" / "History.db", "x");
    WriteText(DataFolder() / "10003" / "Config.ini", "[Set]\n");
    ASSERT_EQ(secrets_.secrets.count(SavedPasswordKey(10002)), 1u);

    TfrmLogin form;
    QStringList asked;
    bool answer = false;
    // The lambda holds the answer by reference, so one handler can refuse the first click and
    // agree to the second.
    form.Confirm = [&](const QString& text) {
        asked << text;
        return answer;
    };
    form.edtUserID->setCurrentText("10002");
    form.LabDelUserClick();  // Cancel: nothing changes
    EXPECT_EQ(asked, QStringList{"此操作将删除该帐号的所有信息"});
    EXPECT_TRUE(fs::exists(DataFolder() / "10002" / "History.db"));

    answer = true;
    form.LabDelUserClick();
    // The folder held plain files and nothing else, so it disappears with them.
    EXPECT_FALSE(fs::exists(DataFolder() / "10002"));
    EXPECT_TRUE(fs::exists(DataFolder() / "10003" / "Config.ini"));
    EXPECT_EQ(SavedIds(), (std::vector<std::string>{"10001", "10003"}));
    EXPECT_EQ(ListedIds(form), (QStringList{"10001", "10003"}));
    // With the deleted id gone, the box moves to the first one left.
    EXPECT_EQ(form.edtUserID->currentText(), "10001");
    EXPECT_EQ(secrets_.secrets.count(SavedPasswordKey(10002)), 0u);
}

TEST_F(LoginTest, DeletingReachesOnlyTheNumberedFolderInsideTheDataFolder) {
    WriteText(DataFolder() / "keep" / "a.txt", "x");
    WriteText(DataFolder() / "10009" / "a.txt", "x");
    WriteText(DataFolder() / "10009" / "sub" / "b.txt", "x");  // sub-folders stay
    TfrmLogin form;
    form.Confirm = [](const QString&) { return true; };
    // The question is answered with yes each time, so the form's own check of the text has to stop
    // these. "10009/.." would lead to the data folder itself, and joining an absolute path such as
    // "/tmp" to a folder drops the folder.
    for (const char* text : {"../keep", "keep", "10009/..", "/tmp"}) {
        form.edtUserID->setEditText(text);
        form.LabDelUserClick();
    }
    EXPECT_TRUE(fs::exists(DataFolder() / "keep" / "a.txt"));
    EXPECT_TRUE(fs::exists(DataFolder() / "10009" / "a.txt"));

    // A user that LoginInfo.dat does not list still loses its plain files.
    form.edtUserID->setEditText("10009");
    form.LabDelUserClick();
    EXPECT_FALSE(fs::exists(DataFolder() / "10009" / "a.txt"));
    // The file in the sub-folder survives, and therefore 10009 does too.
    EXPECT_TRUE(fs::exists(DataFolder() / "10009" / "sub" / "b.txt"));
}

TEST_F(LoginTest, TheRegistrationLinkIsThereButHidden) {
    TfrmLogin form;
    form.show();
    EXPECT_FALSE(form.llbRegister->isVisible());
    // A widget counts as visible only once its window is shown. This second label proves that the
    // window is, so the link is hidden by its own setting.
    EXPECT_TRUE(form.LabDelUser->isVisible());
}

}  // namespace
}  // namespace kal::room::test
