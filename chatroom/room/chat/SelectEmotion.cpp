#include "chatroom/room/chat/SelectEmotion.h"

#include <QTabBar>

namespace kal::room {

TfrmSelectEmotion::TfrmSelectEmotion(const TEmotion& catalogue, const EmotionImages& images,
                                     QWidget* owner)
    : QWidget(owner), catalogue_(catalogue), images_(images) {}

TfrmSelectEmotion::~TfrmSelectEmotion() = default;

int TfrmSelectEmotion::CurrentGroup() const { return tbc1_ ? tbc1_->currentIndex() : -1; }

}  // namespace kal::room
