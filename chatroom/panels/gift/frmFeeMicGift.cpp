/*
 * Asks for one gift and a count, with the choosing itself left to a TGiftChooser. The constructor
 * takes the chooser's own picture, labels, combo boxes and count box and lays them out in two
 * framed panels, then fills them. After exec() the caller reads Empty, GiftID and GiftCount, which
 * pass straight through to the chooser, so the dialog object must still exist at that point.
 */
#include "chatroom/panels/gift/frmFeeMicGift.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "chatroom/panels/gift/GiftChooser.h"

namespace kal::room {

TfrmFeeMicGift::TfrmFeeMicGift(const TGift& gifts, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置密麦条件"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(199, 234);
    Chooser = new TGiftChooser(gifts, this);

    auto* bsknpnl1 = new QFrame(this);
    bsknpnl1->setFrameShape(QFrame::StyledPanel);
    auto* top = new QGridLayout(bsknpnl1);
    // The chooser's widgets move into the frame here: adding a widget to a layout makes it a child
    // of the widget that owns the layout. The picture spans both text rows.
    top->addWidget(Chooser->img1, 0, 0, 2, 1);
    top->addWidget(new QLabel(QStringLiteral("名称："), bsknpnl1), 0, 1);
    top->addWidget(Chooser->lblName, 0, 2);
    top->addWidget(new QLabel(QStringLiteral("价格："), bsknpnl1), 1, 1);
    top->addWidget(Chooser->lblPrice, 1, 2);

    auto* bsknpnl2 = new QFrame(this);
    bsknpnl2->setFrameShape(QFrame::StyledPanel);
    auto* bottom = new QGridLayout(bsknpnl2);
    bottom->addWidget(new QLabel(QStringLiteral("类型："), bsknpnl2), 0, 0);
    bottom->addWidget(Chooser->cbbType, 0, 1);
    bottom->addWidget(new QLabel(QStringLiteral("礼品："), bsknpnl2), 1, 0);
    bottom->addWidget(Chooser->cbbGift, 1, 1);
    bottom->addWidget(new QLabel(QStringLiteral("数量："), bsknpnl2), 2, 0);
    bottom->addWidget(Chooser->edtCount, 2, 1);

    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCanel = new QPushButton(QStringLiteral("取消"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCanel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(bsknpnl1, 0, 0, 1, 2);
    layout->addWidget(bsknpnl2, 1, 0, 1, 2);
    layout->addWidget(btnOK, 2, 0);
    layout->addWidget(btnCanel, 2, 1);
    // The chooser is filled at once, so the choice is readable before the dialog is shown.
    Chooser->Fill();
}

void TfrmFeeMicGift::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base handler, because QDialog places the window itself there and would
    // override an earlier move. A parent window at (100, 100) sized 800 x 600 has its centre at
    // (499, 399); the centre of this 199 x 234 dialog is (99, 116), so it goes to (400, 283).
    // Without a parent the position from QDialog stays.
    if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
}

bool TfrmFeeMicGift::Empty() const { return Chooser->Empty(); }
std::uint32_t TfrmFeeMicGift::GiftID() const { return Chooser->GiftID(); }
int TfrmFeeMicGift::GiftCount() const { return Chooser->GiftCount(); }

}  // namespace kal::room
