#pragma once

#include <cstddef>

namespace kal {

// The received-video panel's image buttons, in the order the panel builds them.
enum class TPanelButton : std::size_t {
    Shrink,
    Enlarge,
    Close,
    VideoSwitch,
    AudioSwitch,
    Snapshot,
    Record,
};
inline constexpr std::size_t kPanelButtonCount = 7;
// Icons 0..12 of the panel's image list.
inline constexpr std::size_t kPanelIconCount = 13;

// Where the pointer is on a movable panel: an edge or corner to resize by, the caption strip
// to move by, or nowhere in particular.
enum class TPanelZone {
    None,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Caption,
};

// The zone at (x, y) of a panel of width x height with 5-pixel edges; the caption strip is
// 25 < x < width - 75, 5 < y < 20.
TPanelZone PanelZoneAt(int x, int y, int width, int height);

}  // namespace kal
