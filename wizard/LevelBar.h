#pragma once

#include <QImage>

namespace kal {

// The two level bars of the audio test page: 257 × 6, a frame, white inside and one segment
// of 7 pixels every 8 for each 1024 of level below it, so at most 32 segments.
enum class TLevelBarKind { Microphone, Speaker };

constexpr int kLevelBarWidth = 257;
constexpr int kLevelBarHeight = 6;
constexpr int kLevelPerSegment = 1024;

// Segments shown for a level: i = 0, 1, … while i × 1024 is below it, at most 32.
int LevelSegments(int level);

// Paints the bar for `level` over the whole of `bitmap` (kLevelBarWidth × kLevelBarHeight).
// The microphone bar's segments are green, yellow for 19 to 25 and red from 26; the
// speaker bar's are navy.
void PaintLevelBar(QImage& bitmap, int level, TLevelBarKind kind);

// Redraws are needed only when the level crosses a segment step.
inline bool LevelBarChanged(int before, int after) {
    return before / kLevelPerSegment != after / kLevelPerSegment;
}

}  // namespace kal
