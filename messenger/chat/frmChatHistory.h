#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kal {

class HtmlView;
class TChatHost;
class THistory;

// The history viewer "聊天记录": the friends by group on the left, one friend's stored
// conversation a page at a time (or a search result) on the right, with the friend's details,
// delete, refresh, export and import. One is open at a time (ShowChatHistory); it frees
// itself when closed.
class TfrmChatHistory : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kNameCapacity = 30;

    TfrmChatHistory(TChatHost& host, QWidget* owner);
    ~TfrmChatHistory() override;

    // The partner given at opening (the tree is not preselected from it).
    void SetPartner(std::uint32_t partnerId, const QString& partnerName);
    std::uint32_t PartnerID() const { return partnerId_; }
    QString PartnerName() const { return partnerName_; }

    // Selects the friend's node and loads the friend's conversation, as a click does.
    bool ChooseFriend(std::uint32_t userId);
    void tvChoseFriendClick();
    void BtnFirstClick();
    void BtnPrevClick();
    void BtnNextClick();
    void BtnLastClick();
    void seachBtnClick();
    void delBtnClick();
    void reBtnClick();
    void inBtnClick();
    void outBtnClick();

    // What the page shows (the page's HTML after the fixed body head), for tests and the
    // window's own refresh.
    QString PageHtml() const { return pageHtml_; }
    HtmlView* Browser() const { return WebBrowser1; }
    // The file dialogs; tests answer them instead (an empty name cancels).
    std::function<QString(const QString& proposed)> ChooseExportFile;
    std::function<QString()> ChooseImportFile;

    // The fixed head that every page of the viewer is written after.
    static QString BodyHead();

private:
    void BuildUi();
    void BuildMenu(QMenuBar* bar);
    void FillSearchRange();
    void FillTree();
    void LoadPartner();
    void ShowHtml(const QString& html);
    void ShowPage(const std::string& text);
    void UpdateButtons();
    void DisablePaging();
    void FillDetails(std::uint32_t userId);
    std::uint32_t SelectedFriend() const;

    TChatHost& host_;
    std::uint32_t ownId_ = 0;
    QString ownName_;
    std::uint32_t partnerId_ = 0;
    QString partnerName_;
    std::unique_ptr<THistory> history_;
    QString pageHtml_;
    bool loaded_ = false;

    QGroupBox* FriendPanel = nullptr;
    QTreeWidget* tvChoseFriend = nullptr;
    QTreeWidgetItem* searchNode_ = nullptr;
    QTabWidget* HistoryPage = nullptr;
    QWidget* bsSkinTabSheet1 = nullptr;
    QWidget* bsSkinTabSheet2 = nullptr;
    HtmlView* WebBrowser1 = nullptr;
    QLabel* lblTip = nullptr;
    QPushButton* BtnFirst = nullptr;
    QPushButton* BtnPrev = nullptr;
    QPushButton* BtnNext = nullptr;
    QPushButton* BtnLast = nullptr;
    QTableWidget* friendDateGrid = nullptr;
    QPushButton* delBtn = nullptr;
    QPushButton* reBtn = nullptr;
    QPushButton* inBtn = nullptr;
    QPushButton* outBtn = nullptr;
    QComboBox* seachCmbx = nullptr;
    QLineEdit* seachEdt = nullptr;
    QPushButton* seachBtn = nullptr;
};

}  // namespace kal
