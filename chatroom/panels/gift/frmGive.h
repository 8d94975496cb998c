#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kal::room {

class TGift;
struct TGiftRecord;

// "赠送礼品": the gift panel. One tab per gift category, each a list of 38 x 38 gift icons; a
// click on an icon gives that gift at once, in the count of the count box, to the member the
// room window has chosen. Shows the coin balance, the anonymous box and the batch button. It
// hides itself when it loses activation and is reused.
class TfrmGive : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 38;
    static constexpr int kIconSpacing = 50;

    explicit TfrmGive(QWidget* owner);

    // Builds the tabs, lists and icons; `pictureFolder` is the program's Picture folder
    // (ending with '/'), the icons lie in its kalGive/. Called once, right after creation.
    void InitGiftList(std::uint32_t userId, const std::string& pictureFolder, const TGift& gifts);

    void SetUserMoney(std::int64_t coins);
    void SetGiftValue(std::int64_t value);
    std::int64_t UserMoney() const { return userMoney_; }
    std::int64_t GiftValue() const { return giftValue_; }
    bool IsAnonymity() const;

    // Left edge at the point's x, bottom edge at its y.
    void PlaceAt(const QPoint& cursor);

    // (panel, gift id, count): an icon was clicked.
    std::function<void(TfrmGive& sender, std::int32_t giftId, std::int32_t count)> OnGiveGift;
    // The batch button.
    std::function<void()> BatchGift;

    // The list of a category tab, and the gift behind an item.
    QListWidget* CategoryList(int index) const;
    static const TGiftRecord* GiftOf(const QListWidgetItem* item);
    // The hover text of an item with a gift: "名称：<name>", a line break, "单价:<price>".
    static QString InfoTip(const TGiftRecord& gift);

    QTabWidget* GiftPage = nullptr;
    QLabel* LabUserMoney = nullptr;
    QLabel* LabUserMoneyValue = nullptr;
    QLabel* LabGift = nullptr;
    QLabel* LabGiftValue = nullptr;
    QCheckBox* CkIsAnonymity = nullptr;
    QToolButton* bsBtnBatchGift = nullptr;
    QSpinBox* EdtGiftNum = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    QListWidget* AddCategory(const QString& caption);
    QPixmap IconOf(const TGiftRecord& gift) const;
    void ListClick(QListWidget* list, QListWidgetItem* item);

    std::uint32_t userId_ = 0;
    std::string pictureFolder_;
    const TGift* gifts_ = nullptr;
    std::vector<QListWidget*> lists_;
    std::int64_t userMoney_ = 0;
    std::int64_t giftValue_ = 0;
};

}  // namespace kal::room
