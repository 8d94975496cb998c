#pragma once

#include <QString>
#include <cstdint>

namespace kal::room {

// The hall window's caption, by which the messaging client finds it: "房间大厅(" + the own id
// in decimal, or "游客登录" for a guest, + ")".
inline QString HallCaption(std::uint32_t userId) {
    return QStringLiteral("房间大厅(%1)")
        .arg(userId == 0 ? QStringLiteral("游客登录") : QString::number(userId));
}

}  // namespace kal::room
