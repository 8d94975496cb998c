// The main window's login panel and server test (the class is spread over frmChatIM*.cpp).

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "messenger/core/SavedLogins.h"
#include "messenger/core/ValidateCode.h"
#include "messenger/forms/RecentTree.h"
#include "messenger/forms/RoomTreeView.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmChatIMParts.h"
#include "platform/base/DebugMsg.h"
#include "platform/ui/QtText.h"

namespace kal {

using namespace chatim;

namespace {

// Builds the login panels, passes the id and password to core_->Login and switches panels as the
// login state changes. Entering an id loads its flags and may ask the keyring for its password,
// which goes into OwnUser while the box shows only these six asterisks; passwordFromSaved_ tells
// that case from typed text. passwordReads_ numbers the keyring requests so that a late answer can
// be recognised and dropped. btnLoginClick starts an attempt and copies the check boxes into the
// configuration, which AfterLogin saves once the login has succeeded. The panels must be built
// before the other methods run, as these use the widgets without null checks.
const QString kPasswordStandIn = QStringLiteral("******");
// "记住密码" was on, but the keyring refused the password or did not answer in time.
const QString kPasswordNotSaved =
    QStringLiteral("密码没有保存：系统密钥环拒绝了保存，或没有及时应答。");

// Gives the id as a number, or nothing when the text is not a plain 32-bit decimal. Spaces around
// it and leading zeros are accepted, so " 0012 " gives 12.
std::optional<std::uint32_t> ParseId(const QString& text) {
    const QString t = text.trimmed();
    // The largest id, 4294967295, has ten digits, so longer text is refused before it is
    // converted.
    if (t.isEmpty() || t.size() > 10) return std::nullopt;
    // isDigit also accepts the digits of other scripts; their codes lie above '9', so the second
    // test keeps ASCII digits only.
    for (QChar c : t)
        if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // Ten digits can still be too many: 9999999999 passes the length test and is refused here,
    // before the cast could cut it down to another id.
    if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// A push button that looks like a link.
QPushButton* LinkButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // Without focus the links stay out of the tab order, and a click on one leaves the cursor in
    // the field being filled in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(
        "QPushButton { border: none; background: transparent; color: #0d5db3; padding: 0; "
        "min-height: 0; } QPushButton:hover { color: #d66a00; text-decoration: underline; }");
    return b;
}

// Keys that edit the text of a line edit (as opposed to moving around or leaving it).
bool EditsText(const QKeyEvent* key) {
    // Paste and cut are tested first because their shortcuts usually carry Ctrl, which the
    // modifier test below would turn down.
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)) return true;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return true;
    const QString text = key->text();
    // Enter, Tab and Escape fail this test, since their text is empty or a control character.
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter.
bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

}  // namespace

// --- building the login panels -------------------------------------------------------------------

