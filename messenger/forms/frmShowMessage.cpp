/*
 * Builds and shows a small message box, or hands its text to a sink when one is set.
 * ShowMessageBox is the way in: it asks the sink first, then creates a box, fills the label and
 * shows it. Size and position are settled in showEvent, so the text must be in the label before
 * the box is shown.
 */
#include "messenger/forms/frmShowMessage.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

constexpr int kTop = 22;
constexpr int kGap = 18;
constexpr int kBottom = 14;
constexpr int kMinTextWidth = 150;

// The sink lives in a function-local static, made at first use. An empty function means that boxes
// are really shown.
TfrmShowMessage::Sink& CurrentSink() {
    static TfrmShowMessage::Sink sink;
    return sink;
}

// The engine's texts break lines with a lone CR.
QString Lines(QString text) {
    // CR LF pairs go first; the other order would turn each pair into two breaks, "a\r\nb"
    // becoming "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

TfrmShowMessage::TfrmShowMessage(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TfrmShowMessage"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("提示"));
    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setTextFormat(Qt::PlainText);  // texts from the server are shown, never run
    btnOK = new QPushButton(QStringLiteral("确认"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());
}

TfrmShowMessage* TfrmShowMessage::ShowMessageBox(const QString& text, bool modal) {
    if (const Sink& sink = CurrentSink()) {
        sink(text, modal);
        return nullptr;
    }
    auto* box = new TfrmShowMessage();
    box->lblMessage->setText(Lines(text));
    if (modal) {
        // exec() deletes the box on return because of WA_DeleteOnClose, so there is no pointer
        // left to hand back.
        box->exec();
        return nullptr;
    }
    box->show();
    return box;
}

TfrmShowMessage::Sink TfrmShowMessage::SetSink(Sink sink) {
    Sink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

void TfrmShowMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    QPalette p = lblMessage->palette();
    p.setColor(QPalette::WindowText, QColor(13, 93, 179));
    lblMessage->setPalette(p);
    lblMessage->setStyleSheet(QStringLiteral("color: rgb(13, 93, 179);"));
    Arrange();
    // The box belongs to the desktop, but it opens over the window the user works in.
    PlaceOver(this);
}

// A text 100 wide is laid out as 150, so the window is 150 + 2 * 24 = 198 wide and a 75 wide
// button starts at 61. QRect's bottom() is the last row inside the rectangle, hence the + 1.
void TfrmShowMessage::Arrange() {
    lblMessage->adjustSize();
    const QSize text = lblMessage->size();
    const int textWidth = std::max(text.width(), kMinTextWidth);
    lblMessage->setGeometry(kMargin, kTop, textWidth, text.height());
    btnOK->adjustSize();
    const QSize button(std::max(btnOK->width(), 75), btnOK->height());
    const int width = textWidth + 2 * kMargin;
    btnOK->setGeometry((width - button.width()) / 2, kTop + text.height() + kGap, button.width(),
                       button.height());
    setFixedSize(width, btnOK->geometry().bottom() + 1 + kBottom);
}

}  // namespace kal
