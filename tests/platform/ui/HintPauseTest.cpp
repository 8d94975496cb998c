// The application-wide tool-tip pause: the style that every widget asks (its own style sheet or
// the application's in front of it) answers the pause that was set, and a second setting
// replaces the first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStyle>

#include "platform/ui/HintPause.h"

namespace kal::test {
namespace {

int WidgetPause(const QWidget& widget) {
    return widget.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &widget);
}

TEST(HintPauseTest, EveryWidgetSeesThePauseThroughStyleSheets) {
    const QString sheet = qApp->styleSheet();
    QLabel plain(QStringLiteral("a"));
    plain.setToolTip(QStringLiteral("tip"));
    QLabel sheeted(QStringLiteral("b"));
    sheeted.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    const int before = WidgetPause(plain);
    ASSERT_NE(before, 200) << "the test needs a style whose own pause is another";

    SetHintPause(200);
    EXPECT_EQ(HintPause(), 200);
    EXPECT_EQ(WidgetPause(plain), 200);
    EXPECT_EQ(WidgetPause(sheeted), 200);

    qApp->setStyleSheet(QStringLiteral("QLabel { background: white; }"));
    EXPECT_EQ(WidgetPause(plain), 200) << "an application style sheet keeps it";
    SetHintPause(350);
    EXPECT_EQ(WidgetPause(sheeted), 350);
    qApp->setStyleSheet(sheet);
    SetHintPause(before);
}

}  // namespace
}  // namespace kal::test
