/*
 * Shows a fixed refusal text with a button that opens a web page for the room. The creator sets
 * RoomID after construction; PayPage reads it at the click, so a late change still counts.
 */
#include "chatroom/panels/kalShowMessage2.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "chatroom/panels/Placement.h"

namespace kal::room {

TfrmShowMessage2::TfrmShowMessage2(QString payPageUrl, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      payPageUrl_(std::move(payPageUrl)) {
    setObjectName(QStringLiteral("TfrmShowMessage2"));
    // Closing deletes the object, so it must be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("提示"));
    setFixedSize(333, 85);
    lblMessage = new QLabel(QStringLiteral("您的等级不够进入该房间，请升级VIP"), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 11pt;"));
    btnOK = new QPushButton(QStringLiteral("立即升级"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
    connect(btnOK, &QPushButton::clicked, this, &TfrmShowMessage2::btnOKClick);
    CenterOnScreen(this);
}

QString TfrmShowMessage2::PayPage() const {
    const QUrl base(payPageUrl_);
    const QString scheme = base.scheme().toLower();
    // The address goes to the desktop's handler, which could start some other program for another
    // scheme.
    if (!base.isValid() || base.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    // Room 1234 adds "?RooomID=1234".
    return payPageUrl_ + QStringLiteral("?RooomID=") + QString::number(RoomID);
}

void TfrmShowMessage2::btnOKClick() {
    // Hidden first so the topmost box does not cover the browser. Hiding does not delete it; the
    // close() at the end does.
    hide();
    const QString page = PayPage();
    if (!page.isEmpty()) QDesktopServices::openUrl(QUrl(page));
    close();
}

}  // namespace kal::room
