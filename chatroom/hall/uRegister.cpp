/*
 * Shows the registration form, checks its input and sends it to the hall servers through a
 * register exchange. The register button starts the exchange, a timer pumps it, and its two
 * callbacks report an answer or the lack of one. The button stays disabled from the start of a
 * request until it fails. Success stores the new user ID and accepts the dialog, after which its
 * opener can still read the ID and the typed password.
 */
#include "chatroom/hall/uRegister.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "chatroom/hall/uGlobal.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

constexpr char kHeadsFile[] = "Picture/ImgsHead16.bmp";

// Copies only the filled front of the fixed array; ServerCount must lie between 0 and the array's
// size.
std::vector<std::uint32_t> HallServerList() {
    const TkalChatCFG& config = RoomConfig();
    return {config.HallServers.begin(), config.HallServers.begin() + config.ServerCount};
}

QLineEdit* Edit(const char* name, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The limit counts UTF-16 units, not bytes: a common Chinese character uses one of the 16 in
    // the nickname.
    edit->setMaxLength(maxLength);
    return edit;
}

std::string Text(const QLineEdit* edit) { return S(edit->text()); }

}  // namespace

// The shared cipher, the server list and the hall port are taken at construction, so the global
// configuration must be loaded before this dialog is made.
TfrmRegister::TfrmRegister(QWidget* parent, const Clock& clock)
    : QDialog(parent),
      exchange_(std::make_unique<TRegisterExchange>(RoomEncrypt(), HallServerList(),
                                                    RoomConfig().PortHall, clock)) {
    setObjectName(QStringLiteral("TfrmRegister"));
    setWindowTitle(QStringLiteral("用户注册"));

    edt_NickName = Edit("edt_NickName", 16, this);
    edt_Age = new QSpinBox(this);
    edt_Age->setObjectName(QStringLiteral("edt_Age"));
    edt_Age->setRange(18, 99);
    edt_Age->setValue(18);
    cbb_Sex = new QComboBox(this);
    cbb_Sex->setObjectName(QStringLiteral("cbb_Sex"));
    // The order matters: the index of the choice is what gets sent, 0 for the first entry and 1
    // for the second.
    cbb_Sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    edt_Pwd = Edit("edt_Pwd", 32, this);
    edt_Pwd->setEchoMode(QLineEdit::Password);
    edt_Pwds = Edit("edt_Pwds", 32, this);
    edt_Pwds->setEchoMode(QLineEdit::Password);
    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setFixedSize(32, 32);
    btn_Head = new QPushButton(QStringLiteral("..."), this);
    btn_Head->setObjectName(QStringLiteral("btn_Head"));
    bsknmgsmn1 = new QMenu(this);
    bsknmgsmn1->setObjectName(QStringLiteral("bsknmgsmn1"));
    edt_Country = Edit("edt_Country", 50, this);
    edt_Province = Edit("edt_Province", 50, this);
    edt_Phone = Edit("edt_Phone", 30, this);
    edt_Mobile = Edit("edt_Mobile", 30, this);
    edt_Email = Edit("edt_Email", 50, this);
    edt_QQ = Edit("edt_QQ", 30, this);
    mmo_Note = new QPlainTextEdit(this);
    mmo_Note->setObjectName(QStringLiteral("mmo_Note"));
    mmo_Note->setFixedHeight(60);
    btn_Register = new QPushButton(QStringLiteral("注册"), this);
    btn_Register->setObjectName(QStringLiteral("btn_Register"));
    btn_Cancel = new QPushButton(QStringLiteral("取消"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));

    auto* basic = new QGroupBox(QStringLiteral("基本资料（必须）"), this);
    auto* basicForm = new QFormLayout(basic);
    basicForm->addRow(QStringLiteral("* 昵称："), edt_NickName);
    basicForm->addRow(QStringLiteral("* 年龄："), edt_Age);
    basicForm->addRow(QStringLiteral("* 性别："), cbb_Sex);
    basicForm->addRow(QStringLiteral("* 密码："), edt_Pwd);
    basicForm->addRow(QStringLiteral("* 确认密码："), edt_Pwds);
    auto* headRow = new QHBoxLayout;
    headRow->addWidget(img1);
    headRow->addWidget(btn_Head);
    headRow->addStretch();
    basicForm->addRow(QStringLiteral("* 头像："), headRow);
    auto* details = new QGroupBox(QStringLiteral("详细资料(可以不填)"), this);
    auto* detailForm = new QFormLayout(details);
    detailForm->addRow(QStringLiteral("国家："), edt_Country);
    detailForm->addRow(QStringLiteral("省份："), edt_Province);
    detailForm->addRow(QStringLiteral("电话："), edt_Phone);
    detailForm->addRow(QStringLiteral("手机："), edt_Mobile);
    detailForm->addRow(QStringLiteral("EMail："), edt_Email);
    detailForm->addRow(QStringLiteral("QQ："), edt_QQ);
    detailForm->addRow(QStringLiteral("个人简介："), mmo_Note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Register);
    buttons->addWidget(btn_Cancel);
    auto* whole = new QVBoxLayout(this);
    whole->addWidget(basic);
    whole->addWidget(details);
    whole->addLayout(buttons);

    connect(btn_Register, &QPushButton::clicked, this, &TfrmRegister::btn_RegisterClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &TfrmRegister::btn_CancelClick);
    connect(btn_Head, &QPushButton::clicked, this, [this] { bsknmgsmn1->popup(QCursor::pos()); });

    // Both callbacks capture this dialog, which owns the exchange, so they are set here once and
    // serve every later attempt.
    exchange_->OnAnswer = [this](const TRegisterAnswer& answer) {
        HandleRegisterAnswer(answer.Result, answer.UserID);
    };
    exchange_->OnNoAnswer = [this] { NoAnswer(); };
    pump_ = new QTimer(this);
    pump_->setInterval(kPumpMs);
    connect(pump_, &QTimer::timeout, this, &TfrmRegister::Pump);
    pump_->start();
}

