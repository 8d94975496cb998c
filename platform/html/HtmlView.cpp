#include "platform/html/HtmlView.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <string>

#include "platform/base/DebugMsg.h"
#include "platform/html/FontMap.h"
#include "platform/html/HtmlSanitizer.h"
#include "platform/html/WebLinks.h"

namespace kal {

namespace {

// The engine refuses a page whose data: URL (the page percent-encoded) passes 2 MB: such a
// page is loaded as an empty document whose content is then written from the isolated world.
constexpr qsizetype kMaxDataUrlBytes = 2 * 1024 * 1024 - 4096;

constexpr auto kEmptyPage = "<html><head></head><body></body></html>";

// A navigation that the engine started (and we refused) can cancel our page load before it
// has begun; the load is then asked for again, this many times at most.
constexpr int kMaxLoadAttempts = 5;

// A JavaScript string literal holding the text (JSON is valid JavaScript).
QString JsString(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

const QString kScrollToEnd = QStringLiteral(
    "var s=document.scrollingElement||document.documentElement;"
    "if(s)s.scrollTop=s.scrollHeight;"
    "if(document.body)document.body.scrollTop=document.body.scrollHeight;");

// The group that the next append goes into (GroupAppends): the body's last node when it is a
// group with room left, or a full one that does not end in a block (what follows would
// otherwise start a new line); else a new group.
const QString kAppendGroup = QStringLiteral(
    "function kalGroup(b){var g=b.lastChild;"
    "if(g&&g.nodeType===1&&g.hasAttribute('data-kal-group')){"
    "if(g.childNodes.length<%1)return g;"
    "var e=g.lastChild;"
    "if(!e||e.nodeType!==1||!/^(DIV|P|TABLE|HR|UL|OL|PRE|BLOCKQUOTE|CENTER|H[1-6])$/"
    ".test(e.tagName))return g;}"
    "g=document.createElement('div');g.setAttribute('data-kal-group','');"
    "return b.appendChild(g);}");

// Runs in the isolated world of every document: catches every link activation that the view
// claims (%1, a function of the href; a pane claims them all) before the engine acts on it,
// keeps the engine from following it, and hands the href, as written, to the view over the
// web channel, which exists only in this world.
const QString kLinkWatch = QStringLiteral(R"JS(
(function (claims) {
  if (window.kalLinkWatch || typeof qt === 'undefined' || !qt.webChannelTransport) return;
  window.kalLinkWatch = true;
  var bridge = null, early = [];
  function report(href) { if (bridge) bridge.linkClicked(href); else early.push(href); }
  function onClick(e) {
    if (e.type === 'auxclick' && e.button !== 1) return;
    var n = e.target;
    if (n && n.nodeType !== 1) n = n.parentElement;
    var a = n && n.closest ? n.closest('a[href], area[href]') : null;
    if (!a || !claims(a.getAttribute('href'))) return;
    e.preventDefault();
    report(a.getAttribute('href'));
  }
  document.addEventListener('click', onClick, true);
  document.addEventListener('auxclick', onClick, true);
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.kalView;
    early.forEach(function (h) { bridge.linkClicked(h); });
    early = [];
  });
})(%1);
)JS");

const QString kClaimAll = QStringLiteral("function (h) { return true; }");
const QString kClaimNone = QStringLiteral("function (h) { return false; }");
const QString kClaimMatching =
    QStringLiteral("function (h) { return h !== null && new RegExp(%1, 'i').test(h); }");

const QString kFontFaces = QStringLiteral(
    "(function(css){if(!css||document.getElementById('kal-fonts'))return;"
    "var s=document.createElement('style');s.id='kal-fonts';s.textContent=css;"
    "(document.head||document.documentElement).appendChild(s);})(%1)");

QString WebChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        DebugMsg("HtmlView: qwebchannel.js not found; link clicks fall back to navigation");
        return {};
    }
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
        if (!allowed_(info.requestUrl().scheme())) info.block(true);
    }

private:
    Allowed allowed_;
};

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

