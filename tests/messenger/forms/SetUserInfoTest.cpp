// The personal-settings window driven through its widgets against the scripted server.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "SetUserInfoFixture.h"
#include "messenger/forms/SoundThread.h"
#include "messenger/forms/frmSelectHead.h"
#include "platform/base/ByteIO.h"

namespace kal::test {
namespace {

using setuserinfo::TPage;

// Receives what the program would hand to the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Every box of the two profile pages emptied, as a user would with select-all and delete.
void EmptyTextBoxes(TfrmSetUserInfo& form) {
    for (QLineEdit* box : {form.edtNickName, form.edtAge, form.edtCountry, form.edtProvince,
                           form.edtPhone, form.edtMobile, form.edtEmail, form.edtQQ}) {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
    }
    form.memNote->selectAll();
    QTest::keyClick(form.memNote, Qt::Key_Delete);
}

// Picks the head picture with this number in the picker, by a click on its cell.
void PickHead(TfrmSetUserInfo& form, int headId) {
    QTest::mouseClick(form.btnChose, Qt::LeftButton);
    TfrmSelectHead* picker = TfrmSelectHead::Current();
    ASSERT_NE(picker, nullptr);
    for (int y = 0; y < picker->pbImgs->height(); y += 4) {
        for (int x = 0; x < picker->pbImgs->width(); x += 4) {
            if (picker->IndexAt({x, y}) != headId) continue;
            QTest::mouseClick(picker->pbImgs, Qt::LeftButton, {}, {x, y});
            return;
        }
    }
    FAIL() << "no cell shows head " << headId;
}

TEST_F(SetUserInfoTest, OwnDetailsCarryTheChosenHeadAndModeAndZerosElsewhere) {
    ImWorld world = World();
    world.account.Sex = 65535;  // values the boxes cannot show
    world.account.Age = 65535;
    LogIn(world);
    TfrmSetUserInfo& form = OpenSettings();
    // Sex always has a choice; an age that does not fit shows as none.
    EXPECT_EQ(form.cbbSex->currentIndex(), 0);
    EXPECT_EQ(form.edtAge->text(), "");
    EXPECT_EQ(form.edtUserID->text(), "10000");

    EmptyTextBoxes(form);
    QTest::keyClicks(form.edtAge, "ab");  // digits only
    EXPECT_EQ(form.edtAge->text(), "");
    PickHead(form, 12);
    EXPECT_EQ(form.HeadID(), 12);
    ClickPage(form, "身份验证");
    Click(form.crbNoBody);
    Click(form.btnOK);
    EXPECT_FALSE(form.btnOK->isEnabled());

    ASSERT_TRUE(server_->WaitForRequest(cmd::OwnDetails, 1, std::chrono::seconds(5)));
    const std::vector<std::uint8_t> sent = server_->RequestsOf(cmd::OwnDetails).at(0).bytes;
    ASSERT_EQ(sent.size(), 782u);
    const TUserRecord& own = window_->Core().OwnUser;
    ByteReader r(sent);
    EXPECT_EQ(r.At(0).U32(), 56u);
    EXPECT_EQ(r.At(18).U32(), own.UserID);
    EXPECT_EQ(r.At(22).U32(), own.SessionID);
    for (std::size_t i = 26; i < sent.size(); ++i) {
        const std::uint8_t expected = i == 158 ? 12 : i == 693 ? 2 : 0;
        EXPECT_EQ(sent[i], expected) << "record byte +" << i;
    }
    EXPECT_TRUE(server_->Violations().empty());

    // The answer closes the window that "确认" left waiting; the own record takes the save.
    ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(own.HeadID, 12);
    EXPECT_EQ(own.FriendRequestMode, 2);
    EXPECT_EQ(own.Sex, 0);
    EXPECT_EQ(own.Age, 0);
}

TEST_F(SetUserInfoTest, AgeTakesOnlyDigitsAndTheNoteAtMost250Characters) {
    LogIn();
    TfrmSetUserInfo& form = OpenSettings();
    form.edtAge->selectAll();
    QTest::keyClick(form.edtAge, Qt::Key_Delete);
    QTest::keyClicks(form.edtAge, "a2-b7x9");
    EXPECT_EQ(form.edtAge->text(), "279");
    QTest::keyClicks(form.edtAge, "5");  // three digits at most
    EXPECT_EQ(form.edtAge->text(), "279");
    EXPECT_EQ(form.DetailsFromBoxes().Age, 279);

    form.memNote->selectAll();
    QTest::keyClick(form.memNote, Qt::Key_Delete);
    TypeText(form.memNote, QString(240, QChar(u'说')));
    TypeText(form.memNote, "0123456789abcdef");
    EXPECT_EQ(form.memNote->toPlainText(), QString(240, QChar(u'说')) + "0123456789");
}

// "确认" and "应用" by page, binding check box and machine code, against the server: which of
// 10066 and 10058 goes out, the tip, and whether the window stays.
TEST_F(SetUserInfoTest, OkAndApplyTable) {
    LogIn();
    struct Row {
        const char* name;
        bool ok;  // else "应用"
        const char* page;
        bool toggleBinding;
        bool noMachineCode;
        std::uint32_t sent;  // 0: nothing
        const char* tip;     // after the answer
        bool closes;
    };
    const Row rows[] = {
        {"OK on 基本信息", true, "基本信息", false, false, cmd::OwnDetails, "", true},
        {"Apply on 联系方式", false, "联系方式", false, false, cmd::OwnDetails,
         "你的资料已经被服务器接收", false},
        {"OK on 修改密码", true, "修改密码", false, false, 0, "", false},
        {"Apply on 修改密码", false, "修改密码", false, false, 0, "", false},
        {"OK on 安全设置, binding switched on", true, "安全设置", true, false, cmd::LimitLogin,
         "限制本机登陆设置成功！", false},
        {"Apply on 安全设置, binding switched on without a machine code", false, "安全设置", true,
         true, 0, "获取机器码失败，请重启再设置", false},
        {"Apply on 安全设置, binding unchanged", false, "安全设置", false, false, cmd::OwnDetails,
         "你的资料已经被服务器接收", false},
        {"Apply on 热键设置", false, "热键设置", false, false, cmd::OwnDetails,
         "你的资料已经被服务器接收", false},
    };
    const std::string machineCode = window_->Core().OwnUser.MachineCode;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window_->Core().OwnUser.LimitLogin = 0;
        window_->Core().OwnUser.MachineCode = row.noMachineCode ? " " : "00-11-22-33-44-55";
        TfrmSetUserInfo& form = OpenSettings();
        ClickPage(form, row.page);
        if (row.toggleBinding) Click(form.RBLimitLogin);
        const std::size_t details = Count(cmd::OwnDetails);
        const std::size_t binding = Count(cmd::LimitLogin);
        Click(row.ok ? form.btnOK : form.btnApply);
        Sync();
        EXPECT_EQ(Count(cmd::OwnDetails), details + (row.sent == cmd::OwnDetails ? 1 : 0));
        EXPECT_EQ(Count(cmd::LimitLogin), binding + (row.sent == cmd::LimitLogin ? 1 : 0));
        if (row.closes) {
            EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
        } else {
            EXPECT_TRUE(WaitFor([&] { return form.lblTip->text() == QString::fromUtf8(row.tip); }))
                << form.lblTip->text().toStdString();
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.btnOK->isEnabled());
            form.close();
        }
    }
    // Switching the binding on warned of the cost first.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "限制本机登陆将扣取一定数量的金币！"), 2);
    EXPECT_TRUE(server_->Violations().empty());
    window_->Core().OwnUser.MachineCode = machineCode;
}

