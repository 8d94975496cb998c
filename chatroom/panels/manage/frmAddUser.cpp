/*
 * Asks for one user number and leaves it in Value, which is set before the dialog is accepted.
 */
#include "chatroom/panels/manage/frmAddUser.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "chatroom/panels/manage/InputDialog.h"
#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/room/RoomMngRecord.h"

namespace kal::room {

TfrmAddUser::TfrmAddUser(QWidget* parent) : QDialog(parent, kInputDialogFlags) {
    setObjectName(QStringLiteral("TfrmAddUser"));
    const TInputDialogParts parts =
        BuildInputDialog(*this, QStringLiteral("要添加的用户号："), QStringLiteral("edtAddUser"));
    edtAddUser = parts.Edit;
    btnOK = parts.OK;
    btnCancel = parts.Cancel;
    // Digits only, as a number edit takes them.
    edtAddUser->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,10}")), this));
    connect(btnOK, &QPushButton::clicked, this, &TfrmAddUser::btnOKClick);
}

void TfrmAddUser::btnOKClick() {
    // The validator also lets through an empty text, a lone minus and ten digits beyond
    // 4294967295. The dialog accepts in these cases too, so the caller has to expect an empty
    // Value.
    Value = QString::fromStdString(AddUserValue(edtAddUser->text().toStdString()));
    accept();
}

}  // namespace kal::room
