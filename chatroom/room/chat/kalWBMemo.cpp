#include "chatroom/room/chat/kalWBMemo.h"

#include "platform/html/HtmlView.h"

namespace kal::room {

TkalWBMemo::TkalWBMemo(QWidget* owner) : QWidget(owner) {}

void TkalWBMemo::Setup(const QString& path, const QString&, bool, const QString&) {
    ResPath = path;
}

void TkalWBMemo::LoadHtml(const QString&) {}

void TkalWBMemo::Clear() {}

void TkalWBMemo::ShowGift(std::int32_t, std::int32_t, const QString&, const QString&,
                          const QString&, const QString&, const QString&) {}

QString TkalWBMemo::BaseDocument(const QString&, bool, const QString&) { return {}; }

QString TkalWBMemo::GiftHtml(std::int32_t, std::int32_t, const QString&, const QString&,
                             const QString&, const QString&, const QString&) {
    return {};
}

}  // namespace kal::room
