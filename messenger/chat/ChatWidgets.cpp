/*
 * Builds widgets that several conversation windows share, giving each a fixed object name.
 */
#include "messenger/chat/ChatWidgets.h"

#include <QPushButton>
#include <QSplitter>

#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"

namespace kal {

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Qt makes buttons inside a dialog auto-default unless told otherwise.
    b->setAutoDefault(false);
    return b;
}

QSplitter* TranscriptSplitter(QWidget* parent, TkalWBView*& view, TkalChatMngSingle*& panel) {
    auto* splitter = new QSplitter(Qt::Vertical, parent);
    splitter->setObjectName("bsSkinSplitter1");
    splitter->setChildrenCollapsible(false);
    // The view is made first because the panel is given it below.
    view = new TkalWBView(splitter);
    view->setObjectName("kalWBView1");
    panel = new TkalChatMngSingle(splitter);
    panel->setObjectName("ChatMngSingle");
    panel->SetkalWBView(view);
    splitter->addWidget(view);
    splitter->addWidget(panel);
    // The indexes follow the order of insertion: 0 is the transcript, 1 the panel. If the window
    // grows by 100 pixels, the transcript gets them.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    return splitter;
}

}  // namespace kal
