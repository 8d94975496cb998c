/*
 * Builds the viewer window and keeps its picture scrolled: the picture view sits in Panel2, and
 * each bar's value becomes the panel's negative offset. Timer1 pulls a picture from PictureSource
 * and hands it to the view, which drops one whose size differs from the last SetScreenSize, so
 * that call has to come first. The bars start with a range of 0 to 100, and a mouse move over the
 * picture recomputes their maxima from the current sizes. Closing stops the timer, reports once
 * through OnClosed and frees the window.
 */
#include "messenger/peer/widgets/ReostForm.h"

#include <QCloseEvent>
#include <QEvent>

namespace kal {

std::optional<int> ReostVerticalMaximum(int panelHeight, int vBarHeight, int hBarHeight) {
    // With a panel 768 high and bars 230 and 19 high, the test gives 529 and the maximum is 768 -
    // 230 + 19 + 5 = 562. A panel of 239 gives exactly 0 and leaves the bar alone.
    if (panelHeight - vBarHeight - hBarHeight + 10 <= 0) return std::nullopt;
    return panelHeight - vBarHeight + hBarHeight + 5;
}

std::optional<int> ReostHorizontalMaximum(int panelWidth, int hBarWidth, int vBarWidth) {
    const int maximum = panelWidth - hBarWidth + vBarWidth + 5;
    if (maximum <= 0) return std::nullopt;
    return maximum;
}

TReostForm::TReostForm(std::uint32_t chatWindow) : QWidget(nullptr), chatWindow_(chatWindow) {
    setWindowTitle(QStringLiteral("远程协助"));
    // An accepted close deletes the form, so whoever keeps a pointer to it needs one that clears
    // itself, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    move(330, 152);
    resize(256, 249);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAutoFillBackground(true);
    QPalette panel = Panel2->palette();
    panel.setColor(QPalette::Window, QColor(0xF0, 0xCA, 0xA6));  // the form's 10930928
    Panel2->setPalette(panel);

    VideoDisp = new TVideoDisp(Panel2);
    VideoDisp->setObjectName(QStringLiteral("VideoDisp"));
    VideoDisp->setGeometry(0, 0, 426, 233);
    VideoDisp->SetScaleToWindow(true);
    VideoDisp->SetScaleProportional(true);
    VideoDisp->SetStreamRate(40000);
    QPalette purple = VideoDisp->palette();
    purple.setColor(QPalette::Window, QColor(0x80, 0x00, 0x80));
    VideoDisp->setPalette(purple);
    // Without tracking, moves arrive only while a button is held, and the bar maxima would not
    // follow a plain hover.
    VideoDisp->setMouseTracking(true);
    VideoDisp->installEventFilter(this);
    Panel2->resize(VideoDisp->size());

    // The skin styles the bars by these names, as it does every skinned scroll bar.
    ScrollBar2 = new QScrollBar(Qt::Vertical, this);
    ScrollBar2->setObjectName(QStringLiteral("vscrollbar"));
    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName(QStringLiteral("hscrollbar"));
    for (QScrollBar* bar : {ScrollBar1, ScrollBar2}) {
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setSingleStep(1);
        bar->setPageStep(1);
        bar->setFocusPolicy(Qt::NoFocus);
    }
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { ScrollBar2Change(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(kTimerMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    // LayOut dereferences both bars, so it can run only after they exist.
    LayOut();
}

void TReostForm::SetScreenSize(QSize size) {
    // The view is resized first because SetBitmapInfo lays out against its current size; with both
    // equal, the picture is drawn unscaled.
    VideoDisp->resize(size);
    VideoDisp->SetBitmapInfo(size);
    Panel2->resize(size);
}

void TReostForm::StepVerticalBar() {
    ScrollBar2->setValue(ScrollBar2->value() + ScrollBar2->singleStep());
    // At the maximum setValue changes nothing and emits no signal; this direct call still puts the
    // panel where the value says.
    ScrollBar2Change();
}

void TReostForm::Timer1Timer() {
    if (!PictureSource) return;
    const QImage picture = PictureSource();
    if (!picture.isNull()) VideoDisp->DrawFrame(picture, true);
}

void TReostForm::ScrollBar1Change() { Panel2->move(-ScrollBar1->value(), Panel2->y()); }

void TReostForm::ScrollBar2Change() { Panel2->move(Panel2->x(), -ScrollBar2->value()); }

void TReostForm::VideoDispMouseMove() {
    if (auto v = ReostVerticalMaximum(Panel2->height(), ScrollBar2->height(), ScrollBar1->height()))
        ScrollBar2->setMaximum(*v);
    if (auto h = ReostHorizontalMaximum(Panel2->width(), ScrollBar1->width(), ScrollBar2->width()))
        ScrollBar1->setMaximum(*h);
}

bool TReostForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == VideoDisp && event->type() == QEvent::MouseMove) VideoDispMouseMove();
    // The event is only observed: the base's result lets it travel on to the view.
    return QWidget::eventFilter(watched, event);
}

void TReostForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TReostForm::LayOut() {
    // The bottom bar spans the whole width; the right bar stands above it.
    ScrollBar1->setGeometry(0, height() - kBarThickness, width(), kBarThickness);
    ScrollBar2->setGeometry(width() - kBarThickness, 0, kBarThickness, height() - kBarThickness);
    ScrollBar1->raise();
    ScrollBar2->raise();
}

void TReostForm::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    if (!closed_) {
        // Set before the callback, so a close made from inside OnClosed does not raise it again.
        closed_ = true;
        if (OnClosed) OnClosed(chatWindow_);
    }
    event->accept();
}

}  // namespace kal
