/*
 * Turns picks in the paged grid into emoticon ids and finds each cell's preview picture.
 */
#include "messenger/chat/EmotionPicker.h"

namespace kal {

EmotionPicker::EmotionPicker(QWidget* owner, const EmotionPickerLayout& layout,
                             const QString& pictureFolder, std::vector<EmotionCell> cells, int left,
                             int top)
    : EmotionGrid(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, layout,
                  std::move(cells)),
      previewFolder_(pictureFolder + layout.pictureSubfolder) {
    move(left, top);
    OnPick = [this](int index) {
        // The id is stored before the callback runs, so a listener may read either.
        EmotionID = Cells()[static_cast<std::size_t>(index)].ID;
        if (OnSelectEmotion) OnSelectEmotion(EmotionID);
    };
}

QString EmotionPicker::PreviewFile(const EmotionGridCell& cell) const {
    if (!cell.Preview.isEmpty()) return cell.Preview;
    // Padded to four digits: id 7 gives "0007.gif". A cell's own Preview is used as it stands,
    // without the folder.
    return previewFolder_ + QStringLiteral("%1.gif").arg(cell.ID, 4, 10, QChar(u'0'));
}

}  // namespace kal
