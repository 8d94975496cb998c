#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/ui/EmotionGrid.h"

namespace kal {

// One emoticon of a picker: its id, the text under its preview (the name of an ordinary
// emoticon, "(price)" of a 3D one) and its thumbnail.
using EmotionCell = EmotionGridCell;

// The grid of a picker, and where its preview pictures lie: <pictureFolder><pictureSubfolder>
// <id as four digits>.gif.
struct EmotionPickerLayout : EmotionGridLayout {
    QString pictureSubfolder;  // "Emotion/" or "Emotion3D/"
};

// The borderless pop-up in which the user picks an emoticon (the paged grid of platform/ui).
// A click on the previewed cell hides the picker, sets EmotionID and raises OnSelectEmotion;
// the close button, Escape or a click elsewhere hide it. It is kept for the next opening (the
// sheet is built once: later table changes do not show).
class EmotionPicker : public EmotionGrid {
    Q_OBJECT
public:
    // pictureFolder holds the picker's picture folder (Emotion/ or Emotion3D/) and ends with
    // '/'; the cells are in table order; the picker is placed at (left, top).
    EmotionPicker(QWidget* owner, const EmotionPickerLayout& layout, const QString& pictureFolder,
                  std::vector<EmotionCell> cells, int left, int top);

    // The id of the emoticon picked last (0 before the first pick).
    int EmotionID = 0;
    // Raised with EmotionID after a pick.
    std::function<void(int emotionId)> OnSelectEmotion;

protected:
    QString PreviewFile(const EmotionGridCell& cell) const override;

private:
    QString previewFolder_;
};

}  // namespace kal
