/*
 * Loads a still picture for each face of the catalogue, makes its background transparent and
 * brings it to one size, then serves the pictures by number.
 */
#include "chatroom/room/chat/EmotionImages.h"

#include <QImage>

#include "platform/ui/QtText.h"

namespace kal::room {

QPixmap EmotionImages::LoadMasked(const QString& file) {
    QImage image(file);
    if (image.isNull()) return {};
    // In this format each pixel is one QRgb, so the lines can be rewritten in place and compared
    // whole with the key.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The automatic transparent colour of a bitmap: its bottom-left pixel.
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    // Scaled only after masking, so that smoothed edges fade into transparency instead of mixing
    // in the key colour.
    if (image.size() != QSize(kSize, kSize)) {
        image = image.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return QPixmap::fromImage(image);
}

EmotionImages::EmotionImages(const TEmotion& catalogue) {
    images_.reserve(static_cast<std::size_t>(catalogue.ImageCount()));
    for (const TEmotionGroup& group : catalogue.Groups()) {
        for (const TEmotionInfo& face : group.Faces) {
            // Pushed even when null, since the position here is the number Image takes.
            images_.push_back(LoadMasked(Q(face.FileFixed)));
        }
    }
}

QPixmap EmotionImages::Image(int index) const {
    if (index < 0 || index >= Count()) return {};
    return images_[static_cast<std::size_t>(index)];
}

}  // namespace kal::room
