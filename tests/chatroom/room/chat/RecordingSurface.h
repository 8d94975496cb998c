#pragma once

#include <QString>
#include <QStringList>

#include "chatroom/room/chat/ChatSurface.h"

namespace kal::room::test {

// A page without a browser for the line logic of the chat panes: keeps what was inserted since
// the last clear, and counts what else the logic asked of the page.
class RecordingSurface : public TChatSurface {
public:
    bool HasDocument() const override { return hasDocument; }
    void InsertAtEnd(const QString& html) override {
        lines << html;
        ++inserts;
    }
    void ClearBody() override {
        lines.clear();
        ++clears;
    }
    void ScrollToBottom() override { ++scrolls; }
    void SetBkImage(const QString& file) override { bkImages << file; }

    // The body: every insert since the last clear, in order.
    QString Body() const { return lines.join(QString()); }

    bool hasDocument = true;
    QStringList lines;  // the inserts since the last clear
    int inserts = 0;    // every insert, cleared or not
    int clears = 0;
    int scrolls = 0;
    QStringList bkImages;  // every background set, in order
};

}  // namespace kal::room::test
