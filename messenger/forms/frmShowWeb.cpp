/*
 * Hosts one HtmlView that fills the window and loads its address each time the window is shown
 * anew, not when it is built.
 */
#include "messenger/forms/frmShowWeb.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

TfrmShowWeb::TfrmShowWeb(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TfrmShowWeb"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 600);
    wb1 = new HtmlView(HtmlView::ServerLinks::OpenOutside, this);
    wb1->setObjectName(QStringLiteral("wb1"));
    wb1->SayWhenUnreachable = true;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wb1);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());
}

TfrmShowWeb* TfrmShowWeb::ShowWebPage(const QString& url) {
    auto* w = new TfrmShowWeb();
    // Must be set before show(), because showEvent reads it to start the load.
    w->Url = url;
    w->show();
    return w;
}

void TfrmShowWeb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // restored from minimised, not shown anew
    // Clears the title before each load, so none is kept from an earlier showing.
    setWindowTitle(QString());
    wb1->LoadUrl(QUrl(Url));
}

}  // namespace kal