bool IsBlank(const QUrl& url) { return url.toString() == QLatin1String("about:blank"); }

// Stands in for a window that a server page asked for: its first address goes to the browser
// (when it is a web address) and the page goes away.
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

void ConfigureSettings(QWebEngineSettings* settings) {
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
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

}  // namespace

class HtmlView::Page : public QWebEnginePage {
public:
    explicit Page(HtmlView* view) : QWebEnginePage(view), view_(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return view_->AcceptNavigation(url, type, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType type) override {
        if (view_->IsServerPage()) return new OutsideWindowPage(this);
        return QWebEnginePage::createWindow(type);
    }

private:
    HtmlView* view_;
};

class HtmlView::LinkBridge : public QObject {
    Q_OBJECT
public:
    explicit LinkBridge(HtmlView* view) : QObject(view), view_(view) {}

    Q_INVOKABLE void linkClicked(const QString& href) { view_->ReportLink(href); }

private:
    HtmlView* view_;
};

HtmlView::HtmlView(QWidget* parent) : HtmlView(ServerLinks::StayInside, parent, false) {}

HtmlView::HtmlView(ServerLinks links, QWidget* parent) : HtmlView(links, parent, true) {}

HtmlView::HtmlView(ServerLinks links, QWidget* parent, bool serverPage)
    : QWebEngineView(parent), serverPage_(serverPage), serverLinks_(links) {
    InstallWebFonts();
    page_ = new Page(this);
    if (serverPage_) {
        ConfigureServerPageSettings(page_->settings());
        page_->setUrlRequestInterceptor(new SchemeInterceptor(IsWebScheme, page_));
    } else {
        ConfigureSettings(page_->settings());
        page_->setUrlRequestInterceptor(new SchemeInterceptor(IsLocalScheme, page_));
    }

    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("kalView"), new LinkBridge(this));
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    InstallLinkWatch();

    // The font names of our pages get their installed stand-ins (FontMap).
    QWebEngineScript fonts;
    fonts.setName(QStringLiteral("kal-fonts"));
    fonts.setWorldId(QWebEngineScript::ApplicationWorld);
    fonts.setInjectionPoint(QWebEngineScript::DocumentReady);
    fonts.setSourceCode(kFontFaces.arg(JsString(FontFaceCss())));
    page_->scripts().insert(fonts);

    connect(page_, &QWebEnginePage::loadingChanged, this, &HtmlView::OnLoadingChanged);
    if (!serverPage_) {
        connect(page_, &QWebEnginePage::newWindowRequested, this, &HtmlView::OnNewWindowRequested);
    }
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        // Whatever was in flight will not be answered.
        ++documentGeneration_;
        appendInFlight_ = false;
        if (loading_) FinishLoad(false);
    });
    setPage(page_);
    setAcceptDrops(false);
}

HtmlView::~HtmlView() {
    // The base class tears the page down after this view's queue is gone, and the page may still
    // report a load or a renderer's end on its way out: from here on nothing of it reaches us.
    disconnect(page_, nullptr, this, nullptr);
}

// The link watch of every document, with the view's claim; replaces the one before.
void HtmlView::InstallLinkWatch() {
    static const QString channelScript = WebChannelScript();
    if (channelScript.isEmpty()) return;
    const QString name = QStringLiteral("kal-link-watch");
    for (const QWebEngineScript& old : page_->scripts().find(name)) page_->scripts().remove(old);
    QString claims = kClaimAll;
    if (serverPage_) {
        claims = claim_.isValid() && !claimPattern_.isEmpty()
                     ? kClaimMatching.arg(JsString(claimPattern_))
                     : kClaimNone;
    }
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(channelScript + u'\n' + kLinkWatch.arg(claims));
    page_->scripts().insert(script);
}

void HtmlView::ClaimTargets(const QString& pattern) {
    claimPattern_ = pattern;
    claim_ = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!claim_.isValid()) DebugMsg("HtmlView: a claim pattern that does not compile");
    InstallLinkWatch();
}

