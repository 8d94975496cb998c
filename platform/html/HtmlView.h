#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <deque>
#include <functional>

#include "platform/html/HtmlEngine.h"

class QMenu;
class QWebEnginePage;

namespace kal {

// A read-only pane of HTML that other users wrote into: transcripts, chat panes, cards (the
// pane form, which the default constructor makes).
// The page's own scripts never run and plugins are off; our own code works on the DOM from
// the isolated script world. The pane never navigates and fetches nothing from the network:
// every link click reaches the owner as LinkClicked with the link's href exactly as written,
// and pictures load only from local files (the base URL given to LoadPage is the owner's
// picture folder, so relative picture paths resolve there).
//
// Operations sent while no page has loaded yet, or while LoadPage's page is still loading,
// are queued and run in the order they were sent once it has loaded; nothing waits.
//
// Appends made in one turn of the event loop go into the page together, as one script that
// inserts them in order and then scrolls once: a burst of appends (a window opening on many
// unread messages) costs one layout, not one per append. While the page is still working on a
// batch, the appends that follow (one a turn, as messages come in) gather into the next one,
// so the page lays out as often as it can keep up with, never once for every append.
//
// The server-page form (ServerPage) shows a page that comes whole from the configured servers
// (the web windows, the magic emotion picker, the hall page): the page runs its own scripts but
// has no bridge into the program (our link watch and its channel live in the isolated world
// only), plugins stay off, and only http and https addresses load (LoadUrl), no local file.
// Targets that the owner claims (ClaimTargets) are reported raw as LinkClicked and cancelled:
// a link's href as written, read in the isolated world, or the address of a navigation that a
// script started ("%7C" read as "|"). Other links navigate inside the view, or, with
// ServerLinks::OpenOutside, open in the user's browser (web addresses only); windows that the
// page asks for open in the browser.
//
// The engine itself is a child widget from the web engine module (HtmlEngine), loaded by the
// first view, so that a program starts without the web engine. Without the module a view
// stays empty and says so in the trace.
class HtmlView : public QWidget, private HtmlEngineHost {
    Q_OBJECT
public:
    enum class ServerLinks { StayInside, OpenOutside };

    explicit HtmlView(QWidget* parent = nullptr);
    // The server-page form.
    HtmlView(ServerLinks links, QWidget* parent);
    ~HtmlView() override;

    bool IsServerPage() const { return serverPage_; }
    // Server page: loads a web address (anything else gives about:blank). Operations sent
    // before it wait for the page.
    void LoadUrl(const QUrl& url);
    // Server page: the targets matching this pattern (a regular expression of the common
    // subset of JavaScript's and Qt's, matched without regard to case) are the owner's. An
    // empty pattern claims nothing. Applies to documents loaded after the call.
    void ClaimTargets(const QString& pattern);
    // Server page: the decision on one navigation (true lets the engine follow it); type is
    // the engine's navigation type (QWebEnginePage::NavigationType). Exposed for tests.
    bool AcceptServerNavigation(const QUrl& url, int type, bool isMainFrame);
    // Server page: runs a script in the page's own world (the page's functions), when a page
    // is there; nothing is queued and there is no result.
    void RunInMainWorld(const QString& js);
    // Server page: the colour shown where the page paints nothing.
    void SetPageBackground(const QColor& color);
    // A document (ours or one the page navigated to) is loading.
    bool IsPageLoading() const { return pageLoading_; }

    // Replaces the document. Operations sent before this call still apply to the page they
    // were sent for; operations sent after it wait for the new page. Operations sent before
    // the first LoadPage wait for the first page.
    void LoadPage(const QString& html, const QUrl& baseUrl);
    // insertAdjacentHTML('beforeend') on the body, then ScrollToEnd when EnableScroll is set
    // at the time of the call. Sent at the end of this turn of the event loop, together with
    // the appends that follow it in the same turn (or sooner, when another operation follows),
    // or once the page has taken the batch before, with every append made until then.
    void AppendHtml(const QString& html);
    // innerHTML of the element with this id; nothing when there is none.
    void SetElementHtml(const QString& id, const QString& html);
    void RemoveElement(const QString& id);
    void ScrollToEnd();
    // Empties the body (the page and its style stay).
    void ClearBody();
    void SelectAll();
    void Copy();
    // Runs the script in the isolated world; done (optional) gets its result, or an invalid
    // QVariant when the script had none or failed. done is not called when the view goes away
    // before the script was sent.
    void RunInPage(const QString& isolatedWorldJs, std::function<void(const QVariant&)> done = {});
    // The page of the last LoadPage has loaded (false before the first LoadPage).
    bool IsLoaded() const;
    // Text is selected in the page, and which.
    bool hasSelection() const;
    QString selectedText() const;
    // The document's address and title.
    QUrl url() const;
    QString title() const;
    // The engine's page, for tests and for callers that link the web engine themselves;
    // null without the module.
    QWebEnginePage* page() const;

