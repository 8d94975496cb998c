/*
 * Drives the real face picker with synthetic mouse events and checks its tabs, paging, hover
 * preview and picks, then tests the masked stills on their own. Picker tests write numbered faces
 * to a folder, load a catalogue and its images from it, and open the form over both. A face's
 * number fixes its id, tip and colour, so a pixel read from the grabbed sheet tells which face was
 * drawn. A page holds 90 cells, 15 across and 6 down. A click picks only the face the mouse has
 * already moved onto, so tests call MoveTo before Click.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "FaceFolder.h"
#include "chatroom/room/chat/SelectEmotion.h"
#include "platform/ui/EmotionGrid.h"

namespace kal::room {
namespace {

using chat_test::FaceFolder;
using chat_test::TestFace;
using chat_test::TestFaceId;
using chat_test::TestGroup;

// 37 shares no factor with 360, so hues repeat only after 360 numbers: face 1 gets hue 37, face 12
// gets 444 % 360 = 84.
QColor Colour(int n) { return QColor::fromHsv((n * 37) % 360, 200, 200).toRgb(); }

// Numbers run from first to first + count - 1, and a count of 0 gives an empty group. Groups of
// one catalogue need separate ranges, since the id comes from the number alone.
std::vector<TestFace> Faces(int first, int count) {
    std::vector<TestFace> faces;
    for (int n = first; n < first + count; ++n) {
        faces.push_back({TestFaceId(n), "tip" + std::to_string(n), Colour(n)});
    }
    return faces;
}

// The picker over a catalogue, driven as a user drives it.
class Picker {
public:
    explicit Picker(const std::vector<TestGroup>& groups)
        : folder_(groups), catalogue_(folder_.Path()), images_(catalogue_) {
        form_ = std::make_unique<TfrmSelectEmotion>(catalogue_, images_, nullptr);
        // Children of a hidden form never count as visible, so the preview checks need the form
        // shown.
        form_->show();
    }

    TfrmSelectEmotion& Form() { return *form_; }
    EmotionGrid& Grid() { return *form_->Grid(); }
    QWidget& Sheet() { return *Grid().Sheet(); }
    // Takes an index within the page, not within the group: on the second page, cell 0 is face
    // index 90. The point is in sheet coordinates, as MoveTo and Click expect.
    QPoint Centre(int indexOnPage) { return Grid().CellRect(indexOnPage).center(); }
    // Delivered synchronously, so hover and preview can be checked as soon as this returns. The
    // real cursor stays where it is.
    void MoveTo(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, Sheet().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&Sheet(), &move);
    }
    void Click(QPoint at) { QTest::mouseClick(&Sheet(), Qt::LeftButton, Qt::NoModifier, at); }
    // Searches by object name through the common button base class, so push buttons and tool
    // buttons both match.
    void Press(const char* name) {
        QTest::mouseClick(form_->findChild<QAbstractButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
    // Gives null when no descendant has both this name and this type; the helpers below use the
    // result unchecked.
    template <typename T>
    T* Child(const char* name) {
        return form_->findChild<T*>(QString::fromLatin1(name));
    }
    QString Pages() { return Child<QLabel>("lblPages")->text(); }
    bool Enabled(const char* name) { return Child<QToolButton>(name)->isEnabled(); }
    QWidget* Preview() { return Child<QWidget>("pnlPreview"); }
    QString PreviewTip() { return Child<QLabel>("labName")->text(); }
    // A label shows either a still pixmap or a running movie, so both have to be looked at.
    bool PreviewHasPicture() {
        const auto* image = Child<QLabel>("imgPreview");
        return !image->pixmap().isNull() || image->movie() != nullptr;
    }
    void SelectTab(int index) { form_->Tabs()->setCurrentIndex(index); }
    const TEmotion& Catalogue() const { return catalogue_; }

private:
    // Members are built in this order: the catalogue reads the folder, the images read the
    // catalogue, and the form gets both. Destruction runs backwards, so the form goes before what
    // it was given.
    FaceFolder folder_;
    TEmotion catalogue_;
    EmotionImages images_;
    std::unique_ptr<TfrmSelectEmotion> form_;
};

TEST(SelectEmotion, OneTabPerGroupAndTheFormsGeometry) {
    // The middle group is empty on purpose: it must still get its tab.
    Picker picker({{"默认", Faces(1, 3)}, {"空组", {}}, {"VIP", Faces(10, 2)}});
    TfrmSelectEmotion& form = picker.Form();
    EXPECT_EQ(form.size(), QSize(456, 240));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("选择表情"));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_EQ(form.Tabs()->count(), 3);
    EXPECT_EQ(form.Tabs()->tabText(0), QStringLiteral("默认"));
    EXPECT_EQ(form.Tabs()->tabText(1), QStringLiteral("空组"));
    EXPECT_EQ(form.Tabs()->tabText(2), QStringLiteral("VIP"));
    EXPECT_EQ(form.Tabs()->geometry(), QRect(0, 0, 456, 21));
    EXPECT_EQ(picker.Sheet().geometry(), QRect(2, 23, 451, 182));
    EXPECT_EQ(picker.Child<QWidget>("btnPrior")->geometry(), QRect(38, 211, 50, 22));
    EXPECT_EQ(picker.Child<QWidget>("btnNext")->geometry(), QRect(94, 211, 50, 22));
    EXPECT_EQ(picker.Child<QWidget>("btnClose")->geometry(), QRect(399, 211, 39, 22));
    EXPECT_EQ(picker.Preview()->size(), QSize(91, 91));
    EXPECT_EQ(form.CurrentGroup(), 0);
    // Three of the five faces: the grid holds the current group's only.
    EXPECT_EQ(picker.Grid().Cells().size(), 3u);
}

TEST(SelectEmotion, PagesFollowTheGroupsFaceCount) {
    // The limits around a 90-cell page: 90 faces still fit on one, 91 open a second, 181 = 2 * 90
    // + 1 a third. No faces at all reads "1/0".
    const struct {
        int faces;
        QString pages;
        bool next;
    } cases[] = {{0, "1/0", false},
                 {1, "1/1", false},
                 {90, "1/1", false},
                 {91, "1/2", true},
                 {181, "1/3", true}};
    for (const auto& c : cases) {
        Picker picker({{"g", Faces(1, c.faces)}});
        EXPECT_EQ(picker.Pages(), c.pages) << c.faces;
        EXPECT_FALSE(picker.Enabled("btnPrior")) << c.faces;
        EXPECT_EQ(picker.Enabled("btnNext"), c.next) << c.faces;
    }
}

TEST(SelectEmotion, TheSecondPageHoldsTheNinetyFirstFaceInItsTopLeftCell) {
    Picker picker({{"g", Faces(1, 91)}});
    picker.Press("btnNext");
    EXPECT_EQ(picker.Grid().CurrentPage(), 1);
    EXPECT_EQ(picker.Pages(), QStringLiteral("2/2"));
    EXPECT_TRUE(picker.Enabled("btnPrior"));
    EXPECT_FALSE(picker.Enabled("btnNext"));
    const QImage shown = picker.Sheet().grab().toImage();
    EXPECT_EQ(shown.pixel(picker.Centre(0)), Colour(91).rgb());
    EXPECT_EQ(shown.pixel(picker.Centre(1)), QColor(Qt::white).rgb());

    // An empty cell of the last page is framed but shows no preview, and a click picks nothing.
    bool picked = false;
    picker.Form().OnSelectFace = [&](int) { picked = true; };
    picker.MoveTo(picker.Centre(1));
    // The hover index counts through the whole group: 1 * 90 + 1 = 91. The last face has index 90,
    // so a hover index may lie past the faces.
    EXPECT_EQ(picker.Grid().HoverIndex(), 91);
    EXPECT_FALSE(picker.Preview()->isVisible());
    picker.Click(picker.Centre(1));
    EXPECT_FALSE(picked);
    EXPECT_TRUE(picker.Form().isVisible());

    picker.MoveTo(picker.Centre(0));
    EXPECT_EQ(picker.PreviewTip(), QStringLiteral("tip91"));
    picker.Click(picker.Centre(0));
    EXPECT_TRUE(picked);
    EXPECT_EQ(picker.Form().EmotionInfo().Id, TestFaceId(91));
}

TEST(SelectEmotion, StillsAreKeyedOutByTheirBottomLeftPixel) {
    Picker picker({{"g", Faces(1, 2)}});
    const QImage shown = picker.Sheet().grab().toImage();
    // The margin is (30 - 20) / 2 = 5, so the offset of 6 below lands on the still's own edge and
    // not on the cell around it.
    const QRect cell = picker.Grid().CellRect(0);
    // The 20 x 20 still stands centred in its 30 x 30 cell: its magenta edge shows white.
    EXPECT_EQ(shown.pixel(cell.left() + 6, cell.top() + 6), QColor(Qt::white).rgb());
    EXPECT_EQ(shown.pixel(cell.center()), Colour(1).rgb());
}

TEST(SelectEmotion, ThePreviewKeepsAwayFromTheMouse) {
    Picker picker({{"g", Faces(1, 30)}});
    QWidget* preview = picker.Preview();
    // In form coordinates: the sheet starts at x = 2 and is 451 wide, so a preview 91 wide stands
    // flush right at x = 362.
    const QPoint topRight(2 + 451 - 91, 23);
    const QPoint topLeft(2, 23);
    // The order matters, as the preview stays in its corner until the hovered cell comes close.
    // Cell 11 drives it left, cell 7 leaves it there, and cell 18, column 3 of the second row,
    // sends it back right.
    const std::pair<int, QPoint> steps[] = {
        {0, topRight}, {3, topRight}, {4, topRight}, {10, topRight},
        {11, topLeft}, {14, topLeft}, {7, topLeft},  {18, topRight},
    };
    for (const auto& [cell, where] : steps) {
        picker.MoveTo(picker.Centre(cell));
        EXPECT_TRUE(preview->isVisible()) << cell;
        EXPECT_EQ(preview->pos(), where) << cell;
        EXPECT_EQ(picker.PreviewTip(), QString("tip%1").arg(cell + 1)) << cell;
        EXPECT_TRUE(picker.PreviewHasPicture()) << cell;
    }
    // Off the cells (the grid's bottom edge): no hover, no preview.
    picker.MoveTo(QPoint(10, 6 * 30));
    EXPECT_EQ(picker.Grid().HoverIndex(), -1);
    EXPECT_FALSE(preview->isVisible());
}

TEST(SelectEmotion, AFaceWithoutItsAnimatedPictureShowsItsTipOnly) {
    std::vector<TestFace> faces = Faces(1, 2);
    faces[1].withAnimated = false;
    Picker picker({{"g", faces}});
    // The complete face goes first, so a picture left over from it would be caught on the second
    // face.
    picker.MoveTo(picker.Centre(0));
    EXPECT_TRUE(picker.PreviewHasPicture());
    picker.MoveTo(picker.Centre(1));
    EXPECT_TRUE(picker.Preview()->isVisible());
    EXPECT_EQ(picker.PreviewTip(), QStringLiteral("tip2"));
    EXPECT_FALSE(picker.PreviewHasPicture());
}

TEST(SelectEmotion, APickReportsTheFaceAndItsGroupAndClosesThePicker) {
    Picker picker({{"默认", Faces(1, 3)}, {"VIP", Faces(10, 4)}});
    std::vector<int> groups;
    picker.Form().OnSelectFace = [&](int group) { groups.push_back(group); };
    picker.SelectTab(1);
    EXPECT_EQ(picker.Grid().Cells().size(), 4u);
    const QImage shown = picker.Sheet().grab().toImage();
    // The second group starts at face 10, so its cell 2 is face 12.
    EXPECT_EQ(shown.pixel(picker.Centre(2)), Colour(12).rgb());

    // A click before the mouse rested on a face picks nothing.
    picker.Click(picker.Centre(2));
    EXPECT_TRUE(groups.empty());
    picker.MoveTo(picker.Centre(2));
    picker.Click(picker.Centre(2));
    // Comparing the whole list also proves that the callback ran just once, with the tab's index.
    EXPECT_EQ(groups, std::vector<int>{1});
    EXPECT_FALSE(picker.Form().isVisible());
    // The chosen face stays readable after the picker has closed.
    const TEmotionInfo& face = picker.Form().EmotionInfo();
    EXPECT_EQ(face.Id, TestFaceId(12));
    EXPECT_EQ(face.Tip, "tip12");
    EXPECT_EQ(face.FileOrg, picker.Catalogue().FindFace(TestFaceId(12)).FileOrg);
}

TEST(SelectEmotion, CloseAndTabChangesShowTheFirstPageOfTheNewGroup) {
    Picker picker({{"a", Faces(1, 100)}, {"b", Faces(200, 5)}});
    picker.Press("btnNext");
    // The second page holds faces 91 to 100, so cell 3 is a real face and there is a hover for the
    // tab change to clear.
    picker.MoveTo(picker.Centre(3));
    picker.SelectTab(1);
    EXPECT_EQ(picker.Grid().CurrentPage(), 0);
    EXPECT_EQ(picker.Grid().HoverIndex(), -1);
    EXPECT_FALSE(picker.Preview()->isVisible());
    EXPECT_EQ(picker.Pages(), QStringLiteral("1/1"));
    picker.Press("btnClose");
    EXPECT_FALSE(picker.Form().isVisible());
}

TEST(SelectEmotion, AnEmptyCatalogueShowsNoTabs) {
    Picker picker({});
    EXPECT_EQ(picker.Form().Tabs()->count(), 0);
    EXPECT_EQ(picker.Pages(), QStringLiteral("1/0"));
    // Cells keep their places without any faces, so the mouse can still be moved and clicked
    // there; the chosen id must stay empty.
    picker.MoveTo(picker.Centre(0));
    picker.Click(picker.Centre(0));
    EXPECT_TRUE(picker.Form().EmotionInfo().Id.empty());
}

TEST(EmotionImages, OneMaskedStillPerFaceInCatalogueOrder) {
    std::vector<TestFace> faces = Faces(1, 3);
    faces[1].withStill = false;  // dropped by the catalogue: no slot
    FaceFolder folder({{"a", faces}, {"b", Faces(7, 1)}});
    // A still that exists but is no picture keeps its slot, empty.
    QFile broken(folder.File(TestFaceId(3) + "_s.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a bitmap");
    broken.close();
    const TEmotion catalogue(folder.Path());
    const EmotionImages images(catalogue);
    ASSERT_EQ(images.Count(), 3);
    // Faces 1 and 3 take slots 0 and 1, so the second group starts at 2; counting the dropped face
    // would give 3.
    EXPECT_EQ(catalogue.Groups()[1].FirstImage, 2);
    const QImage first = images.Image(0).toImage();
    EXPECT_EQ(first.size(), QSize(20, 20));
    // The bottom-left pixel sets the transparent colour; the next check finds that colour cleared
    // in the opposite corner too.
    EXPECT_EQ(qAlpha(first.pixel(0, 19)), 0);
    EXPECT_EQ(qAlpha(first.pixel(2, 2)), 0);
    // The expected value has full alpha, so this also proves that the middle stayed opaque.
    EXPECT_EQ(first.pixel(10, 10), Colour(1).rgb());
    EXPECT_TRUE(images.Image(1).isNull());
    EXPECT_EQ(images.Image(2).toImage().pixel(10, 10), Colour(7).rgb());
    // Out-of-range indexes give a null picture just as the broken slot 1 does; only Count tells
    // the two apart.
    EXPECT_TRUE(images.Image(3).isNull());
    EXPECT_TRUE(images.Image(-1).isNull());
}

}  // namespace
}  // namespace kal::room