TEST_F(SetUserInfoTest, LoggedOutOkOnlyClosesAndApplyOnlyTips) {
    LogIn();
    TfrmSetUserInfo& form = OpenSettings();
    window_->ActionOffLineExecute();
    ASSERT_FALSE(window_->Core().OwnUser.IsLoggedIn());
    const std::size_t details = Count(cmd::OwnDetails);
    Click(form.btnApply);
    EXPECT_EQ(form.lblTip->text(), "你没有登录,无法设置个人信息");
    EXPECT_TRUE(form.isVisible());
    Click(form.btnOK);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.lblTip->text(), "");
    EXPECT_EQ(Count(cmd::OwnDetails), details);
}

TEST_F(SetUserInfoTest, StateTextRules) {
    LogIn();
    TfrmSetUserInfo& form = OpenSettings();
    ClickPage(form, "状态和回复");
    ASSERT_EQ(form.CurrentPage(), TPage::StateText);
    QListWidget* list = form.StateMessageList;
    // The texts of Config.ini (its blank entry left out) cannot be edited or deleted.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "我去吃饭了");
    EXPECT_EQ(list->item(1)->text(), "有事外出");
    list->setCurrentRow(1);
    EXPECT_FALSE(form.btnEditState->isEnabled());
    EXPECT_FALSE(form.btnDeleteState->isEnabled());

    // Twenty characters are kept as their first fifteen.
    AnswerNextInput("一二三四五六七八九十一二三四五六七八九十");
    Click(form.btnAddState);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), "一二三四五六七八九十一二三四五");
    // A text already in the list, built-in or own, is refused.
    AnswerNextInput("有事外出");
    Click(form.btnAddState);
    EXPECT_EQ(list->count(), 3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "已存在相同的状态信息！");
    // An empty answer does nothing.
    AnswerNextInput("");
    Click(form.btnAddState);
    EXPECT_EQ(list->count(), 3);
    AnswerNextInput("开会");
    Click(form.btnAddState);
    ASSERT_EQ(list->count(), 4);

    // An own entry can be changed and deleted; deleting selects the last entry.
    list->setCurrentRow(2);
    ASSERT_TRUE(form.btnEditState->isEnabled());
    AnswerNextInput("在路上");
    Click(form.btnEditState);
    EXPECT_EQ(list->item(2)->text(), "在路上");
    list->setCurrentRow(2);
    Click(form.btnDeleteState);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->item(2)->text(), "开会");

    // "应用" keeps the user's own texts, in order, and the state menu shows them.
    Click(form.btnApply);
    const TChatIMCore& core = window_->Core();
    EXPECT_EQ(core.UserCFG.StateMessages, std::vector<std::string>{"开会"});
    EXPECT_EQ(core.ChatCFG.StateMessages.back(), "开会");
    TUserConfig reread;
    reread.UserID = 10000;
    reread.Load();
    EXPECT_EQ(reread.StateMessages, std::vector<std::string>{"开会"});
}

