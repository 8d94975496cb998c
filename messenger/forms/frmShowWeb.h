#pragma once

#include <QString>
#include <QWidget>

#include "platform/html/HtmlView.h"
#include "platform/html/WebLinks.h"

namespace kal {

// A window that shows one web page of the servers (notices of kind 1, the page of the program
// start) in a server page (HtmlView's server-page form) whose link clicks open in the user's
// browser. Frees itself when closed.
class TfrmShowWeb : public QWidget {
    Q_OBJECT
public:
    explicit TfrmShowWeb(QWidget* parent = nullptr);

    // A new window on the address, shown.
    static TfrmShowWeb* ShowWebPage(const QString& url);

    QString Url;
    HtmlView* wb1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace kal
