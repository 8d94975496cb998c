#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kal::room {

// "赠言": the dedication word that travels with a gift, at most 40 GBK bytes (20 Chinese
// characters); longer input is cut on a character. exec() == Accepted is "确定".
class Tpresent : public QDialog {
    Q_OBJECT
public:
    explicit Tpresent(QWidget* parent = nullptr);

    // The word as typed (UTF-8).
    std::string StrWord() const;

    QLabel* lbl1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCanel = nullptr;

private:
    void KeepWithinLimit();
};

}  // namespace kal::room
