#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace kal::room {

// Asks for a user number to add to one of the management window's lists; the caller sets the
// caption and reads Value after "确定" (empty when the number did not read).
class TfrmAddUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddUser(QWidget* parent = nullptr);

    QString Value;

    void btnOKClick();

    QLineEdit* edtAddUser = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace kal::room