TEST_F(SetUserInfoTest, PasswordLinkOpensOnlyWebAddresses) {
    LogIn();
    TfrmSetUserInfo& form = OpenSettings();
    ClickPage(form, "修改密码");
    UrlCatcher catcher;
    const char* schemes[] = {"http", "https", "file", "ftp", "javascript"};
    for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    struct Case {
        const char* address;
        bool opened;
    };
    for (const Case& c :
         {Case{"https://example.com/pw?id=1", true}, Case{"http://example.com/pw", true},
          Case{"file:///etc/passwd", false}, Case{"ftp://example.com/pw", false},
          Case{"javascript:alert(1)", false}, Case{"", false}}) {
        SCOPED_TRACE(c.address);
        catcher.urls.clear();
        window_->Core().ChatCFG.upPassWord = c.address;
        QTest::mouseClick(form.Label13, Qt::LeftButton, {}, form.Label13->rect().center());
        Settle();
        ASSERT_EQ(catcher.urls.size(), c.opened ? 1 : 0);
        if (c.opened) EXPECT_EQ(catcher.urls[0], QUrl(c.address));
    }
    for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    // The page sends nothing of its own.
    EXPECT_EQ(Count(cmd::OwnDetails), 0u);
}

// A settings window of the logged-in engine made as the program makes it, with the given
// desktop and sound output.
class SetUserInfoOwnWindow : public SetUserInfoTest {
protected:
    TfrmSetUserInfo& Make(TfrmSetUserInfo::Options options) {
        own_ = std::make_unique<TfrmSetUserInfo>(window_->Core(), std::move(options));
        own_->show();
        Settle();
        return *own_;
    }
    void TearDown() override {
        own_.reset();
        SetUserInfoTest::TearDown();
    }
    std::unique_ptr<TfrmSetUserInfo> own_;
};

