#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace kal {

// One emoticon of a picker: its id, the text under its preview (the name of an ordinary
// emoticon, "(price)" of a 3D one) and its thumbnail. An emoticon whose picture is missing has
// a null thumbnail and keeps its cell, so every later cell still picks what it shows.
struct EmotionCell {
    int ID = 0;
    QString Caption;
    QPixmap Thumbnail;
};

// What tells the two pickers apart: their grid, their window and their preview.
struct EmotionPickerLayout {
    int cell = 30;
    int rows = 6;
    int columns = 15;
    bool sheetHasEdgeRow = true;  // the sheet is one pixel higher than the grid
    QSize client;
    QString caption;
    int buttonsTop = 200;
    int pagesTop = 206;
    QPoint closeAt;
    QRect previewPicture;  // inside the preview panel
    bool stretchPreview = false;
    int captionTop = 44;
    QString captionName;              // objectName of the label under the preview
    QString pictureSubfolder;         // "Emotion/" or "Emotion3D/"
    bool leavingHidesPreview = true;  // the mouse on the grid edge hides the preview
};

// The borderless pop-up in which the user picks an emoticon: the thumbnails page by page in a
// grid, the cell under the mouse framed, a preview of it with its caption, "上页"/"下页" and
// "关闭". A click on the previewed cell hides the picker, sets EmotionID and raises
// OnSelectEmotion; the close button, Escape or a click elsewhere hide it. It is kept for the
// next opening (the sheet is built once: later table changes do not show).
class EmotionPicker : public QWidget {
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

    int CurrentPage() const { return currentPage_; }
    int PageCount() const { return pageCount_; }
    int HoverIndex() const { return hoverIndex_; }
    int ShownIndex() const { return shownIndex_; }
    int CellsPerPage() const { return layout_.rows * layout_.columns; }
    const EmotionPickerLayout& Layout() const { return layout_; }
    // Where the cell of this index (on the current page) lies inside pbImgs.
    QRect CellRect(int indexOnPage) const;

    void btnPriorClick();
    void btnNextClick();
    void btnCloseClick();
    void UpdatePreview();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class SheetBox;
    friend class SheetBox;

    void BuildWidgets();
    void BuildSheet();
    void ShowPageState();
    void PaintSheet(QWidget& box);
    void pbImgsMouseMove(int x, int y);
    void pbImgsClick();

    EmotionPickerLayout layout_;
    QString pictureFolder_;
    std::vector<EmotionCell> cells_;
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
};

}  // namespace kal
