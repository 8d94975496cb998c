#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace kal::room {

// The small stay-on-top prompt with which the owner of a private microphone that needs his
// confirmation answers a member who asks to watch it. Shown not modally, one per request; it
// reports the answer once when it closes, however it closes, and then frees itself.
class TfrmReqVideo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmReqVideo(QWidget* owner = nullptr);

    // The requester, set by the opener before showing.
    std::uint32_t UserID = 0;
    QString NickName;
    // True after "确认"; any other way of closing refuses.
    bool Accepted() const { return accepted_; }

    // Raised once, when the prompt closes: (requester id, nickname, accepted).
    std::function<void(std::uint32_t userId, const QString& nickName, bool accepted)>
        OnReqVideoResult;

    void SetSkinData(const QString& styleSheet);

    QFrame* bsSkinPanel1 = nullptr;
    QLabel* labMsg = nullptr;
    QPushButton* bntOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void Answer();

    bool accepted_ = false;
    bool answered_ = false;
};

}  // namespace kal::room
