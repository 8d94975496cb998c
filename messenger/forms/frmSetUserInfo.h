#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "messenger/forms/SetUserInfoRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kal {

class TChatIMCore;
class TSoundThread;
struct TUserRecord;

// How the settings window is made; the defaults are the program's.
struct TfrmSetUserInfoOptions {
    // Whether system-wide hot keys exist on this desktop (X11); without them the hot-key page
    // shows why it cannot be changed.
    bool hotKeysAvailable = true;
    // The player of "试听"; null: the sound output of the machine.
    std::function<std::unique_ptr<TSoundThread>()> makeSoundTest;
    // "浏览": the file chosen (empty: none); null: the file dialog.
    std::function<QString(QWidget* parent, const QString& title, const QString& start)>
        chooseSoundFile;
};

// The personal settings ("个人设置"): the own profile and friend-validation mode (saved on the
// server with 10066), the binding to this machine (10058), and the per-user client settings
// (hot keys, sounds, state texts, saved in User.dat). One window for the program's life,
// hidden and shown again; the hot keys are released while it is shown so that they can be
// typed, and grabbed again when it closes.
class TfrmSetUserInfo : public QWidget {
    Q_OBJECT
public:
    using Options = TfrmSetUserInfoOptions;
    using TPage = setuserinfo::TPage;

    static constexpr int kNoteLength = 250;
    static constexpr int kPasswordLength = 20;

    explicit TfrmSetUserInfo(TChatIMCore& core, Options options = {}, QWidget* parent = nullptr);
    ~TfrmSetUserInfo() override;

    // The server's answers, reported by the main window.
    void DetailsSaved(const QString& tip);
    void PasswordChanged(const QString& tip);
    // The limit-login answer's text in the tip line (empty: the tip is emptied).
    void ShowTip(const QString& tip);

    // The page whose panel is in front.
    TPage CurrentPage() const;
    // Brings a page's panel to the front, as clicking its node does.
    void SelectPage(TPage page);
    std::uint16_t HeadID() const { return headId_; }
    // The details the boxes hold, as 10066 sends them.
    TUserRecord DetailsFromBoxes() const;

    // The navigation tree and the panels.
    QTreeWidget* tvSetUserInfo = nullptr;
    QStackedWidget* pnlPages = nullptr;
    // 基本信息
    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    QLineEdit* edtUserMoney = nullptr;
    QLineEdit* edtUserScore = nullptr;
    QComboBox* cbbSex = nullptr;
    QLineEdit* edtAge = nullptr;
    QPlainTextEdit* memNote = nullptr;
    QLabel* ImgHead = nullptr;
    QPushButton* btnChose = nullptr;
    // 联系方式
    QLineEdit* edtCountry = nullptr;
    QLineEdit* edtProvince = nullptr;
    QLineEdit* edtPhone = nullptr;
    QLineEdit* edtMobile = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLineEdit* edtQQ = nullptr;
    // 身份验证
    QRadioButton* crbAnyWhere = nullptr;
    QRadioButton* crbMustVaildate = nullptr;
    QRadioButton* crbNoBody = nullptr;
    // 修改密码
    QLineEdit* edtOldPwd = nullptr;
    QLineEdit* edtNewPwd = nullptr;
    QLineEdit* edtConfirmPwd = nullptr;
    QLineEdit* edtOldExchangePwd = nullptr;
    QLineEdit* edtNewExchangePwd = nullptr;
    QLineEdit* edtConfirmExchangePwd = nullptr;
    QLabel* Label13 = nullptr;
    // 热键设置
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLineEdit* edtMsgHot = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QLineEdit* edtScrHot = nullptr;
    QLabel* lblNoHotKeys = nullptr;
    // 声音设置
    QCheckBox* CheckOpenSound = nullptr;
    QComboBox* CmbxSound = nullptr;
    QLineEdit* edtSoundFile = nullptr;
    QPushButton* btnTestSound = nullptr;
    QPushButton* btnBrowseSound = nullptr;
    // 状态和回复
    QListWidget* StateMessageList = nullptr;
    QPushButton* btnAddState = nullptr;
    QPushButton* btnEditState = nullptr;
    QPushButton* btnDeleteState = nullptr;
    // 安全设置
    QCheckBox* RBLimitLogin = nullptr;
    // The window's buttons and tip.
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;
    QLabel* lblTip = nullptr;

signals:
    // The user's state texts were saved: the state menu shows them.
    void StateMessagesSaved();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildUi();
    QTreeWidgetItem* AddPageNode(QTreeWidgetItem* parent, const QString& text, TPage page,
                                 QWidget* panel);
    QWidget* BuildBasicPage();
    QWidget* BuildContactPage();
    QWidget* BuildValidationPage();
    QWidget* BuildPasswordPage();
    QWidget* BuildHotKeyPage();
    QWidget* BuildSoundPage();
    QWidget* BuildStatePage();
    QWidget* BuildSecurityPage();
    QWidget* BuildButtons();

    void FormShow();
    void LoadFromOwnUser();
    void ShowHotKeys();
    void ShowSounds();
    void ShowStateMessages();
    void DrawHead();
    void ChooseHead();

    void btnOKClick();
    void btnApplyClick();
    // Steps 2 and 3 of both buttons, then the details.
    void Carry(const setuserinfo::TSaveOutcome& outcome);
    setuserinfo::TSaveState SaveState() const;
    void SaveClientSettings();
    void SaveStateMessages();
    void ReportSaved(const QString& tip);

    void OpenPasswordPage();
    void LimitLoginClicked(bool checked);
    // A key pressed in a hot-key box; true when it was taken.
    bool HotKeyPressed(QLineEdit* box, const QKeyEvent& key);
    void DefaultHotKeyClicked(bool message);
    void OwnHotKeyClicked(bool message);
    void SoundKindChanged(int kind);
    void ShowSoundFile(const QString& path);
    void BrowseSound();
    void TestSound();
    // "添加" (no entry) and "修改" (the selected entry).
    void AskStateText(int replace);
    void DeleteStateText();
    void UpdateStateButtons();
    QString& SoundOfKind(int kind);

    TChatIMCore& core_;
    Options options_;
    std::uint16_t headId_ = 0;
    QString msgSound_;
    QString sysSound_;
    int builtInStates_ = 0;  // the first entries of StateMessageList come from Config.ini
    bool hotKeyChanged_ = false;
    bool soundChanged_ = false;
    bool stateChanged_ = false;
    std::unique_ptr<TSoundThread> soundTest_;
};

}  // namespace kal
