/*
 * Lets the user trade part of a gift value, with the typed amount and password checked before
 * anything leaves the window. ShowValue puts the current value into the read-only box, and
 * btnOKClick later reads that same box back as the upper limit. The outcome goes out through two
 * callbacks the owner sets: ShowNotice for a refusal, OnExchangeGift for an accepted request.
 */
#include "chatroom/panels/gift/frmExchangeGift.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "chatroom/room/GiftChecks.h"
#include "platform/ui/QtText.h"

namespace kal::room {

// The null parent makes this an independent window, so no Qt parent deletes it and its creator
// must. The widgets made with this as parent go with it.
TfrmExchangeGift::TfrmExchangeGift()
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("兑礼"));
    resize(187, 165);
    edtGiftNow = new QLineEdit(this);
    edtGiftNow->setReadOnly(true);
    edtGiftExchange = new QLineEdit(this);
    edtMoneyPwd = new QLineEdit(this);
    edtMoneyPwd->setEchoMode(QLineEdit::Password);
    edtMoneyPwd->setMaxLength(20);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    connect(btnOK, &QPushButton::clicked, this, &TfrmExchangeGift::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("现有礼品"), this), 0, 0);
    layout->addWidget(edtGiftNow, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("兑换礼品"), this), 1, 0);
    layout->addWidget(edtGiftExchange, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("兑换密码"), this), 2, 0);
    layout->addWidget(edtMoneyPwd, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("兑换比率咨询客服或管理"), this), 3, 0, 1, 2);
    layout->addWidget(btnOK, 4, 0);
    layout->addWidget(btnCancel, 4, 1);
}

void TfrmExchangeGift::ShowValue(QObject* roomWindow, std::uint32_t current) {
    roomWindow_ = roomWindow;
    edtGiftNow->setText(QString::number(current));
    show();
}

void TfrmExchangeGift::btnOKClick() {
    // The limit is the number shown in edtGiftNow, so that box must hold plain digits as ShowValue
    // writes them. A refusal returns without closing, which leaves the input there to correct.
    const TExchangeCheck check =
        CheckExchange(S(edtGiftNow->text()), S(edtGiftExchange->text()), S(edtMoneyPwd->text()));
    switch (check.result) {
        case TExchangeCheck::Result::BelowZero:
            if (ShowNotice) ShowNotice("兑换的礼品价值不能小于0！");
            return;
        case TExchangeCheck::Result::AboveCurrent:
            if (ShowNotice) ShowNotice("兑换的礼品价值不能超过现有礼品价值！");
            return;
        case TExchangeCheck::Result::Accepted:
            // Calling an empty std::function throws, hence the test. The window closes even when
            // no handler is set.
            if (OnExchangeGift) OnExchangeGift(check.wanted, check.digest);
            close();
            return;
    }
}

}  // namespace kal::room
