#include "messenger/forms/frmUserInfo.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <mutex>
#include <optional>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/forms/frmSelectHead.h"
#include "platform/base/Gbk.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}

QString LazyNote() { return QStringLiteral("此人很懒,没有任何说明"); }

}  // namespace

TfrmUserInfo::TfrmUserInfo(TChatIMCore& core, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(core) {
    setObjectName(QStringLiteral("TfrmUserInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("查看资料"));
    Send = [&core](const IMPacket& packet) { core.SendCommand(packet); };

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    auto* basic = new QWidget;
    edtUserID = ReadOnlyEdit(basic, "edtUserID");
    edtNickName = ReadOnlyEdit(basic, "edtNickName");
    edtUserScore = ReadOnlyEdit(basic, "edtUserScore");
    edtAliasName = ReadOnlyEdit(basic, "edtAliasName");
    edtSex = ReadOnlyEdit(basic, "edtSex");
    edtAge = ReadOnlyEdit(basic, "edtAge");
    memNote = new QPlainTextEdit(basic);
    memNote->setObjectName(QStringLiteral("memNote"));
    memNote->setReadOnly(true);
    memNote->setFixedHeight(72);
    ImgHead = new QLabel(basic);
    ImgHead->setObjectName(QStringLiteral("ImgHead"));
    ImgHead->setFixedSize(80, 80);
    ImgHead->setStyleSheet(
        QStringLiteral("QLabel#ImgHead { border: 1px solid #a4c8ee; background: white; }"));
    ImgHead->setAlignment(Qt::AlignCenter);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("用户号码"), edtUserID);
    fields->addRow(QStringLiteral("用户昵称"), edtNickName);
    fields->addRow(QStringLiteral("用户积分"), edtUserScore);
    fields->addRow(QStringLiteral("别名"), edtAliasName);
    fields->addRow(QStringLiteral("性别"), edtSex);
    fields->addRow(QStringLiteral("年龄"), edtAge);
    auto* head = new QVBoxLayout;
    head->addWidget(ImgHead);
    head->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addSpacing(10);
    top->addLayout(head);
    auto* basicLayout = new QVBoxLayout(basic);
    basicLayout->addLayout(top);
    basicLayout->addWidget(new QLabel(QStringLiteral("个人说明"), basic));
    basicLayout->addWidget(memNote);
    PageControl->addTab(basic, QStringLiteral("基本信息"));

    auto* contact = new QWidget;
    edtCountry = ReadOnlyEdit(contact, "edtCountry");
    edtProvince = ReadOnlyEdit(contact, "edtProvince");
    edtPhone = ReadOnlyEdit(contact, "edtPhone");
    edtMobile = ReadOnlyEdit(contact, "edtMobile");
    edtEmail = ReadOnlyEdit(contact, "edtEmail");
    edtQQ = ReadOnlyEdit(contact, "edtQQ");
    auto* contactLayout = new QFormLayout(contact);
    contactLayout->addRow(QStringLiteral("国家"), edtCountry);
    contactLayout->addRow(QStringLiteral("省份"), edtProvince);
    contactLayout->addRow(QStringLiteral("电话"), edtPhone);
    contactLayout->addRow(QStringLiteral("手机"), edtMobile);
    contactLayout->addRow(QStringLiteral("EMail"), edtEmail);
    contactLayout->addRow(QStringLiteral("QQ"), edtQQ);
    PageControl->addTab(contact, QStringLiteral("联系方式"));

    btnUpdate = new QPushButton(QStringLiteral("更新"), this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    resize(380, 340);

    connect(btnUpdate, &QPushButton::clicked, this, &TfrmUserInfo::RequestUpdate);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());
}

TfrmUserInfo* TfrmUserInfo::ShowUserInfo(TChatIMCore& core, const TUserRecord& record) {
    auto* w = new TfrmUserInfo(core);
    w->SetUser(record);
    // Over the window it was asked from (a chat window or the main window), on that screen,
    // at the size its layout will give it.
    w->resize(w->size().expandedTo(w->minimumSizeHint()));
    PlaceOver(w);
    w->show();
    // The friend list brings no age or note: the window starts from the record and asks for
    // the rest at once, as the chat window does, rather than waiting for "更新".
    if (core.OwnUser.IsLoggedIn()) w->AskDetails();
    return w;
}

void TfrmUserInfo::RefreshAll(std::uint32_t userId) {
    const auto windows =
        WindowRegistry::Instance().FindAll(staticMetaObject.className(), QString::number(userId));
    for (QWidget* w : windows) {
        if (auto* info = qobject_cast<TfrmUserInfo*>(w)) info->Refresh();
    }
}

std::uint32_t TfrmUserInfo::UserID() const { return edtUserID->text().trimmed().toUInt(); }

void TfrmUserInfo::SetUser(const TUserRecord& record) {
    edtUserID->setText(QString::number(record.UserID));
    FillDetails(record);
    const QString note = Q(record.Note);
    SetNote(note.trimmed().isEmpty() ? LazyNote() : note);
    btnUpdate->setEnabled(true);
    HeadID = record.HeadID;
    SetKey();
    DrawHead();
}

void TfrmUserInfo::SetFoundUser(std::uint32_t userId, const QString& nickName, int sex, int age,
                                const QString& region, int headId) {
    edtUserID->setText(QString::number(userId));
    edtNickName->setText(nickName);
    edtSex->setText(Q(SexText(sex)));
    edtAge->setText(QString::number(age));
    edtProvince->setText(region);
    HeadID = headId;
    SetKey();
    DrawHead();
}

void TfrmUserInfo::Refresh() {
    const std::optional<TUserRecord> found = core_.UserStore.FindFriend(UserID());
    if (found) {
        FillDetails(*found);
        // Until "更新" asks for it, a blank note keeps the placeholder that SetUser showed.
        const QString note = Q(found->Note);
        SetNote(updatePressed_ || !note.trimmed().isEmpty() ? note : LazyNote());
    }
    btnUpdate->setEnabled(true);
}

void TfrmUserInfo::RequestUpdate() {
    updatePressed_ = true;
    AskDetails();
}

void TfrmUserInfo::AskDetails() {
    if (Send) Send(imreq::UserDetails(core_.OwnUser, UserID()));
}

void TfrmUserInfo::FillDetails(const TUserRecord& r) {
    edtNickName->setText(Q(r.NickName));
    edtUserScore->setText(QString::number(r.UserScore));
    edtSex->setText(Q(SexText(r.Sex)));
    edtAge->setText(QString::number(r.Age));
    edtCountry->setText(Q(r.Country));
    edtProvince->setText(Q(r.Province));
    edtPhone->setText(Q(r.Phone));
    edtMobile->setText(Q(r.Mobile));
    edtEmail->setText(Q(r.Email));
    edtQQ->setText(Q(r.QQ));
}

// The capacity counts GBK bytes, as the record's note field does: a Chinese character takes two.
void TfrmUserInfo::SetNote(const QString& note) {
    const std::string gbk = Gbk::FromUtf8(S(note));
    memNote->setPlainText(Q(Gbk::ToUtf8(Gbk::Cut(gbk, kNoteCapacity))));
}

void TfrmUserInfo::SetKey() { WindowRegistry::Instance().SetKey(this, QString::number(UserID())); }

void TfrmUserInfo::DrawHead() {
    const QPixmap head = HeadPicture40(HeadID);
    ImgHead->setPixmap(head.isNull() ? QPixmap() : head.scaled(80, 80));
}

void TfrmUserInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) DrawHead();
}

}  // namespace kal
