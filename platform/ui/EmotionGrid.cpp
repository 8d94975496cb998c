/*
 * Shows pictures in a paged grid, with a preview of the one under the mouse, and reports the one
 * clicked. BuildSheet draws all pages side by side into one pixmap, and PaintSheet shows the
 * current page by shifting that pixmap left. Mouse moves over the inner box set hoverIndex_,
 * UpdatePreview turns it into shownIndex_ and fills the panel, and a click picks only while the
 * two agree. Both indexes count over all pages, with -1 for none. BuildWidgets must run before
 * BuildSheet, which already uses the box, the label, the buttons and the panel.
 */
#include "platform/ui/EmotionGrid.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <memory>

namespace kal {

namespace {

const QColor kFrameColour(0, 128, 255);
const QColor kGridColour(210, 210, 210);
// The preview jumps to the other side when the mouse comes within this many columns of it.
constexpr int kPreviewColumns = 4;

// The little arrows of the page buttons.
QIcon ArrowIcon(bool right) {
    QPixmap pixmap(8, 9);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(13, 93, 178));
    const QPolygonF left{{6.5, 0.5}, {6.5, 8.5}, {1.0, 4.5}};
    const QPolygonF rightward{{1.5, 0.5}, {1.5, 8.5}, {7.0, 4.5}};
    p.drawPolygon(right ? rightward : left);
    return QIcon(pixmap);
}

}  // namespace

// The paint box of the sheet (pbImgs).
class EmotionGrid::SheetBox : public QWidget {
public:
    explicit SheetBox(EmotionGrid* grid) : QWidget(grid), grid_(grid) {
        // Without tracking, Qt sends moves only while a button is held, and hovering would do
        // nothing.
        setMouseTracking(true);
        // PaintSheet fills the whole box itself, so Qt need not erase it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override { grid_->PaintSheet(*this); }
    void mouseMoveEvent(QMouseEvent* event) override {
        grid_->pbImgsMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing the button outside the box cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            grid_->pbImgsClick();
        }
    }

private:
    EmotionGrid* grid_;
};

EmotionGrid::EmotionGrid(QWidget* parent, Qt::WindowFlags flags, const EmotionGridLayout& layout,
                         std::vector<EmotionGridCell> cells)
    : QWidget(parent, flags), layout_(layout), cells_(std::move(cells)) {
    setWindowTitle(layout_.caption);
    QFont formFont(QStringLiteral("宋体"));
    formFont.setPixelSize(12);
    setFont(formFont);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setFixedSize(layout_.client);
    BuildWidgets();
    BuildSheet();
}

EmotionGrid::~EmotionGrid() = default;

QWidget* EmotionGrid::Sheet() const { return pbImgs_; }

void EmotionGrid::BuildWidgets() {
    pbImgs_ = new SheetBox(this);
    pbImgs_->setObjectName(QStringLiteral("pbImgs"));
    pbImgs_->move(layout_.sheetAt);

    const auto pageButton = [this](const char* name, const QString& text, bool glyphRight) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setIcon(ArrowIcon(glyphRight));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        // Right-to-left layout puts the icon after the text, so the arrow of the next button
        // points away from it.
        if (glyphRight) button->setLayoutDirection(Qt::RightToLeft);
        const int left = glyphRight ? layout_.nextLeft : layout_.priorLeft;
        button->setGeometry(QRect(QPoint(left, layout_.buttonsTop), layout_.pageButtonSize));
        return button;
    };
    btnPrior_ = pageButton("btnPrior", QStringLiteral("上页"), false);
    btnNext_ = pageButton("btnNext", QStringLiteral("下页"), true);
    connect(btnPrior_, &QToolButton::clicked, this, &EmotionGrid::btnPriorClick);
    connect(btnNext_, &QToolButton::clicked, this, &EmotionGrid::btnNextClick);

    lblPages_ = new QLabel(this);
    lblPages_->setObjectName(QStringLiteral("lblPages"));
    lblPages_->move(layout_.pagesAt);

    btnClose_ = new QPushButton(QStringLiteral("关闭"), this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnClose_->setGeometry(layout_.closeRect);
    btnClose_->setStyleSheet(QStringLiteral(
        "QPushButton{border:1px solid rgb(164,200,238);border-radius:2px;background:rgb(232,241,"
        "251);color:rgb(13,93,178);padding:0px;}QPushButton:hover{background:rgb(205,226,248);}"));
    connect(btnClose_, &QPushButton::clicked, this, &EmotionGrid::btnCloseClick);

    pnlPreview_ = new QFrame(this);
    pnlPreview_->setObjectName(QStringLiteral("pnlPreview"));
    pnlPreview_->setGeometry(QRect(layout_.sheetAt - QPoint(1, 0), layout_.previewSize));
    pnlPreview_->setStyleSheet(
        QStringLiteral("#pnlPreview{background:white;border:1px solid rgb(0,128,255);}"));
    imgPreview_ = new QLabel(pnlPreview_);
    imgPreview_->setObjectName(QStringLiteral("imgPreview"));
    imgPreview_->setGeometry(layout_.previewPicture);
    imgPreview_->setAlignment(Qt::AlignCenter);
    imgPreview_->setScaledContents(layout_.stretchPreview);
    previewCaption_ = new QLabel(pnlPreview_);
    previewCaption_->setObjectName(layout_.captionName);
    previewCaption_->setGeometry(layout_.captionRect);
    previewCaption_->setAlignment(Qt::AlignCenter);
    pnlPreview_->hide();
}

