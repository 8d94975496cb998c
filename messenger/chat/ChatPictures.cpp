/*
 * Loads pictures from the program folder and prepares the heads and crowd marks that the
 * conversation windows paint. ProgramPicture keeps what it reads in a cache shared by the small
 * heads, marks and panel arrows, while HeadPixmap reads its file on each call. The cache has no
 * lock, so its users must stay on one thread.
 */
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

QString ProgramFile(const QString& relative) {
    return QPath(Folders::ProgramDir()) + '/' + relative;
}

QPixmap HeadPixmap(int headId, int size) {
    QPixmap head(ProgramFile(QStringLiteral("Picture/Head/%1.png").arg(headId)));
    if (head.isNull()) head = QPixmap(ProgramFile("Picture/Head/0.png"));
    if (head.isNull()) return {};
    // The proportions are kept, so the result can be smaller than asked on one side: a 40 x 20
    // picture at size 20 becomes 20 x 10.
    return head.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage ProgramPicture(const QString& relative, QSize size) {
    static QHash<QString, QImage> cache;
    const QString path = ProgramFile(relative);
    // The size is part of the key, so one file can be held at several sizes. The default size is
    // invalid and gives "@-1x-1", the picture at its own size.
    const QString key = path + QString("@%1x%2").arg(size.width()).arg(size.height());
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImage image(path);
    if (!image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        if (size.isValid() && image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A null image is stored too: a file missing at the first request is not looked for again
    // while the program runs.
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
    // The shoulders reach down to 21 on a tile 20 high, so their lower edge runs off the picture.
    p.drawRoundedRect(QRectF(3.5, 11, 13, 10), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor(0xB8, 0xC0, 0xCC));
    p.drawRect(0, 0, kSize - 1, kSize - 1);
    return image;
}

QImage GreyImage(const QImage& image) {
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        // ARGB32 holds one pixel in 32 bits, so a row is exactly width() values. Writing through
        // scanLine() detaches the copy and leaves the caller's image as it was.
        auto* line = reinterpret_cast<std::uint32_t*>(grey.scanLine(y));
        GreyBitmap(std::span<std::uint32_t>(line, static_cast<std::size_t>(grey.width())));
    }
    return grey;
}

QImage CrowdOwnerPicture() { return ProgramPicture("Picture/Crowd/owner.png"); }
QImage CrowdAdmPicture() { return ProgramPicture("Picture/Crowd/adm.png"); }

QImage SpackPicture(int index) {
    // SPACK_0 pushes the side panel away, SPACK_1 pulls it back.
    return ProgramPicture(QString("Picture/Resource/SPACK_%1.bmp").arg(index));
}

void DrawCrowdMarks(QPainter& p, const QPoint& at, const TCrowd& crowd, std::uint32_t userId) {
    if (userId == crowd.OwnerID) p.drawImage(at, CrowdOwnerPicture());
    if (crowd.IsManager(userId)) p.drawImage(at, CrowdAdmPicture());
}

QImage MemberHead20(const std::optional<TUserRecord>& user) {
    QImage head = HeadPicture20(user ? user->HeadID : 0);
    if (head.isNull()) head = PlaceholderHead20();
    // The head may share its pixels with the cache; GreyImage works on its own copy, so the cached
    // one keeps its colours.
    return user && user->Status == kStatusOnline ? head : GreyImage(head);
}

}  // namespace kal