TEST_F(SetUserInfoOwnWindow, HotKeyBoxesShowAndHandOverWhatIsTyped) {
    LogIn();
    TfrmSetUserInfo& form = Make({.hotKeysAvailable = true});
    ClickPage(form, "热键设置");
    TUserConfig& cfg = window_->Core().UserCFG;
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.edtMsgHot->isEnabled());
    EXPECT_EQ(form.edtMsgHot->text(), "CTRL + U");

    Click(form.RadioButton2);
    ASSERT_TRUE(form.edtMsgHot->isEnabled());
    EXPECT_FALSE(cfg.MsgHotType);
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const char* text;
        std::vector<int> codes;  // "2+1+75" as the settings keep it
    };
    const Case cases[] = {
        {Qt::ControlModifier | Qt::AltModifier, Qt::Key_K, "Ctrl + Alt + K", {2, 1, 75}},
        {Qt::ShiftModifier, Qt::Key_F5, "Shift + F5", {4, 116}},
        {Qt::NoModifier, Qt::Key_Home, "", {36}},
        {Qt::ControlModifier, Qt::Key_Insert, "Ctrl + ", {2, 45}},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F9, "Ctrl + Shift + F9", {2, 4, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QTest::keyClick(form.edtMsgHot, c.key, c.modifiers);
        EXPECT_EQ(form.edtMsgHot->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(cfg.MsgHotKeys, c.codes);
    }
    // Only keys reach the box: text composed by an input method does not.
    TypeText(form.edtMsgHot, "键");
    EXPECT_EQ(form.edtMsgHot->text(), "Ctrl + Shift + F9");
    // The screenshot box takes keys the same way.
    Click(form.RadioButton4);
    QTest::keyClick(form.edtScrHot, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.edtScrHot->text(), "Ctrl + Shift + S");
    EXPECT_EQ(cfg.ScrHotKeys, (std::vector<int>{2, 4, 83}));

    // "确认" saves them in User.dat.
    Click(form.btnOK);
    TUserConfig reread;
    reread.UserID = 10000;
    reread.Load();
    EXPECT_EQ(reread.MsgHotKeys, (std::vector<int>{2, 4, 120}));
    EXPECT_FALSE(reread.MsgHotType);
    EXPECT_EQ(reread.ScrHotKeys, (std::vector<int>{2, 4, 83}));

    // Shown again, the page shows what was kept; the default gives back Ctrl + U and shuts
    // the box.
    form.close();
    form.show();
    Settle();
    ClickPage(form, "热键设置");
    EXPECT_TRUE(form.RadioButton2->isChecked());
    EXPECT_EQ(form.edtMsgHot->text(), "CTRL + SHIFT + F9");
    Click(form.RadioButton1);
    EXPECT_FALSE(form.edtMsgHot->isEnabled());
    EXPECT_EQ(cfg.MsgHotKeys, (std::vector<int>{2, 85}));
    EXPECT_TRUE(cfg.MsgHotType);
}

TEST_F(SetUserInfoTest, WithoutX11TheHotKeyPageSaysSoAndTakesNothing) {
    LogIn();
    TfrmSetUserInfo& form = OpenSettings();  // offscreen: no X server
    ClickPage(form, "热键设置");
    EXPECT_TRUE(form.lblNoHotKeys->isVisible());
    EXPECT_FALSE(form.RadioButton2->isEnabled());
    EXPECT_FALSE(form.edtMsgHot->isEnabled());
    EXPECT_FALSE(form.edtScrHot->isEnabled());
}

TEST_F(SetUserInfoOwnWindow, TestSoundPlaysAFileWhosePathHasBlanks) {
    LogIn();
    const std::filesystem::path folder = DataDir() / "my sounds";
    std::filesystem::create_directories(folder);
    const std::filesystem::path sound = folder / "新 消息 1.wav";
    std::filesystem::copy_file(ProgramDir() / "Music" / "消息.wav", sound);
    const QString path = QString::fromStdString(sound.string());

    std::mutex lock;
    std::vector<std::pair<QString, bool>> played;
    QString asked;
    TfrmSetUserInfo& form =
        Make({.makeSoundTest =
                  [&] {
                      return std::make_unique<TSoundThread>(AudioOutput::Mode::NullSink,
                                                            [&](const QString& file, bool ok) {
                                                                std::lock_guard guard(lock);
                                                                played.emplace_back(file, ok);
                                                            });
                  },
              .chooseSoundFile =
                  [&](QWidget*, const QString& title, const QString&) {
                      asked = title;
                      return path;
                  }});
    ClickPage(form, "声音设置");
    EXPECT_EQ(form.CmbxSound->currentText(), "好友消息");
    Click(form.btnBrowseSound);
    EXPECT_EQ(asked, "选择声音文件");
    // The narrow box shows the file's name; its whole path is the tool tip.
    EXPECT_EQ(form.edtSoundFile->text(), "新 消息 1.wav");
    EXPECT_EQ(form.edtSoundFile->toolTip(), path);
    Click(form.btnTestSound);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard guard(lock);
        return !played.empty();
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(played[0].first, path);
        EXPECT_TRUE(played[0].second);
    }

    // The system sound keeps its own path; "确认" stores both.
    form.CmbxSound->setCurrentIndex(1);
    EXPECT_NE(form.edtSoundFile->toolTip(), path);
    EXPECT_FALSE(form.edtSoundFile->text().contains('/')) << "a name, not a path";
    Click(form.CheckOpenSound);
    Click(form.btnOK);
    const TUserConfig& cfg = window_->Core().UserCFG;
    EXPECT_EQ(cfg.MsgSound, sound.string());
    EXPECT_FALSE(cfg.SoundOpen);
    EXPECT_NE(cfg.SysSound, sound.string());
    TUserConfig reread;
    reread.UserID = 10000;
    reread.Load();
    EXPECT_EQ(reread.MsgSound, sound.string());
    own_.reset();  // its sound thread reports to this test's locals
}

