#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "chatroom/room/RoomManageView.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace kal::room {

// The room management window ("房间管理"): the room's settings on five pages, its vice owners,
// managers, temporary managers, black list and black IP list, its public microphones and its
// links. The room window fills it from the room record and turns its events into room commands;
// it sends nothing itself. Not modal, on top; one per room; frees itself when closed.
class TfrmRoomMng : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRoomMng(QWidget* owner = nullptr);

    // The room this window belongs to (set by the room window).
    std::uint32_t RoomID = 0;

    // Fills every page from the settings, selects "基本资料", applies the enable rules for the
    // own level and role, and shows the window (not modal).
    void ShowRoomInfo(const TRoomMngSettings& settings, std::uint8_t ownLevel,
                      std::uint8_t ownRole);
    // The settings as the controls hold them now (what "应用" sends).
    TRoomMngSettings Settings() const;
    // The welcome style kept for the font dialog.
    const std::string& WelcomeStyle() const { return welcomeStyle_; }

    // --- the lists, filled and read by the room window ---
    // An entry whose caption is listed already gets the new nickname instead of a second line.
    void AddListItem(TMngList list, const std::string& caption, const std::string& nickname);
    void RemoveSelectedListItem(TMngList list);
    QTreeWidget* ListView(TMngList list) const;

    // --- events, set by the room window ---
    std::function<void()> OnApply;
    std::function<void()> UserMngInfo;
    std::function<void(int operation, const std::string& value)> OnUserOperate;
    std::function<void(const std::string& style)> ModifyWelcomeStyle;
    std::function<void(const std::string& style, const std::string& welcome)> PreviewCallBack;

    // --- the buttons, as a click runs them ---
    void BtnRoomInfoOKClick();
    void btnApplyClick();
    void btnSetFontClick();
    void btnAddSubRoomClick();
    void btnDelSubRoomClick();
    void btnAddMngClick();
    void btnDelMngClick();
    void btnDelTmpMngClick();
    void btnAddBlackUserClick();
    void btnDelBlackUserClick();
    void btnAddBalckIPClick();
    void btnDelBlackIPClick();

    // --- controls (names as the window's form has them) ---
    QTabWidget* PageRoomInfo = nullptr;
    QPushButton* BtnRoomInfoOK = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnApply = nullptr;
    // 基本资料
    QLineEdit* EdtRoomId = nullptr;
    QLineEdit* EdtRoomName = nullptr;
    QPlainTextEdit* MemoRoomNote = nullptr;
    QLineEdit* edtRoomUserID = nullptr;
    QListWidget* lsbSubRoom = nullptr;
    QPushButton* btnAddSubRoom = nullptr;
    QPushButton* btnDelSubRoom = nullptr;
    QLineEdit* EdtRoomPwd = nullptr;
    QSpinBox* valMaxUserCount = nullptr;
    QPlainTextEdit* MemoRoomWelcome = nullptr;
    QPushButton* btnSetFont = nullptr;
    // 参数设置
    QSpinBox* edt_ForbidChatTime = nullptr;
    QSpinBox* bsSEdtRegisterChatTime = nullptr;
    QSpinBox* valMinMoney = nullptr;
    QSpinBox* valFlowerQtyPerMsg = nullptr;
    QComboBox* cboGift = nullptr;
    QGroupBox* RadioRoomType = nullptr;
    QButtonGroup* RoomTypeButtons = nullptr;
    QCheckBox* crb_PubChatLogin = nullptr;
    QCheckBox* crb_PubChatVisitor = nullptr;
    QCheckBox* crb_PriChatLogin = nullptr;
    QCheckBox* crb_PriChatVisitor = nullptr;
    // 用户管理
    QTreeWidget* lvManager = nullptr;
    QTreeWidget* lvTmpManager = nullptr;
    QTreeWidget* lvBlackUser = nullptr;
    QTreeWidget* lvBlackIP = nullptr;
    QPushButton* btnAddMng = nullptr;
    QPushButton* btnDelMng = nullptr;
    QPushButton* btnDelTmpMng = nullptr;
    QPushButton* btnAddBlackUser = nullptr;
    QPushButton* btnDelBlackUser = nullptr;
    QPushButton* btnAddBalckIP = nullptr;
    QPushButton* btnDelBlackIP = nullptr;
    // 公麦设置: crb_Mic1..4 and crb_Order1..4
    std::array<QCheckBox*, 4> crb_Mic{};
    std::array<QCheckBox*, 4> crb_Order{};
    QSpinBox* bsSpinMicTime = nullptr;
    // 广告链接设置: links 1..4 (the fourth hidden)
    std::array<QLineEdit*, 4> edtUrlName{};
    std::array<QLineEdit*, 4> edtUrl{};

private:
    QWidget* BuildBasicPage();
    QWidget* BuildParamPage();
    QWidget* BuildUserPage();
    QWidget* BuildMicPage();
    QWidget* BuildLinkPage();
    void PageChanged(int index);
    void RoomTypeChanged(int type);
    void MicOpenChanged(int slot, bool open);
    // One user-number or address dialog: raises the operation unless it was cancelled, came
    // back empty, or (when `list` is set) the value is already a caption there.
    void AskAndOperate(int operation, const QString& caption, QTreeWidget* list);
    void OperateSelected(int operation, QTreeWidget* list);
    void Operate(int operation, const std::string& value);

    std::string welcomeStyle_;
    int userPage_ = -1;
};

}  // namespace kal::room