bool HtmlView::Claimed(const QString& rawTarget) const {
    return !claimPattern_.isEmpty() && claim_.isValid() && claim_.match(rawTarget).hasMatch();
}

void HtmlView::LoadUrl(const QUrl& url) {
    if (SayWhenUnreachable && !WebLinks::IsWebUrl(url)) return SayUnreachable(url.toString());
    Step step;
    step.kind = Step::Url;
    step.text =
        WebLinks::IsWebUrl(url) ? url.toString(QUrl::FullyEncoded) : QStringLiteral("about:blank");
    EnqueuePage(std::move(step));
}

QString HtmlView::UnreachableText(const QString& address) {
    return address.isEmpty() ? QStringLiteral("没有设置网页地址，无法打开网页。")
                             : QStringLiteral("无法打开网页：") + address;
}

void HtmlView::SayUnreachable(const QString& address) {
    LoadPage(QStringLiteral(
                 "<html><body style=\"font-size:9pt;margin:12px\"><p id=\"kal-unreachable\">") +
                 EscapeHtml(UnreachableText(address)) + QStringLiteral("</p></body></html>"),
             QUrl());
}

void HtmlView::LoadPage(const QString& html, const QUrl& baseUrl) {
    Step step;
    step.kind = Step::Load;
    step.text = html;
    step.baseUrl = baseUrl;
    EnqueuePage(std::move(step));
}

void HtmlView::EnqueuePage(Step step) {
    if (!pageRequested_) {
        // What was sent before the first page is meant for it.
        pageRequested_ = true;
        steps_.push_front(std::move(step));
        Pump();
        return;
    }
    Enqueue(std::move(step));
}

void HtmlView::AppendHtml(const QString& html) {
    const bool joins = !steps_.empty() && steps_.back().kind == Step::Append &&
                       steps_.back().scroll == EnableScroll && steps_.back().group == GroupAppends;
    if (joins) {
        steps_.back().fragments << html;
    } else {
        Step step;
        step.kind = Step::Append;
        step.fragments << html;
        step.scroll = EnableScroll;
        step.group = GroupAppends;
        steps_.push_back(std::move(step));
    }
    if (!batchOpen_) {
        batchOpen_ = true;
        QMetaObject::invokeMethod(this, &HtmlView::EndBatch, Qt::QueuedConnection);
    }
}

void HtmlView::SetElementHtml(const QString& id, const QString& html) {
    QString js = QStringLiteral(
                     "(function(i,h){var e=document.getElementById(i);"
                     "if(!e)return false;e.innerHTML=h;return true;})(%1,%2)")
                     .arg(JsString(id), JsString(html));
    Enqueue(Step::Run(std::move(js)));
}

void HtmlView::RemoveElement(const QString& id) {
    QString js = QStringLiteral(
                     "(function(i){var e=document.getElementById(i);"
                     "if(!e)return false;e.remove();return true;})(%1)")
                     .arg(JsString(id));
    Enqueue(Step::Run(std::move(js)));
}

void HtmlView::ScrollToEnd() {
    // Right after appends not yet sent, their batch scrolls when it is in.
    if (!steps_.empty() && steps_.back().kind == Step::Append) {
        steps_.back().scroll = true;
        return;
    }
    Enqueue(Step::Run(QStringLiteral("(function(){%1})()").arg(kScrollToEnd)));
}

void HtmlView::ClearBody() {
    Enqueue(
        Step::Run(QStringLiteral("(function(){if(document.body)document.body.innerHTML='';})()")));
}

void HtmlView::SelectAll() { page_->triggerAction(QWebEnginePage::SelectAll); }

void HtmlView::Copy() { page_->triggerAction(QWebEnginePage::Copy); }

void HtmlView::RunInPage(const QString& isolatedWorldJs,
                         std::function<void(const QVariant&)> done) {
    Enqueue(Step::Run(isolatedWorldJs, std::move(done)));
}