QWidget* TfrmChatIM::BuildLoginPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelLogin");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 10);
    v->setSpacing(0);

    Image1 = new QLabel(panel);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFixedHeight(110);
    v->addWidget(Image1);

    auto* form = new QWidget(panel);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(18, 16, 12, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);
    auto* idLabel = new QLabel("号码:", form);
    auto* pwdLabel = new QLabel("密码:", form);
    cmbBoxID = new QComboBox(form);
    cmbBoxID->setObjectName("cmbBoxID");
    cmbBoxID->setEditable(true);
    cmbBoxID->setInsertPolicy(QComboBox::NoInsert);
    cmbBoxID->setMinimumHeight(24);
    edtPWD = new QLineEdit(form);
    edtPWD->setObjectName("edtPWD");
    edtPWD->setEchoMode(QLineEdit::Password);
    edtPWD->setMinimumHeight(24);
    lblRegister = LinkButton("申请号码>>", "lblRegister", form);
    lblGetPassword = LinkButton("找回密码>>", "lblGetPassword", form);
    grid->addWidget(idLabel, 0, 0);
    grid->addWidget(cmbBoxID, 0, 1);
    grid->addWidget(lblRegister, 0, 2);
    grid->addWidget(pwdLabel, 1, 0);
    grid->addWidget(edtPWD, 1, 1);
    grid->addWidget(lblGetPassword, 1, 2);
    grid->setColumnStretch(1, 1);

    // The validation picture and its edit stay hidden; Enter in the edit logs in.
    ImgValidate = new QLabel(form);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release that asks for a
    // new picture.
    ImgValidate->setObjectName("ImgValidate");
    ImgValidate->installEventFilter(this);
    edtVal = new QLineEdit(form);
    edtVal->setObjectName("edtVal");
    edtVal->setMaxLength(static_cast<int>(kValidateCodeLength));
    grid->addWidget(ImgValidate, 2, 0);
    grid->addWidget(edtVal, 2, 1);
    ImgValidate->hide();
    edtVal->hide();
    v->addWidget(form);

    auto* checks = new QHBoxLayout;
    checks->setContentsMargins(18, 2, 12, 2);
    checks->setSpacing(8);
    chkBoxHide = new QCheckBox("隐身登录", panel);
    chkBoxHide->setObjectName("chkBoxHide");
    chkBoxSavePWD = new QCheckBox("记住密码", panel);
    chkBoxSavePWD->setObjectName("chkBoxSavePWD");
    chkBoxAutoLogin = new QCheckBox("自动登录", panel);
    chkBoxAutoLogin->setObjectName("chkBoxAutoLogin");
    checks->addWidget(chkBoxHide);
    checks->addWidget(chkBoxSavePWD);
    checks->addWidget(chkBoxAutoLogin);
    checks->addStretch();
    v->addLayout(checks);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(18, 14, 12, 6);
    btnLogin = new QPushButton("登      录", panel);
    btnLogin->setObjectName("btnLogin");
    btnLogin->setMinimumHeight(30);
    btnLogin->setDefault(true);
    buttonRow->addWidget(btnLogin);
    v->addLayout(buttonRow);

    auto* configRow = new QHBoxLayout;
    configRow->setContentsMargins(18, 2, 12, 2);
    lblConfig = LinkButton("设  置 >>", "lblConfig", panel);
    configRow->addStretch();
    configRow->addWidget(lblConfig);
    v->addLayout(configRow);

    PanelServerTest = BuildServerTestPanel();
    v->addWidget(PanelServerTest);
    v->addStretch(1);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmChatIM::btnLoginClick);
    connect(lblConfig, &QPushButton::clicked, this, &TfrmChatIM::lblConfigClick);
    connect(lblRegister, &QPushButton::clicked, this, &TfrmChatIM::lblRegisterClick);
    connect(lblGetPassword, &QPushButton::clicked, this, &TfrmChatIM::lblGetPasswordClick);
    // This signal also fires when code changes the text, for example when btnLoginClick empties
    // the box, so cmbBoxIDChange has to cope with text that is no id.
    connect(cmbBoxID, &QComboBox::currentTextChanged, this, &TfrmChatIM::cmbBoxIDChange);
    // clicked fires for the user's clicks but not for setChecked, so code that changes this box
    // calls chkBoxAutoLoginClick itself.
    connect(chkBoxAutoLogin, &QCheckBox::clicked, this, &TfrmChatIM::chkBoxAutoLoginClick);
    // The combo box hands its keys to its edit itself, so its keys are watched here.
    cmbBoxID->installEventFilter(this);
    edtPWD->installEventFilter(this);
    edtVal->installEventFilter(this);
    return panel;
}

QWidget* TfrmChatIM::BuildServerTestPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName("PanelServerTest");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setStyleSheet(
        "QFrame#PanelServerTest { border: 1px solid #c2d8f0; "
        "background-color: #eef5fd; margin: 0 12px; }");
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(24, 8, 24, 8);
    grid->setVerticalSpacing(6);
    cmbBoxServer = new QComboBox(panel);
    cmbBoxServer->setObjectName("cmbBoxServer");
    edtPort = new QLineEdit(panel);
    edtPort->setObjectName("edtPort");
    edtPort->setMaxLength(5);
    btnServerTest = new QPushButton("测试连接", panel);
    btnServerTest->setObjectName("btnServerTest");
    grid->addWidget(new QLabel("服务器:", panel), 0, 0);
    grid->addWidget(cmbBoxServer, 0, 1, 1, 2);
    grid->addWidget(new QLabel("端口:", panel), 1, 0);
    grid->addWidget(edtPort, 1, 1);
    grid->addWidget(btnServerTest, 1, 2);
    grid->setColumnStretch(1, 1);
    // The panel starts folded; its height is also the only record of whether it is open, which
    // lblConfigClick reads.
    panel->setFixedHeight(kServerTestClosed);
    connect(btnServerTest, &QPushButton::clicked, this, &TfrmChatIM::btnServerTestClick);
    return panel;
}

