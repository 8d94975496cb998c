#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "messenger/core/UserRecord.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kal {

class TChatHost;
class TkalChatMngSingle;
class TkalWBView;

// The text chat with a user who is no friend (a stranger, or a blacklisted user): the
// transcript and a reduced chat panel (no 3D emoticons, no screen copy), both head pictures,
// and the buttons "聊天记录", "加为好友", "关闭" and "发送". One window per user
// (GetChatTempForm); it frees itself when closed.
class TfrmChatTemp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLoadMessageDelayMs = 500;
    static constexpr int kNameCapacity = 30;

    TfrmChatTemp(TChatHost& host, QWidget* owner);
    ~TfrmChatTemp() override;

    // Keeps the user's record, names the window and prepares the chat panel; the unread
    // messages follow 500 ms later, once.
    void InitChat(const TUserRecord& record);

    void btnSendClick();
    void ChatPanelSend(const QString& html, std::uint32_t price);
    void btnAddFriendClick();
    void btnChatHistoryClick();

    std::uint32_t UserID() const { return user_.UserID; }
    const TUserRecord& User() const { return user_; }
    TkalChatMngSingle* ChatPanel() const { return ChatMngSingle; }
    TkalWBView* Transcript() const { return kalWBView1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildUi();
    void SendChatMessage(const QString& html, std::uint32_t price);
    void LoadUnread();
    bool CanPay(std::uint32_t price) const;
    QString OwnNick() const;
    QString UserNick() const;

    TChatHost& host_;
    TUserRecord user_;

    TkalWBView* kalWBView1 = nullptr;
    TkalChatMngSingle* ChatMngSingle = nullptr;
    QPushButton* lbFriendInfo = nullptr;
    QPushButton* imgHeadFriend = nullptr;
    QLabel* imgHeadMe = nullptr;
    QLabel* labBokeFriend = nullptr;
    QLabel* labBokeMe = nullptr;
    QPushButton* btnChatHistory = nullptr;
    QPushButton* btnAddFriend = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSend = nullptr;
    QTimer* LoadMessageTimer = nullptr;
};

}  // namespace kal
