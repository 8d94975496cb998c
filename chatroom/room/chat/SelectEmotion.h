#pragma once

#include <QWidget>
#include <functional>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/chat/EmotionImages.h"

class QTabBar;

namespace kal {
class EmotionGrid;
}

namespace kal::room {

// The room's face picker "选择表情": a borderless, stay-on-top pop-up with a tab per face group
// and the group's still pictures in pages of 15 x 6 cells of 30 pixels, the cell under the
// mouse framed and a preview of the animated picture with its tip. A click on a face closes it,
// keeps the face as EmotionInfo() and raises OnSelectFace with the tab's index; "关闭" or a
// click elsewhere close it. The catalogue must outlive the picker.
class TfrmSelectEmotion : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 456;
    static constexpr int kHeight = 240;

    TfrmSelectEmotion(const TEmotion& catalogue, const EmotionImages& images, QWidget* owner);
    ~TfrmSelectEmotion() override;

    // Raised after a pick with the index of the group picked from.
    std::function<void(int group)> OnSelectFace;
    // The face picked last (an empty Id before the first pick).
    const TEmotionInfo& EmotionInfo() const { return emotionInfo_; }

    // The tab control and the grid (for the owner's placement and for tests).
    QTabBar* Tabs() const { return tbc1_; }
    EmotionGrid* Grid() const { return grid_; }
    int CurrentGroup() const;

private:
    void ShowGroup(int group);
    void FacePicked(int index);

    const TEmotion& catalogue_;
    EmotionImages images_;
    QTabBar* tbc1_ = nullptr;
    EmotionGrid* grid_ = nullptr;
    TEmotionInfo emotionInfo_;
};

}  // namespace kal::room
