#pragma once

#include <QDialog>
#include <QList>
#include <functional>

#include "chatroom/hall/HallUserInfo.h"
#include "chatroom/hall/SelfInfoChange.h"

class QLineEdit;
class QPushButton;

namespace kal::room {

// The personal-data window: the own nickname, login password and exchange password. It checks
// the old passwords against the own hall record and hands the change to the hall
// (OnSelfInfo), which sends it; the hall's answer comes back through DoModifyResult. It stays
// open until the change succeeded and frees itself when closed.
class TfrmSelfInfo : public QDialog {
    Q_OBJECT
public:
    // `user` is the hall's own record (HallUser); it outlives the window.
    explicit TfrmSelfInfo(THallUserInfo& user, QWidget* parent = nullptr);
    ~TfrmSelfInfo() override;

    // Every personal-data window open now: the hall hands each its answer.
    static QList<TfrmSelfInfo*> OpenInstances();

    // The change to send, for the hall's SendSelfInfo.
    std::function<void(const TSelfInfoChange&)> OnSelfInfo;

    void btnEnterClick();
    // 0: the change is done, the nickname kept in the own record and the window closed; any
    // other code leaves the window open with its entries.
    void DoModifyResult(int result);

    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    QLineEdit* edtpwd_old = nullptr;
    QLineEdit* edtpwd_new = nullptr;
    QLineEdit* edtpwd_new1 = nullptr;
    QLineEdit* edtexpwd_old = nullptr;
    QLineEdit* edtexpwd_new = nullptr;
    QLineEdit* edtexpwd_new1 = nullptr;
    QPushButton* btnEnter = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    THallUserInfo& user_;
};

}  // namespace kal::room
