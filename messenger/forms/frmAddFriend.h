#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "messenger/core/UserGroup.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kal {

class TChatIMCore;

// The add-friend dialog ("添加好友"): the friend group to put the user in, then 10046. The
// answer (10047) reaches the dialog of that user through AddSucceeded or AddFailed. Frees itself
// when closed.
class TfrmAddFriend : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAddFriend(TChatIMCore& core, QWidget* parent = nullptr);

    // A new dialog for the user, filled (SetTarget) and shown: owned by `owner` (closed with
    // it), or a window of its own that goes with `mainWindow`.
    static TfrmAddFriend* ShowAddFriend(TChatIMCore& core, std::uint32_t userId,
                                        const QString& nickname, QWidget* owner,
                                        QObject* mainWindow);
    // Every open add-friend dialog of the user.
    static QList<TfrmAddFriend*> FindAll(const TChatIMCore& core, std::uint32_t userId);
    const TChatIMCore& Core() const { return core_; }

    // The tip and the own friend groups (not the strangers nor the blacklist), the first chosen.
    void SetTarget();
    // "确定": 10046 with the group of the combo's text (-1 for none); waits for the answer.
    void btnOKClick();
    // The answer: "添加成功" moves the new friend into the chosen group and closes (the caller
    // rebuilds the friend tree); "添加失败" lets the user try again.
    void AddSucceeded(const QString& tip);
    void AddFailed(const QString& tip);

    std::uint32_t FriendID = 0;
    QString Nickname;  // at most 30 GBK bytes
    std::int32_t GroupID = -1;

    QLabel* lblTip = nullptr;
    QComboBox* cmbGroup = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void SetWaiting(bool waiting);

    TChatIMCore& core_;
    std::vector<TGroupEntry> offered_;
};

}  // namespace kal
