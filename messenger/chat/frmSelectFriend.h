#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

namespace kal {

class TChatIMCore;

// The friend picker that docks beside the window that opened it (the multi-person picker,
// the crowd settings): the friend groups with their friends, a check box for each friend.
// Every click on a friend's box is reported to the opener with FriendPicked. Built anew each
// time it is shown; closing it only hides it, its opener frees it.
//
// How an opener uses it:
//   auto* tree = new TfrmSelectFriend(core, this);   // owned by the opener, a window of its own
//   connect(tree, &TfrmSelectFriend::FriendPicked, this, ...);
//   tree->move(...); tree->resize(...); tree->show(); tree->raise();
class TfrmSelectFriend : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 20;
    static constexpr int kWidth = 200;

    TfrmSelectFriend(TChatIMCore& core, QWidget* owner);

    QTreeWidget* Tree() const { return tvFriend; }
    // The node of the friend, or nullptr when the tree does not show the friend.
    QTreeWidgetItem* FriendItem(std::uint32_t userId) const;
    bool IsChecked(std::uint32_t userId) const;
    // The groups and friends again, every box clear.
    void FillTree();

signals:
    // A friend's box was clicked; `checked`: the box is checked after the click.
    void FriendPicked(quint32 userId, bool checked);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ItemChanged(QTreeWidgetItem* item, int column);

    TChatIMCore& core_;
    QTreeWidget* tvFriend = nullptr;
    bool filling_ = false;
};

}  // namespace kal
