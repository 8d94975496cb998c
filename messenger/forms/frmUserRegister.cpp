/*
 * Opens a fixed-size window in the middle of the primary screen and loads the registration page
 * into it. The load starts in the constructor, so showing the window again does not restart a
 * registration that is under way.
 */
#include "messenger/forms/frmUserRegister.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "messenger/forms/frmShowWeb.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

TfrmUserRegister::TfrmUserRegister(const QString& registUrl, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TfrmUserRegister"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("用户注册"));
    WBRegister = new HtmlView(HtmlView::ServerLinks::StayInside, this);
    WBRegister->setObjectName(QStringLiteral("WBRegister"));
    WBRegister->SayWhenUnreachable = true;
    // The steps of the registration are links and forms of the page itself: they stay here.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WBRegister);
    setFixedSize(720, 540);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Needs the fixed size set above, since rect() is the window's own size. On an available
        // area of 1920 x 1080 at the origin, (959, 539) - (359, 269) puts the corner at (600,
        // 270).
        move(screen->availableGeometry().center() - rect().center());
    }
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());

    // Blanks around the address are dropped; an empty address gives an empty QUrl.
    const QUrl url(registUrl.trimmed());
    WBRegister->LoadUrl(url);
}

TfrmUserRegister* TfrmUserRegister::ShowUserRegister(const QString& registUrl) {
    auto* w = new TfrmUserRegister(registUrl);
    w->show();
    return w;
}

}  // namespace kal