// The names the open dialog's file list shows as choosable, sorted.
QStringList ChoosableFiles(QFileDialog& dialog) {
    QStringList names;
    auto* view = dialog.findChild<QListView*>("listView");
    if (!view || !view->model()) return names;
    const QAbstractItemModel& model = *view->model();
    for (int row = 0; row < model.rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model.index(row, 0, view->rootIndex());
        const bool file = QFileInfo(index.data(QFileSystemModel::FilePathRole).toString()).isFile();
        if (file && model.flags(index) & Qt::ItemIsEnabled) names << index.data().toString();
    }
    names.sort();
    return names;
}

// "浏览" opens the open dialog itself, in the folder of the sound set now: it lists every kind of
// sound a notice can be, and the MP3 the user picks there becomes the sound.
TEST_F(SetUserInfoOwnWindow, TheBrowseDialogListsMediaSoundsAndTakesAnMp3) {
    LogIn();
    const std::filesystem::path folder = DataDir() / "sounds";
    std::filesystem::create_directories(folder);
    const QStringList sounds = {"bell.flac", "chime.ogg", "new ring.mp3", "old.wav", "tune.wma"};
    const QStringList others = {"notes.txt", "picture.png"};
    QStringList all = sounds + others;
    all.sort();
    for (const QString& name : all) Write(folder / name.toStdString(), "x");
    window_->Core().UserCFG.MsgSound = (folder / "old.wav").string();
    TfrmSetUserInfo& form = Make({});
    ClickPage(form, "声音设置");

    // What the user does in the dialog, each step once the last one's result shows.
    QStringList underSoundFilter, underAllFiles, backUnderSoundFilter;
    QString title, startedIn, failedAt;
    const auto press = [](QFileDialog& dialog, Qt::Key key) {
        QTest::keyClick(dialog.findChild<QComboBox*>("fileTypeCombo"), key);
    };
    std::vector<std::pair<const char*, std::function<bool(QFileDialog&)>>> steps = {
        {"the folder under the first filter",
         [&](QFileDialog& dialog) {
             underSoundFilter = ChoosableFiles(dialog);
             if (underSoundFilter.size() < sounds.size()) return false;
             title = dialog.windowTitle();
             startedIn = dialog.directory().absolutePath();
             // Every file in the folder, to be sure that none is still on its way.
             press(dialog, Qt::Key_Down);
             return true;
         }},
        {"all files",
         [&](QFileDialog& dialog) {
             underAllFiles = ChoosableFiles(dialog);
             if (underAllFiles.size() < all.size()) return false;
             press(dialog, Qt::Key_Up);
             return true;
         }},
        {"the sound filter again",
         [&](QFileDialog& dialog) {
             backUnderSoundFilter = ChoosableFiles(dialog);
             if (backUnderSoundFilter.size() >= underAllFiles.size()) return false;
             auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
             QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(name, "new ring.mp3");
             auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
             QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
             return true;
         }},
    };
    std::size_t next = 0;
    QTimer driver;
    QElapsedTimer since;
    since.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        if (since.elapsed() > 20000) {
            failedAt = QString(next < steps.size() ? steps[next].first : "the choice") + " in " +
                       dialog->directory().absolutePath() + ": " +
                       ChoosableFiles(*dialog).join(", ");
            dialog->reject();
        } else if (next < steps.size() && steps[next].second(*dialog)) {
            ++next;
        }
    });
    driver.start(20);
    Click(form.btnBrowseSound);
    driver.stop();
    ASSERT_TRUE(failedAt.isEmpty()) << "no end to the step: " << failedAt.toStdString();
    ASSERT_EQ(next, steps.size()) << "no open dialog";
    EXPECT_EQ(title, "选择声音文件");
    EXPECT_EQ(startedIn, QString::fromStdString(folder.string()));
    EXPECT_EQ(underSoundFilter, sounds);
    EXPECT_EQ(underAllFiles, all);
    EXPECT_EQ(backUnderSoundFilter, sounds);
    EXPECT_EQ(form.edtSoundFile->text(), "new ring.mp3");
    EXPECT_EQ(form.edtSoundFile->toolTip(),
              QDir::toNativeSeparators(QString::fromStdString((folder / "new ring.mp3").string())));
}