QWidget* TfrmChatIM::BuildLoggingInPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelLogining");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 24);
    v->setSpacing(0);
    Image2 = new QLabel(panel);
    Image2->setObjectName("Image2");
    Image2->setAlignment(Qt::AlignCenter);
    // The height matches Image1, whose pixmap ShowLoginState copies here when a login starts.
    Image2->setFixedHeight(110);
    v->addWidget(Image2);
    v->addSpacing(70);
    // This label stays empty until the first login attempt, when ShowLoginState gives it the
    // animation.
    Image3 = new QLabel(panel);
    Image3->setObjectName("Image3");
    Image3->setAlignment(Qt::AlignCenter);
    Image3->setFixedHeight(56);
    v->addWidget(Image3);
    v->addSpacing(70);
    auto* row = new QHBoxLayout;
    btnCancelLogin = new QPushButton("取消登录", panel);
    btnCancelLogin->setObjectName("btnCancelLogin");
    btnCancelLogin->setMinimumSize(110, 30);
    row->addStretch();
    row->addWidget(btnCancelLogin);
    row->addStretch();
    v->addLayout(row);
    v->addStretch(1);
    connect(btnCancelLogin, &QPushButton::clicked, this, &TfrmChatIM::btnCancelLoginClick);
    return panel;
}

// --- showing the login panel ---------------------------------------------------------------------

void TfrmChatIM::FillServerList() {
    cmbBoxServer->clear();
    // listServer runs parallel to the combo box: row n of the box has its address at index n. Both
    // are emptied and filled together, or a server test would go to the wrong address.
    listServer.clear();
    int i = 0;
    for (const std::string& address : core_->ServerList) {
        // The labels count from 1, so the address at index 0 is shown as "1号服务器".
        cmbBoxServer->addItem(QString::number(++i) + "号服务器");
        listServer.append(Q(address));
    }
    if (cmbBoxServer->count() > 0) cmbBoxServer->setCurrentIndex(0);
}

void TfrmChatIM::TryAutoLogin() {
    if (!core_->ChatCFG.AutoLogin) return;
    // When the core cannot start the automatic login, the box is cleared and its handler called by
    // hand, which makes the save-password box usable again.
    if (!core_->TryAutoLogin()) {
        chkBoxAutoLogin->setChecked(false);
        chkBoxAutoLoginClick(false);
        return;
    }
    const QSignalBlocker block(edtPWD);
    edtPWD->setText(kPasswordStandIn);
    // Marks the asterisks as a saved password, so that the first editing key clears them and
    // btnLoginClick does not pass them off as a typed one.
    passwordFromSaved_ = true;
    chkBoxSavePWD->setChecked(true);
    chkBoxHide->setChecked(core_->UserCFG.HideLogin);
}

void TfrmChatIM::ShowLoginState(int state) {
    switch (state) {
        case TLoginExchange::kLoginPanel:
            PanelLogining->hide();
            PanelChat->hide();
            PanelLogin->show();
            if (loginMovie_) loginMovie_->stop();
            break;
        case TLoginExchange::kLoggingIn:
            Image2->setPixmap(Image1->pixmap());
            // The animation is created once, as a child of the window, and reused: later attempts
            // only start it again, and leaving the state stops it.
            if (!loginMovie_) {
                loginMovie_ = new QMovie(ProgramFile("Picture/login.gif"), QByteArray(), this);
                Image3->setMovie(loginMovie_);
            }
            loginMovie_->start();
            PanelLogin->hide();
            PanelChat->hide();
            PanelLogining->show();
            break;
        case TLoginExchange::kLoggedIn:
            PanelLogin->hide();
            PanelLogining->hide();
            PanelChat->show();
            if (loginMovie_) loginMovie_->stop();
            // The rest of the logged-in set-up runs first; then what it loaded is shown.
            QTimer::singleShot(0, this, &TfrmChatIM::AfterLogin);
            break;
        default:
            break;
    }
}

