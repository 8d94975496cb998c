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

TEST(WindowPlacementTest, AWindowOpensOverItsAnchorOnTheAnchorsScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget anchor;
    anchor.resize(300, 200);
    anchor.move(available.center() - QPoint(150, 100));
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));

    QWidget window;
    window.resize(120, 80);
    PlaceOver(&window, &anchor);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_LE((window.frameGeometry().center() - anchor.frameGeometry().center()).manhattanLength(),
              kCentred);

    // The anchor half off the screen's corner: the window still stands wholly on the screen.
    anchor.move(available.bottomRight() - QPoint(100, 50));
    QWidget corner;
    corner.resize(240, 160);
    PlaceOver(&corner, &anchor);
    corner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&corner));
    EXPECT_TRUE(available.contains(corner.frameGeometry()));
}

}  // namespace
}  // namespace kal
