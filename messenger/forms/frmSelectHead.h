#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>

class QLabel;
class QPushButton;

namespace kal {

// The 40 by 40 head pictures (HeadList40): Picture/Head/<n>.png of a folder, n from 0 up to the
// first number that has no file.
QList<QPixmap> LoadHeadList40(const std::filesystem::path& programDir);
// Those of the program folder, read once.
const QList<QPixmap>& HeadList40();
// Picture `headId` of HeadList40; a null pixmap outside the list.
QPixmap HeadPicture40(int headId);

// The surface of the picker that shows one page of pictures in a grid of 41-pixel cells and
// follows the mouse.
class THeadGrid : public QWidget {
    Q_OBJECT
public:
    explicit THeadGrid(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

signals:
    void Hovered(QPoint pos);
    void Clicked(QPoint pos);
};

// The head picture picker ("选择头像"): a borderless window at the mouse with the head pictures
// in pages of 10 by 6. A click on a picture closes it and reports the picture's number; a click
// on an empty cell, a click outside it (it is a pop-up) or "关闭" only closes it. At most one
// picker exists.
class TfrmSelectHead : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 41;
    static constexpr int kRows = 6;
    static constexpr int kCols = 10;
    static constexpr int kPerPage = kRows * kCols;
    static constexpr int kOrigin = 20;  // the work bitmap is drawn this far up and left

    using OnSelect = std::function<void(int headId)>;

    // pictures: the head list to offer (the installed HeadList40 when not given).
    TfrmSelectHead(QPoint pos, OnSelect onSelect, QWidget* owner = nullptr,
                   QList<QPixmap> pictures = HeadList40());
    ~TfrmSelectHead() override;

    // The picker at the mouse position: the existing one moved there and shown again, else a
    // new one.
    static TfrmSelectHead* Open(QPoint pos, OnSelect onSelect, QWidget* owner = nullptr);
    static TfrmSelectHead* Current();

    int PageCount() const { return pageCount_; }
    int CurrentPage() const { return page_; }
    int HighlightedIndex() const { return highlighted_; }
    int ChosenIndex() const { return chosen_; }
    // The picture number under a point of pbImgs: -1 outside the grid and on cells without a
    // picture.
    int IndexAt(QPoint pos) const;

    void PriorPage();
    void NextPage();
    // The mouse at a point of pbImgs / a click there.
    void HoverAt(QPoint pos);
    void ClickAt(QPoint pos);

    THeadGrid* pbImgs = nullptr;
    QPushButton* btnPrior = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblPages = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class THeadGrid;
    void DrawPage();
    void UpdatePager();
    void PaintGrid(QWidget* surface);

    QList<QPixmap> pictures_;
    QImage work_;  // 500 by 400: the pictures of the current page
    int pageCount_ = 1;
    int page_ = 0;
    int highlighted_ = -1;
    int chosen_ = -1;
    OnSelect onSelect_;
};

}  // namespace kal
