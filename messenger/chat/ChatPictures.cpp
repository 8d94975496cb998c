#include "messenger/chat/ChatPictures.h"

#include <QHash>
#include <QPainter>
#include <QPolygon>
#include <cstdint>
#include <span>

#include "messenger/core/ClientUtils.h"
#include "messenger/core/Crowd.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"

namespace kal {

QImage ProgramPicture(const QString& relative, QSize size) {
    static QHash<QString, QImage> cache;
    const QString path = QPath(Folders::ProgramDir()) + "/" + relative;
    const QString key = path + QString("@%1x%2").arg(size.width()).arg(size.height());
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImage image(path);
    if (!image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        if (size.isValid() && image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    cache.insert(key, image);
    return image;
}

QImage HeadPicture20(int headId) {
    return ProgramPicture(QString("Picture/Head/%1.png").arg(headId), QSize(20, 20));
}

QImage PlaceholderHead20() {
    constexpr int kSize = 20;
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(QColor(0xE4, 0xE8, 0xEE));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA8, 0xB0, 0xBC));
    p.drawEllipse(QRectF(6.5, 3, 7, 7));
    p.drawRoundedRect(QRectF(3.5, 11, 13, 10), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(0xB8, 0xC0, 0xCC));
    p.drawRect(0, 0, kSize - 1, kSize - 1);
    return image;
}

QImage GreyImage(const QImage& image) {
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(grey.scanLine(y));
        GreyBitmap(std::span<std::uint32_t>(line, static_cast<std::size_t>(grey.width())));
    }
    return grey;
}

QImage CrowdOwnerPicture() { return ProgramPicture("Picture/Crowd/owner.png"); }
QImage CrowdAdmPicture() { return ProgramPicture("Picture/Crowd/adm.png"); }

QImage SpackPicture(int index) {
    const QImage file = ProgramPicture(QString("Picture/Spack/%1.png").arg(index));
    if (!file.isNull()) return file;
    // SPACK_0 points right (push the panel away), SPACK_1 left (pull it back).
    QImage arrow(8, 40, QImage::Format_ARGB32);
    arrow.fill(QColor(226, 238, 250));
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(47, 123, 208));
    const QPolygon right({QPoint(2, 14), QPoint(6, 20), QPoint(2, 26)});
    const QPolygon left({QPoint(6, 14), QPoint(2, 20), QPoint(6, 26)});
    p.drawPolygon(index == 0 ? right : left);
    return arrow;
}

void DrawCrowdMarks(QPainter& p, const QPoint& at, const TCrowd& crowd, std::uint32_t userId) {
    if (userId == crowd.OwnerID) p.drawImage(at, CrowdOwnerPicture());
    if (crowd.IsManager(userId)) p.drawImage(at, CrowdAdmPicture());
}

QImage MemberHead20(const std::optional<TUserRecord>& user) {
    QImage head = HeadPicture20(user ? user->HeadID : 0);
    if (head.isNull()) head = PlaceholderHead20();
    return user && user->Status == kStatusOnline ? head : GreyImage(head);
}

}  // namespace kal
