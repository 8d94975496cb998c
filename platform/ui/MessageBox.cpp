#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"

namespace kal {
namespace {

std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    // Texts often carry what other users typed (nicknames, room names): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption);
    box.setStandardButtons(QMessageBox::Ok);
    // Title and close button only: a box has nothing to maximise.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    const QString sheet = CurrentSkinStyleSheet();
    if (!sheet.isEmpty()) box.setStyleSheet(sheet);
    box.adjustSize();
    PlaceOver(&box, parent);
    box.exec();
}

void SetMessageBoxSink(std::function<void(const QString&)> sink) { Sink() = std::move(sink); }

}  // namespace kal