bool HtmlView::IsLoaded() const {
    if (!hasPage_ || loading_) return false;
    for (const Step& step : steps_) {
        if (step.kind == Step::Load || step.kind == Step::Url) return false;
    }
    return true;
}

QMenu* HtmlView::CreateContextMenu() {
    auto* menu = new QMenu(this);
    QAction* all = menu->addAction(QStringLiteral("全选(Ctrl+A)"));
    connect(all, &QAction::triggered, this, &HtmlView::SelectAll);
    QAction* copy = menu->addAction(QStringLiteral("复制(Ctrl+C)"));
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, &HtmlView::Copy);
    // An owner may keep the menu and show it again later.
    connect(menu, &QMenu::aboutToShow, copy, [this, copy] { copy->setEnabled(hasSelection()); });
    if (OfferClear) {
        QAction* clear = menu->addAction(QStringLiteral("清除(Ctrl+Q)"));
        connect(clear, &QAction::triggered, this, &HtmlView::ClearRequested);
    }
    return menu;
}

bool HtmlView::OpenExternally(const QUrl& url) { return WebLinks::OpenOutside(url); }

void HtmlView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (OnContextMenu) {
        OnContextMenu(event->globalPos());
        return;
    }
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void HtmlView::Enqueue(Step step) {
    steps_.push_back(std::move(step));
    Pump();
}

// The turn of the event loop in which appends were made is over: their batch may go.
void HtmlView::EndBatch() {
    batchOpen_ = false;
    Pump();
}

// Sends queued scripts until the next page load, which then waits for its page. Scripts sent
// one after another run in that order on the current document. A batch of appends at the back
// of the queue waits for the end of the turn, as more appends may join it, and every batch
// waits until the page has answered the one before (with what follows it, to keep the order).
void HtmlView::Pump() {
    while (!loading_ && !steps_.empty()) {
        const Step& next = steps_.front();
        const bool load = next.kind == Step::Load || next.kind == Step::Url;
        if (!load && !hasPage_) return;  // held for the first page
        if (next.kind == Step::Append) {
            if (appendInFlight_) return;
            if (batchOpen_ && steps_.size() == 1) return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (load) {
            StartLoad(std::move(step));
            return;
        }
        Send(step);
    }
}

void HtmlView::Send(const Step& step) {
    if (step.kind == Step::Script) {
        page_->runJavaScript(step.text, QWebEngineScript::ApplicationWorld, step.done);
        return;
    }
    SendAppend(step);
}

void HtmlView::SendAppend(const Step& step) {
    // Each fragment is parsed on its own, as separate appends would be; nothing in between
    // asks for a layout, so the page lays out once, for the scroll or the next paint.
    const QString fragments = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(step.fragments)).toJson(QJsonDocument::Compact));
    QString js = QStringLiteral(
                     "(function(hs){var b=document.body;if(!b)return false;"
                     "for(var i=0;i<hs.length;++i)%1.insertAdjacentHTML('beforeend',hs[i]);"
                     "%2return true;})(%3)")
                     .arg(step.group ? QStringLiteral("kalGroup(b)") : QStringLiteral("b"),
                          step.scroll ? kScrollToEnd : QString(), fragments);
    if (step.group) js = kAppendGroup.arg(HtmlView::kAppendGroupSize) + js;
    appendInFlight_ = true;
    const QPointer<HtmlView> self(this);
    const int generation = documentGeneration_;
    page_->runJavaScript(js, QWebEngineScript::ApplicationWorld,
                         [self, generation](const QVariant&) {
                             if (self) self->AppendTaken(generation);
                         });
}

// The page has inserted a batch and laid itself out: the next batch may go. An answer from a
// page that has since been replaced counts for nothing.
void HtmlView::AppendTaken(int generation) {
    if (generation != documentGeneration_) return;
    appendInFlight_ = false;
    Pump();
}