void TfrmChatIM::AfterLogin() {
    // This runs from a zero timer, so the login may already have ended by the time it is called.
    if (!LoggedIn()) return;
    auto& core = *core_;
    tvFriend_Recently->Rebuild();
    tvRoom->Rebuild();
    // The login flags and the password are kept as the boxes said when the login started.
    core.UserCFG.UserID = core.OwnUser.UserID;
    core.UserCFG.SaveLogin();
    // The call is made whether or not the password is to be kept, with the flag telling which. The
    // answer can come after the window is gone, hence the QPointer, and a failure is reported only
    // if saving was asked for when the call was made.
    SaveOwnPasswordAsync(
        secrets_, core.OwnUser.UserID, core.OwnUser.UserPwd, core.UserCFG.SavePWD,
        [self = QPointer<TfrmChatIM>(this), asked = core.UserCFG.SavePWD](bool ok) {
            if (ok || !asked || !self) return;
            DebugMsg("TfrmChatIM: the keyring kept no password");
            self->ShowBox(kPasswordNotSaved);
        });
}

// --- the login panel -----------------------------------------------------------------------------

void TfrmChatIM::btnLoginClick() {
    auto& core = *core_;
    const QString idText = cmbBoxID->currentText().trimmed();
    // Both must hold: the flag says that this id keeps its password, and passwordFromSaved_ says
    // that the box still shows the asterisks. Otherwise the text of the box is the password.
    const bool passwordIsSaved = core.UserCFG.SavePWD && passwordFromSaved_;
    const auto result = core.Login.StartAttempt(S(idText), S(edtPWD->text()), passwordIsSaved,
                                                chkBoxHide->isChecked());
    if (result == TLoginExchange::StartResult::IdNotNumber) {
        // Emptying the id fires cmbBoxIDChange, which returns at once for empty text, so the
        // password and its flag are cleared here.
        cmbBoxID->setEditText(QString());
        edtPWD->clear();
        passwordFromSaved_ = false;
        cmbBoxID->setFocus();
        return;
    }
    // Any other result leaves the fields as they are. The boxes are copied into the configuration
    // only for an attempt that really started, so a failed start does not change the settings.
    if (result != TLoginExchange::StartResult::Started) return;
    core.ChatCFG.AutoLogin = chkBoxAutoLogin->isChecked();
    core.UserCFG.UserID = core.OwnUser.UserID;
    core.UserCFG.SavePWD = chkBoxSavePWD->isChecked();
    core.UserCFG.HideLogin = chkBoxHide->isChecked();
}

void TfrmChatIM::btnCancelLoginClick() {
    core_->Login.Cancel();
    // The panels are not switched here; that is the work of ShowLoginState.
    cmbBoxID->setFocus();
}

void TfrmChatIM::btnServerTestClick() {
    const int index = cmbBoxServer->currentIndex();
    // currentIndex is -1 while the server list is empty.
    if (index < 0 || index >= listServer.size()) return;
    bool ok = false;
    const uint port = edtPort->text().trimmed().toUInt(&ok);
    // The edit takes five characters, so 99999 can be entered. The range is tested before the cast
    // to 16 bits, which would turn 65537 into port 1; empty or non-numeric text already fails in
    // toUInt.
    if (!ok || port == 0 || port > 65535) return;
    core_->Login.SendServerTest(S(listServer.at(index)), static_cast<std::uint16_t>(port));
}

void TfrmChatIM::lblConfigClick() {
    // Folded or open is read from the current height, so the same link opens the panel and closes
    // it again.
    const bool open = PanelServerTest->height() <= kServerTestClosed;
    PanelServerTest->setFixedHeight(open ? kServerTestOpen : kServerTestClosed);
}

void TfrmChatIM::lblRegisterClick() { ResisterExecute(); }

