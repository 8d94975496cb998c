/*
 * Turns a level into a number of coloured segments and paints them into an image. PaintLevelBar
 * redraws the whole bar each time, so nothing of a longer earlier bar remains.
 */
#include "wizard/LevelBar.h"

#include <QPainter>
#include <algorithm>

namespace kal {
namespace {

constexpr int kMaxSegments = 32;
constexpr int kSegmentPitch = 8;
constexpr int kSegmentWidth = 7;
constexpr int kFirstYellow = 19;
constexpr int kFirstRed = 26;

QColor SegmentColour(int segment, TLevelBarKind kind) {
    if (kind == TLevelBarKind::Speaker) return QColor(0, 0, 128);  // navy
    if (segment >= kFirstRed) return Qt::red;
    if (segment >= kFirstYellow) return Qt::yellow;
    return QColor(0, 128, 0);  // green
}

}  // namespace

int LevelSegments(int level) {
    if (level <= 0) return 0;
    // Rounds up, so a begun step counts: 1024 gives 1, 1025 gives 2.
    return std::min(kMaxSegments, (level + kLevelPerSegment - 1) / kLevelPerSegment);
}

void PaintLevelBar(QImage& bitmap, int level, TLevelBarKind kind) {
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.fillRect(0, 0, kLevelBarWidth, kLevelBarHeight, Qt::black);  // the frame
    painter.fillRect(1, 1, kLevelBarWidth - 2, kLevelBarHeight - 2, Qt::white);
    const int segments = LevelSegments(level);
    // The last segment, i = 31, covers columns 249 to 255 and leaves column 256 to the frame.
    for (int i = 0; i < segments; ++i)
        painter.fillRect(kSegmentPitch * i + 1, 1, kSegmentWidth, kLevelBarHeight - 2,
                         SegmentColour(i, kind));
}

}  // namespace kal
