/*
 * Lets the user tick several room members and choose one gift and a count for them. AddUser fills
 * the list, ticks arrive in ItemChanged, which keeps the picked ids, and the chooser supplies gift
 * and count. A tick or a count change leads to ShowSum. The dialog sends nothing: its buttons only
 * accept or reject, and the choice is read through its getters.
 */
#include "chatroom/panels/gift/frmBatchGift.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "chatroom/panels/gift/GiftChooser.h"
#include "chatroom/room/RoomRecords.h"
#include "platform/ui/QtText.h"

namespace kal::room {

TfrmBatchGift::TfrmBatchGift(const TGift& gifts, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("批量送礼"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(368, 310);
    // Made first, because the grid below lays out the controls the chooser creates as children of
    // this dialog.
    Chooser = new TGiftChooser(gifts, this);

    auto* bsknpnl1 = new QFrame(this);
    bsknpnl1->setFrameShape(QFrame::StyledPanel);
    bsknpnl1->setFixedWidth(183);
    lv1 = new QListWidget(bsknpnl1);
    lv1->setObjectName(QStringLiteral("lv1"));
    auto* left = new QVBoxLayout(bsknpnl1);
    left->setContentsMargins(1, 1, 1, 1);
    left->addWidget(lv1);

    lblGiftSum = new QLabel(this);
    btnOK = new QPushButton(QStringLiteral("送礼"), this);
    btnCanel = new QPushButton(QStringLiteral("取消"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCanel, &QPushButton::clicked, this, &QDialog::reject);

    auto* right = new QGridLayout;
    right->addWidget(Chooser->img1, 0, 0, 2, 1);
    right->addWidget(new QLabel(QStringLiteral("名称："), this), 0, 1);
    right->addWidget(Chooser->lblName, 0, 2);
    right->addWidget(new QLabel(QStringLiteral("价格："), this), 1, 1);
    right->addWidget(Chooser->lblPrice, 1, 2);
    right->addWidget(new QLabel(QStringLiteral("类型："), this), 2, 0, 1, 2);
    right->addWidget(Chooser->cbbType, 2, 2);
    right->addWidget(new QLabel(QStringLiteral("礼品："), this), 3, 0, 1, 2);
    right->addWidget(Chooser->cbbGift, 3, 2);
    right->addWidget(new QLabel(QStringLiteral("数量："), this), 4, 0, 1, 2);
    right->addWidget(Chooser->edtCount, 4, 2);
    right->addWidget(new QLabel(QStringLiteral("数量总计："), this), 5, 0, 1, 2);
    right->addWidget(lblGiftSum, 5, 2);
    // The empty row 6 takes the spare height and keeps the buttons at the bottom.
    right->setRowStretch(6, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCanel);
    right->addLayout(buttons, 7, 0, 1, 3);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(bsknpnl1);
    layout->addLayout(right, 1);

    connect(lv1, &QListWidget::itemChanged, this, &TfrmBatchGift::ItemChanged);
    connect(Chooser, &TGiftChooser::CountChanged, this, &TfrmBatchGift::ShowSum);
    Chooser->Fill();
    // The total stays blank until the first tick or count change.
    lblGiftSum->clear();
}

void TfrmBatchGift::AddUser(const TUserInfo_Chat& user) {
    // Constructing the item with lv1 inserts it at once, so the setters below would each emit
    // itemChanged. Unblocked, they would run ItemChanged and fill the blank total before the user
    // has ticked anything.
    const QSignalBlocker block(lv1);
    auto* item = new QListWidgetItem(
        QString::number(user.UserID()) + QStringLiteral("  ") + Q(user.NickName()), lv1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, QVariant::fromValue(user.UserID()));
}

// itemChanged reports any change to a row, not just its tick, so the id is looked up first: a
// checked row is added once and an unchecked one removed only if present. Ticking 7, then 3, then
// clearing 7 leaves just 3.
void TfrmBatchGift::ItemChanged(QListWidgetItem* item) {
    const auto id = item->data(Qt::UserRole).value<std::uint32_t>();
    const auto at = std::find(picked_.begin(), picked_.end(), id);
    if (item->checkState() == Qt::Checked) {
        if (at == picked_.end()) picked_.push_back(id);
    } else if (at != picked_.end()) {
        picked_.erase(at);
    }
    ShowSum();
}

void TfrmBatchGift::ShowSum() {
    // The product is taken in 64 bits: 99999 gifts for 30000 users make 2999970000, more than a
    // 32-bit int holds.
    lblGiftSum->setText(QString::number(static_cast<qint64>(GiftCount()) * UserCount()));
}

int TfrmBatchGift::GiftCount() const { return Chooser->GiftCount(); }
std::uint32_t TfrmBatchGift::GiftID() const { return Chooser->GiftID(); }

}  // namespace kal::room
