#pragma once

// What the magic emotion tests of the conversation windows share: the configured pages served on
// loopback, the chat panel's button that opens the picker, and a watch on the players that show.
#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ChatTestSupport.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/frmShowFlash.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "peers/HttpResponder.h"
#include "platform/html/HtmlView.h"

namespace kal::test {

// Every player that shows, and how many frames it had drawn when its animation ended.
class PlayerWatch : public QObject {
public:
    PlayerWatch() { qApp->installEventFilter(this); }
    ~PlayerWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;
    std::vector<int> framesAtEnd;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* player = qobject_cast<TfrmShowFlash*>(watched);
        if (player && event->type() == QEvent::Show && !player->property("watched").toBool()) {
            player->setProperty("watched", true);
            ++shown;
            connect(player, &TfrmShowFlash::Ended, this,
                    [this, player] { framesAtEnd.push_back(player->FramesShown()); });
        }
        return false;
    }
};

inline TfrmSelectFlash* OpenPicker() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* picker = qobject_cast<TfrmSelectFlash*>(w); picker && picker->isVisible())
            return picker;
    }
    return nullptr;
}

// The picker's page, whose link "#n12" chooses animation 12, and the picture of 0012.swf (one
// loop of three frames), served by `web` at the [URL] addresses appended to the Config.ini of
// `programDir`.
inline void ServeFlashPages(HttpResponder& web, const std::filesystem::path& programDir) {
    web.Serve(QStringLiteral("/select.html"), "text/html; charset=utf-8",
              R"(<html><body style="margin:0"><a id="n12" href="http://0012|x"
              style="display:block;height:60px">十二</a></body></html>)");
    web.ServePicture(QStringLiteral("/magic/0012.gif"), QStringLiteral("loop.gif"));
    std::ofstream config(programDir / "Config.ini", std::ios::app);
    config << "[URL]\nSelectFlash="
           << web.Url(QStringLiteral("/select.html")).toString().toStdString()
           << "\nGetFlash=" << web.Url(QStringLiteral("/magic/")).toString().toStdString() << "\n";
}

// Presses the chat panel's magic emotion button; the picker once its page shows animation 12.
inline TfrmSelectFlash* PressFlashButton(TkalChatMngSingle* panel) {
    QTest::mouseClick(panel->findChild<QToolButton*>("ToolBtn3"), Qt::LeftButton);
    TfrmSelectFlash* picker = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (picker = OpenPicker()) != nullptr; }, 10000));
    if (!picker) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->Page()->IsLoaded(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return chat_test::Eval(*picker->Page(), "!!document.getElementById('n12')").toBool();
        },
        10000));
    return picker;
}

}  // namespace kal::test
