/*
 * Checks where windows open and where they move to. The first two tests feed plain rectangles to
 * CentredWithin and BesideWithin, so they depend on no screen. The last two show real widgets and
 * compare frame geometry, waiting after each show() until the window is exposed. Between them, one
 * test takes numbered places for program instances.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/ui/WindowPlacement.h"
#include "tests/platform/ui/WindowCentre.h"

namespace kal {
namespace {

using test::kCentred;

TEST(WindowPlacementTest, CentresOnTheAnchorAndKeepsTheWindowOnTheArea) {
    const QRect area(0, 0, 1000, 800);
    struct Case {
        const char* name;
        QSize size;
        QRect anchor;
        QRect available;
        QPoint expected;
    };
    // The expected point is the centred one, limited to the area. At the right edge, 300 px
    // centred on a 200 px anchor at 900 gives 900 + (200 - 300) / 2 = 850, but the area allows at
    // most 1000 - 300 = 700. A window larger than the area starts at its top left corner.
    const Case cases[] = {
        {"room all round", {200, 100}, {400, 300, 200, 200}, area, {400, 350}},
        {"anchor past the right edge", {300, 200}, {900, 300, 200, 200}, area, {700, 300}},
        {"anchor past the bottom edge", {300, 200}, {100, 750, 200, 200}, area, {50, 600}},
        {"anchor above and left of the area", {300, 200}, {-150, -150, 200, 200}, area, {0, 0}},
        {"window larger than the area", {1200, 900}, {400, 300, 200, 200}, area, {0, 0}},
        {"a second screen with a panel on top",
         {100, 100},
         {1950, 10, 100, 100},
         {1000, 30, 1000, 770},
         {1900, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CentredWithin(c.size, c.anchor, c.available), c.expected);
    }
}

// A main window that stays on top at the right edge (as the messaging client's does) and one
// on the left: what opens where they stand goes beside them, never under, never off the area.
TEST(WindowPlacementTest, AFrameGoesBesideTheWindowsOnTopAndStaysInsideTheArea) {
    const QRect wide(0, 0, 1600, 1000);
    const QRect small(0, 0, 1024, 768);
    // Ends at 1590, so only 10 px remain to its right on the wide area and a window has to go
    // left: 1300 - 595 = 705.
    const QRect mainAtRight(1300, 20, 290, 640);
    struct Case {
        const char* name;
        QSize size;
        QPoint wanted;
        QRect available;
        QList<QRect> onTop;
        QPoint expected;
    };
    // The nearer free side wins: from 1000, the place at 1100 is 100 px away, the one at 900 - 200
    // = 700 is 300 px away. With two windows on top, going left of the first would cover 150 to
    // 450 and hit the second, so 650 remains. With nowhere free, 724 - 900 = -176 is limited to 0.
    const Case cases[] = {
        {"nothing on top", {595, 500}, {1006, 100}, wide, {}, {1005, 100}},
        {"under the main window: to its left",
         {595, 500},
         {1006, 100},
         wide,
         {mainAtRight},
         {705, 100}},
        {"clear of it already", {400, 300}, {100, 100}, wide, {mainAtRight}, {100, 100}},
        {"nearer its right side with room there",
         {200, 200},
         {1000, 300},
         wide,
         {QRect(900, 0, 200, 1000)},
         {1100, 300}},
        {"small screen: left of the main window",
         {595, 500},
         {600, 200},
         small,
         {QRect(724, 20, 290, 640)},
         {129, 200}},
        {"no side has room: below it",
         {500, 300},
         {100, 100},
         QRect(0, 0, 600, 800),
         {QRect(50, 0, 500, 400)},
         {100, 400}},
        {"nowhere free: the side with most room, inside the area",
         {900, 700},
         {300, 100},
         small,
         {QRect(724, 20, 290, 700)},
         {0, 68}},
        {"two windows on top",
         {300, 300},
         {500, 100},
         wide,
         {QRect(450, 0, 200, 600), QRect(200, 0, 200, 600)},
         {650, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = BesideWithin(c.size, c.wanted, c.available, c.onTop);
        EXPECT_EQ(at, c.expected);
        // A window wider than its area cannot be contained, so it is exempt.
        EXPECT_TRUE(c.available.contains(QRect(at, c.size)) ||
                    c.size.width() > c.available.width());
    }
}

TEST(WindowPlacementTest, EachInstanceTakesTheLowestFreePlace) {
    // Places are per program; the test's own program name keeps clear of real ones.
    const QString program =
        QStringLiteral("kal-placement-test-%1").arg(QCoreApplication::applicationPid());
    const int first = TakeInstanceSlot(program);
    // The first place is still held, though by the same process, so this call gets 1. Another
    // program name counts from 0 again.
    const int second = TakeInstanceSlot(program);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(TakeInstanceSlot(program + "-other"), 0);
}

TEST(WindowPlacementTest, AWindowOpensOverItsAnchorOnTheAnchorsScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor;
    anchor.resize(300, 200);
    // Half of 300 x 200 puts the anchor mid-screen, where the limit to the screen does not disturb
    // the centring.
    anchor.move(available.center() - QPoint(150, 100));
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));

    QWidget window;
    window.resize(120, 80);
    PlaceOver(&window, &anchor);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // manhattanLength() adds the horizontal and vertical offsets, so the two share the 12 px.
    EXPECT_LE((window.frameGeometry().center() - anchor.frameGeometry().center()).manhattanLength(),
              kCentred);

    // The anchor half off the screen's corner: the window still stands wholly on the screen.
    anchor.move(available.bottomRight() - QPoint(100, 50));
    QWidget corner;
    corner.resize(240, 160);
    // The anchor's centre now lies about 50 px beyond the corner both ways, so centring alone
    // would push the window off the screen.
    PlaceOver(&corner, &anchor);
    corner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&corner));
    EXPECT_TRUE(available.contains(corner.frameGeometry()));
}

// A shown window that grows moves out from under the window that stays on top and back inside
// the screen; one that still fits where it stands keeps its place.
TEST(WindowPlacementTest, AGrownWindowLeavesTheWindowOnTopAndTheScreensEdge) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    onTop.resize(200, 300);
    onTop.move(available.right() - 200, available.top() + 20);
    onTop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&onTop));

    QWidget window;
    window.resize(300, 200);
    // Leaves 20 px between the two windows, frame aside: growing from 300 to 310 still fits,
    // growing to 400 overlaps by about 80.
    window.move(onTop.frameGeometry().left() - 320, available.top() + 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint before = window.pos();
    window.resize(310, 200);
    PlaceAfterGrowing(&window);
    EXPECT_EQ(window.pos(), before) << "moved though it still fits";

    window.resize(400, 200);
    // Without a real overlap here, the check after PlaceAfterGrowing would pass even if nothing
    // had moved.
    ASSERT_TRUE(window.frameGeometry().intersects(onTop.frameGeometry()));
    PlaceAfterGrowing(&window);
    EXPECT_FALSE(window.frameGeometry().intersects(onTop.frameGeometry()));
    EXPECT_TRUE(available.contains(window.frameGeometry()));

    // Grown past the screen's bottom edge: back inside.
    window.resize(400, available.height() - 20);
    PlaceAfterGrowing(&window);
    EXPECT_TRUE(available.contains(window.frameGeometry()));
}

}  // namespace
}  // namespace kal
