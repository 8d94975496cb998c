#pragma once

#include <QString>

class QDialog;
class QLineEdit;
class QPushButton;

namespace kal::room {

// The parts of the management window's small input dialogs: a prompt over one edit, and
// "确定" (the default) and "取消" (rejects) below it at the right.
struct TInputDialogParts {
    QLineEdit* Edit = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
};

// Builds them into `dialog` (218 × 119); the edit takes `editName` as its object name.
TInputDialogParts BuildInputDialog(QDialog& dialog, const QString& prompt, const QString& editName);

}  // namespace kal::room
