#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace kal::room {

// Asks for an IPv4 address for the room's black IP list ("添加黑IP"): four groups of up to
// three digits; Value is the text with its blanks removed.
class TfrmAddBlackIP : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddBlackIP(QWidget* parent = nullptr);

    QString Value;

    void btnOKClick();

    QLineEdit* edtBlackIP = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace kal::room
