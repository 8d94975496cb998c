/*
 * Wraps a Qt WebEngine page as a child widget and turns what the page does into calls on a host.
 * The constructor sets up settings, request filter, web channel, scripts and signals, and only
 * then puts the page into the view. Loads and scripts go down to page_; load states, navigations,
 * link clicks and menu requests come back up through host_. The setup's serverPage flag picks
 * between two sets of rules for the page's lifetime. The destructor clears host_, so the callbacks
 * test it before each use.
 */
#include "platform/html/engine/WebEngineView.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace kal {

// The host receives the navigation type as a plain int, so its constant has to equal Qt's
// enumerator; a mismatch stops the build instead of misreading clicks.
static_assert(HtmlEngineHost::kLinkClicked == QWebEnginePage::NavigationTypeLinkClicked);

namespace {

// The web channel's client library, which the link watch talks through; empty when missing.
QString WebChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Panes fetch nothing from the network, whatever their HTML asks for.
bool IsLocalScheme(const QString& scheme) {
    return scheme == u"file" || scheme == u"data" || scheme == u"qrc" || scheme == u"blob" ||
           scheme == u"about";
}

// Server pages load from the web (and what they build themselves), never from local files.
bool IsWebScheme(const QString& scheme) {
    return scheme == u"http" || scheme == u"https" || scheme == u"data" || scheme == u"blob" ||
           scheme == u"about";
}

// Blocks every request whose scheme `allowed` refuses.
class SchemeInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using Allowed = bool (*)(const QString& scheme);

    SchemeInterceptor(Allowed allowed, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), allowed_(allowed) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        // A picture at an http address in a pane is blocked here, because IsLocalScheme refuses
        // "http"; in a server page the same request passes IsWebScheme, while a "file" one is
        // blocked. A request that is not blocked goes on unchanged.
        if (!allowed_(info.requestUrl().scheme())) info.block(true);
    }

private:
    Allowed allowed_;
};

// Window opening is not switched off here as it is for panes, because EnginePage::createWindow
// deals with the windows a server page asks for. Attributes not named here keep the profile's
// values.
void ConfigureServerPageSettings(QWebEngineSettings* settings) {
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

void ConfigureSettings(QWebEngineSettings* settings) {
    // This stops scripts in the page's own world only. RunScript and the inserted scripts use
    // ApplicationWorld, which keeps working.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    // Relative picture paths resolve against a local folder, so a page with a file base URL must
    // be able to reach other file URLs.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Unknown schemes (id:, PlayFlash:...) would otherwise go to the desktop's URL handlers.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// The default profile's families; touching the profile starts the web engine, so the first
// view does it, once.
void SetDefaultFonts(const HtmlEngine::Setup& setup) {
    static bool done = false;
    if (done) return;
    // Only the first view's families count, and later setups are ignored: the pages here are
    // created without a profile of their own, so they share the default one.
    done = true;
    QWebEngineSettings* web = QWebEngineProfile::defaultProfile()->settings();
    web->setFontFamily(QWebEngineSettings::StandardFont, setup.sansFamily);
    web->setFontFamily(QWebEngineSettings::SansSerifFont, setup.sansFamily);
    web->setFontFamily(QWebEngineSettings::SerifFont, setup.serifFamily);
    web->setFontFamily(QWebEngineSettings::FixedFont, setup.fixedFamily);
}

bool IsBlank(const QUrl& url) { return url.toString() == QLatin1String("about:blank"); }

HtmlEngineHost::LoadStatus StatusOf(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return HtmlEngineHost::LoadStatus::Started;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            return HtmlEngineHost::LoadStatus::Succeeded;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            return HtmlEngineHost::LoadStatus::Stopped;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // Failure leaves the switch for the return below, so a status outside the listed ones
            // would count as Failed too.
            break;
    }
    return HtmlEngineHost::LoadStatus::Failed;
}

// Stands in for a window that a server page asked for: its first address goes to the host
// and the page goes away.
class OutsideWindowPage : public QWebEnginePage {
public:
    OutsideWindowPage(HtmlEngineHost** host, QObject* parent)
        : QWebEnginePage(parent), host_(host) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // A script may open an empty window first and give it an address afterwards. Refusing the
        // blank page would end this object before the real address came.
        if (IsBlank(url)) return true;
        if (*host_) (*host_)->OutsideWindowAddress(url);
        // The engine is still inside a call on this page, so the deletion has to wait for the
        // event loop. Returning false keeps the address from loading here as well.
        deleteLater();
        return false;
    }

private:
    HtmlEngineHost** host_;  // the view's, which this page never outlives
};

}  // namespace

