#include "messenger/forms/frmShowWeb.h"

#include <QDesktopServices>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace WebLinks {
namespace {

Opener& CurrentOpener() {
    static Opener opener;
    return opener;
}

}  // namespace

bool IsWebUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenOutside(const QUrl& url) {
    if (!IsWebUrl(url)) return false;
    if (const Opener& opener = CurrentOpener()) {
        opener(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

Opener SetOpener(Opener opener) {
    Opener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

}  // namespace WebLinks

namespace {

bool IsBlank(const QUrl& url) { return url.toString() == QLatin1String("about:blank"); }

// Stands in for a window that the page asked for: its first address goes to the browser (when
// it is a web address) and the page goes away.
class OutsideWindowPage : public QWebEnginePage {
public:
    explicit OutsideWindowPage(QObject* parent) : QWebEnginePage(parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (IsBlank(url)) return true;
        WebLinks::OpenOutside(url);
        deleteLater();
        return false;
    }
};

}  // namespace

TWebWindowPage::TWebWindowPage(Links links, QObject* parent)
    : QWebEnginePage(parent), links_(links) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
}

bool TWebWindowPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                             bool isMainFrame) {
    if (type == NavigationTypeLinkClicked && isMainFrame && links_ == Links::OpenOutside) {
        WebLinks::OpenOutside(url);
        return false;
    }
    return IsBlank(url) || WebLinks::IsWebUrl(url);
}

QWebEnginePage* TWebWindowPage::createWindow(WebWindowType) { return new OutsideWindowPage(this); }

TfrmShowWeb::TfrmShowWeb(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TfrmShowWeb"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(800, 600);
    wb1 = new QWebEngineView(this);
    wb1->setObjectName(QStringLiteral("wb1"));
    wb1->setPage(new TWebWindowPage(TWebWindowPage::Links::OpenOutside, wb1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wb1);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());
}

TfrmShowWeb* TfrmShowWeb::ShowWebPage(const QString& url) {
    auto* w = new TfrmShowWeb();
    w->Url = url;
    w->show();
    return w;
}

void TfrmShowWeb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // restored from minimised, not shown anew
    setWindowTitle(QString());
    const QUrl url(Url);
    wb1->setUrl(WebLinks::IsWebUrl(url) ? url : QUrl(QStringLiteral("about:blank")));
}

}  // namespace kal
