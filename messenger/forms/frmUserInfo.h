#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "messenger/core/IMRequests.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kal {

class TChatIMCore;
struct TUserRecord;

// One user's details, read-only ("查看资料"): page "基本信息" with the head picture and page
// "联系方式". "更新" asks the server for the details again; the answer refreshes every open
// details window of that user. Several may be open, also for the same user; each frees itself
// when closed.
class TfrmUserInfo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoteCapacity = 250;

    explicit TfrmUserInfo(TChatIMCore& core, QWidget* parent = nullptr);

    // A new window filled from the record, shown over the active window; while logged in it
    // asks the server for the user's details, which refresh it when they arrive.
    static TfrmUserInfo* ShowUserInfo(TChatIMCore& core, const TUserRecord& record);
    // The details answer for the user arrived: every open details window of that id refreshes.
    static void RefreshAll(std::uint32_t userId);

    // Fills every box from the record (a blank note shows "此人很懒,没有任何说明").
    void SetUser(const TUserRecord& record);
    // Fills the boxes from a search result (the search window's own fields).
    void SetFoundUser(std::uint32_t userId, const QString& nickName, int sex, int age,
                      const QString& region, int headId);
    // The friend of the id box again from the friend list, when still there.
    void Refresh();
    // "更新".
    void RequestUpdate();

    std::uint32_t UserID() const;
    int HeadID = 0;
    // Where "更新" sends the details request (tests record here).
    std::function<void(const IMPacket&)> Send;

    QTabWidget* PageControl = nullptr;
    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    QLineEdit* edtUserScore = nullptr;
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Every box but the note and the id from the record.
    void FillDetails(const TUserRecord& record);
    void SetNote(const QString& note);
    void SetKey();
    void DrawHead();
    void AskDetails();

    TChatIMCore& core_;
    bool updatePressed_ = false;
};

}  // namespace kal
