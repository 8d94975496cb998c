#pragma once

#include <QDialog>

class QPushButton;
class QTabWidget;
class QTableWidget;

namespace kal::room {

class TGiftDetail;

// "礼品详情": the gifts the own user received ("收礼详情") and gave ("送礼详情") while the room
// is open, a grid per page with a header row; "清空记录" empties the page shown. Made once,
// shown non-modally, hidden when closed.
class TfrmGiftInfo : public QDialog {
    Q_OBJECT
public:
    TfrmGiftInfo(TGiftDetail& details, QWidget* parent);

    // The tallies shown from now on (the room's, which the window hands over each time).
    void SetDetails(TGiftDetail& details) { details_ = &details; }
    // Fills both pages from the tallies (sent first, so the received page ends up shown).
    void ShowDetails();
    void FillReceived();
    void FillSent();
    // "清空记录": the list and the grid of the page shown.
    void ClearShownPage();

    QTabWidget* PageControl1 = nullptr;
    QTableWidget* bsknscrlbr1 = nullptr;  // received
    QTableWidget* bsknscrlbr2 = nullptr;  // sent
    QPushButton* bsSkinButton1 = nullptr;

private:
    void PageChange(int index);

    TGiftDetail* details_;
};

}  // namespace kal::room
