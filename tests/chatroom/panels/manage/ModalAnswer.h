#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QTimer>
#include <functional>

namespace kal::room::test {

// Answers the next modal dialog of type D once it is up: a button's click runs the dialog's
// own event loop, so the answer comes from a timer. `answer` works the dialog as a user would.
template <class D>
void AnswerModal(std::function<void(D&)> answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start(10);
}

// Types the text key by key into the widget, Chinese too (QTest's key clicks take Latin-1 only).
inline void TypeText(QWidget* to, const QString& text) {
    to->setFocus();
    for (const QChar c : text) {
        const bool plain = c.unicode() < 0x80 && c.isLetterOrNumber();
        const int key = plain ? c.toUpper().unicode() : Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &release);
    }
}

}  // namespace kal::room::test