// The view's page, which lets the host decide on navigations and diverts the windows that a server
// page opens.
class WebEngineView::EnginePage : public QWebEnginePage {
public:
    EnginePage(WebEngineView* view, bool serverPage)
        : QWebEnginePage(view), view_(view), serverPage_(serverPage) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Without a host the answer is false, so a page that is being torn down can start no
        // further navigation.
        return view_->host_ && view_->host_->AcceptNavigation(url, type, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType type) override {
        // Passes the address of host_ rather than its value, so the new page sees the null that
        // the view's destructor writes. As a child of this page it is deleted with it at the
        // latest, even if no address ever comes. Panes hear of new windows through
        // newWindowRequested instead.
        if (serverPage_) return new OutsideWindowPage(&view_->host_, this);
        return QWebEnginePage::createWindow(type);
    }

private:
    WebEngineView* view_;
    bool serverPage_;
};

// The object that the web channel publishes as "kalView". Q_INVOKABLE makes linkClicked callable
// from script, and the href is passed to the host unchanged.
class WebEngineView::LinkBridge : public QObject {
    Q_OBJECT
public:
    explicit LinkBridge(WebEngineView* view) : QObject(view), view_(view) {}

    Q_INVOKABLE void linkClicked(const QString& href) {
        if (view_->host_) view_->host_->LinkReported(href);
    }

private:
    WebEngineView* view_;
};

WebEngineView::WebEngineView(QWidget* parent, HtmlEngineHost* host, const Setup& setup)
    : QWebEngineView(parent), host_(host) {
    SetDefaultFonts(setup);
    page_ = new EnginePage(this, setup.serverPage);
    if (setup.serverPage) {
        ConfigureServerPageSettings(page_->settings());
        page_->setUrlRequestInterceptor(new SchemeInterceptor(IsWebScheme, page_));
    } else {
        ConfigureSettings(page_->settings());
        page_->setUrlRequestInterceptor(new SchemeInterceptor(IsLocalScheme, page_));
    }

    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("kalView"), new LinkBridge(this));
    // The channel's transport object appears in this world alone, so a server page's own scripts
    // cannot reach kalView through it.
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

    QWebEngineScript ready;
    ready.setName(QStringLiteral("kal-document-ready"));
    ready.setWorldId(QWebEngineScript::ApplicationWorld);
    ready.setInjectionPoint(QWebEngineScript::DocumentReady);
    ready.setSourceCode(setup.documentReadyScript);
    // The script belongs to the page's collection, so it runs anew in each document the page
    // loads, once the DOM is ready. It is not set to run in subframes, unlike the link watch.
    page_->scripts().insert(ready);

    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (host_) host_->LoadingChanged(StatusOf(info), info.url());
            });
    if (!setup.serverPage) {
        // The handler opens the request in no page, so no window appears; the host only learns the
        // address and whether the user caused it.
        connect(page_, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    if (host_) {
                        host_->NewWindowRequested(request.requestedUrl(),
                                                  request.isUserInitiated());
                    }
                });
    }
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (host_) host_->RenderProcessEnded();
    });
    // The inherited hasSelection(), selectedText(), url() and title() answer for the page set
    // here, so this must be page_ for them to agree with the calls made on page_ directly.
    setPage(page_);
    setAcceptDrops(false);
    // Fills the parent now and follows its later sizes through eventFilter. A view without a
    // parent keeps its own geometry.
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

WebEngineView::~WebEngineView() {
    // The base class tears the page down after this, and the page may still report a load or a
    // renderer's end on its way out: from here on nothing of it reaches the host.
    host_ = nullptr;
    // The constructor's connections have this object as their context, so one call drops them all.
    // EnginePage and LinkBridge call the host directly, not through connections, and depend on the
    // null host_ above.
    disconnect(page_, nullptr, this, nullptr);
}

