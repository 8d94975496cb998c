/*
 * Supplies the two emoticon pickers with what sets them apart: a fixed layout and the cells made
 * from a session table. MakeCells turns table entries into id, caption and thumbnail, and the
 * constructors pass those cells with the layout to EmotionPicker, the shared base. Both pickers
 * use the same file naming and id limit.
 */
#include "messenger/chat/kalSelectEmotion.h"

#include <QImage>

#include "platform/ui/QtText.h"

namespace kal {

namespace {

constexpr std::uint32_t kMaxEmotionId = 9999;  // ids travel as four digits

// Pads the id with zeros to four digits, so 7 gives "0007.gif". The width is a minimum: 12345
// would keep five digits, which is why MakeCells drops such ids first.
QString PictureFile(const QString& folder, std::uint32_t id) {
    return folder + QStringLiteral("%1.gif").arg(id, 4, 10, QChar(u'0'));
}

// Scales to an exact square without keeping the proportions, so a 40 x 20 picture is distorted
// rather than given margins. An unreadable file gives a null pixmap.
QPixmap Thumbnail(const QString& file, int size) {
    const QImage image(file);
    if (image.isNull()) return {};
    return QPixmap::fromImage(
        image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

TfrmSelectEmotion::TfrmSelectEmotion(QWidget* owner, const QString& pictureFolder,
                                     std::vector<EmotionCell> cells, int left, int top)
    : EmotionPicker(owner, PickerLayout(), pictureFolder, std::move(cells), left, top) {}

// The grid takes 15 * 30 = 450 of the 460 pixels of client width, and a page holds 90 cells. Being
// static, this can be called before the base is constructed and by MakeCells without a picker.
EmotionPickerLayout TfrmSelectEmotion::PickerLayout() {
    EmotionPickerLayout layout;
    layout.cell = 30;
    layout.rows = 6;
    layout.columns = 15;
    layout.sheetHasEdgeRow = true;
    layout.client = QSize(460, 226);
    layout.caption = QStringLiteral("选择表情");
    layout.buttonsTop = 200;
    layout.pagesAt = QPoint(11, 206);
    layout.closeRect = QRect(409, 204, 37, 17);
    layout.previewPicture = QRect(13, 13, 30, 30);
    layout.stretchPreview = false;
    layout.captionRect = QRect(2, 44, 57, 14);
    layout.captionName = QStringLiteral("labName");
    layout.pictureSubfolder = QStringLiteral("Emotion/");
    layout.leavingHidesPreview = true;
    return layout;
}

std::vector<EmotionCell> TfrmSelectEmotion::MakeCells(const std::vector<TEmotionItem>& table,
                                                      const QString& pictureFolder) {
    std::vector<EmotionCell> cells;
    // Taken from the layout, so the thumbnails come from the same subfolder that is given to the
    // base class.
    const QString folder = pictureFolder + PickerLayout().pictureSubfolder;
    for (const TEmotionItem& entry : table) {
        // The transcript reads exactly four characters after the emoticon marker, so a longer id
        // could not be shown there. The limit also keeps the cast to int in range.
        if (entry.ID > kMaxEmotionId) continue;
        // A missing picture does not drop the entry: its cell stays, with a null thumbnail.
        cells.push_back({static_cast<int>(entry.ID), Q(entry.Name),
                         Thumbnail(PictureFile(folder, entry.ID), kThumbnailSize)});
    }
    return cells;
}

TfrmSelectEmotion3D::TfrmSelectEmotion3D(QWidget* owner, const QString& pictureFolder,
                                         std::vector<EmotionCell> cells, int left, int top)
    : EmotionPicker(owner, PickerLayout(), pictureFolder, std::move(cells), left, top) {}

// Here 10 * 40 = 400 of the 410 pixels of width go to the grid, with 50 cells a page. Changing the
// cell size or the counts means adjusting the client size and the button positions too.
EmotionPickerLayout TfrmSelectEmotion3D::PickerLayout() {
    EmotionPickerLayout layout;
    layout.cell = 40;
    layout.rows = 5;
    layout.columns = 10;
    layout.sheetHasEdgeRow = false;
    layout.client = QSize(410, 257);
    layout.caption = QStringLiteral("选择三维表情");
    layout.buttonsTop = 215;
    layout.pagesAt = QPoint(11, 221);
    layout.closeRect = QRect(364, 219, 37, 17);
    layout.previewPicture = QRect(10, 5, 40, 40);
    layout.stretchPreview = true;
    layout.captionRect = QRect(2, 46, 57, 14);
    layout.captionName = QStringLiteral("labPrice");
    layout.pictureSubfolder = QStringLiteral("Emotion3D/");
    layout.leavingHidesPreview = false;
    return layout;
}

std::vector<EmotionCell> TfrmSelectEmotion3D::MakeCells(const std::vector<TEmotion3DPrice>& table,
                                                        const QString& pictureFolder) {
    std::vector<EmotionCell> cells;
    const QString folder = pictureFolder + PickerLayout().pictureSubfolder;
    for (const TEmotion3DPrice& entry : table) {
        if (entry.ID > kMaxEmotionId) continue;
        // The caption carries the price instead of a name: a price of 5 is shown as "(5)".
        cells.push_back({static_cast<int>(entry.ID), QStringLiteral("(%1)").arg(entry.Price),
                         Thumbnail(PictureFile(folder, entry.ID), kThumbnailSize)});
    }
    return cells;
}

}  // namespace kal
