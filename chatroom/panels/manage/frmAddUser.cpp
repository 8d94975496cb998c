#include "chatroom/panels/manage/frmAddUser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/room/RoomMngRecord.h"

namespace kal::room {

TfrmAddUser::TfrmAddUser(QWidget* parent) : QDialog(parent, kInputDialogFlags) {
    setObjectName(QStringLiteral("TfrmAddUser"));
    setFixedSize(218, 119);
    edtAddUser = new QLineEdit(this);
    edtAddUser->setObjectName(QStringLiteral("edtAddUser"));
    // Digits only, as a number edit takes them.
    edtAddUser->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,10}")), this));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("要添加的用户号："), this));
    layout->addWidget(edtAddUser);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmAddUser::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAddUser::btnOKClick() {
    Value = QString::fromStdString(AddUserValue(edtAddUser->text().toStdString()));
    accept();
}

}  // namespace kal::room
