#include "chatroom/panels/manage/frmAddBlackIP.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/room/RoomMngRecord.h"

namespace kal::room {

TfrmAddBlackIP::TfrmAddBlackIP(QWidget* parent) : QDialog(parent, kInputDialogFlags) {
    setObjectName(QStringLiteral("TfrmAddBlackIP"));
    setWindowTitle(QStringLiteral("添加黑IP"));
    setFixedSize(218, 119);
    edtBlackIP = new QLineEdit(this);
    edtBlackIP->setObjectName(QStringLiteral("edtBlackIP"));
    // Four groups of up to three digits; a blank where no digit is typed.
    edtBlackIP->setInputMask(QStringLiteral("000.000.000.000; "));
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
    layout->addWidget(new QLabel(QStringLiteral("请输入IP地址："), this));
    layout->addWidget(edtBlackIP);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmAddBlackIP::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAddBlackIP::btnOKClick() {
    Value = QString::fromStdString(AddBlackIPValue(edtBlackIP->displayText().toStdString()));
    accept();
}

}  // namespace kal::room