void TfrmChatIM::lblGetPasswordClick() {
    const QUrl url(Q(core_->ChatCFG.upPassWord));
    // The address comes from the configuration, and anything IsHttpUrl does not accept is not
    // handed to the desktop.
    if (IsHttpUrl(url)) QDesktopServices::openUrl(url);
}

// Runs on each change of the text, so typing 123 handles the ids 1, 12 and 123 in turn. Text that
// is no id returns early and leaves the last id's settings in place.
void TfrmChatIM::cmbBoxIDChange(const QString& text) {
    const auto id = ParseId(text);
    if (!id) return;
    auto& core = *core_;
    core.OwnUser.UserID = *id;
    // The id has to be set first: LoadLogin takes no argument and works on the UserCFG that holds
    // it.
    core.UserCFG.UserID = *id;
    core.UserCFG.LoadLogin();
    chkBoxSavePWD->setChecked(core.UserCFG.SavePWD);
    chkBoxHide->setChecked(core.UserCFG.HideLogin);
    const QSignalBlocker block(edtPWD);
    // The stand-in of another id's saved password must not go out as a typed one.
    if (passwordFromSaved_) edtPWD->clear();
    passwordFromSaved_ = false;
    // The count rises even when the new id keeps no password. If a request went out as number 6
    // and another digit raises the count to 7, the answer to 6 no longer matches and is dropped.
    ++passwordReads_;  // nor may a keyring answer about that id come in now
    if (!core.UserCFG.SavePWD) return;
    // The keyring may stand at its unlock prompt for a while: its answer counts only while the
    // id is still the one asked about and no password was typed meanwhile.
    const std::uint64_t asked = passwordReads_;
    // The answer may outlive the window, so the QPointer is tested before the counter is read
    // through it.
    LoadSavedPasswordAsync(
        secrets_, *id, [self = QPointer<TfrmChatIM>(this), asked](std::optional<std::string> pwd) {
            if (self && asked == self->passwordReads_) self->SavedPasswordRead(pwd);
        });
}

// Takes the keyring's answer for the id now in the box; the caller has already dropped outdated
// ones. Without a password, saving is switched off in both the box and the configuration, and the
// user has to type one.
void TfrmChatIM::SavedPasswordRead(const std::optional<std::string>& password) {
    auto& core = *core_;
    const QSignalBlocker block(edtPWD);
    if (password) {
        core.OwnUser.UserPwd = *password;
        // The real password goes only into OwnUser; the box gets six asterisks whatever its
        // length.
        edtPWD->setText(kPasswordStandIn);
        passwordFromSaved_ = true;
        return;
    }
    chkBoxSavePWD->setChecked(false);
    edtPWD->clear();
    passwordFromSaved_ = false;
    core.UserCFG.SavePWD = false;
}

// Automatic login needs a saved password, so ticking it also ticks the save box and locks it.
// Unticking only unlocks that box and leaves its tick as it was.
void TfrmChatIM::chkBoxAutoLoginClick(bool checked) {
    if (checked) chkBoxSavePWD->setChecked(true);
    chkBoxSavePWD->setEnabled(!checked);
}

void TfrmChatIM::ImgValidateClick() { DrawValidateCode(); }

void TfrmChatIM::DrawValidateCode() {
    const ValidatePicture picture = MakeValidateCode();
    // The code is kept with the picture made from it, so both change together on every redraw.
    validateCode_ = picture.Code;
    QPixmap pixmap(64, 22);
    const auto bg = ValidatePicture::kBackground;
    pixmap.fill(QColor(bg.Red, bg.Green, bg.Blue));
    QPainter painter(&pixmap);
    int pen = ValidatePicture::kStartX;
    // The glyphs are set from left to right, each in its own font. With the pen at 10, an offset
    // of 3 and a glyph 8 wide, the symbol is drawn at 13 and the pen moves to 21, so an offset
    // also shifts every glyph after it.
    for (const ValidateGlyph& glyph : picture.Glyphs) {
        QFont font(Q(std::string(ValidatePicture::kFontName)));
        font.setPointSize(glyph.FontSize);
        font.setBold(glyph.Bold);
        painter.setFont(font);
        painter.setPen(QColor(glyph.Colour.Red, glyph.Colour.Green, glyph.Colour.Blue));
        const QString symbol(QChar::fromLatin1(glyph.Symbol));
        const int x = pen + glyph.OffsetX;
        // drawText takes the baseline, while glyph.Y is the top of the symbol, so the font's
        // ascent is added.
        painter.drawText(x, glyph.Y + QFontMetrics(font).ascent(), symbol);
        pen = x + QFontMetrics(font).horizontalAdvance(symbol);
    }
    // Painting has to end before the label takes its copy of the pixmap.
    painter.end();
    ImgValidate->setPixmap(pixmap);
}

