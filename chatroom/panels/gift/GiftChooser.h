#pragma once

#include <QObject>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace kal::room {

class TGift;
struct TGiftRecord;

// The gift chooser of the batch-gift and paid-microphone dialogs: a category, a gift of that
// category and a count. The chosen gift is the LAST record of the catalogue whose category and
// name equal the two boxes' texts (records may repeat a name); 0 while none matches.
class TGiftChooser : public QObject {
    Q_OBJECT
public:
    // Makes its controls as children of `parent`; the dialog lays them out.
    TGiftChooser(const TGift& gifts, QWidget* parent);

    // The dialog's show: the categories in catalogue order, the first one chosen.
    void Fill();
    // cbbType changed: its gifts, the first one chosen.
    void TypeChange();
    // cbbGift changed: the matching record's name, price and picture; its id.
    void GiftChange();

    std::uint32_t GiftID() const { return giftId_; }
    int GiftCount() const;
    // No gift to choose: the catalogue has none.
    bool Empty() const;

    QComboBox* cbbType = nullptr;
    QComboBox* cbbGift = nullptr;
    QSpinBox* edtCount = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblPrice = nullptr;
    QLabel* img1 = nullptr;  // 30 x 30, the picture stretched

signals:
    // The count box changed (the batch dialog's total follows it).
    void CountChanged();

private:
    const TGift& gifts_;
    std::uint32_t giftId_ = 0;
};

}  // namespace kal::room
