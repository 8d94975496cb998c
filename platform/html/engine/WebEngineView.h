#pragma once

#include <QWebEngineView>

#include "platform/html/HtmlEngine.h"

class QWebChannel;

namespace kal {

// HtmlEngine on the web engine: one QWebEngineView with its own page, settings and request
// filter, as the kind of view (a pane or a server page) needs them. It decides nothing: every
// navigation, load and link goes to its host.
class WebEngineView : public QWebEngineView, public HtmlEngine {
    Q_OBJECT
public:
    WebEngineView(QWidget* parent, HtmlEngineHost* host, const Setup& setup);
    ~WebEngineView() override;

    QWidget* Widget() override { return this; }
    QWidget* InputWidget() override;
    QWebEnginePage* Page() override;
    void SetHtml(const QString& html, const QUrl& baseUrl) override;
    void SetUrl(const QUrl& url) override;
    void RunScript(const QString& isolatedWorldJs,
                   std::function<void(const QVariant&)> done) override;
    void RunMainWorldScript(const QString& js) override;
    void SetLinkWatch(const QString& watchJs) override;
    void SetBackgroundColor(const QColor& color) override;
    void SelectAll() override;
    void Copy() override;
    bool HasSelection() const override;
    QString SelectedText() const override;
    QUrl Url() const override;
    QString Title() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class EnginePage;
    class LinkBridge;

    HtmlEngineHost* host_;  // null once this view is going
    EnginePage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
};

}  // namespace kal
