/*
 * Opens a small borderless window on a web page of animations and turns a click on one of the
 * page's special links into a number for the caller. ShowAtMouse builds the picker, places it,
 * sets OnSelect and shows it. From then on a claimed link travels from the HtmlView to
 * wbSelectFlashBeforeNavigate2, which parses it with FlashNumber, calls OnSelect and closes.
 * Losing the activation closes the window too, without a call. Either way WA_DeleteOnClose frees
 * it, so callers must not keep the returned pointer unguarded.
 */
#include "messenger/chat/frmSelectFlash.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/html/HtmlView.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

// The page's links that choose an animation; every other link stays the page's own.
const QString kFlashTarget = QStringLiteral("\\|");

constexpr int kSchemeLength = 7;  // "http://"

}  // namespace

TfrmSelectFlash::TfrmSelectFlash(const QUrl& selectFlashUrl)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TfrmSelectFlash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kClientWidth, kClientHeight);

    // The strip lies behind the page control, at the top left.
    bsSkinPanel2 = new QWidget(this);
    bsSkinPanel2->setObjectName(QStringLiteral("bsSkinPanel2"));
    bsSkinPanel2->setGeometry(0, 0, kClientWidth, 50);

    pcBlackartFlash = new QTabWidget(this);
    pcBlackartFlash->setObjectName(QStringLiteral("pcBlackartFlash"));
    tsFlash = new QWidget;
    tsFlash->setObjectName(QStringLiteral("tsFlash"));
    wbSelectFlash = new HtmlView(HtmlView::ServerLinks::StayInside, tsFlash);
    wbSelectFlash->setObjectName(QStringLiteral("wbSelectFlash"));
    auto* pageLayout = new QVBoxLayout(tsFlash);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(wbSelectFlash);
    pcBlackartFlash->addTab(tsFlash, QStringLiteral("魔法表情"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pcBlackartFlash);
    bsSkinPanel2->lower();

    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());

    // The claim and the connection come before LoadUrl, so that they are in place for the first
    // link the page offers.
    wbSelectFlash->ClaimTargets(kFlashTarget);
    connect(wbSelectFlash, &HtmlView::LinkClicked, this,
            &TfrmSelectFlash::wbSelectFlashBeforeNavigate2);
    wbSelectFlash->LoadUrl(selectFlashUrl);
}

TfrmSelectFlash* TfrmSelectFlash::ShowAtMouse(const QUrl& selectFlashUrl,
                                              std::function<void(std::uint32_t)> onSelect) {
    const QPoint mouse = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(mouse);
    if (!screen) screen = QGuiApplication::primaryScreen();
    auto* picker = new TfrmSelectFlash(selectFlashUrl);
    picker->move(PickerPosition(mouse, picker->size(), screen ? screen->size() : QSize()));
    picker->OnSelect = std::move(onSelect);
    picker->show();
    return picker;
}

std::optional<std::uint32_t> TfrmSelectFlash::FlashNumber(const QString& rawTarget) {
    const qsizetype bar = rawTarget.indexOf(u'|');
    if (bar < 0) return std::nullopt;
    const QString digits = rawTarget.mid(kSchemeLength, bar - kSchemeLength);
    // The bar's position needs its own test: in "http:/|12" the bar is at 6, the length becomes
    // -1, and mid() then returns the rest, "12", which would pass as a number.
    if (bar <= kSchemeLength || digits.isEmpty()) return std::nullopt;
    for (QChar c : digits) {
        // toULongLong alone would also take a sign or surrounding blanks, so anything but the
        // digits 0 to 9 is refused first.
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qulonglong number = digits.toULongLong(&ok);
    // ok is false beyond 64 bits; the second test refuses 4294967296, which the cast would turn
    // into 0.
    if (!ok || number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

QPoint TfrmSelectFlash::PickerPosition(QPoint mouse, QSize picker, QSize screen) {
    int x = mouse.x();
    int y = mouse.y();
    // With a 442 x 296 picker on a 1920 x 1080 screen and the mouse at (1800, 900), both edges
    // would be passed: x becomes 1358, y becomes 604 and then 589.
    if (x + picker.width() > screen.width()) x -= picker.width();
    if (y + picker.height() > screen.height()) y -= picker.height();
    return {x, y - kAboveMouse};
}

void TfrmSelectFlash::wbSelectFlashBeforeNavigate2(const QString& rawTarget) {
    if (chosen_) return;
    const std::optional<std::uint32_t> number = FlashNumber(rawTarget);
    if (!number) return;  // not a number: the picker stays, and nothing is sent
    // Set before the callback, so that another link arriving while OnSelect runs cannot report a
    // second choice.
    chosen_ = true;
    if (OnSelect) OnSelect(*number);
    close();
}

void TfrmSelectFlash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a window that had the focus can lose it.
    activateWindow();
    raise();
}

void TfrmSelectFlash::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event comes for gaining and for losing activation, hence the isActiveWindow test;
    // isVisible keeps a window that is already hidden from being closed again.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) close();
}

}  // namespace kal
