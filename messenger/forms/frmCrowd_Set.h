#pragma once

#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "messenger/chat/frmSelectFriend.h"
#include "messenger/core/CrowdRights.h"
#include "messenger/core/UserRecord.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace kal {

class TChatHost;
class TCrowd;

// One row of the settings' member list: a member of the crowd, or a friend picked to be added
// (kept until the server's answer makes the friend a member).
struct TCrowdSetRow {
    std::uint32_t UserID = 0;
    QString NickName;
};

// The member list of the settings dialog (lvUser): mark, head and id, nickname. Rows are drawn
// from the dialog's model; the order is the model's, never changed while painting.
class TCrowdUserList : public QTreeWidget {
    Q_OBJECT
public:
    TCrowdUserList(TChatHost& host, QWidget* parent);
    void SetRows(std::uint32_t crowdId, const std::vector<TCrowdSetRow>& rows);
    // The selected row's user id, 0 for none.
    std::uint32_t SelectedUser() const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    TChatHost& host_;
    std::uint32_t crowdId_ = 0;
};

// "群设置": shows and edits one crowd, its name and introduction and its members and
// administrators. Every request carries this dialog's window token; the answers come back
// through the main window. The buttons follow the rights of the own user (CrowdRights); the
// server has the last word. Frees itself when closed.
class TfrmCrowd_Set : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIntroCapacity = 200;

    // A dialog for the crowd, shown; nothing when the crowd store does not hold the crowd.
    static TfrmCrowd_Set* ShowCrowdSettings(TChatHost& host, std::uint32_t crowdId, QWidget* owner);

    std::uint32_t CrowdID() const { return crowdId_; }
    bool Modified() const { return modified_; }
    // The list's rows in order: the crowd's members (owner, administrators, others), then the
    // picked friends that are not members yet.
    const std::vector<TCrowdSetRow>& Rows() const { return rows_; }

    void lvUserClick();
    // "添加成员": the friend tree docked at the dialog's right edge, as tall as the dialog.
    void btnUser_AddClick();
    TfrmSelectFriend* FriendTree() const { return friendTree_; }
    void btnUser_DelClick();
    void btnAdm_AddClick();
    void btnAdm_DelClick();
    void btnOKClick();
    // WM_FRIEND_PICKED from the docked friend tree.
    void FriendPicked(const TUserRecord& record, bool checked);

    // The answers (WM_CROWD_INFO_CHANGED, WM_CROWD_ADMIN_SET, WM_CROWD_ADMIN_CANCELLED,
    // WM_CROWD_MEMBER_ADDED, WM_CROWD_MEMBER_REMOVED).
    void CrowdMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

signals:
    // The crowd's name or introduction changed here: the crowd tree shows it again.
    void CrowdInfoChanged(std::uint32_t crowdId);

private:
    TfrmCrowd_Set(TChatHost& host, TCrowd& crowd, QWidget* owner);
    void BuildUi();
    void FillBasic();
    // The rows again from the crowd and the picked friends, keeping the selection.
    void Redraw();
    void ApplyRights();
    TCrowd* Crowd() const;
    TCrowdRole OwnRole() const;
    std::size_t MemberRowCount() const;
    void ShowBox(const QString& text);

    TChatHost& host_;
    std::uint32_t crowdId_ = 0;
    bool modified_ = false;
    bool filling_ = false;
    std::vector<TCrowdSetRow> rows_;
    std::vector<TCrowdSetRow> picked_;  // friends to add, in the order they were picked

    QTabWidget* pages_ = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtID = nullptr;
    QLineEdit* edtOwner = nullptr;
    QTextEdit* mmoNote = nullptr;
    TCrowdUserList* lvUser = nullptr;
    QPushButton* btnUser_Add = nullptr;
    QPushButton* btnUser_Del = nullptr;
    QPushButton* btnAddUser = nullptr;
    QPushButton* btnAdm_Add = nullptr;
    QPushButton* btnAdm_Del = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPointer<TfrmSelectFriend> friendTree_;  // docked to add members, made at the first use
};

}  // namespace kal
