#pragma once

#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <set>

#include "messenger/core/ChatIMCore.h"
#include "messenger/forms/ContactTreeParts.h"

class QAction;
class QMenu;

namespace kal {

// The crowd tree of the main window (tvCrowd): the own crowds with their members, online
// members first, the crowd icon blinking while a crowd has unread messages. Main thread only;
// no call may come from inside a Read or an Edit of the user store.
class TCrowdTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;
    static constexpr int kBlinkInterval = 200;  // ms between two Blink() ticks

    TCrowdTree(kal::TChatIMCore& core, QWidget* parent = nullptr);

    // Every crowd of the engine's crowd store with its members; nodes of crowds the store no
    // longer holds go.
    void Rebuild();
    // One tick of the crowd blink timer (every kBlinkInterval ms): crowds with unread messages
    // advance their phase, the others rest; repaints when one blinks.
    void Blink();
    // One crowd's node and members again (added when the store knows the crowd), keeping
    // whether it was expanded; and a crowd's node removed (the own user left it).
    void RebuildCrowdNode(std::uint32_t crowdId);
    void RemoveCrowdNode(std::uint32_t crowdId);

    // "退出群": the owner is told "你是群主,不能退出!"; anyone else is asked and, when
    // confirming, the leave command 11091 is sent. True when it was sent.
    bool ExitCrowd(std::uint32_t crowdId);

    // The crowd menu for a right click: on a crowd with its items enabled, on empty space with
    // only "创建群" enabled; nullptr on a member.
    QMenu* MenuFor(QTreeWidgetItem* item);
    QTreeWidgetItem* CrowdItem(std::uint32_t crowdId) const;

    // Asks a yes/no question; a question box unless a test replaces it.
    std::function<bool(const QString& text)> Confirm;

signals:
    // A double click on a crowd or "发送群落消息".
    void OpenCrowd(std::uint32_t crowdId);
    // "创建群" and "群设置".
    void CreateCrowd();
    void CrowdSettings(std::uint32_t crowdId);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildMenu();
    void FillMembers(QTreeWidgetItem* node, const TCrowd& crowd);

    TChatIMCore& core_;
    QMenu* pupmCrowd_ = nullptr;
    QAction* send_ = nullptr;
    QAction* info_ = nullptr;
    QAction* exit_ = nullptr;
    std::uint32_t menuCrowd_ = 0;
};

}  // namespace kal
