#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/base/Tick.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kal::room {

// The login window of the chat-room program, shown modally when it starts without the
// messaging client's words. It only fills HallUser and RoomConfig: the hall server checks the
// login later. Accepted (modal result 1) opens the hall; anything else ends the program.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget* parent = nullptr, const Clock& clock = SystemClock::Instance());

    void btnLoginClick();
    void btnCancelClick();
    void btn_TouristUserClick();
    // Opens the registration window modally; a new number comes back into the two boxes.
    void llbRegisterClick();
    // Forgets the user in the id box: its folder in the data folder, its saved password and
    // its place in LoginInfo.dat.
    void LabDelUserClick();
    // Removes the id box's id from LoginInfo.dat and from the list.
    void DeleteLoginID();

    // The question before a user is deleted; true goes on. By default a warning box with OK
    // and Cancel. Tests answer it themselves.
    std::function<bool(const QString& text)> Confirm;

    QComboBox* edtUserID = nullptr;
    QLineEdit* edtUserPwd = nullptr;
    QCheckBox* CBMemPwd = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btn_TouristUser = nullptr;
    QLabel* llbRegister = nullptr;
    QLabel* LabDelUser = nullptr;
    QLabel* Image1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void LoadRecentIDs();
    // The saved password of the id in the box, when it is a number.
    void LoadSavedPassword();

    const Clock& clock_;
};

// After the hall accepted a registered user's login: the id goes to the top of LoginInfo.dat,
// and the password typed at the login window is kept in the keyring while "记住密码" was ticked
// (otherwise any kept one is forgotten). A start from the messaging client has no typed
// password and keeps none.
void SaveHallLogin(std::uint32_t userId);

}  // namespace kal::room
