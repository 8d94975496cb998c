/*
 * Shows one system message in a small window at the bottom right of the primary screen and closes
 * it on a timer. Text has to be set before the window is shown, because the show event turns it
 * into HTML, picks the position and starts the countdown. The window registry is the state the
 * pop-ups share: each one registers on construction, and the entries found there decide how high
 * the next one sits.
 */
#include "messenger/forms/frmMsgPopup.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "messenger/forms/frmShowWeb.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

TfrmMsgPopup::TfrmMsgPopup(QWidget* owner) : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TfrmMsgPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Belongs to the desktop, so that it shows while the main window sits in the tray, but goes
    // when its owner goes.
    if (owner) connect(owner, &QObject::destroyed, this, &QObject::deleteLater);

    edt1 = new QTextBrowser(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setFixedSize(254, 123);
    edt1->setReadOnly(true);
    // Stops the browser widget from loading a clicked address into itself; anchorClicked is still
    // emitted and does the opening.
    edt1->setOpenLinks(false);
    edt1->setOpenExternalLinks(false);
    connect(edt1, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { WebLinks::OpenOutside(url); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edt1);
    setFixedSize(254, 123);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(kLifeMs);
    tmr1->setSingleShot(true);
    connect(tmr1, &QTimer::timeout, this, &QWidget::close);

    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());
}

TfrmMsgPopup* TfrmMsgPopup::ShowMsgPopup(const QString& text, QWidget* owner) {
    auto* popup = new TfrmMsgPopup(owner);
    popup->Text = text;
    popup->show();
    return popup;
}

// Walks the matches in order, with last marking the end of what is already copied. For a match at
// 4 to 12 in a text of 15 characters, 0 to 3 are copied, 4 to 11 become the link, and 12 to 14
// follow after the loop. Each piece is escaped on its own, so markup in the message shows as plain
// characters.
QString TfrmMsgPopup::ToHtml(const QString& text) {
    // Only what a browser can open is made a link; "www." addresses are taken as http.
    static const QRegularExpression address(
        QStringLiteral(R"((https?://|www\.)[^\s<>"'\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString html;
    qsizetype last = 0;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        html += text.mid(last, m.capturedStart() - last).toHtmlEscaped();
        const QString shown = m.captured();
        const QString target = shown.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                                   ? "http://" + shown
                                   : shown;
        // The two-argument arg fills both places in one pass; chained calls could mistake a
        // percent code in the encoded address for a place marker.
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(QUrl(target).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         shown.toHtmlEscaped());
        last = m.capturedEnd();
    }
    html += text.mid(last).toHtmlEscaped();
    // The pair goes first, or it would give two breaks. Escaping is finished by now, so the
    // inserted breaks stay markup.
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}

void TfrmMsgPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events sent by the window system, such as after a restore, must not restart the
    // countdown or move the window.
    if (event->spontaneous()) return;
    setWindowTitle(QStringLiteral("系统消息"));
    // The skin sets the font of every widget, so the size goes through a sheet of its own.
    edt1->setStyleSheet(QStringLiteral("QTextBrowser#edt1 { font-size: 10pt; }"));
    edt1->setHtml(ToHtml(Text));
    PlaceAboveTaskBar();
    tmr1->start();
}

// Moves up one frame height for each pop-up found. With a work area ending at row 1039, frames 150
// high and two found, top is 1040 - 300 = 740. The + 1 is there because QRect's bottom and right
// name the last pixel inside.
void TfrmMsgPopup::PlaceAboveTaskBar() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    const QRect frame = frameGeometry();
    int top = work.bottom() + 1;
    const auto open = WindowRegistry::Instance().FindAll(staticMetaObject.className());
    for (QWidget* w : open) {
        if (qobject_cast<TfrmMsgPopup*>(w)) top -= frame.height();
    }
    move(work.right() + 1 - frame.width(), top);
}

}  // namespace kal
