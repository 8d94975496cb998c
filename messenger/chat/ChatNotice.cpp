/*
 * Shows notices and yes/no questions as message boxes, or passes their text to a process-wide
 * sink. Both entry points look at their sink first and build no box when one is set. Otherwise
 * they share the same dressing, then size the box before placing it over the parent.
 */
#include "messenger/chat/ChatNotice.h"

#include <QMessageBox>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"

namespace kal {
namespace {

// Returned by reference so that the setter can replace it. An empty function counts as no sink, so
// setting one brings the boxes back.
std::function<void(const QString&)>& NoticeSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

std::function<bool(const QString&)>& QuestionSink() {
    static std::function<bool(const QString&)> sink;
    return sink;
}

// Texts may carry what other users typed: never markup.
void Dress(QMessageBox& box, const QString& text) {
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(QStringLiteral("提示"));
    const QString sheet = CurrentSkinStyleSheet();
    if (!sheet.isEmpty()) box.setStyleSheet(sheet);
}

}  // namespace

void ShowChatNotice(QWidget* parent, const QString& text) {
    if (NoticeSink()) {
        NoticeSink()(text);
        return;
    }
    auto* box = new QMessageBox(parent);
    // The box outlives this call and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    Dress(*box, text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);
    box->adjustSize();
    PlaceOver(box, parent);
    box->show();
}

bool AskChatQuestion(QWidget* parent, const QString& text) {
    if (QuestionSink()) return QuestionSink()(text);
    QMessageBox box(parent);
    Dress(box, text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.adjustSize();
    PlaceOver(&box, parent);
    // Enter lands on No, and Escape counts as No too, so only an explicit Yes gives true.
    return box.exec() == QMessageBox::Yes;
}

void SetChatNoticeSink(std::function<void(const QString&)> sink) { NoticeSink() = std::move(sink); }

void SetChatQuestionSink(std::function<bool(const QString&)> sink) {
    QuestionSink() = std::move(sink);
}

}  // namespace kal
