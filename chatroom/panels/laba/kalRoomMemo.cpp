#include "chatroom/panels/laba/kalRoomMemo.h"

#include <QVBoxLayout>

#include "chatroom/room/BigGiftMarquee.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/html/HtmlView.h"

namespace kal::room {

namespace {

// The page's own scripts stay off, so the marquee's pause under the mouse is ours, from the
// isolated world: the page's elements keep their stop() and start().
constexpr const char* kPauseOnHover = R"(
for (const m of document.querySelectorAll('marquee')) {
  if (m.dataset.kalHover) continue;
  m.dataset.kalHover = '1';
  m.addEventListener('mouseover', () => m.stop());
  m.addEventListener('mouseout', () => m.start());
}
)";

}  // namespace

TkalRoomMemo::TkalRoomMemo(QWidget* parent) : QFrame(parent) {
    pane_ = new TKalRoomChatEdit(this);
    Build();
}

TkalRoomMemo::TkalRoomMemo(TChatSurface* surface, QWidget* parent) : QFrame(parent) {
    pane_ = new TKalRoomChatEdit(surface, this);
    Build();
}

TkalRoomMemo::~TkalRoomMemo() = default;

void TkalRoomMemo::Build() {
    setObjectName(QStringLiteral("kalRoomMemo"));
    setFrameShape(QFrame::StyledPanel);
    resize(500, 100);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane_);
}

void TkalRoomMemo::InitPane(const QString& resourceFolder, const QString& backgroundColour) {
    resourceFolder_ = resourceFolder;
    pane_->ResourcePath = resourceFolder;
    // The level settings give six hexadecimal digits; a colour text may also carry its "#".
    const QString colour =
        backgroundColour.startsWith(u'#') ? backgroundColour : "#" + backgroundColour;
    pane_->SetBkColor(HtmlToColor(colour.toStdString()));
    pane_->EnableScrollbar = false;
    pane_->Prepare();
    // The strip never scrolls: the page does not follow its content, and what does not fit
    // the strip's height is cut rather than given a scroll bar.
    pane_->EnableScroll = false;
    if (pane_->View())
        pane_->View()->RunInPage(
            QStringLiteral("document.documentElement.style.overflow = 'hidden'; "
                           "document.body.style.margin = '2px';"));
}

void TkalRoomMemo::ShowLuxuryGifts() {
    if (!LuXuryGiftList || !Gift) return;
    const std::string html =
        BuildBigGiftMarquee(*LuXuryGiftList, *Gift, resourceFolder_.toStdString());
    if (html.empty()) return;
    pane_->ClearContent();
    pane_->WriteHTML(QString::fromStdString(html));
    if (pane_->View()) pane_->View()->RunInPage(QString::fromLatin1(kPauseOnHover));
}

}  // namespace kal::room
