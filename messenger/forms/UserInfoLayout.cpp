/*
 * Builds the boxes of a user-details window and returns pointers to them in one struct.
 * BuildUserInfoLayout creates the tab widget and the buttons, while the two page builders fill the
 * same struct by reference and return only the finished page. The options choose the third field
 * of the first page and whether a label stands under the head picture. No user data is written
 * here, and the update button is left unconnected.
 */
#include "messenger/forms/UserInfoLayout.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kal {
namespace {

// The parent owns the edit, so the pointers kept in TUserInfoBoxes must not be deleted or used
// after the window is gone. The name is read as Latin-1, so it has to stay plain ASCII.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}

QWidget* BasicPage(TUserInfoBoxes& b, const TUserInfoLayoutOptions& options) {
    auto* basic = new QWidget;
    b.edtUserID = ReadOnlyEdit(basic, "edtUserID");
    b.edtNickName = ReadOnlyEdit(basic, "edtNickName");
    b.edtThird = ReadOnlyEdit(basic, options.thirdName);
    b.edtAliasName = ReadOnlyEdit(basic, "edtAliasName");
    b.edtSex = ReadOnlyEdit(basic, "edtSex");
    b.edtAge = ReadOnlyEdit(basic, "edtAge");
    b.memNote = new QPlainTextEdit(basic);
    b.memNote->setObjectName(QStringLiteral("memNote"));
    b.memNote->setReadOnly(true);
    b.memNote->setFixedHeight(72);
    b.ImgHead = new QLabel(basic);
    b.ImgHead->setObjectName(QStringLiteral("ImgHead"));
    b.ImgHead->setFixedSize(80, 80);
    // The selector goes by object name, which keeps the border off other labels; renaming ImgHead
    // without changing it here loses the frame.
    b.ImgHead->setStyleSheet(
        QStringLiteral("QLabel#ImgHead { border: 1px solid #a4c8ee; background: white; }"));
    b.ImgHead->setAlignment(Qt::AlignCenter);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("用户号码"), b.edtUserID);
    fields->addRow(QStringLiteral("用户昵称"), b.edtNickName);
    // The caption arrives as a plain char pointer holding Chinese text, so it is decoded as UTF-8,
    // unlike the ASCII object name.
    fields->addRow(QString::fromUtf8(options.thirdCaption), b.edtThird);
    fields->addRow(QStringLiteral("别名"), b.edtAliasName);
    fields->addRow(QStringLiteral("性别"), b.edtSex);
    fields->addRow(QStringLiteral("年龄"), b.edtAge);
    auto* head = new QVBoxLayout;
    head->addWidget(b.ImgHead);
    // Without this option lbIsVisable stays null, so a caller must test it before use.
    if (options.visibilityLabel) {
        b.lbIsVisable = new QLabel(basic);
        b.lbIsVisable->setObjectName(QStringLiteral("lbIsVisable"));
        b.lbIsVisable->setAlignment(Qt::AlignCenter);
        head->addWidget(b.lbIsVisable);
    }
    head->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addSpacing(10);
    top->addLayout(head);
    auto* basicLayout = new QVBoxLayout(basic);
    basicLayout->addLayout(top);
    basicLayout->addWidget(new QLabel(QStringLiteral("个人说明"), basic));
    basicLayout->addWidget(b.memNote);
    return basic;
}

QWidget* ContactPage(TUserInfoBoxes& b) {
    auto* contact = new QWidget;
    b.edtCountry = ReadOnlyEdit(contact, "edtCountry");
    b.edtProvince = ReadOnlyEdit(contact, "edtProvince");
    b.edtPhone = ReadOnlyEdit(contact, "edtPhone");
    b.edtMobile = ReadOnlyEdit(contact, "edtMobile");
    b.edtEmail = ReadOnlyEdit(contact, "edtEmail");
    b.edtQQ = ReadOnlyEdit(contact, "edtQQ");
    auto* contactLayout = new QFormLayout(contact);
    contactLayout->addRow(QStringLiteral("国家"), b.edtCountry);
    contactLayout->addRow(QStringLiteral("省份"), b.edtProvince);
    contactLayout->addRow(QStringLiteral("电话"), b.edtPhone);
    contactLayout->addRow(QStringLiteral("手机"), b.edtMobile);
    contactLayout->addRow(QStringLiteral("EMail"), b.edtEmail);
    contactLayout->addRow(QStringLiteral("QQ"), b.edtQQ);
    return contact;
}

}  // namespace

TUserInfoBoxes BuildUserInfoLayout(QWidget* window, const TUserInfoLayoutOptions& options) {
    TUserInfoBoxes b;
    b.PageControl = new QTabWidget(window);
    b.PageControl->setObjectName(QStringLiteral("PageControl"));
    // BasicPage creates the page without a parent; addTab takes it over, and from then on the tab
    // widget frees it.
    b.PageControl->addTab(BasicPage(b, options), QStringLiteral("基本信息"));
    b.PageControl->addTab(ContactPage(b), QStringLiteral("联系方式"));

    b.btnUpdate = new QPushButton(QStringLiteral("更新"), window);
    b.btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    b.btnClose = new QPushButton(QStringLiteral("关闭"), window);
    b.btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(b.btnUpdate);
    buttons->addWidget(b.btnClose);
    // Given the window as parent, the layout installs itself there, so the window must not have a
    // layout already.
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(b.PageControl);
    layout->addLayout(buttons);
    window->resize(380, 340);
    QObject::connect(b.btnClose, &QPushButton::clicked, window, &QWidget::close);
    return b;
}

}  // namespace kal
