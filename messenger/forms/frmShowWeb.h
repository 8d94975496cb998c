#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>

class QWebEngineView;

namespace kal {

// Addresses that leave the program: only http and https ever reach the user's browser.
namespace WebLinks {
// True for an http or https address with a host.
bool IsWebUrl(const QUrl& url);
// Opens a web address in the user's browser; anything else is dropped. True when opened.
bool OpenOutside(const QUrl& url);
// Replaces the browser call (tests capture here instead of starting a browser); an empty
// function restores it. Returns the previous one.
using Opener = std::function<void(const QUrl&)>;
Opener SetOpener(Opener opener);
}  // namespace WebLinks

// The page of a web window: a page of the configured servers that runs its own scripts but has
// no bridge into the program, no plugins and no way to local files. It loads only http and https
// addresses. Link clicks either open outside (in the browser, web addresses only) or stay in the
// window; new windows that the page asks for open outside.
class TWebWindowPage : public QWebEnginePage {
    Q_OBJECT
public:
    enum class Links { OpenOutside, StayInside };

    explicit TWebWindowPage(Links links, QObject* parent = nullptr);

    // The decision on one navigation, exposed for tests.
    bool Accept(const QUrl& url, NavigationType type, bool isMainFrame) {
        return acceptNavigationRequest(url, type, isMainFrame);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    Links links_;
};

// A window that shows one web page of the servers (notices of kind 1, the page of the program
// start). Frees itself when closed.
class TfrmShowWeb : public QWidget {
    Q_OBJECT
public:
    explicit TfrmShowWeb(QWidget* parent = nullptr);

    // A new window on the address, shown.
    static TfrmShowWeb* ShowWebPage(const QString& url);

    QString Url;
    QWebEngineView* wb1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kal