void HtmlView::StartLoad(Step step) {
    loading_ = true;
    // The document that a batch in flight went to is going away, and its answer may never come.
    ++documentGeneration_;
    appendInFlight_ = false;
    loadAttempts_ = 0;
    baseUrl_ = step.baseUrl;
    if (step.kind == Step::Url) {
        // The server's page: one try; what it does later (its own links) is its business.
        urlLoad_ = true;
        ownNavigationDue_ = false;
        page_->setUrl(QUrl(step.text));
        return;
    }
    urlLoad_ = false;
    if (step.text.toUtf8().toPercentEncoding().size() <= kMaxDataUrlBytes) {
        loadingHtml_ = std::move(step.text);
    } else {
        // Runs first once the empty document is there; innerHTML runs no scripts either.
        QString fill =
            QStringLiteral("document.documentElement.innerHTML=%1;").arg(JsString(step.text));
        steps_.push_front(Step::Run(std::move(fill)));
        loadingHtml_ = QString::fromLatin1(kEmptyPage);
    }
    IssueLoad();
}

void HtmlView::IssueLoad() {
    ++loadAttempts_;
    ownNavigationDue_ = true;
    page_->setHtml(loadingHtml_, baseUrl_);
}

void HtmlView::FinishLoad(bool ok) {
    loading_ = false;
    ownNavigationDue_ = false;
    loadingHtml_.clear();
    hasPage_ = true;
    if (!ok) DebugMsg("HtmlView: the engine did not load a page");
    Pump();
    emit Loaded();
}

// Only our own page may load, so a success is ours. Anything that stops or fails while it is
// due may have cancelled it without a word (a refused navigation does): it is asked for again,
// which at worst restarts a load that was still on its way.
void HtmlView::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (!loading_) return;
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            FinishLoad(true);
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            if (urlLoad_ || loadAttempts_ >= kMaxLoadAttempts) {
                const bool say = urlLoad_ && SayWhenUnreachable;
                FinishLoad(false);
                if (say) SayUnreachable(info.url().toString());
            } else {
                IssueLoad();
            }
            return;
        default:
            return;
    }
}

void HtmlView::OnNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // Not opened: the request is dropped. A user's click that got past the link watch (a
    // frame without it) still reaches the owner.
    if (request.isUserInitiated()) ReportLink(RawTarget(request.requestedUrl()));
}

bool HtmlView::AcceptNavigation(const QUrl& url, int type, bool isMainFrame) {
    if (isMainFrame && ownNavigationDue_ && url.scheme() == u"data") {
        ownNavigationDue_ = false;
        return true;
    }
    if (serverPage_) {
        return AcceptServerNavigation(url, QWebEnginePage::NavigationType(type), isMainFrame);
    }
    if (type == QWebEnginePage::NavigationTypeLinkClicked) ReportLink(RawTarget(url));
    return false;
}

// A claimed target never loads, whoever started it; the engine writes a "|" that a script put
// in an address as "%7C", so it is read back as written. A link click of the main frame opens
// outside when the view says so; everything else may load inside when it is a web address.
bool HtmlView::AcceptServerNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                      bool isMainFrame) {
    QString raw = url.toString();
    raw.replace(QLatin1String("%7C"), QLatin1String("|"), Qt::CaseInsensitive);
    if (Claimed(raw)) {
        ReportLink(raw);
        return false;
    }
    if (type == QWebEnginePage::NavigationTypeLinkClicked && isMainFrame &&
        serverLinks_ == ServerLinks::OpenOutside) {
        WebLinks::OpenOutside(url);
        return false;
    }
    return IsBlank(url) || WebLinks::IsWebUrl(url);
}

// The engine hands over links resolved against the base URL: a link written relative to the
// page comes back as the base followed by what was written.
QString HtmlView::RawTarget(const QUrl& url) const {
    const QString full = url.toString();
    const QString base = baseUrl_.toString();
    if (!base.isEmpty() && full.startsWith(base) && full.size() > base.size()) {
        return full.mid(base.size());
    }
    return full;
}

void HtmlView::ReportLink(const QString& rawTarget) { emit LinkClicked(rawTarget); }

}  // namespace kal

#include "HtmlView.moc"
