/*
 * Shows two gift tallies, received and sent, as tables on two tabs, read from a TGiftDetail that
 * this dialog points to but does not own. ShowDetails fills both tables, a tab change refills the
 * page switched to, and the button empties the shown tally together with its table. Row 0 of each
 * table is a hand-written heading, so gift i sits in row i + 1.
 */
#include "chatroom/panels/gift/frmGiftInfo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "chatroom/room/GiftDetail.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

// The built-in headers are hidden and the single starting row is kept for the headings. The
// columns add up to 72 + 188 + 56 = 316 pixels, which fits the dialog's fixed width of 342.
QTableWidget* MakeGrid(QWidget* parent) {
    auto* grid = new QTableWidget(1, 3, parent);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->setColumnWidth(0, 72);
    grid->setColumnWidth(1, 188);
    grid->setColumnWidth(2, 56);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

// The row must already exist, so callers set the row count first. The table owns the items and
// deletes the one a new item replaces, so refilling does not pile them up.
void SetRow(QTableWidget& grid, int row, const QString& gift, const QString& party,
            const QString& count) {
    grid.setItem(row, 0, new QTableWidgetItem(gift));
    grid.setItem(row, 1, new QTableWidgetItem(party));
    grid.setItem(row, 2, new QTableWidgetItem(count));
}

}  // namespace

TfrmGiftInfo::TfrmGiftInfo(TGiftDetail& details, QWidget* parent)
    : QDialog(parent), details_(&details) {
    setWindowTitle(QStringLiteral("礼品详情"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(342, 277);
    PageControl1 = new QTabWidget(this);
    bsknscrlbr1 = MakeGrid(this);
    bsknscrlbr2 = MakeGrid(this);
    PageControl1->addTab(bsknscrlbr1, QStringLiteral("收礼详情"));
    PageControl1->addTab(bsknscrlbr2, QStringLiteral("送礼详情"));
    bsSkinButton1 = new QPushButton(QStringLiteral("清空记录"), this);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TfrmGiftInfo::ClearShownPage);
    // Connected after both addTab calls, since adding the first tab already changes the current
    // page and would start a fill during construction.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TfrmGiftInfo::PageChange);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(bsSkinButton1, 0, Qt::AlignRight);
}

void TfrmGiftInfo::ShowDetails() {
    FillSent();
    FillReceived();
    show();
    raise();
}

void TfrmGiftInfo::FillReceived() {
    // Without the blocker, setCurrentIndex would emit currentChanged and PageChange would fill the
    // same page a second time. The tab still switches, as only the signal is held back.
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentIndex(0);
    setWindowTitle(QStringLiteral("收礼详情"));
    const auto& list = details_->Received();
    // Three gifts give four rows. An empty list still leaves the heading row.
    bsknscrlbr1->setRowCount(static_cast<int>(list.size()) + 1);
    SetRow(*bsknscrlbr1, 0, QStringLiteral("礼品名称"), QStringLiteral("送礼人"),
           QStringLiteral("数量"));
    for (std::size_t i = 0; i < list.size(); ++i)
        SetRow(*bsknscrlbr1, static_cast<int>(i) + 1, Q(list[i].Text), Q(list[i].GiverName),
               QString::number(list[i].Count));
}

void TfrmGiftInfo::FillSent() {
    const QSignalBlocker block(PageControl1);
    PageControl1->setCurrentIndex(1);
    setWindowTitle(QStringLiteral("送礼详情"));
    const auto& list = details_->Sent();
    bsknscrlbr2->setRowCount(static_cast<int>(list.size()) + 1);
    SetRow(*bsknscrlbr2, 0, QStringLiteral("礼品名称"), QStringLiteral("收礼人"),
           QStringLiteral("数量"));
    for (std::size_t i = 0; i < list.size(); ++i)
        SetRow(*bsknscrlbr2, static_cast<int>(i) + 1, Q(list[i].Text), Q(list[i].ReceiverName),
               QString::number(list[i].Count));
}

void TfrmGiftInfo::PageChange(int index) { index == 0 ? FillReceived() : FillSent(); }

void TfrmGiftInfo::ClearShownPage() {
    if (PageControl1->currentIndex() == 0) {
        details_->ClearReceived();
        // Cutting the table to one row deletes the gift rows and keeps the headings, matching the
        // tally just emptied.
        bsknscrlbr1->setRowCount(1);
    } else {
        details_->ClearSent();
        bsknscrlbr2->setRowCount(1);
    }
}

}  // namespace kal::room
