/*
 * Checks who owns the panels a factory makes and when they are destroyed. A slot panel and a
 * private panel are created under one window, then a click makes the private panel's handler free
 * that same panel, which must be hidden at once yet outlive its own event.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "chatroom/media/MicPanelFactory.h"

namespace kal::room {
namespace {

TEST(MicPanelFactory, PanelsAreTheWindowsChildrenAndGoOnlyAfterTheirOwnEvent) {
    QWidget window;
    TkalMicPanelFactory factory(&window);
    std::vector<int> placed;
    factory.OnSlotPanelCreated = [&](TkalAVRecv&, int slot) { placed.push_back(slot); };
    TRoomMicPanel* slot = factory.CreateSlotPanel(2);
    TRoomMicPanel* priv = factory.CreatePrivatePanel(1001);
    EXPECT_EQ(placed, std::vector<int>{2});
    auto* widget = dynamic_cast<TkalAVRecv*>(priv);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), &window);
    EXPECT_EQ(dynamic_cast<QWidget*>(slot)->objectName(), "MicPanel2");

    // A click on the member frees its own panel from inside the panel's event.
    QPointer<TkalAVRecv> watched(widget);
    priv->Init("Picture/", 5);
    priv->Start({1001, "alice"}, false, 1, 2, 3);
    priv->OnSelectUser = [&](TRoomMicPanel& p, std::uint32_t) { factory.FreePanel(&p); };
    QTest::mouseClick(widget->findChild<QWidget*>("pnl_VideoArea"), Qt::LeftButton);
    ASSERT_FALSE(watched.isNull()) << "still there while its handler runs";
    EXPECT_FALSE(widget->isVisible());
    // No event loop runs here, so the posted deletion has to be delivered by hand; until this call
    // the watched pointer is still set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

}  // namespace
}  // namespace kal::room
