#pragma once

#include <QDialog>
#include <cstdint>

class QPushButton;

namespace kal::room {

class TGift;
class TGiftChooser;

// "设置密麦条件": the gift and count that others must give to connect to the own paid private
// microphone. exec() == QDialog::Accepted is "确定" (modal result 1); closing or "取消" rejects.
class TfrmFeeMicGift : public QDialog {
    Q_OBJECT
public:
    TfrmFeeMicGift(const TGift& gifts, QWidget* parent);

    // The catalogue has no gift to choose.
    bool Empty() const;
    // The chosen gift's id, 0 when none.
    std::uint32_t GiftID() const;
    int GiftCount() const;

    TGiftChooser* Chooser = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCanel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kal::room
