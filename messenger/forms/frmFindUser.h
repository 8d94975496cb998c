#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "messenger/core/FindUserRecord.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;

namespace kal {

class TChatIMCore;

// The user search ("查找好友"): who is online, page by page, or one user by id or nickname; the
// selected result's details, or adding it as a friend by its validation mode. One window at a
// time (the main window focuses the open one); it frees itself and its results when closed.
class TfrmFindUser : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFindUser(TChatIMCore& core, QWidget* parent = nullptr);

    // Focuses the open search window, or creates and shows one that goes with `mainWindow`.
    static TfrmFindUser* ShowFindUser(TChatIMCore& core, QObject* mainWindow);
    // The open one of that engine (of its main window), if any.
    static TfrmFindUser* Find(const TChatIMCore& core);

    // A search answer: its records are appended to the results and the current page shown.
    void ResultsArrived(const std::vector<TFindUserRecord>& records);
    // Fills the list with the current page.
    void ShowPage();

    // The buttons and labels.
    void btnFindClick();
    void btnBackClick();
    void lblNextClick();
    void lblPrevClick();
    void lblUserInfoClick();

    std::uint32_t PageIndex() const { return pageIndex_; }
    const std::vector<TFindUserRecord>& Results() const { return results_; }

    QTabWidget* PageControl = nullptr;
    QStackedWidget* Panels = nullptr;
    QWidget* PanelCondition = nullptr;
    QWidget* PanelResult = nullptr;
    QRadioButton* rbOnline = nullptr;
    QRadioButton* rbExact = nullptr;
    QLineEdit* edtUserID = nullptr;
    QLineEdit* edtNickName = nullptr;
    QTreeWidget* lvResult = nullptr;
    QPushButton* lblUserInfo = nullptr;
    QPushButton* lblPrev = nullptr;
    QPushButton* lblNext = nullptr;
    QLabel* lblPage = nullptr;
    QLabel* lblTip = nullptr;
    QLabel* lblOnline = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildBasicTab();
    QWidget* BuildConditionPanel();
    QWidget* BuildResultPanel();
    QWidget* BuildAdvancedTab();
    void ExactChosen(bool exact);
    bool OnBasicTab() const;
    bool Adding() const;
    const TFindUserRecord* Selected() const;
    void AddSelected();
    void Search(std::uint32_t pageIndex, std::uint32_t kind, const std::string& text);

    TChatIMCore& core_;
    QPointer<QObject> mainWindow_;  // the request dialogs opened here go with it
    std::vector<TFindUserRecord> results_;
    std::uint32_t pageIndex_ = 0;
};

}  // namespace kal