TfrmRegister::~TfrmRegister() = default;

void TfrmRegister::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; resetting the form then would wipe what the user has typed.
    if (!event->spontaneous()) FormShow();
}

// Empties the text fields, so passwords from an earlier showing do not remain. Age and sex keep
// their last values, while the head goes back to the first picture through LoadHeads.
void TfrmRegister::FormShow() {
    for (QLineEdit* edit : {edt_NickName, edt_Pwd, edt_Pwds, edt_Country, edt_Province, edt_Phone,
                            edt_Mobile, edt_Email, edt_QQ})
        edit->clear();
    mmo_Note->clear();
    LoadHeads();
}

void TfrmRegister::LoadHeads() {
    // Clearing the menu deletes the actions it owns and their connections with them, so repeated
    // showings do not pile up entries.
    bsknmgsmn1->clear();
    heads_.clear();
    const QPixmap strip(QPath(Folders::ProgramDir() / kHeadsFile));
    // The strip holds square pictures side by side, each as wide as the strip is high.
    const int side = strip.height();
    // A strip of 64 by 16 gives four pictures, at x = 0, 16, 32 and 48; a remainder narrower than
    // a full square is left out. A file that does not load has height 0, and without the test on
    // side the loop would then never end.
    for (int x = 0; side > 0 && x + side <= strip.width(); x += side)
        heads_.push_back(strip.copy(x, 0, side, side));
    for (int i = 0; i < static_cast<int>(heads_.size()); ++i) {
        QAction* item = bsknmgsmn1->addAction(QIcon(heads_[i]), QString::number(i));
        // The index is captured by value, since each entry must keep its own number after the loop
        // has moved on.
        connect(item, &QAction::triggered, this, [this, i] { SelectHead(i); });
    }
    SelectHead(0);
}

void TfrmRegister::SelectHead(int index) {
    // The number is stored even when no picture matches it. Without a strip, head 0 is still sent
    // and the label stays as it was.
    head_ = index;
    if (index >= 0 && index < static_cast<int>(heads_.size()))
        img1->setPixmap(heads_[index].scaled(img1->size(), Qt::KeepAspectRatio));
}

QString TfrmRegister::TypedPassword() const { return edt_Pwd->text(); }

void TfrmRegister::btn_RegisterClick() {
    // Only these three fields can be left empty by mistake: age, sex and head always hold a value,
    // and the details are optional.
    if (edt_NickName->text().isEmpty() || edt_Pwd->text().isEmpty() || edt_Pwds->text().isEmpty()) {
        ShowMessageBox(this, QStringLiteral("资料没有填写完整！"));
        return;
    }
    if (edt_Pwd->text() != edt_Pwds->text()) {
        ShowMessageBox(this, QStringLiteral("两次输入密码不相同！"));
        return;
    }
    TRegisterInfo info;
    info.NickName = Text(edt_NickName);
    // The digest is taken over the GBK bytes of the password. For ASCII text these equal the UTF-8
    // bytes, but a Chinese password would give another digest without the conversion.
    info.PasswordDigest = TCrypt::MD5Hex(Gbk::FromUtf8(Text(edt_Pwd)));
    info.Head = static_cast<std::uint16_t>(head_);
    info.Sex = static_cast<std::uint16_t>(cbb_Sex->currentIndex());
    info.Age = static_cast<std::uint16_t>(edt_Age->value());
    info.Country = Text(edt_Country);
    info.Province = Text(edt_Province);
    info.Phone = Text(edt_Phone);
    info.Mobile = Text(edt_Mobile);
    info.Email = Text(edt_Email);
    info.QQ = Text(edt_QQ);
    info.Note = S(mmo_Note->toPlainText());
    exchange_->Start(info);
    // Blocks a second request while this one is running; NoAnswer and a refused answer enable the
    // button again.
    btn_Register->setEnabled(false);
}

void TfrmRegister::btn_CancelClick() { reject(); }

void TfrmRegister::Pump() {
    // A message box of a handler runs its own loop, in which this timer keeps firing.
    if (pumping_) return;
    // Set around the whole call, so a timer tick that arrives while a handler's message box is
    // open returns at once instead of entering the exchange again.
    pumping_ = true;
    exchange_->Pump();
    pumping_ = false;
}

// The form keeps its contents, so the user can try again without retyping.
void TfrmRegister::NoAnswer() {
    btn_Register->setEnabled(true);
    ShowMessageBox(this, QStringLiteral("注册失败！"));
}

void TfrmRegister::HandleRegisterAnswer(std::int16_t result, std::uint32_t id) {
    // Comes before any message box, whose own event loop would otherwise run with the exchange
    // still active.
    exchange_->Stop();
    // Zero is the only success value; any other result leaves the dialog open for another attempt.
    if (result != 0) {
        ShowMessageBox(this, QStringLiteral("注册失败！"));
        btn_Register->setEnabled(true);
        return;
    }
    // Stored before accept, so the ID is in place when the dialog's opener continues.
    newUserId_ = id;
    ShowMessageBox(this, QStringLiteral("您的ID是：") + QString::number(id));
    accept();
}

}  // namespace kal::room
