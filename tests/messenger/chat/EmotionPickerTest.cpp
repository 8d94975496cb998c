/*
 * Drives the ordinary and the 3D emoticon pickers with synthetic mouse events, and checks their
 * geometry, paging, hover preview and picking. Most tests build a picker from generated cells,
 * show it, send a move to the sheet and then a click, and read the result from child widgets found
 * by object name. The order matters, since a click picks only the cell that an earlier move has
 * hovered. The last two tests instead make the cells from picture files and the emoticon tables.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "ChatTestSupport.h"
#include "messenger/chat/kalSelectEmotion.h"

namespace kal {
namespace {

using namespace Qt::StringLiterals;

// IDs count from 1, so cell i stands at index i - 1 and 0 is free to mean "nothing picked". Each
// hue is 37 degrees on from the last, and at saturation 200 no thumbnail can be mistaken for the
// white of an empty cell. Cell 91 gets hue 91 * 37 % 360 = 127.
std::vector<EmotionCell> Cells(int count, int size) {
    std::vector<EmotionCell> cells;
    for (int i = 1; i <= count; ++i) {
        QPixmap thumb(size, size);
        thumb.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
        cells.push_back({i, u"e%1"_s.arg(i), thumb});
    }
    return cells;
}

// EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value. A
// wrong name is therefore reported and null is still returned, so a child renamed in a form has to
// be renamed here too.
template <typename T>
T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QWidget& Sheet(EmotionPicker& picker) { return *Child<QWidget>(picker, "pbImgs"); }

// The position is in the sheet's own coordinates. sendEvent delivers before it returns, so the
// caller can read the hover state and the preview on its next line without waiting or moving the
// real cursor.
void MoveTo(EmotionPicker& picker, QPoint at) {
    QWidget& sheet = Sheet(picker);
    QMouseEvent move(QEvent::MouseMove, at, sheet.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&sheet, &move);
}

// The index counts cells on the current page, row by row from 0, not emoticons over all pages.
QPoint CellCentre(EmotionPicker& picker, int indexOnPage) {
    return picker.CellRect(indexOnPage).center();
}

// Sends a press and a release but no move, so a test that wants a pick calls MoveTo on the same
// cell first.
void ClickAt(EmotionPicker& picker, QPoint at) {
    QTest::mouseClick(&Sheet(picker), Qt::LeftButton, Qt::NoModifier, at);
}

QString PagesText(EmotionPicker& picker) { return Child<QLabel>(picker, "lblPages")->text(); }

bool Enabled(EmotionPicker& picker, const char* name) {
    return Child<QToolButton>(picker, name)->isEnabled();
}

TEST(EmotionPicker, FormsHaveTheirGeometry) {
    TfrmSelectEmotion ordinary(nullptr, QString(), Cells(3, 20), 100, 100);
    EXPECT_EQ(ordinary.size(), QSize(460, 226));
    EXPECT_EQ(ordinary.windowTitle(), u"选择表情"_s);
    EXPECT_EQ(Sheet(ordinary).geometry(), QRect(5, 4, 451, 182));
    EXPECT_EQ(ordinary.pos(), QPoint(100, 100));
    // The sheet of 451 by 182 holds 15 columns and 6 rows of 30-pixel cells, which makes 90.
    EXPECT_EQ(ordinary.CellsPerPage(), 90);
    EXPECT_NE(ordinary.findChild<QLabel*>(u"labName"_s), nullptr);

    TfrmSelectEmotion3D threeD(nullptr, QString(), Cells(3, 30), 100, 100);
    EXPECT_EQ(threeD.size(), QSize(410, 257));
    EXPECT_EQ(threeD.windowTitle(), u"选择三维表情"_s);
    EXPECT_EQ(Sheet(threeD).geometry(), QRect(5, 4, 401, 201));
    // Here the cells are 40 pixels: 401 by 201 gives 10 columns and 5 rows, so 50.
    EXPECT_EQ(threeD.CellsPerPage(), 50);
    EXPECT_NE(threeD.findChild<QLabel*>(u"labPrice"_s), nullptr);
}

TEST(EmotionPicker, PagesFollowTheCount) {
    // Each case is the picker kind, the emoticon count and the expected pages. The counts sit on
    // both sides of a full page: 90 fit on one ordinary page, 91 need a second, and 181 = 2 * 90 +
    // 1 need a third.
    const std::tuple<bool, int, int> cases[] = {
        {false, 90, 1}, {false, 91, 2}, {false, 181, 3}, {true, 50, 1}, {true, 51, 2}};
    for (const auto& [is3D, count, pages] : cases) {
        std::unique_ptr<EmotionPicker> picker;
        if (is3D) {
            picker =
                std::make_unique<TfrmSelectEmotion3D>(nullptr, QString(), Cells(count, 30), 0, 0);
        } else {
            picker =
                std::make_unique<TfrmSelectEmotion>(nullptr, QString(), Cells(count, 20), 0, 0);
        }
        EXPECT_EQ(picker->PageCount(), pages) << count;
        EXPECT_EQ(PagesText(*picker), u"1/%1"_s.arg(pages));
        EXPECT_FALSE(Enabled(*picker, "btnPrior"));
        EXPECT_EQ(Enabled(*picker, "btnNext"), pages > 1);
    }
}

TEST(EmotionPicker, SecondPageShowsTheRest) {
    TfrmSelectEmotion picker(nullptr, QString(), Cells(91, 20), 0, 0);
    // A child of a hidden window is never visible, so without this the check that the preview is
    // hidden would pass whatever the picker did.
    picker.show();
    QTest::mouseClick(Child<QToolButton>(picker, "btnNext"), Qt::LeftButton);
    // CurrentPage counts from 0 while the label counts from 1, so page 1 reads "2/2".
    EXPECT_EQ(picker.CurrentPage(), 1);
    EXPECT_EQ(PagesText(picker), u"2/2"_s);
    EXPECT_TRUE(Enabled(picker, "btnPrior"));
    EXPECT_FALSE(Enabled(picker, "btnNext"));
    // The one thumbnail of page two stands in the top left cell; the next cell is empty.
    const QImage shown = Sheet(picker).grab().toImage();
    EXPECT_EQ(shown.pixel(CellCentre(picker, 0)), QColor::fromHsv((91 * 37) % 360, 200, 220).rgb());
    EXPECT_EQ(shown.pixel(CellCentre(picker, 1)), QColor(Qt::white).rgb());

    int picked = 0;
    picker.OnSelectEmotion = [&](int id) { picked = id; };
    MoveTo(picker, CellCentre(picker, 1));  // past the last emoticon
    // HoverIndex runs over all pages from 0: 90 cells on page one plus index 1 here. It is
    // reported even though the last emoticon, ID 91, is at index 90.
    EXPECT_EQ(picker.HoverIndex(), 91);
    EXPECT_FALSE(Child<QWidget>(picker, "pnlPreview")->isVisible());
    ClickAt(picker, CellCentre(picker, 1));
    EXPECT_EQ(picked, 0);
    MoveTo(picker, CellCentre(picker, 0));
    EXPECT_EQ(Child<QLabel>(picker, "labName")->text(), u"e91"_s);
    ClickAt(picker, CellCentre(picker, 0));
    EXPECT_EQ(picked, 91);
    EXPECT_EQ(picker.EmotionID, 91);
    EXPECT_FALSE(picker.isVisible());

    // Picking only hid the form. The object still lives and keeps its page, so it can be paged
    // back while hidden.
    QTest::mouseClick(Child<QToolButton>(picker, "btnPrior"), Qt::LeftButton);
    EXPECT_EQ(PagesText(picker), u"1/2"_s);
}

TEST(EmotionPicker, PreviewMovesAwayFromTheMouse) {
    TfrmSelectEmotion picker(nullptr, QString(), Cells(90, 20), 0, 0);
    picker.show();
    QWidget* preview = Child<QWidget>(picker, "pnlPreview");
    const QPoint topRight(5 + 451 - 61, 4);
    const QPoint topLeft(5, 4);
    // The order of the steps matters, because in the middle columns the preview stays on the side
    // where it already is. Columns 4 and 10 keep it right, 11 sends it left, and 7 then leaves it
    // left although 4 and 10 did not move it. The last step, 18, is an index in the second row: 18
    // - 15 = column 3, which brings it back to the right.
    const std::pair<int, QPoint> steps[] = {
        {0, topRight}, {3, topRight}, {4, topRight}, {10, topRight},
        {11, topLeft}, {14, topLeft}, {7, topLeft},  {18, topRight},
    };
    for (const auto& [column, where] : steps) {
        MoveTo(picker, CellCentre(picker, column));
        EXPECT_TRUE(preview->isVisible()) << column;
        EXPECT_EQ(preview->pos(), where) << column;
        EXPECT_EQ(Child<QLabel>(picker, "labName")->text(), u"e%1"_s.arg(column + 1));
    }
    // The edge below the grid: no cell, no preview.
    MoveTo(picker, QPoint(10, 6 * 30));
    EXPECT_EQ(picker.HoverIndex(), -1);
    EXPECT_FALSE(preview->isVisible());
}

TEST(EmotionPicker, ThreeDPickerKeepsItsPreviewOnTheEdge) {
    TfrmSelectEmotion3D picker(nullptr, QString(), Cells(20, 30), 0, 0);
    picker.show();
    MoveTo(picker, CellCentre(picker, 2));
    EXPECT_EQ(Child<QLabel>(picker, "labPrice")->text(), u"e3"_s);
    // x = 400 is the sheet's last pixel column, just past the ten 40-pixel cells. Unlike the
    // ordinary picker, this one leaves its preview up there, though the hover index is already -1.
    MoveTo(picker, QPoint(10 * 40, 10));
    EXPECT_EQ(picker.HoverIndex(), -1);
    EXPECT_TRUE(Child<QWidget>(picker, "pnlPreview")->isVisible());
    // A click now is not on the previewed cell.
    int picked = 0;
    picker.OnSelectEmotion = [&](int id) { picked = id; };
    ClickAt(picker, QPoint(10 * 40, 10));
    EXPECT_EQ(picked, 0);
}

// The clicked cell does hold an emoticon; the pick fails only because no move came before the
// click, and the picker stays open.
TEST(EmotionPicker, ClickWithoutPreviewDoesNothing) {
    TfrmSelectEmotion picker(nullptr, QString(), Cells(10, 20), 0, 0);
    picker.show();
    int picked = 0;
    picker.OnSelectEmotion = [&](int id) { picked = id; };
    ClickAt(picker, CellCentre(picker, 2));
    EXPECT_EQ(picked, 0);
    EXPECT_TRUE(picker.isVisible());
    QTest::mouseClick(Child<QPushButton>(picker, "btnClose"), Qt::LeftButton);
    EXPECT_FALSE(picker.isVisible());
}

// With no cells the label still counts the current page as 1, giving "1/0", and a move and click
// over the empty grid must not reach into the empty list.
TEST(EmotionPicker, NoThumbnailsNoPages) {
    TfrmSelectEmotion picker(nullptr, QString(), {}, 0, 0);
    picker.show();
    EXPECT_EQ(PagesText(picker), u"1/0"_s);
    EXPECT_FALSE(Enabled(picker, "btnPrior"));
    EXPECT_FALSE(Enabled(picker, "btnNext"));
    int picked = 0;
    picker.OnSelectEmotion = [&](int id) { picked = id; };
    MoveTo(picker, CellCentre(picker, 0));
    ClickAt(picker, CellCentre(picker, 0));
    EXPECT_EQ(picked, 0);
}

// A picture that can't be loaded keeps its cell with a null thumbnail. Dropping it would shift
// every later emoticon one place to the left.
TEST(EmotionPicker, MissingThumbnailKeepsLaterCellsInPlace) {
    chat_test::PictureCopy pictures;
    ASSERT_TRUE(pictures.Remove(u"Emotion/0002.gif"_s));
    const std::vector<TEmotionItem> table{{1, "微笑"}, {2, "大笑"}, {3, "呲牙"}, {4, "偷笑"}};
    const std::vector<EmotionCell> cells =
        TfrmSelectEmotion::MakeCells(table, pictures.PictureFolder());
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_FALSE(cells[0].Thumbnail.isNull());
    EXPECT_TRUE(cells[1].Thumbnail.isNull());
    EXPECT_EQ(cells[2].Thumbnail.size(), QSize(20, 20));

    TfrmSelectEmotion picker(nullptr, pictures.PictureFolder(), cells, 0, 0);
    picker.show();
    const QImage shown = Sheet(picker).grab().toImage();
    const auto blank = [&](int index) {
        // The outermost pixels are left out, so that a line along the cell's border doesn't count
        // as a picture.
        const QRect cell = picker.CellRect(index).adjusted(1, 1, -1, -1);
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (shown.pixelColor(x, y) != QColor(Qt::white)) return false;
        return true;
    };
    EXPECT_FALSE(blank(0));
    EXPECT_TRUE(blank(1));
    EXPECT_FALSE(blank(2));
    EXPECT_FALSE(blank(3));

    int picked = 0;
    picker.OnSelectEmotion = [&](int id) { picked = id; };
    MoveTo(picker, CellCentre(picker, 2));
    EXPECT_EQ(Child<QLabel>(picker, "labName")->text(), u"呲牙"_s);
    ClickAt(picker, CellCentre(picker, 2));
    // Index 2 still gives ID 3, so the gap at index 1 has shifted neither the drawing nor the
    // picking.
    EXPECT_EQ(picked, 3);
}

// An ID above four digits is dropped altogether, unlike a missing picture, so ID 4 moves up to
// index 2. Its price of 0 doesn't exclude it.
TEST(EmotionPicker, ThreeDCellsShowTheirPrice) {
    chat_test::PictureCopy pictures;
    const std::vector<TEmotion3DPrice> table{{1, 5}, {2, 20}, {10000, 1}, {4, 0}};
    const std::vector<EmotionCell> cells =
        TfrmSelectEmotion3D::MakeCells(table, pictures.PictureFolder());
    ASSERT_EQ(cells.size(), 3u);  // 10000 has no four-digit code
    EXPECT_EQ(cells[0].Caption, u"(5)"_s);
    EXPECT_EQ(cells[1].Caption, u"(20)"_s);
    EXPECT_EQ(cells[2].ID, 4);
    EXPECT_EQ(cells[0].Thumbnail.size(), QSize(30, 30));

    TfrmSelectEmotion3D picker(nullptr, pictures.PictureFolder(), cells, 0, 0);
    picker.show();
    MoveTo(picker, CellCentre(picker, 1));
    QLabel* image = Child<QLabel>(picker, "imgPreview");
    // The preview picture is 40 pixels square, larger than the 30-pixel thumbnail in the grid.
    EXPECT_EQ(image->pixmap().size(), QSize(40, 40));
    EXPECT_EQ(Child<QLabel>(picker, "labPrice")->text(), u"(20)"_s);
}

}  // namespace
}  // namespace kal
