#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QMovie;
class QPushButton;
class QToolButton;

namespace kal {

// One picture of a picker grid: an id of the owner's, the text under its preview, its
// thumbnail and the file its preview shows. A cell whose picture is missing has a null
// thumbnail and keeps its place, so every later cell still picks what it shows.
struct EmotionGridCell {
    int ID = 0;
    QString Caption;
    QPixmap Thumbnail;
    QString Preview;  // empty: the owner's PreviewFile decides
};

// What tells the pickers apart: their grid, their window and their preview. Places are in the
// coordinates of the grid widget (which fills its window).
struct EmotionGridLayout {
    int cell = 30;
    int rows = 6;
    int columns = 15;
    bool sheetHasEdgeRow = true;  // the sheet is one pixel higher than the grid
    QSize client;
    QString caption;
    QPoint sheetAt{5, 4};
    int buttonsTop = 200;
    int priorLeft = 40;
    int nextLeft = 96;
    QSize pageButtonSize{50, 22};
    QPoint pagesAt{11, 206};
    QRect closeRect{409, 204, 37, 17};
    QSize previewSize{61, 61};
    QRect previewPicture;  // inside the preview panel
    bool stretchPreview = false;
    QRect captionRect{2, 44, 57, 14};    // inside the preview panel
    QString captionName;                 // objectName of the label under the preview
    bool leavingHidesPreview = true;     // the mouse off the cells hides the preview
    bool keepPreviewWhenMissing = true;  // a missing preview file leaves the picture shown before
    bool animatePreview = false;         // an animated picture plays in the preview
    bool drawBorder = true;              // a frame round the whole window
};

// The paged grid in which the user picks a picture (an emoticon, a face): the thumbnails page
// by page, the cell under the mouse framed, a preview of it with its caption, "上页"/"下页" and
// "关闭". A click on the previewed cell hides the window and raises OnPick with the cell's
// index; the close button hides the window. As a window of its own (pop-up flags) it is the
// whole picker; as a child it is the body of a picker window that adds its own parts (tabs).
class EmotionGrid : public QWidget {
    Q_OBJECT
public:
    EmotionGrid(QWidget* parent, Qt::WindowFlags flags, const EmotionGridLayout& layout,
                std::vector<EmotionGridCell> cells);
    ~EmotionGrid() override;

    // Raised with the index of the cell picked (over all pages).
    std::function<void(int index)> OnPick;

    // Shows other cells, from the first page, without hover or preview.
    void SetCells(std::vector<EmotionGridCell> cells);
    const std::vector<EmotionGridCell>& Cells() const { return cells_; }

    int CurrentPage() const { return currentPage_; }
    int PageCount() const { return pageCount_; }
    int HoverIndex() const { return hoverIndex_; }
    int ShownIndex() const { return shownIndex_; }
    int CellsPerPage() const { return layout_.rows * layout_.columns; }
    const EmotionGridLayout& Layout() const { return layout_; }
    // Where the cell of this index (on the current page) lies inside pbImgs.
    QRect CellRect(int indexOnPage) const;
    QWidget* Sheet() const;

    void btnPriorClick();
    void btnNextClick();
    void btnCloseClick();
    void UpdatePreview();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The file the preview of a cell shows.
    virtual QString PreviewFile(const EmotionGridCell& cell) const { return cell.Preview; }

private:
    class SheetBox;
    friend class SheetBox;

    void BuildWidgets();
    void BuildSheet();
    void ShowPageState();
    void ShowPreviewPicture(const QString& file);
    void PaintSheet(QWidget& box);
    void pbImgsMouseMove(int x, int y);
    void pbImgsClick();

    EmotionGridLayout layout_;
    std::vector<EmotionGridCell> cells_;
    QPixmap sheet_;
    int pageCount_ = 0;
    int currentPage_ = 0;
    int hoverIndex_ = -1;
    int shownIndex_ = -1;

    SheetBox* pbImgs_ = nullptr;
    QToolButton* btnPrior_ = nullptr;
    QToolButton* btnNext_ = nullptr;
    QLabel* lblPages_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QFrame* pnlPreview_ = nullptr;
    QLabel* imgPreview_ = nullptr;
    QLabel* previewCaption_ = nullptr;
    QMovie* movie_ = nullptr;
};

}  // namespace kal