// A key typed into the password box replaces the saved password.
void TfrmChatIM::KeyInPassword() {
    ++passwordReads_;  // a keyring answer still to come is too late now
    chkBoxSavePWD->setChecked(false);
    core_->UserCFG.SavePWD = false;
    // This runs before the edit sees the key, so the asterisks are gone when it arrives: typing
    // "a" leaves "a", not "******a". With the flag then off, later keys no longer clear the box.
    if (passwordFromSaved_) edtPWD->clear();
    passwordFromSaved_ = false;
}

// Handles the clicks on the pictures and the keys of the login fields. Returning true swallows the
// event; false lets the watched widget handle it as usual.
bool TfrmChatIM::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ImgValidate) ImgValidateClick();
        if (watched == ImgHead) SettingExecute();
        if (watched == imgGuangao) FriendIndexExecute();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == cmbBoxID) {
        if (IsEnter(key)) {
            // Enter moves to the next field that still needs input: the password if none is saved,
            // then the validation code if it is showing, and otherwise it logs in.
            if (!core_->UserCFG.SavePWD) {
                edtPWD->setFocus();
            } else if (edtVal->isVisible()) {
                edtVal->setFocus();
            } else {
                btnLoginClick();
            }
            return true;
        }
        // Only digits go into the id; keys that move or edit pass.
        const QString text = key->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // A typed letter is swallowed and a digit passes. Backspace and the arrows have no
        // printable text, and Ctrl shortcuts are not counted as typed, so they pass too; pasted
        // text is therefore not filtered here, and ParseId judges it.
        return typed && !(text.at(0) >= '0' && text.at(0) <= '9');
    }
    if (watched == edtPWD) {
        if (IsEnter(key)) {
            if (edtVal->isVisible()) {
                edtVal->setFocus();
            } else {
                btnLoginClick();
            }
            return true;
        }
        // The key itself still goes on to the edit, which inserts or deletes after the saved
        // password has been dropped.
        if (EditsText(key)) KeyInPassword();
        return false;
    }
    if (watched == edtVal && IsEnter(key)) {
        btnLoginClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmChatIM::LoginRefused(const std::string& text) {
    // The old code is replaced before the message appears, so the next attempt faces a new
    // picture.
    DrawValidateCode();
    ShowBox(Q(text));
}

// --- logging in from the menus -------------------------------------------------------------------

void TfrmChatIM::StartLogin(std::uint8_t loginStatus) {
    auto& login = core_->Login;
    // Only a window in the logged-in state with no attempt running gets past this; a first login
    // goes through btnLoginClick.
    if (login.AttemptRunning() || login.LoginState() != TLoginExchange::kLoggedIn) return;
    core_->LoginFromStateMenu(loginStatus);
    SetTrayIcon(trayIndex_, true);
}

void TfrmChatIM::ChangeUserExecute() {
    core_->OfflineAction();
    core_->Login.Abandon();
    // Nobody is logged in: the window is the one before a login again.
    setWindowTitle(kStartCaption);
    // The endpoint key gets the same caption as the window title, so the two have to change
    // together.
    UpdateEndpointKey(kStartCaption);
    SetTrayHint(core_->ChatCFG.SiteName);
    edtVal->clear();
    DrawValidateCode();
    chkBoxAutoLogin->setChecked(false);
    // setChecked does not emit clicked, so the handler is called by hand to unlock the
    // save-password box, which is then cleared for the next user.
    chkBoxAutoLoginClick(false);
    chkBoxSavePWD->setChecked(false);
    cmbBoxID->setFocus();
}

}  // namespace kal