TEST_F(SetUserInfoTest, ShowingFillsFromTheOwnUserAndDetailsOfAnotherIdAreNotReported) {
    LogIn();
    TfrmSetUserInfo& form = OpenSettings();
    EXPECT_EQ(form.edtNickName->text(), "测试用户");
    EXPECT_EQ(form.edtAge->text(), "20");
    EXPECT_EQ(form.edtUserMoney->text(), "100");
    EXPECT_EQ(form.edtCountry->text(), "中国");
    EXPECT_EQ(form.memNote->toPlainText(), "scripted account");
    EXPECT_TRUE(form.crbAnyWhere->isChecked());
    EXPECT_EQ(form.CurrentPage(), TPage::BasicInfo);
    // A details answer for another user changes nothing here.
    ASSERT_TRUE(server_->SendCommand(ImOwnDetailsAnswer(10001, 0, TUserRecord{})));
    Sync();
    Settle();
    EXPECT_EQ(form.lblTip->text(), "");
    // The password answer of the own id reports in the window.
    ASSERT_TRUE(server_->SendCommand(ImPasswordAnswer(10000, 0)));
    ASSERT_TRUE(WaitFor([&] { return form.lblTip->text() == "密码修改成功"; }));
    EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace kal::test

#include "SetUserInfoTest.moc"
