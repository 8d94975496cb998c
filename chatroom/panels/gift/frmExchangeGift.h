#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kal::room {

// "兑礼": turns part of the own gift value into coins. A top-level window of its own (on top,
// with its own task-bar button); on OK it checks the value and hands it with the MD5 digest of
// the exchange password to OnExchangeGift, never the password itself.
class TfrmExchangeGift : public QWidget {
    Q_OBJECT
public:
    TfrmExchangeGift();

    // Writes the current value and shows the window (not modally).
    void ShowValue(QObject* roomWindow, std::uint32_t current);

    // (value to exchange, password digest): raised when the checks pass; then the window closes.
    std::function<void(std::int32_t value, const std::string& digest)> OnExchangeGift;
    // Where a refusal is told (the hall's notice box).
    std::function<void(const std::string& text)> ShowNotice;

    void btnOKClick();

    QLineEdit* edtGiftNow = nullptr;
    QLineEdit* edtGiftExchange = nullptr;
    QLineEdit* edtMoneyPwd = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    QObject* roomWindow_ = nullptr;  // kept, as the room window hands it over
};

}  // namespace kal::room
