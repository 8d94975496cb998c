#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QTimer;

namespace kal {

// The pop-up of a system message: a small tool window above the task bar that closes itself
// after ten seconds. Several stack upwards. Web addresses in the text show as links, and a
// click opens them in the browser.
class TfrmMsgPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLifeMs = 10000;

    // owner: the main window; the pop-up goes with it.
    explicit TfrmMsgPopup(QWidget* owner = nullptr);

    // A new pop-up with the text, shown.
    static TfrmMsgPopup* ShowMsgPopup(const QString& text, QWidget* owner = nullptr);

    // The text as the rich edit shows it: escaped, line breaks kept, web addresses as links.
    static QString ToHtml(const QString& text);

    QString Text;
    QTextBrowser* edt1 = nullptr;
    QTimer* tmr1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PlaceAboveTaskBar();
};

}  // namespace kal
