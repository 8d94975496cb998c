#include "messenger/chat/ChatWidgets.h"

#include <QPushButton>

namespace kal {

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

}  // namespace kal
