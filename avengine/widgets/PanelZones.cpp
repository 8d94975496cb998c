/*
 * Finds the zone under a point by testing corners, then edges, then the caption strip.
 */
#include "avengine/widgets/PanelZones.h"

namespace kal {

namespace {
constexpr int kEdge = 5;
}

TPanelZone PanelZoneAt(int x, int y, int width, int height) {
    const bool left = x <= kEdge;
    const bool right = x >= width - kEdge;
    const bool top = y <= kEdge;
    const bool bottom = y >= height - kEdge;
    // Corners come before single edges: (3, 4) meets both left and top, and would otherwise read
    // as Left.
    if (left && top) return TPanelZone::TopLeft;
    if (right && bottom) return TPanelZone::BottomRight;
    if (left && bottom) return TPanelZone::BottomLeft;
    if (right && top) return TPanelZone::TopRight;
    if (left) return TPanelZone::Left;
    if (right) return TPanelZone::Right;
    if (top) return TPanelZone::Top;
    if (bottom) return TPanelZone::Bottom;
    if (x > 25 && x < width - 75 && y > kEdge && y < 20) return TPanelZone::Caption;
    return TPanelZone::None;
}

}  // namespace kal
