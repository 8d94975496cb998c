#pragma once

#include <QPixmap>
#include <vector>

#include "chatroom/room/Emotion.h"

namespace kal::room {

// The catalogue's image list: one 20 x 20 still picture per face, in catalogue order (image
// FirstImage + i of a group is its face i), transparent where a picture has the colour of its
// bottom-left pixel. A still that cannot be read keeps its slot as an empty picture, so the
// faces after it still find theirs. Copies share the pictures.
class EmotionImages {
public:
    static constexpr int kSize = 20;

    EmotionImages() = default;
    explicit EmotionImages(const TEmotion& catalogue);

    int Count() const { return static_cast<int>(images_.size()); }
    // A null pixmap when the index is outside the list.
    QPixmap Image(int index) const;

    // One still picture made transparent by its bottom-left pixel's colour, at 20 x 20; null
    // when the file cannot be read.
    static QPixmap LoadMasked(const QString& file);

private:
    std::vector<QPixmap> images_;
};

}  // namespace kal::room