// Indexes handed out before this call refer to the old cells.
void EmotionGrid::SetCells(std::vector<EmotionGridCell> cells) {
    cells_ = std::move(cells);
    BuildSheet();
}

// Redraws the whole sheet from cells_ and returns to the first page. Hover and preview are reset
// first, since their indexes belong to the cells shown before.
void EmotionGrid::BuildSheet() {
    pnlPreview_->hide();
    const int perPage = CellsPerPage();
    const int count = static_cast<int>(cells_.size());
    // Rounds up: with 90 cells a page, 90 cells make 1 page and 91 make 2. No cells make 0 pages.
    pageCount_ = (count + perPage - 1) / perPage;
    currentPage_ = 0;
    hoverIndex_ = -1;
    shownIndex_ = -1;

    const int cell = layout_.cell;
    // At least one page wide even without cells, because a pixmap of zero width is null and cannot
    // be painted on.
    const int width = cell * layout_.columns * std::max(pageCount_, 1);
    const int height = cell * layout_.rows + (layout_.sheetHasEdgeRow ? 1 : 0);
    sheet_ = QPixmap(width, height);
    sheet_.fill(Qt::white);
    QPainter p(&sheet_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count; ++i) {
        const QPixmap& thumb = cells_[static_cast<std::size_t>(i)].Thumbnail;
        if (thumb.isNull()) continue;
        const int page = i / perPage;
        const int column = (i % perPage) % layout_.columns;
        const int row = (i % perPage) / layout_.columns;
        // Centres the thumbnail in its cell. With the default 6 rows of 15 cells of 30 pixels,
        // index 107 is page 1, column 2, row 1, and a 24x24 thumbnail lands at x = 30 * 17 + 3 =
        // 513, y = 33.
        const int x = cell * (page * layout_.columns + column) + (cell - thumb.width()) / 2;
        const int y = row * cell + (cell - thumb.height()) / 2;
        p.drawPixmap(x, y, thumb);
    }
    p.end();

    // The extra pixel makes room for the closing grid line: 15 columns of 30 have their last line
    // at x = 450, so the box is 451 wide.
    pbImgs_->resize(cell * layout_.columns + 1, height + 1);
    pbImgs_->update();
    ShowPageState();
}

void EmotionGrid::ShowPageState() {
    lblPages_->setText(QStringLiteral("%1/%2").arg(currentPage_ + 1).arg(pageCount_));
    lblPages_->adjustSize();
    btnPrior_->setEnabled(currentPage_ >= 1);
    // With 0 pages the right side is -1, so the button stays disabled.
    btnNext_->setEnabled(currentPage_ < pageCount_ - 1);
}

QRect EmotionGrid::CellRect(int indexOnPage) const {
    const int column = indexOnPage % layout_.columns;
    const int row = indexOnPage / layout_.columns;
    return {column * layout_.cell, row * layout_.cell, layout_.cell, layout_.cell};
}

void EmotionGrid::PaintSheet(QWidget& box) {
    QPainter p(&box);
    p.fillRect(box.rect(), Qt::white);
    const int cell = layout_.cell;
    // Page 1 of the default layout starts 15 * 30 = 450 pixels into the sheet, so the sheet is
    // drawn at x = -450 and the box clips the rest.
    p.drawPixmap(-(currentPage_ * layout_.columns * cell), 0, sheet_);
    p.setPen(kGridColour);
    for (int i = 0; i <= layout_.columns; ++i)
        p.drawLine(i * cell, 0, i * cell, layout_.rows * cell);
    for (int j = 0; j <= layout_.rows; ++j) {
        p.drawLine(0, j * cell, layout_.columns * cell, j * cell);
    }
    if (hoverIndex_ < 0) return;
    p.setPen(kFrameColour);
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the frame
    // falls exactly on the grid lines around the cell.
    p.drawRect(CellRect(hoverIndex_ % CellsPerPage()));
}

