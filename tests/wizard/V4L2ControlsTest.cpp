// The camera's picture controls where there is no V4L2 camera to ask: nothing is offered and
// nothing fails loudly. (The controls of a real camera need one; the machines that run the
// tests have none.)
#include <gtest/gtest.h>

#include "wizard/V4L2Controls.h"
#include "wizard/frmVideoSet.h"

namespace kal {
namespace {

TEST(V4L2Controls, ANodeThatIsNoCameraOffersNothingAndRefusesChanges) {
    for (const char* node : {"", "/nonexistent/video0", "/dev/null"}) {
        EXPECT_TRUE(QueryV4L2Controls(node).empty()) << node;
        EXPECT_FALSE(SetV4L2Control(node, 0x00980900 /* brightness */, 1)) << node;
        TfrmVideoSet dialog(node);
        EXPECT_EQ(dialog.ControlCount(), 0) << node;
        EXPECT_EQ(dialog.windowTitle(), "画面调节");
    }
}

}  // namespace
}  // namespace kal
