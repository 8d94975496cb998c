#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

#include "chatroom/hall/RegisterExchange.h"
#include "platform/base/Tick.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace kal::room {

// The registration window: a new user fills in the form and gets a number from a hall server,
// asked in turn every 2000 ms. Accepted (modal result 1) once a server gave the number.
class TfrmRegister : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPumpMs = 100;

    explicit TfrmRegister(QWidget* parent = nullptr, const Clock& clock = SystemClock::Instance());
    ~TfrmRegister() override;

    void btn_RegisterClick();
    void btn_CancelClick();
    // The 100 ms pump: the schedule and one received packet.
    void Pump();
    void HandleRegisterAnswer(std::int16_t result, std::uint32_t id);

    std::uint32_t NewUserID() const { return newUserId_; }
    // The password as typed, for the login window's box.
    QString TypedPassword() const;
    const TRegisterExchange& Exchange() const { return *exchange_; }
    // The pump's timer (tests pump by hand, on their own clock).
    QTimer* PumpTimer() const { return pump_; }

    QLineEdit* edt_NickName = nullptr;
    QSpinBox* edt_Age = nullptr;
    QComboBox* cbb_Sex = nullptr;
    QLineEdit* edt_Pwd = nullptr;
    QLineEdit* edt_Pwds = nullptr;
    QLabel* img1 = nullptr;
    QPushButton* btn_Head = nullptr;
    QMenu* bsknmgsmn1 = nullptr;
    QLineEdit* edt_Country = nullptr;
    QLineEdit* edt_Province = nullptr;
    QLineEdit* edt_Phone = nullptr;
    QLineEdit* edt_Mobile = nullptr;
    QLineEdit* edt_Email = nullptr;
    QLineEdit* edt_QQ = nullptr;
    QPlainTextEdit* mmo_Note = nullptr;
    QPushButton* btn_Register = nullptr;
    QPushButton* btn_Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void LoadHeads();
    void SelectHead(int index);
    void NoAnswer();

    std::unique_ptr<TRegisterExchange> exchange_;
    QTimer* pump_ = nullptr;
    std::vector<QPixmap> heads_;
    int head_ = 0;
    std::uint32_t newUserId_ = 0;
    bool pumping_ = false;
};

}  // namespace kal::room
