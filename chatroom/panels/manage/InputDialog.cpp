/*
 * Lays out a prompt, an edit and two buttons in a caller's dialog and returns pointers to them.
 */
#include "chatroom/panels/manage/InputDialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kal::room {

TInputDialogParts BuildInputDialog(QDialog& dialog, const QString& prompt,
                                   const QString& editName) {
    TInputDialogParts parts;
    dialog.setFixedSize(218, 119);
    // Each widget gets the dialog as parent and is deleted with it, so the returned pointers are
    // borrowed and end with the dialog.
    parts.Edit = new QLineEdit(&dialog);
    parts.Edit->setObjectName(editName);
    parts.OK = new QPushButton(QStringLiteral("确定"), &dialog);
    parts.OK->setObjectName(QStringLiteral("btnOK"));
    parts.OK->setDefault(true);
    parts.Cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    parts.Cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(parts.OK);
    buttons->addWidget(parts.Cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(prompt, &dialog));
    layout->addWidget(parts.Edit);
    layout->addLayout(buttons);
    // Only Cancel is connected here. The caller must connect OK, since it has to read the edit
    // before accepting.
    QObject::connect(parts.Cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return parts;
}

}  // namespace kal::room