// The focus proxy is the engine's inner widget, which takes the input. It can be missing or be
// replaced, so callers should ask again after InputWidgetChanged rather than keep the pointer.
QWidget* WebEngineView::InputWidget() { return focusProxy() ? focusProxy() : this; }

QWebEnginePage* WebEngineView::Page() { return page_; }

void WebEngineView::SetHtml(const QString& html, const QUrl& baseUrl) {
    page_->setHtml(html, baseUrl);
}

void WebEngineView::SetUrl(const QUrl& url) { page_->setUrl(url); }

void WebEngineView::RunScript(const QString& isolatedWorldJs,
                              std::function<void(const QVariant&)> done) {
    // The call returns before the script has run; its result reaches done later, from the event
    // loop.
    page_->runJavaScript(isolatedWorldJs, QWebEngineScript::ApplicationWorld, done);
}

void WebEngineView::RunMainWorldScript(const QString& js) {
    page_->runJavaScript(js, QWebEngineScript::MainWorld);
}

// Replaces the link watch for documents created from now on; the one already shown keeps what it
// was given. An empty script only removes the old watch.
void WebEngineView::SetLinkWatch(const QString& watchJs) {
    static const QString channelScript = WebChannelScript();
    const QString name = QStringLiteral("kal-link-watch");
    // find() returns a list of its own, so removing from the collection inside the loop is fine.
    // Without the removal, each call would add another watch and a click could be reported more
    // than once.
    for (const QWebEngineScript& old : page_->scripts().find(name)) page_->scripts().remove(old);
    if (watchJs.isEmpty()) return;
    // The watch cannot talk to kalView without the client library, so nothing is inserted and
    // clicks arrive as ordinary navigations.
    if (channelScript.isEmpty()) {
        if (host_) host_->Trace(QStringLiteral("qwebchannel.js not found; links navigate"));
        return;
    }
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Runs before the document has any content, so the watch is in place before a link can be
    // clicked. Each frame has its own document, hence the subframe setting below.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    // The library comes first because the watch uses what it defines. The newline keeps the two
    // apart: a line comment at the library's end would otherwise swallow the start of the watch.
    script.setSourceCode(channelScript + u'\n' + watchJs);
    page_->scripts().insert(script);
}

void WebEngineView::SetBackgroundColor(const QColor& color) { page_->setBackgroundColor(color); }

void WebEngineView::SelectAll() { page_->triggerAction(QWebEnginePage::SelectAll); }

void WebEngineView::Copy() { page_->triggerAction(QWebEnginePage::Copy); }

bool WebEngineView::HasSelection() const { return hasSelection(); }

QString WebEngineView::SelectedText() const { return selectedText(); }

QUrl WebEngineView::Url() const { return url(); }

QString WebEngineView::Title() const { return title(); }

void WebEngineView::contextMenuEvent(QContextMenuEvent* event) {
    // Accepting keeps the event from travelling on to the parent widget, and leaving out the base
    // class keeps the engine's own menu from showing.
    event->accept();
    if (host_) host_->ContextMenuRequested(event->globalPos());
}

// The engine puts in (or replaces) its inner widget, and only then makes it the focus proxy.
bool WebEngineView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        // Queued, so that InputWidget() already gives the new widget when the host asks. Adding
        // and removing a child each post a call, so the host may be told more than once for one
        // change. Calls still pending when the view is destroyed are dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (host_) host_->InputWidgetChanged();
            },
            Qt::QueuedConnection);
    }
    return QWebEngineView::event(event);
}

// The view takes its host's size at once, as the host's layout would only on its next turn: a
// page laid out for one size and then shown at another would move under the pointer.
bool WebEngineView::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when this event arrives: growing from 400x300 to 500x300
    // gives the view 0,0 500x300 before the parent handles the event itself. Comparing with the
    // current parentWidget() ignores a former parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWebEngineView::eventFilter(watched, event);
}

}  // namespace kal

#include "WebEngineView.moc"
