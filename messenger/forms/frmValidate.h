#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kal {

class TChatIMCore;

// The friend-request dialog ("身份验证") for a user who wants to be asked: a text of up to 50
// characters goes with 10081; the answer 10082 reaches it through RequestSent. Stays on top,
// belongs to the desktop, frees itself when closed.
class TfrmSendValidate : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSendValidate(TChatIMCore& core, QWidget* parent = nullptr);

    // A new dialog for the user, set up and shown; it goes with `mainWindow`.
    static TfrmSendValidate* ShowSendValidate(TChatIMCore& core, std::uint32_t userId,
                                              const QString& nickname, QObject* mainWindow);
    static QList<TfrmSendValidate*> FindAll(const TChatIMCore& core, std::uint32_t userId);
    const TChatIMCore& Core() const { return core_; }

    void Setup(std::uint32_t userId, const QString& nickname);
    // "确定".
    void btnOKClick();
    // "发送成功", then closes.
    void RequestSent(const QString& tip);

    std::uint32_t TargetID() const { return targetId_; }

    QLabel* lblTip = nullptr;
    QPlainTextEdit* memText = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    TChatIMCore& core_;
    std::uint32_t targetId_ = 0;
};

// A received friend request ("好友请求"): "同意" or "拒绝" answers with 19002 and closes.
class TfrmReceValidate : public QWidget {
    Q_OBJECT
public:
    explicit TfrmReceValidate(TChatIMCore& core, QWidget* parent = nullptr);

    void Setup(std::uint32_t userId, const QString& nickname, const QString& text);
    void btnAgreeClick();
    void btnRefuseClick();

    std::uint32_t RequesterID() const { return requesterId_; }

    QLabel* lblTip = nullptr;
    QPlainTextEdit* memText = nullptr;
    QPushButton* btnAgree = nullptr;
    QPushButton* btnRefuse = nullptr;

private:
    void Answer(std::uint32_t kind);

    TChatIMCore& core_;
    std::uint32_t requesterId_ = 0;
};

}  // namespace kal
