#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kal {

// Someone added the user ("系统消息"): "确定" with "将对方加为好友" ticked opens the add-friend
// dialog for that user (AddBack). The choice is hidden when the user is a friend already.
class TfrmAddFriendNotify : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAddFriendNotify(QWidget* parent = nullptr);

    void Setup(std::uint32_t userId, const QString& nickname);
    void btnOKClick();

    std::uint32_t UserID() const { return userId_; }
    // Opens the add-friend dialog for the user (set by whoever shows the notice).
    std::function<void(std::uint32_t userId, const QString& nickname)> AddBack;

    QLabel* lblTip = nullptr;
    QCheckBox* chkAddBack = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    std::uint32_t userId_ = 0;
    QString nickname_;
};

// Someone refused the user's friend request. Stays on top and belongs to the desktop.
class TfrmRejectNotify : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRejectNotify(QWidget* parent = nullptr);

    void Setup(std::uint32_t userId, const QString& nickname);

    std::uint32_t UserID() const { return userId_; }

    QLabel* lblTip = nullptr;
    QPushButton* btnOK = nullptr;

private:
    std::uint32_t userId_ = 0;
};

}  // namespace kal
