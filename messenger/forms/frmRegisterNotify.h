#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QPushButton;

namespace kal {

// The notice of a successful registration ("注册通知"). "确定" hands the new account to the
// login panel of the main window (id and password in, both check boxes cleared) and closes.
class TfrmRegisterNotify : public QWidget {
    Q_OBJECT
public:
    // loginWindow: the window that holds the login panel (cmbBoxID, edtPWD, chkBoxSavePWD,
    // chkBoxHide).
    TfrmRegisterNotify(std::uint32_t userId, const QString& nickName, const QString& password,
                       QWidget* loginWindow, QWidget* parent = nullptr);

    static TfrmRegisterNotify* ShowRegisterNotify(std::uint32_t userId, const QString& nickName,
                                                  const QString& password, QWidget* loginWindow);

    // "确定".
    void Confirm();

    QLabel* lblUserID = nullptr;
    QLabel* lblNickName = nullptr;
    QLabel* lblUserPwd = nullptr;
    QPushButton* btnOK = nullptr;

private:
    QString userId_;
    QString password_;
    QPointer<QWidget> loginWindow_;
};

}  // namespace kal
