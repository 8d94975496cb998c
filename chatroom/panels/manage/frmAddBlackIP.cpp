/*
 * Asks for an IPv4 address through a masked edit and leaves the result in Value for the caller to
 * read after the dialog is accepted.
 */
#include "chatroom/panels/manage/frmAddBlackIP.h"

#include <QLineEdit>
#include <QPushButton>

#include "chatroom/panels/manage/InputDialog.h"
#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/room/RoomMngRecord.h"

namespace kal::room {

TfrmAddBlackIP::TfrmAddBlackIP(QWidget* parent) : QDialog(parent, kInputDialogFlags) {
    setObjectName(QStringLiteral("TfrmAddBlackIP"));
    setWindowTitle(QStringLiteral("添加黑IP"));
    const TInputDialogParts parts =
        BuildInputDialog(*this, QStringLiteral("请输入IP地址："), QStringLiteral("edtBlackIP"));
    edtBlackIP = parts.Edit;
    btnOK = parts.OK;
    btnCancel = parts.Cancel;
    // Four groups of up to three digits; a blank where no digit is typed.
    edtBlackIP->setInputMask(QStringLiteral("000.000.000.000; "));
    connect(btnOK, &QPushButton::clicked, this, &TfrmAddBlackIP::btnOKClick);
}

void TfrmAddBlackIP::btnOKClick() {
    // With a mask set, text() drops the blanks while displayText() keeps the padded form, such as
    // "10 .0  .0  .1  ", which AddBlackIPValue receives.
    Value = QString::fromStdString(AddBlackIPValue(edtBlackIP->displayText().toStdString()));
    accept();
}

}  // namespace kal::room
