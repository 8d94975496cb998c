#include "platform/html/HtmlView.h"

#include <QColor>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <string>

#include "platform/base/DebugMsg.h"
#include "platform/html/FontMap.h"
#include "platform/html/HtmlEngineModule.h"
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

bool IsBlank(const QUrl& url) { return url.toString() == QLatin1String("about:blank"); }

}  // namespace

HtmlView::HtmlView(QWidget* parent) : HtmlView(ServerLinks::StayInside, parent, false) {}

HtmlView::HtmlView(ServerLinks links, QWidget* parent) : HtmlView(links, parent, true) {}

HtmlView::HtmlView(ServerLinks links, QWidget* parent, bool serverPage)
    : QWidget(parent), serverPage_(serverPage), serverLinks_(links) {
    setAcceptDrops(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    HtmlEngineFactory* factory = LoadHtmlEngine();
    if (!factory) return;
    HtmlEngine::Setup setup;
    setup.serverPage = serverPage_;
    // The font names of our pages get their installed stand-ins (FontMap).
    setup.documentReadyScript = kFontFaces.arg(JsString(FontFaceCss()));
    const WebFontFamilies families = DefaultWebFontFamilies();
    setup.sansFamily = families.sans;
    setup.serifFamily = families.serif;
    setup.fixedFamily = families.fixed;
    engine_ = factory->Create(this, this, setup);
    layout->addWidget(engine_->Widget());
    InstallLinkWatch();
    InputWidgetChanged();
}

HtmlView::~HtmlView() {
    // The engine's view goes before this view's queue is gone, and it may still report a load
    // or a renderer's end on its way out: from here on nothing of it reaches us.
    delete engine_;
}

// The link watch of every document, with the view's claim; replaces the one before.
void HtmlView::InstallLinkWatch() {
    if (!engine_) return;
    QString claims = kClaimAll;
    if (serverPage_) {
        claims = claim_.isValid() && !claimPattern_.isEmpty()
                     ? kClaimMatching.arg(JsString(claimPattern_))
                     : kClaimNone;
    }
    engine_->SetLinkWatch(kLinkWatch.arg(claims));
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

void HtmlView::SelectAll() {
    if (engine_) engine_->SelectAll();
}

void HtmlView::Copy() {
    if (engine_) engine_->Copy();
}

bool HtmlView::hasSelection() const { return engine_ && engine_->HasSelection(); }

QString HtmlView::selectedText() const { return engine_ ? engine_->SelectedText() : QString(); }

QUrl HtmlView::url() const { return engine_ ? engine_->Url() : QUrl(); }

QString HtmlView::title() const { return engine_ ? engine_->Title() : QString(); }

QWebEnginePage* HtmlView::page() const { return engine_ ? engine_->Page() : nullptr; }

void HtmlView::RunInMainWorld(const QString& js) {
    if (engine_ && hasPage_) engine_->RunMainWorldScript(js);
}

void HtmlView::SetPageBackground(const QColor& color) {
    if (engine_) engine_->SetBackgroundColor(color);
}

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
    ShowContextMenu(event->globalPos());
}

void HtmlView::ShowContextMenu(const QPoint& globalPos) {
    if (OnContextMenu) {
        OnContextMenu(globalPos);
        return;
    }
    QMenu* menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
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
        if (engine_) {
            engine_->RunScript(step.text, step.done);
        } else if (step.done) {
            step.done(QVariant());  // no engine: the script fails
        }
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
    if (!engine_) return;  // no engine: nothing to wait for
    appendInFlight_ = true;
    const QPointer<HtmlView> self(this);
    const int generation = documentGeneration_;
    engine_->RunScript(js, [self, generation](const QVariant&) {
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
    if (!engine_) {
        // No engine: the load ends at once, as a failed one, so that nothing waits for it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (loading_) FinishLoad(false);
            },
            Qt::QueuedConnection);
    }
    // The document that a batch in flight went to is going away, and its answer may never come.
    ++documentGeneration_;
    appendInFlight_ = false;
    loadAttempts_ = 0;
    baseUrl_ = step.baseUrl;
    if (step.kind == Step::Url) {
        // The server's page: one try; what it does later (its own links) is its business.
        urlLoad_ = true;
        ownNavigationDue_ = false;
        if (engine_) engine_->SetUrl(QUrl(step.text));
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
    if (engine_) engine_->SetHtml(loadingHtml_, baseUrl_);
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
void HtmlView::LoadingChanged(LoadStatus status, const QUrl& url) {
    pageLoading_ = status == LoadStatus::Started;
    if (status != LoadStatus::Started) InputWidgetChanged();
    if (!loading_) return;
    switch (status) {
        case LoadStatus::Succeeded:
            FinishLoad(true);
            return;
        case LoadStatus::Stopped:
        case LoadStatus::Failed:
            if (urlLoad_ || loadAttempts_ >= kMaxLoadAttempts) {
                const bool say = urlLoad_ && SayWhenUnreachable;
                FinishLoad(false);
                if (say) SayUnreachable(url.toString());
            } else {
                IssueLoad();
            }
            return;
        default:
            return;
    }
}

void HtmlView::NewWindowRequested(const QUrl& url, bool userInitiated) {
    // Not opened: the request is dropped. A user's click that got past the link watch (a
    // frame without it) still reaches the owner. A server page's windows open outside.
    if (serverPage_) return;
    if (userInitiated) ReportLink(RawTarget(url));
}

void HtmlView::OutsideWindowAddress(const QUrl& url) { WebLinks::OpenOutside(url); }

void HtmlView::RenderProcessEnded() {
    // Whatever was in flight will not be answered.
    ++documentGeneration_;
    appendInFlight_ = false;
    pageLoading_ = false;
    if (loading_) FinishLoad(false);
}

void HtmlView::LinkReported(const QString& href) { ReportLink(href); }

void HtmlView::ContextMenuRequested(const QPoint& globalPos) { ShowContextMenu(globalPos); }

// The engine's inner widget takes the view's focus and input, as it would if the view were
// the engine's own.
void HtmlView::InputWidgetChanged() {
    if (engine_) setFocusProxy(engine_->InputWidget());
}

void HtmlView::Trace(const QString& text) { DebugMsg(("HtmlView: " + text).toStdString()); }

bool HtmlView::AcceptNavigation(const QUrl& url, int type, bool isMainFrame) {
    if (isMainFrame && ownNavigationDue_ && url.scheme() == u"data") {
        ownNavigationDue_ = false;
        return true;
    }
    if (serverPage_) {
        return AcceptServerNavigation(url, type, isMainFrame);
    }
    if (type == kLinkClicked) ReportLink(RawTarget(url));
    return false;
}

// A claimed target never loads, whoever started it; the engine writes a "|" that a script put
// in an address as "%7C", so it is read back as written. A link click of the main frame opens
// outside when the view says so; everything else may load inside when it is a web address.
bool HtmlView::AcceptServerNavigation(const QUrl& url, int type, bool isMainFrame) {
    QString raw = url.toString();
    raw.replace(QLatin1String("%7C"), QLatin1String("|"), Qt::CaseInsensitive);
    if (Claimed(raw)) {
        ReportLink(raw);
        return false;
    }
    if (type == kLinkClicked && isMainFrame && serverLinks_ == ServerLinks::OpenOutside) {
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
