#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>
#include <functional>

class QColor;
class QPoint;
class QWebEnginePage;
class QWidget;

namespace kal {

// What HtmlView asks of the web engine. The web engine is large and slow to load, so it is
// not linked into the programs: the implementation lives in a module (LoadHtmlEngine) that the
// first web pane loads. Everything else of a pane (its queue, its link and navigation
// rules) stays in HtmlView; this is only what touches the engine.

// The engine's calls back into its view, on the main thread.
class HtmlEngineHost {
public:
    enum class LoadStatus { Started, Succeeded, Stopped, Failed };
    // The engine's navigation type of a link click (QWebEnginePage::NavigationTypeLinkClicked).
    static constexpr int kLinkClicked = 0;

    // The engine asks whether a navigation may go ahead. type is the engine's navigation
    // type (QWebEnginePage::NavigationType).
    virtual bool AcceptNavigation(const QUrl& url, int type, bool isMainFrame) = 0;
    virtual void LoadingChanged(LoadStatus status, const QUrl& url) = 0;
    // The page's renderer went away: what was in flight will not be answered.
    virtual void RenderProcessEnded() = 0;
    // The page asked for a window (not opened).
    virtual void NewWindowRequested(const QUrl& url, bool userInitiated) = 0;
    // A window that a server page asked for was sent to this address.
    virtual void OutsideWindowAddress(const QUrl& url) = 0;
    // The link watch of the isolated world reports a claimed link's href, as written.
    virtual void LinkReported(const QString& href) = 0;
    virtual void ContextMenuRequested(const QPoint& globalPos) = 0;
    // The widget that takes the view's focus and input may have changed.
    virtual void InputWidgetChanged() = 0;
    // Something the view's owner may want in the trace.
    virtual void Trace(const QString& text) = 0;

protected:
    ~HtmlEngineHost() = default;
};

// One engine view, a child widget of its HtmlView, which owns it.
class HtmlEngine {
public:
    struct Setup {
        // A server page runs its own scripts and loads web addresses only; a pane runs no
        // scripts of its own and loads local files only.
        bool serverPage = false;
        // Runs in the isolated world of every document once it is ready (our font faces).
        QString documentReadyScript;
        // The engine's default families, set once, by the first view.
        QString sansFamily, serifFamily, fixedFamily;
    };

    virtual ~HtmlEngine() = default;

    virtual QWidget* Widget() = 0;
    // The widget that takes the view's input (the engine's own inner widget once it exists).
    virtual QWidget* InputWidget() = 0;
    virtual QWebEnginePage* Page() = 0;
    virtual void SetHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual void SetUrl(const QUrl& url) = 0;
    // Runs a script in the isolated world; done (may be empty) gets its result.
    virtual void RunScript(const QString& isolatedWorldJs,
                           std::function<void(const QVariant&)> done) = 0;
    // Runs a script in the page's own world, with no result.
    virtual void RunMainWorldScript(const QString& js) = 0;
    // Runs in the isolated world of every document and frame as it is created, after the web
    // channel's client library; the channel's object "kalView" has linkClicked(href), which
    // reaches LinkReported. Replaces the script before; an empty one installs nothing.
    virtual void SetLinkWatch(const QString& watchJs) = 0;
    virtual void SetBackgroundColor(const QColor& color) = 0;
    virtual void SelectAll() = 0;
    virtual void Copy() = 0;
    virtual bool HasSelection() const = 0;
    virtual QString SelectedText() const = 0;
    // The document's address and title.
    virtual QUrl Url() const = 0;
    virtual QString Title() const = 0;
};

// What the module gives: engine views.
class HtmlEngineFactory {
public:
    virtual ~HtmlEngineFactory() = default;
    // A new view, a child of parent, reporting to host.
    virtual HtmlEngine* Create(QWidget* parent, HtmlEngineHost* host, const HtmlEngine::Setup&) = 0;
};

}  // namespace kal

#define KAL_HTML_ENGINE_FACTORY_IID "kal.HtmlEngineFactory/1"
Q_DECLARE_INTERFACE(kal::HtmlEngineFactory, KAL_HTML_ENGINE_FACTORY_IID)
