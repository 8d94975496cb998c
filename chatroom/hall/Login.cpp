/*
 * Builds the login window and turns what the user enters into shared state: the id and password
 * digest go into HallUser, the typed password and the remember choice into RoomConfig. Nothing is
 * sent from here; accepting the dialog is the sole signal to the caller. Each change of the id box
 * asks RoomConfig for that id's saved password, which may arrive later through a callback.
 * SaveHallLogin is the second half, to be called once the login was accepted, and it uses the
 * values that the login button left in RoomConfig.
 */
#include "chatroom/hall/Login.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "chatroom/hall/LoginInfo.h"
#include "chatroom/hall/uGlobal.h"
#include "chatroom/hall/uRegister.h"
#include "chatroom/panels/Placement.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;

constexpr char kBannerFile[] = "Picture/Resource/HallLogin.bmp";

void Say(QWidget* parent, const char* text) { ShowMessageBox(parent, QString::fromUtf8(text)); }

// The whole text as a signed 32-bit number, as the id box's number is read.
std::optional<std::int32_t> AsNumber(const QString& text) {
    // The parse stops at the first character that is no digit, so the end check is what rejects
    // "12a". The signed type lets "-5" through as a number, for the caller to refuse with its own
    // message; 2147483648 is out of range and gives nothing.
    const std::string s = S(text);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// The id box's text as a user id; nothing unless it is a plain decimal number. The user's
// folder is built from this number alone, so no text of the box reaches a path.
std::optional<std::uint32_t> AsUserId(const QString& text) {
    // Unsigned parsing refuses a minus sign and reaches 4294967295. Leading zeros vanish, so "007"
    // becomes 7 and leads to the folder "7".
    const std::string s = S(text.trimmed());
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

QLabel* LinkLabel(const char* name, const char* text, QWidget* parent) {
    // The "#" target leads nowhere; it just makes the label a link, so that a click or the
    // keyboard emits linkActivated.
    auto* label =
        new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(QString::fromUtf8(text)), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

// Every plain file of the user's folder, then the folder when that left it empty. Links are
// removed as links; sub-folders and what they hold stay.
void DeleteUserFolder(std::uint32_t userId) {
    std::error_code ec;
    const fs::path folder = Folders::DataDir() / std::to_string(userId);
    // symlink_status does not follow links, so a user folder that is itself a link is left alone,
    // as is a missing one.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    // The error code covers opening the folder only. Stepping to the next entry can still throw
    // filesystem_error, which LabDelUserClick catches.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto status = entry.symlink_status(ec);
        if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(entry.path(), ec);
    }
    // On an error is_empty answers false, so the folder then stays.
    if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

}  // namespace

TfrmLogin::TfrmLogin(QWidget* parent, const Clock& clock) : QDialog(parent), clock_(clock) {
    setObjectName(QStringLiteral("TfrmLogin"));
    setWindowTitle(QStringLiteral("登录"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    edtUserID = new QComboBox(this);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    edtUserID->setEditable(true);
    // Pressing Enter must not add the typed text to the list, which holds just the ids read from
    // LoginInfo.dat.
    edtUserID->setInsertPolicy(QComboBox::NoInsert);
    // Typed keys are filtered below; the validator keeps pasted text to digits too.
    edtUserID->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    edtUserID->lineEdit()->installEventFilter(this);
    edtUserPwd = new QLineEdit(this);
    edtUserPwd->setObjectName(QStringLiteral("edtUserPwd"));
    edtUserPwd->setEchoMode(QLineEdit::Password);
    CBMemPwd = new QCheckBox(QStringLiteral("记住密码"), this);
    CBMemPwd->setObjectName(QStringLiteral("CBMemPwd"));
    llbRegister = LinkLabel("llbRegister", "申请号码", this);
    llbRegister->hide();  // made hidden, as nothing of the program offers registration
    LabDelUser = LinkLabel("LabDelUser", "删除用户", this);
    btnLogin = new QPushButton(QStringLiteral("登录"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setDefault(true);
    btn_TouristUser = new QPushButton(QStringLiteral("游客登录"), this);
    btn_TouristUser->setObjectName(QStringLiteral("btn_TouristUser"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("号码：  "), this), 0, 0);
    fields->addWidget(edtUserID, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("密码：  "), this), 1, 0);
    fields->addWidget(edtUserPwd, 1, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(CBMemPwd);
    options->addStretch();
    options->addWidget(llbRegister);
    options->addWidget(LabDelUser);
    fields->addLayout(options, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_TouristUser);
    buttons->addStretch();
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    // The control panel sits right under the banner, a pixel in from each side.
    auto* panel = new QVBoxLayout;
    panel->setContentsMargins(12, 8, 12, 10);
    panel->addLayout(fields);
    panel->addLayout(buttons);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(1, 0, 1, 0);
    whole->setSpacing(0);
    whole->addWidget(Image1);
    whole->addLayout(panel);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLogin::btnCancelClick);
    connect(btn_TouristUser, &QPushButton::clicked, this, &TfrmLogin::btn_TouristUserClick);
    connect(llbRegister, &QLabel::linkActivated, this, &TfrmLogin::llbRegisterClick);
    connect(LabDelUser, &QLabel::linkActivated, this, &TfrmLogin::LabDelUserClick);
    connect(edtUserID, &QComboBox::currentTextChanged, this, &TfrmLogin::LoadSavedPassword);

    // Comes after the connections, so the first id put in the box already fetches its saved
    // password, and before adjustSize, which needs the banner loaded to find the window's size.
    FormCreate();
    // On the desktop's centre, at the size the banner gives it.
    adjustSize();
    CenterOnScreen(this);

    Confirm = [this](const QString& text) {
        return AskMessageBox(this, text, windowTitle(), QuestionButtons::OkCancel);
    };
}

void TfrmLogin::FormCreate() {
    LoadRecentIDs();
    CBMemPwd->setChecked(RoomConfig().SavePwd);
    const QPixmap banner(QPath(Folders::ProgramDir() / kBannerFile));
    if (!banner.isNull()) Image1->setPixmap(banner);
    // A hidden label takes no room in the layout, so without a banner the controls move up to the
    // top.
    Image1->setVisible(!banner.isNull());
}

void TfrmLogin::LoadRecentIDs() {
    std::vector<std::string> ids;
    LoadLoginIDs(LoginInfoFile(), ids);
    for (const auto& id : ids) edtUserID->addItem(Q(id));
    // The ids arrive most recent first, so index 0 preselects the last one logged in.
    if (!ids.empty()) edtUserID->setCurrentIndex(0);
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtUserID->lineEdit() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Only characters are filtered: digits and backspace pass, any other character is
        // dropped; keys without a character (arrows, Tab) keep their use.
        const bool character = !text.isEmpty() && text.at(0).isPrint();
        // Returning true swallows the key: "a" is dropped and "7" goes on. Backspace passes
        // because its text is a control character, which is not printable.
        if (character && !(text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9'))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Runs on every change of the text, so typing 123 asks for 1, 12 and 123 in turn; the check in the
// callback discards answers for an id that has since changed.
void TfrmLogin::LoadSavedPassword() {
    const auto id = AsUserId(edtUserID->currentText());
    if (!id) return;
    // The window may be gone when the answer comes; the QPointer is null by then, where a plain
    // captured pointer would dangle.
    QPointer<TfrmLogin> self(this);
    RoomConfig().LoadUserPwd(*id, [self, id] {
        // The keyring may answer late: only for the id still in the box.
        if (!self || AsUserId(self->edtUserID->currentText()) != id) return;
        self->edtUserPwd->setText(Q(RoomConfig().SavedPwd));
    });
}

// Every check returns before anything is stored, so a refused entry leaves HallUser and RoomConfig
// as they were. Blanks around the password are trimmed and do not count towards its digest.
void TfrmLogin::btnLoginClick() {
    const QString idText = edtUserID->currentText().trimmed();
    const QString pwd = edtUserPwd->text().trimmed();
    if (idText.isEmpty() || pwd.isEmpty()) return Say(this, "用户号,密码不能为空！");
    const auto id = AsNumber(idText);
    if (!id) {
        Say(this, "用户号密码为数字!");
        edtUserID->setEditText({});
        edtUserPwd->clear();
        edtUserID->setFocus();
        return;
    }
    if (*id < 0) return Say(this, "用户号小于0!");
    TkalChatCFG& config = RoomConfig();
    HallUser().SetUserID(static_cast<std::uint32_t>(*id));
    config.RememberPwd = CBMemPwd->isChecked();
    config.TypedPwd = S(pwd);
    // The digest is taken over the GBK bytes, not the UTF-8 ones. ASCII passwords give the same
    // result either way, but others would get a different digest if the conversion were dropped.
    HallUser().SetPasswordDigest(TCrypt::MD5Hex(Gbk::FromUtf8(config.TypedPwd)));
    config.SetSavePwd(CBMemPwd->isChecked());
    accept();
}

void TfrmLogin::btnCancelClick() { reject(); }

// A guest is id 0 with an empty digest. All three values are overwritten, since an earlier login
// attempt may have filled them.
void TfrmLogin::btn_TouristUserClick() {
    HallUser().SetUserID(0);
    HallUser().SetPasswordDigest({});
    RoomConfig().TypedPwd.clear();
    accept();
}

void TfrmLogin::llbRegisterClick() {
    auto* form = new TfrmRegister(this, clock_);
    if (form->exec() == QDialog::Accepted) {
        // The id goes in first because its change starts LoadSavedPassword; an answer given at
        // once would otherwise replace the password set on the next line.
        edtUserID->setEditText(QString::number(form->NewUserID()));
        edtUserPwd->setText(form->TypedPassword());
    }
    delete form;
}

void TfrmLogin::LabDelUserClick() {
    if (edtUserID->currentText().trimmed().isEmpty()) return;
    if (!Confirm(QStringLiteral("此操作将删除该帐号的所有信息"))) return;
    if (const auto id = AsUserId(edtUserID->currentText())) {
        try {
            // A failure here is only logged, so the saved password and the list entry are still
            // removed.
            DeleteUserFolder(*id);
        } catch (const fs::filesystem_error& e) {
            DebugMsg(std::string("cannot delete the user's folder: ") + e.what());
        }
        RoomConfig().ForgetUserPwd(*id);
    }
    // Must run while the box still shows the id, because it reads the id from there and then
    // changes the box.
    DeleteLoginID();
}

void TfrmLogin::DeleteLoginID() {
    const QString id = edtUserID->currentText().trimmed();
    // The full qualification is needed, as the member of the same name hides the free function.
    // When the id is not in the file or the file cannot be saved, the list stays as it is.
    if (!::kal::room::DeleteLoginID(LoginInfoFile(), S(id))) return;
    const int index = edtUserID->findText(id);
    if (index >= 0) edtUserID->removeItem(index);
    if (edtUserID->count() == 0) {
        edtUserID->setEditText({});
        edtUserPwd->clear();
    } else {
        edtUserID->setCurrentIndex(0);
    }
}

void SaveHallLogin(std::uint32_t userId) {
    if (userId == 0) return;
    SaveLoginID(LoginInfoFile(), std::to_string(userId));
    TkalChatCFG& config = RoomConfig();
    // An empty password stands for "keep none", so an earlier saved one does not outlive an
    // unticked box.
    config.SaveUserPwd(userId, config.RememberPwd ? config.TypedPwd : std::string());
}

}  // namespace kal::room