void EmotionGrid::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!layout_.drawBorder) return;
    QPainter p(this);
    p.setPen(kFrameColour);
    // The pen's extra pixel would put the right and bottom edges outside the widget, hence the -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));  // Shape1
}

void EmotionGrid::pbImgsMouseMove(int x, int y) {
    const int column = x / layout_.cell;
    const int row = y / layout_.cell;
    // The signs are tested apart because integer division rounds towards zero: x = -5 would give
    // column 0. The box's extra edge pixel gives a column equal to the column count and is outside
    // too.
    if (x < 0 || y < 0 || column >= layout_.columns || row >= layout_.rows) {
        hoverIndex_ = -1;
        pbImgs_->update();
        // When the layout keeps the preview, shownIndex_ stays while hoverIndex_ is -1, so the two
        // differ and a click picks nothing.
        if (layout_.leavingHidesPreview) UpdatePreview();
        return;
    }
    // Row 1, column 2 on page 1 of the default layout gives 15 + 2 + 90 = 107, the inverse of the
    // placing in BuildSheet.
    const int index = row * layout_.columns + column + currentPage_ * CellsPerPage();
    if (index == hoverIndex_) return;
    hoverIndex_ = index;
    pbImgs_->update();
    UpdatePreview();
}

// Brings the preview panel in line with hoverIndex_: hides it, or moves it clear of the mouse and
// fills it.
void EmotionGrid::UpdatePreview() {
    const int count = static_cast<int>(cells_.size());
    if (hoverIndex_ == shownIndex_ && hoverIndex_ >= 0) return;
    // The last page can have empty places past the final cell; hovering there hides the preview.
    if (hoverIndex_ < 0 || hoverIndex_ >= count) {
        shownIndex_ = -1;
        pnlPreview_->hide();
        return;
    }
    const int column = (hoverIndex_ % CellsPerPage()) % layout_.columns;
    const QPoint sheetAt = pbImgs_->pos();
    // With 15 columns, columns 0 to 3 send the panel to the right edge and 11 to 14 to the left
    // edge. In columns 4 to 10 it stays where it is, so it does not jump back and forth.
    if (column < kPreviewColumns) {
        pnlPreview_->move(sheetAt.x() + pbImgs_->width() - pnlPreview_->width(), sheetAt.y());
    } else if (column > layout_.columns - 1 - kPreviewColumns) {
        pnlPreview_->move(sheetAt);
    }
    pnlPreview_->show();
    pnlPreview_->raise();

    shownIndex_ = hoverIndex_;
    const EmotionGridCell& entry = cells_[static_cast<std::size_t>(shownIndex_)];
    ShowPreviewPicture(PreviewFile(entry));
    previewCaption_->setText(entry.Caption);
}

void EmotionGrid::ShowPreviewPicture(const QString& file) {
    const bool exists = !file.isEmpty() && QFileInfo(file).isFile();
    const QPixmap picture = exists ? QPixmap(file) : QPixmap();
    // This test comes before anything is cleared, so the earlier picture, or a running movie,
    // stays as it was.
    if (picture.isNull() && layout_.keepPreviewWhenMissing) return;
    if (movie_) {
        // The label lets go of the movie before it is deleted.
        imgPreview_->setMovie(nullptr);
        delete movie_;
        movie_ = nullptr;
    }
    imgPreview_->clear();
    if (picture.isNull()) return;
    if (layout_.animatePreview) {
        auto movie = std::make_unique<QMovie>(file);
        // A file with a single frame, or one whose format cannot tell its frame count, is shown as
        // a still picture below; the unique_ptr then frees the movie.
        if (movie->isValid() && movie->frameCount() > 1) {
            movie_ = movie.release();
            movie_->setParent(this);
            imgPreview_->setMovie(movie_);
            movie_->start();
            return;
        }
    }
    imgPreview_->setPixmap(picture);
}

void EmotionGrid::pbImgsClick() {
    // A click counts only on the cell whose preview is showing; empty places and a mouse off the
    // grid are refused here.
    if (shownIndex_ < 0 || shownIndex_ != hoverIndex_) return;
    // Hides the top-level window, even when the grid is only a child in it, so the picker is
    // already gone when OnPick runs.
    window()->hide();
    if (OnPick) OnPick(shownIndex_);
}

void EmotionGrid::btnPriorClick() {
    // The method is public, so the limit holds here too and not just through the disabled button.
    if (currentPage_ <= 0) return;
    --currentPage_;
    pbImgs_->update();
    ShowPageState();
}

void EmotionGrid::btnNextClick() {
    if (currentPage_ >= pageCount_ - 1) return;
    ++currentPage_;
    pbImgs_->update();
    ShowPageState();
}

void EmotionGrid::btnCloseClick() { window()->hide(); }

}  // namespace kal
