// Docking the main window at the screen edge: the drag rule as a table, then a real window on
// the offscreen platform with a screen width of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMoveEvent>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FormsTestApp.h"
#include "messenger/forms/ZnHideForm.h"

namespace kal {
namespace {

// Checks docking first as plain arithmetic and then on a live window. DockStep takes the proposed
// and the previous place of a window and returns the corrected place with the edge it docked to.
// The fixture then attaches a TZnHideForm to a frameless widget and drives it with moves, mouse
// events and direct calls, letting pending events run after a move so that the docking code can
// react. Both stages use this screen width, so a window 200 wide stands flush right at a left of
// 800.
constexpr int kScreen = 1000;

// Turns a position and size into the four edges that DockRect stores. Rect(795, 100, 200, 400)
// becomes left 795, top 100, right 995, bottom 500.
DockRect Rect(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

TEST(DockStep, SnapsOnlyWhileMovingTowardsAnEdge) {
    struct Case {
        const char* what;
        // Where the drag would put the window; saved is where it stood a step earlier. The
        // difference between the two gives the direction.
        DockRect proposed;
        DockRect saved;
        DockRect expected;
        TDockPos pos;
    };
    // Being near an edge is not enough, the step must not lead away from it. With a right edge of
    // 995 the gap is 5: coming from 780 the window snaps to 1000 - 200 = 800, coming back from 799
    // it stays at 795. Near a corner the top wins and the left stays at 4. A window held still at
    // the edge remains docked.
    const std::vector<Case> cases = {
        {"up to a top of 9", Rect(300, 9, 200, 400), Rect(300, 20, 200, 400),
         Rect(300, 0, 200, 400), TDockPos::dpTop},
        {"down through a top of 9", Rect(300, 9, 200, 400), Rect(300, 5, 200, 400),
         Rect(300, 9, 200, 400), TDockPos::dpNone},
        {"above the screen", Rect(300, -40, 200, 400), Rect(300, 0, 200, 400),
         Rect(300, 0, 200, 400), TDockPos::dpTop},
        {"top and left at once", Rect(4, 6, 200, 400), Rect(30, 30, 200, 400), Rect(4, 0, 200, 400),
         TDockPos::dpTop},
        {"left", Rect(7, 100, 200, 400), Rect(20, 100, 200, 400), Rect(0, 100, 200, 400),
         TDockPos::dpLeft},
        {"away from the left", Rect(7, 100, 200, 400), Rect(2, 100, 200, 400),
         Rect(7, 100, 200, 400), TDockPos::dpNone},
        {"right", Rect(795, 100, 200, 400), Rect(780, 100, 200, 400), Rect(800, 100, 200, 400),
         TDockPos::dpRight},
        {"away from the right", Rect(795, 100, 200, 400), Rect(799, 100, 200, 400),
         Rect(795, 100, 200, 400), TDockPos::dpNone},
        {"held still at the right", Rect(800, 100, 200, 400), Rect(800, 100, 200, 400),
         Rect(800, 100, 200, 400), TDockPos::dpRight},
        {"in the middle", Rect(400, 300, 200, 400), Rect(380, 290, 200, 400),
         Rect(400, 300, 200, 400), TDockPos::dpNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 10 is the distance within which an edge attracts, so the tops of 9 in the table are just
        // inside it.
        const DockStepResult step = DockStep(c.proposed, c.saved, 10, kScreen);
        EXPECT_EQ(step.Rect, c.expected);
        EXPECT_EQ(step.Pos, c.pos);
        // Docking may shift a window but must not resize it, so both measures are compared with
        // the proposed place.
        EXPECT_EQ(step.Rect.Height(), c.proposed.Height());
        EXPECT_EQ(step.Rect.Width(), c.proposed.Width());
    }
}

// A shown window at 400, 300, away from the edges, with docking switched on. The dock has the
// window as its owner, so the fixture keeps only a plain pointer to it and does not delete it.
class ZnHideForm : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt allows no widget before the application object exists.
        test::FormsApp();
        window_ = std::make_unique<QWidget>();
        // Without a frame the window system's frame margins do not blur the positions.
        window_->setWindowFlag(Qt::FramelessWindowHint);
        window_->setGeometry(400, 300, 200, 400);
        window_->show();
        // The events from placing and showing the window are handled before the dock is attached,
        // so they cannot be taken for a drag.
        Settle();
        dock_ = new TZnHideForm(window_.get());
        // Replaces the real screen's width, so the right edge lies at 1000 on whatever machine the
        // test runs.
        dock_->ScreenWidth = [] { return kScreen; };
        dock_->SetAutoDock(true);
    }
    static void Settle() { QCoreApplication::processEvents(); }
    // One drag step to the window's new place, as the window system reports it.
    void DragTo(int left, int top) {
        window_->move(left, top);
        Settle();
    }
    QRect Frame() const { return window_->frameGeometry(); }

    std::unique_ptr<QWidget> window_;
    TZnHideForm* dock_ = nullptr;
};

// The owner need not be the window itself: from a child widget the dock finds its way up to the
// top window. A bare QObject has no window above it, and the constructor throws.
TEST_F(ZnHideForm, FindsItsWindowThroughTheOwnersParents) {
    auto* inner = new QWidget(window_.get());
    TZnHideForm viaChild(inner);
    EXPECT_EQ(viaChild.Form(), window_.get());
    QObject orphan;
    try {
        TZnHideForm none(&orphan);
        FAIL() << "no window, no docking";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "未找到主窗体");
    }
}

TEST_F(ZnHideForm, SpacesOutsideTheirRangesAreRefusedAndKept) {
    struct Case {
        // Pointers to the setter and getter let one loop test both properties.
        void (TZnHideForm::*set)(int);
        int (TZnHideForm::*get)() const;
        int value;
        const char* message;  // nullptr: accepted
    };
    // Each range is tested at both ends and one step beyond. A refusal throws, and the earlier
    // value must survive it.
    const std::vector<Case> cases = {
        {&TZnHideForm::SetEdgeSpace, &TZnHideForm::EdgeSpace, 0, "请填写1-50以内的数字"},
        {&TZnHideForm::SetEdgeSpace, &TZnHideForm::EdgeSpace, 51, "请填写1-50以内的数字"},
        {&TZnHideForm::SetEdgeSpace, &TZnHideForm::EdgeSpace, 1, nullptr},
        {&TZnHideForm::SetEdgeSpace, &TZnHideForm::EdgeSpace, 50, nullptr},
        {&TZnHideForm::SetValidSpace, &TZnHideForm::ValidSpace, 4, "请填写5-50以内的数字"},
        {&TZnHideForm::SetValidSpace, &TZnHideForm::ValidSpace, 51, "请填写5-50以内的数字"},
        {&TZnHideForm::SetValidSpace, &TZnHideForm::ValidSpace, 5, nullptr},
        {&TZnHideForm::SetValidSpace, &TZnHideForm::ValidSpace, 50, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const int before = (dock_->*c.get)();
        if (c.message) {
            try {
                (dock_->*c.set)(c.value);
                // Records the failure without leaving the test, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            EXPECT_EQ((dock_->*c.get)(), before);
        } else {
            (dock_->*c.set)(c.value);
            EXPECT_EQ((dock_->*c.get)(), c.value);
        }
    }
}

TEST_F(ZnHideForm, ARightDockedWindowHidesToItsEdgeStripAndComesBackFlush) {
    // Two steps, since docking looks at the direction. At 780 the right edge is 980, 20 short of
    // the screen's and too far to snap; at 795 it is 995 and the window goes to 800.
    DragTo(780, 300);
    DragTo(795, 300);
    EXPECT_EQ(dock_->DockPos(), TDockPos::dpRight);
    EXPECT_EQ(Frame().left(), kScreen - Frame().width());
    // Leaving onto one of its own controls is no leaving.
    dock_->MouseLeft(QPoint(kScreen - 50, 400));
    EXPECT_FALSE(dock_->Hidden());
    dock_->MouseLeft(QPoint(100, 100));
    Settle();
    EXPECT_TRUE(dock_->Hidden());
    // The default edge space is 3, so the window moves to 997 and only a three-pixel strip stays
    // on the screen.
    EXPECT_EQ(Frame().left(), kScreen - 3);
    EXPECT_EQ(dock_->DockPos(), TDockPos::dpRight);  // sliding out is no drag step
    // The mouse on the strip brings it back.
    QEvent enter(QEvent::Enter);
    // The event is sent straight to the window, as this test moves no real mouse; the dock must
    // pick it up from there.
    QCoreApplication::sendEvent(window_.get(), &enter);
    Settle();
    EXPECT_FALSE(dock_->Hidden());
    EXPECT_EQ(Frame().left(), kScreen - Frame().width());
    EXPECT_EQ(Frame().top(), 300);
}

TEST_F(ZnHideForm, TopAndLeftDockedWindowsHideAllButTheEdgeSpace) {
    DragTo(400, 8);
    ASSERT_EQ(dock_->DockPos(), TDockPos::dpTop);
    EXPECT_EQ(Frame().top(), 0);
    dock_->HideForm();
    Settle();
    // With a height of 400 the top goes to 3 - 400 = -397, so the lowest three rows stay in view.
    EXPECT_EQ(Frame().top(), 3 - Frame().height());
    dock_->ShowForm();
    Settle();
    EXPECT_EQ(Frame().top(), 0);

    // A step away from the top edge comes first. The next one then starts undocked and, at a top
    // of 200, can only meet the left edge.
    DragTo(400, 200);
    DragTo(6, 200);
    ASSERT_EQ(dock_->DockPos(), TDockPos::dpLeft);
    dock_->HideForm();
    Settle();
    EXPECT_EQ(Frame().left(), 3 - Frame().width());
}

// With these handlers set, the dock reports hiding and showing but leaves the window where it is.
// Hidden() still changes, and each handler receives the edge concerned.
TEST_F(ZnHideForm, HideAndShowEventsReplaceTheMoves) {
    std::vector<TDockPos> hidden, shown, docked;
    dock_->OnHideForm = [&](TDockPos p) { hidden.push_back(p); };
    dock_->OnShowForm = [&](TDockPos p) { shown.push_back(p); };
    dock_->DockEvent = [&](TDockPos p) { docked.push_back(p); };
    DragTo(795, 300);
    EXPECT_EQ(docked, std::vector<TDockPos>{TDockPos::dpRight});
    // Taken after docking, so it is the snapped place that has to stay unchanged through hiding
    // and showing.
    const QRect before = Frame();
    dock_->MouseLeft(QPoint(10, 10));
    Settle();
    EXPECT_TRUE(dock_->Hidden());
    EXPECT_EQ(hidden, std::vector<TDockPos>{TDockPos::dpRight});
    EXPECT_EQ(Frame(), before);
    dock_->MouseEntered();
    EXPECT_EQ(shown, std::vector<TDockPos>{TDockPos::dpRight});
    EXPECT_EQ(Frame(), before);
}

TEST_F(ZnHideForm, SwitchingDockingOffAndOnNeverStacksTheHandler) {
    int steps = 0;
    dock_->DockEvent = [&](TDockPos) { ++steps; };
    dock_->SetAutoDock(false);
    EXPECT_EQ(dock_->DockPos(), TDockPos::dpNone);
    dock_->SetAutoDock(true);
    dock_->SetAutoDock(false);
    dock_->SetAutoDock(true);
    // Docking has been switched on three times by now, counting the fixture. A handler added each
    // time would report this one step more than once.
    DragTo(400, 5);
    EXPECT_EQ(steps, 1);
    // Off: drags are not watched.
    dock_->SetAutoDock(false);
    DragTo(400, 200);
    // The same kind of upward step would dock the window at 0 if docking were on; here it must
    // stay at 4.
    DragTo(400, 4);
    EXPECT_EQ(Frame().top(), 4);
    EXPECT_EQ(steps, 1);
}

// A window manager that frames a window just shown reports it for a moment inside its new
// frame, at the screen's corner: that is the manager's move, not the user's drag, and must not
// dock the window there (its frame would stand off the screen by the frame's border).
TEST_F(ZnHideForm, TheWindowManagersFramingOfAShownWindowIsNoDragStep) {
    // The same move is made twice, and only the answer of WindowManaged differs. With a window
    // manager the window stays at -20 and nothing is reported; without one it is an ordinary step
    // and docks at 0.
    const struct {
        bool managed;
        TDockPos pos;
    } cases[] = {{true, TDockPos::dpNone}, {false, TDockPos::dpTop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.managed);
        std::vector<TDockPos> docked;
        dock_->DockEvent = [&](TDockPos p) { docked.push_back(p); };
        dock_->WindowManaged = [&] { return c.managed; };
        // Back to the middle first, so the second row does not start from the place where the
        // first one ended.
        DragTo(400, 300);
        // Hiding and showing makes the window freshly shown again, which is the state in which a
        // manager's move has to be told from a drag.
        window_->hide();
        window_->show();
        Settle();
        DragTo(-1, -20);
        EXPECT_EQ(dock_->DockPos(), c.pos);
        EXPECT_EQ(Frame().top(), c.managed ? -20 : 0);
        EXPECT_EQ(docked.size(), c.managed ? 0u : 1u);
    }
}

TEST_F(ZnHideForm, AlwaysTopKeepsTheWindowAboveWithoutATaskBarButton) {
    dock_->SetAlwaysTop(true);
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window_->windowType(), Qt::Tool);
    // Changing window flags makes Qt hide a window, so it has to be shown again after the switch;
    // the same is checked on the way back.
    EXPECT_TRUE(window_->isVisible());
    dock_->SetAlwaysTop(false);
    EXPECT_FALSE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window_->windowType(), Qt::Window);
    EXPECT_TRUE(window_->isVisible());
}

}  // namespace
}  // namespace kal
