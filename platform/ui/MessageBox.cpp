#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"

namespace kal {
namespace {

std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

QuestionSink& Questions() {
    static QuestionSink sink;
    return sink;
}

// Runs a box of the given buttons, dressed in the skin and placed over its window; returns the
// button pressed.
QMessageBox::StandardButton RunBox(QWidget* parent, const QString& text, const QString& caption,
                                   QMessageBox::StandardButtons buttons) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    // Texts often carry what other users typed (nicknames, room names): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(caption.isEmpty() ? QStringLiteral("提示") : caption);
    box.setStandardButtons(buttons);
    // Title and close button only: a box has nothing to maximise.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    const QString sheet = CurrentSkinStyleSheet();
    if (!sheet.isEmpty()) box.setStyleSheet(sheet);
    box.adjustSize();
    PlaceOver(&box, parent);
    box.exec();
    return box.standardButton(box.clickedButton());
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& text, const QString& caption) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    RunBox(parent, text, caption, QMessageBox::Ok);
}

void SetMessageBoxSink(std::function<void(const QString&)> sink) { Sink() = std::move(sink); }

bool AskMessageBox(QWidget* parent, const QString& text, const QString& caption,
                   QuestionButtons buttons) {
    if (Questions()) return Questions()(text, caption, buttons);
    if (Sink()) {
        Sink()(text);
        return false;
    }
    const bool okCancel = buttons == QuestionButtons::OkCancel;
    const auto yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
    const auto no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
    return RunBox(parent, text, caption, yes | no) == yes;
}

void SetQuestionSink(QuestionSink sink) { Questions() = std::move(sink); }

}  // namespace kal