    // The pane's context menu: "全选(Ctrl+A)" and "复制(Ctrl+C)" (this one enabled only while
    // there is a selection, checked each time the menu shows), and with OfferClear
    // "清除(Ctrl+Q)", which raises ClearRequested. The caller owns the menu; the view shows it
    // on a right click unless OnContextMenu is set.
    virtual QMenu* CreateContextMenu();

    // Opens an http or https address in the user's browser; anything else is refused (false).
    // The same as WebLinks::OpenOutside.
    static bool OpenExternally(const QUrl& url);

    // Server page: a web address that does not load (no server, an error answer, no web
    // address at all) gives a page that says so, instead of an empty pane.
    bool SayWhenUnreachable = false;
    // The text of that page for the address.
    static QString UnreachableText(const QString& address);

    bool EnableScroll = true;
    // For panes that only ever grow at the end (transcripts): appends go into group elements
    // (DIV data-kal-group, no style of their own) of up to kAppendGroupSize nodes, a group
    // being closed only after a block element (so no run of text is ever cut in two). A
    // layout after an append then walks the groups and the last group's lines, not every line
    // the pane ever took. Looks the same as appends to the body; set it before the first
    // append.
    bool GroupAppends = false;
    static constexpr int kAppendGroupSize = 64;
    // The context menu offers "清除(Ctrl+Q)"; set it before the menu is created.
    bool OfferClear = false;
    // When set, a right click goes here (with the screen point) instead of the view's menu.
    std::function<void(const QPoint& globalPos)> OnContextMenu;

signals:
    void LinkClicked(const QString& rawTarget);
    // The page of a LoadPage or LoadUrl has loaded (or the engine gave up on it) and the
    // operations queued for it have been sent.
    void Loaded();
    // The menu's "清除(Ctrl+Q)" was chosen; the owner decides what goes (ClearBody at least).
    void ClearRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowContextMenu(const QPoint& globalPos);
    struct Step {
        enum Kind { Script, Load, Url, Append };
        Kind kind = Script;
        QString text;  // the page, or the script (Url: the address)
        QUrl baseUrl;
        std::function<void(const QVariant&)> done;
        QStringList fragments;  // Append: the HTML of each append, in order
        bool scroll = false;    // Append: scroll to the end after the fragments
        bool group = false;     // Append: into groups (GroupAppends)

        static Step Run(QString script, std::function<void(const QVariant&)> done = {}) {
            Step step;
            step.text = std::move(script);
            step.done = std::move(done);
            return step;
        }
    };

    void Enqueue(Step step);
    // A page load: the first one goes before whatever was queued ahead of it.
    void EnqueuePage(Step step);
    void EndBatch();
    void Pump();
    void Send(const Step& step);
    void SendAppend(const Step& step);
    void AppendTaken(int generation);
    void StartLoad(Step step);
    void IssueLoad();
    void FinishLoad(bool ok);
    void SayUnreachable(const QString& address);
    QString RawTarget(const QUrl& url) const;
    void ReportLink(const QString& rawTarget);
    void InstallLinkWatch();
    bool Claimed(const QString& rawTarget) const;

    // HtmlEngineHost
    bool AcceptNavigation(const QUrl& url, int type, bool isMainFrame) override;
    void LoadingChanged(LoadStatus status, const QUrl& url) override;
    void RenderProcessEnded() override;
    void NewWindowRequested(const QUrl& url, bool userInitiated) override;
    void OutsideWindowAddress(const QUrl& url) override;
    void LinkReported(const QString& href) override;
    void ContextMenuRequested(const QPoint& globalPos) override;
    void InputWidgetChanged() override;
    void Trace(const QString& text) override;

    HtmlView(ServerLinks links, QWidget* parent, bool serverPage);

    bool serverPage_ = false;
    bool urlLoad_ = false;  // the load in progress is LoadUrl's
    ServerLinks serverLinks_ = ServerLinks::StayInside;
    QRegularExpression claim_;  // server page: the owner's targets; invalid: none
    QString claimPattern_;

    HtmlEngine* engine_ = nullptr;  // a child widget; null without the module
    std::deque<Step> steps_;
    QUrl baseUrl_;
    bool pageRequested_ = false;     // a LoadPage has been made
    bool hasPage_ = false;           // a page of ours has finished loading
    bool loading_ = false;           // a page of ours is loading; scripts wait
    bool ownNavigationDue_ = false;  // our setHtml's navigation is yet to be accepted
    QString loadingHtml_;            // what the load in progress gives setHtml
    int loadAttempts_ = 0;
    bool batchOpen_ = false;       // an Append at the back of the queue may still grow this turn
    bool appendInFlight_ = false;  // the page has not yet answered the last batch it was sent
    int documentGeneration_ = 0;   // counts loads; a batch's answer counts only for its page
    bool pageLoading_ = false;     // the engine is loading a document, whoever started it
};

}  // namespace kal
