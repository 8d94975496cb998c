#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>

namespace kal::room {

// A multi-line edit that takes at most `limit` characters: what goes beyond (typed or pasted)
// is cut off at once, the caret kept at the end of what stays.
inline void LimitLength(QPlainTextEdit* edit, int limit) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
        const QString text = edit->toPlainText();
        if (text.size() <= limit) return;
        QSignalBlocker block(edit);
        edit->setPlainText(text.left(limit));
        edit->moveCursor(QTextCursor::End);
    });
}

// The window flags of the management windows: a dialog frame on top, with a minimize box.
inline constexpr Qt::WindowFlags kManageWindowFlags =
    Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
// Their small modal dialogs: a close box only.
inline constexpr Qt::WindowFlags kInputDialogFlags =
    Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace kal::room
