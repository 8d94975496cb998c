#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "messenger/chat/frmSelectFriend.h"

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace kal {

class TChatHost;

// The picker of a multi-person chat's members: up to five friends picked in the friend tree
// docked at its right edge, listed with their details. "确定" starts a new chat with them
// (ChatSessionID empty) or invites them into the open chat of ChatSessionID. Frees itself,
// and its tree, when closed.
class TfrmSelectMultiFriend : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPicked = 5;
    static constexpr int kPlaceTreeMs = 50;

    explicit TfrmSelectMultiFriend(TChatHost& host, QWidget* parent = nullptr);
    ~TfrmSelectMultiFriend() override;

    // Empty for a new chat; the session of an open chat when inviting into it.
    QString ChatSessionID;

    // Ticks the friend's box in the friend tree, as a click on it would; nothing for an id the
    // tree does not show.
    void Pick(std::uint32_t userId);
    // The picked friends' ids in list order.
    std::vector<std::uint32_t> Picked() const;
    QTreeWidget* List() const { return ListFriend; }
    TfrmSelectFriend* FriendTree() const { return friendTree_; }

    void FriendPicked(quint32 userId, bool checked);
    void bsSkinButton1Click();  // "确定"
    void bsSkinButton2Click();  // "取消"

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The tree at the picker's right edge, as tall as the picker.
    void PlaceTree();
    int ItemIndex(std::uint32_t userId) const;

    TChatHost& host_;
    QLabel* Label1 = nullptr;
    QTreeWidget* ListFriend = nullptr;
    QPushButton* bsSkinButton1 = nullptr;
    QPushButton* bsSkinButton2 = nullptr;
    QTimer* Timer1 = nullptr;
    QPointer<TfrmSelectFriend> friendTree_;
};

}  // namespace kal
