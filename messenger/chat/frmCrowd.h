#pragma once

#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;

namespace kal {

class TChatHost;
class TCrowd;
class TkalChatMngSingle;
class TkalWBView;

// The member list of a crowd window: each row the member's mark (owner or administrator), head
// picture (grey unless online) and "id(nickname)". Rows hold the member's user id.
class TCrowdUserTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;

    TCrowdUserTree(TChatHost& host, QWidget* parent);
    // Shows the crowd's members, online members first, each part in the crowd's order.
    void Fill(const TCrowd& crowd);
    std::uint32_t SelectedUser() const;

signals:
    void ContextMenuAt(const QPoint& globalPos);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TChatHost& host_;
    std::uint32_t crowdId_ = 0;
};

// The chat window of one crowd (TfrmCrowd): the transcript and chat panel, the crowd's
// introduction and its members. One window per crowd (GetCrowdForm); it frees itself when
// closed. Sending posts one 11101 to the server; received messages are read from the history
// as unread rows when tmr1 runs.
class TfrmCrowd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMessageTimerMs = 100;

    TfrmCrowd(TChatHost& host, QWidget* owner);
    ~TfrmCrowd() override;

    // Takes the crowd (it stays in the crowd store), fills the window and starts tmr1.
    void SetCrowd(TCrowd& crowd);
    std::uint32_t CrowdID() const { return crowdId_; }

    // The dispatcher's call when a message of this crowd was stored: tmr1 starts again.
    void StartMessageTimer();
    bool MessageTimerActive() const;

    void btnSendClick();
    void ChatPanelSend(const QString& html, std::uint32_t price);
    void imgSpackClick();
    void miSendMsgClick();
    void miShowInfoClick();

    TkalChatMngSingle* ChatPanel() const { return kalchtmngsngl1; }
    TkalWBView* Transcript() const { return kalwbvw1; }
    TCrowdUserTree* MemberTree() const { return tvCrowdUser; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildUi();
    void tmr1Timer();
    void SendCrowdMessage(const QString& html, std::uint32_t price);
    bool CanPay(std::uint32_t price) const;
    QString OwnNick() const;
    const TCrowd* Crowd() const;

    TChatHost& host_;
    std::uint32_t crowdId_ = 0;

    TkalWBView* kalwbvw1 = nullptr;
    TkalChatMngSingle* kalchtmngsngl1 = nullptr;
    QTextEdit* mmoNote = nullptr;
    TCrowdUserTree* tvCrowdUser = nullptr;
    QWidget* rightPanel_ = nullptr;
    QMenu* popmUser = nullptr;
    QAction* miSendMsg = nullptr;
    QAction* miShowInfo = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnSend = nullptr;
    QLabel* imgSpack = nullptr;
    QTimer* tmr1 = nullptr;
};

}  // namespace kal
