#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The microphone panel's rules that need no widget: its sizes, its gauge, its cursor zones,
// the name label's cut and the names of snapshots and recordings.
namespace kal::room {

// The sizes that one requested width gives: the picture keeps 44 x 36 steps (11:9).
struct TMicPanelSize {
    int Steps = 4;
    int VideoWidth = 176;
    int VideoHeight = 144;
    int PanelWidth = 190;
    int PanelHeight = 198;
};
inline constexpr int kMicPanelMinWidth = 190;
inline constexpr int kMicPanelMaxWidth = 672;
// Whatever height is asked for, the width decides.
TMicPanelSize MicPanelSizeFor(int requestedWidth);

// What the level gauge shows for a level: faint levels are lifted so that a speaker is seen.
int GaugeValueFor(int volume);

// The cursor zones of a movable panel: within 5 pixels of an edge (0..5 from it) is that
// border, 1..8 being the edges and corners to size by (left, right, top, top-left, top-right,
// bottom, bottom-left, bottom-right); 6 pixels or more inside every edge is 9, the inside to
// move by. The numbers follow the sizing edges of the panel's move-and-size loop.
enum class TMicCursor : int {
    Left = 1,
    Right = 2,
    Top = 3,
    TopLeft = 4,
    TopRight = 5,
    Bottom = 6,
    BottomLeft = 7,
    BottomRight = 8,
    Inside = 9,
};
TMicCursor MicCursorAt(int x, int y, int width, int height);

// The name label's text: at most 16 GBK bytes of the nickname, cut on a character boundary;
// empty for a nickname of blanks. UTF-8 in and out.
inline constexpr std::size_t kMicNameBytes = 16;
std::string CutMicNickName(std::string_view utf8);

// "麦时:" + whole seconds + "秒".
std::string MicTimeText(std::int32_t ms);

// The next free snapshot or recording name in `folder`: the nickname reduced to a safe base
// name, the counter as three digits, then `extension` (".bmp", ".avi"). The counter is raised
// before the first try and for every name already taken, as the panel numbers its files;
// the file is created empty and owner-only so that nobody takes it in between. Nothing when
// the folder cannot be made or written, or no number is left.
std::optional<std::filesystem::path> ClaimNumberedFile(const std::filesystem::path& folder,
                                                       std::string_view nickName, int& counter,
                                                       std::string_view extension);

}  // namespace kal::room
