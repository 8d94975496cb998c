#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kal::room {

class TGift;
class TGiftChooser;
class TUserInfo_Chat;

// "批量送礼": one gift and a count for any number of room members. exec() == Accepted is
// "送礼"; the room window then sends the gift to each picked member.
class TfrmBatchGift : public QDialog {
    Q_OBJECT
public:
    TfrmBatchGift(const TGift& gifts, QWidget* parent);

    // A member to pick: "<id>  <nickname>", unchecked.
    void AddUser(const TUserInfo_Chat& user);
    // The picked members, in the order they were picked.
    int UserCount() const { return static_cast<int>(picked_.size()); }
    std::uint32_t GetUserID(int n) const { return picked_.at(static_cast<std::size_t>(n)); }
    const std::vector<std::uint32_t>& PickedUsers() const { return picked_; }
    int GiftCount() const;
    std::uint32_t GiftID() const;

    TGiftChooser* Chooser = nullptr;
    QListWidget* lv1 = nullptr;
    QLabel* lblGiftSum = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCanel = nullptr;

private:
    void ItemChanged(QListWidgetItem* item);
    void ShowSum();

    std::vector<std::uint32_t> picked_;
};

}  // namespace kal::room
