#pragma once

#include <QString>
#include <vector>

#include "messenger/chat/EmotionPicker.h"
#include "messenger/core/SessionAnswers.h"

namespace kal {

// The ordinary emoticon picker "选择表情": 15 x 6 cells of 30 pixels a page, 20 x 20
// thumbnails, the emoticon's name under its preview.
class TfrmSelectEmotion : public EmotionPicker {
    Q_OBJECT
public:
    static constexpr int kThumbnailSize = 20;

    // pictureFolder holds "Emotion/" and ends with '/'.
    TfrmSelectEmotion(QWidget* owner, const QString& pictureFolder, std::vector<EmotionCell> cells,
                      int left, int top);

    static EmotionPickerLayout PickerLayout();
    // One cell per catalogue entry with a four-digit id, in table order; the thumbnail is
    // <pictureFolder>Emotion/<id as four digits>.gif stretched to 20 x 20, null when the file
    // is missing or unreadable.
    static std::vector<EmotionCell> MakeCells(const std::vector<TEmotionItem>& table,
                                              const QString& pictureFolder);
};

// The 3D emoticon picker "选择三维表情": 10 x 5 cells of 40 pixels a page, 30 x 30 thumbnails,
// the price as "(%d)" under its preview.
class TfrmSelectEmotion3D : public EmotionPicker {
    Q_OBJECT
public:
    static constexpr int kThumbnailSize = 30;

    // pictureFolder holds "Emotion3D/" and ends with '/'.
    TfrmSelectEmotion3D(QWidget* owner, const QString& pictureFolder,
                        std::vector<EmotionCell> cells, int left, int top);

    static EmotionPickerLayout PickerLayout();
    static std::vector<EmotionCell> MakeCells(const std::vector<TEmotion3DPrice>& table,
                                              const QString& pictureFolder);
};

}  // namespace kal
