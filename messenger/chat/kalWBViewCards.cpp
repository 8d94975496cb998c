// The transcript's part in the transfer cards: style and attribute changes by element id.
#include "messenger/chat/kalWBView.h"

namespace kal {

void TkalWBView::SetElementStyle(const QString& id, const QString& property, const QString& value) {
}

void TkalWBView::SetElementAttribute(const QString& id, const QString& name, const QString& value) {
}

}  // namespace kal
