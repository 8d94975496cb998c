#pragma once

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace kal {

// The boxes of a user-details window ("查看资料"), which the messaging client and the chat-room
// program lay out alike: page "基本信息" (id, nickname, a third box, alias, sex, age, the note
// and the head picture) and page "联系方式", with "更新" and "关闭" below. Every edit is
// read-only.
struct TUserInfoBoxes {
    QTabWidget* PageControl = nullptr;
    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    // 用户积分 edtUserScore in the messaging client, 用户等级 edtUserLevel in the chat room.
    QLineEdit* edtThird = nullptr;
    QLineEdit* edtAliasName = nullptr;
    QLineEdit* edtSex = nullptr;
    QLineEdit* edtAge = nullptr;
    QPlainTextEdit* memNote = nullptr;
    QLabel* ImgHead = nullptr;
    QLineEdit* edtCountry = nullptr;
    QLineEdit* edtProvince = nullptr;
    QLineEdit* edtPhone = nullptr;
    QLineEdit* edtMobile = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLineEdit* edtQQ = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnClose = nullptr;
    // Only when asked for: a label under the head picture (the chat room's lbIsVisable).
    QLabel* lbIsVisable = nullptr;
};

struct TUserInfoLayoutOptions {
    const char* thirdCaption = "用户积分";
    const char* thirdName = "edtUserScore";
    bool visibilityLabel = false;
};

// Builds the boxes into `window` (which gets the layout) and returns them; "关闭" closes the
// window.
TUserInfoBoxes BuildUserInfoLayout(QWidget* window, const TUserInfoLayoutOptions& options = {});

}  // namespace kal
