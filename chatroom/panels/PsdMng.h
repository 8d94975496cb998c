#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

class QLineEdit;
class QPushButton;

namespace kal::room {

// Asks for a room's password; the hall sends the entry request again with it. Stays on top.
class TPasswordMng : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordMng(QWidget* parent = nullptr);

    std::uint32_t RoomID = 0;
    // Raised by "确定" (or Enter) with the room id and the password as typed.
    std::function<void(std::uint32_t roomId, const QString& password)> OnRoomPassword;

    void BtnPsdMngClick();

    QLineEdit* EdtPsd = nullptr;
    QPushButton* BtnPsdMng = nullptr;
    QPushButton* Cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kal::room
