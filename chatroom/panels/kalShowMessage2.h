#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QLabel;
class QPushButton;

namespace kal::room {

// Tells a user that his level is too low for a room and offers the upgrade page. Stays on top,
// belongs to the desktop and frees itself when closed.
class TfrmShowMessage2 : public QDialog {
    Q_OBJECT
public:
    // `payPageUrl`: Config.ini [ServerHall] PayPageUrl.
    explicit TfrmShowMessage2(QString payPageUrl, QWidget* parent = nullptr);

    std::uint32_t RoomID = 0;

    // "立即升级": the pay page for this room in the user's browser, then the box closes. Only
    // an http or https page is opened.
    void btnOKClick();
    // The page btnOKClick opens: the pay page + "?RooomID=" + the room id; empty when the
    // configured address is no http or https address.
    QString PayPage() const;

    QLabel* lblMessage = nullptr;
    QPushButton* btnOK = nullptr;

private:
    QString payPageUrl_;
};

}  // namespace kal::room
