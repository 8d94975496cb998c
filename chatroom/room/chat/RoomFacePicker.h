#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

class QWidget;

namespace kal::room {

struct TEmotionInfo;
class EmotionImages;
class TEmotion;
class TfrmSelectEmotion;
class TUserInfo_Chat;

// The face picker of a chat input: opens the picker near the mouse cursor, refuses the VIP
// group to a user who is not one, and hands a picked face to the input. One picker at a time:
// opening a new one closes the one before, and the picker is always placed wholly on the
// screen it opens on.
class TRoomFacePicker {
public:
    using TInsertFace = std::function<void(const TEmotionInfo& face)>;

    // The 16-bit VIP value of the own room user record (0: not a VIP user).
    static constexpr std::size_t kVipAt = 91;
    // The face group only VIP users may pick from (the third).
    static constexpr int kVipFaceGroup = 2;

    // owner: the pickers' owner (freed with it); insertFace: where a picked face goes.
    TRoomFacePicker(QWidget* owner, TInsertFace insertFace);
    ~TRoomFacePicker();
    TRoomFacePicker(const TRoomFacePicker&) = delete;
    TRoomFacePicker& operator=(const TRoomFacePicker&) = delete;

    // A new picker for Emotion at the mouse cursor; nothing without a catalogue.
    void ShowFacePicker(const TUserInfo_Chat* ownUser);
    // The same at a given screen point.
    void ShowFacePickerAt(const TUserInfo_Chat* ownUser, const QPoint& cursor);
    // The picker's OnSelectFace: the picker's face goes to the input unless the group is the
    // VIP group and the own user is not a VIP (or unknown): then OnVipFaceRefused(true).
    void FaceChosen(int group);
    // The same for a face in hand.
    void FaceChosen(int group, const TEmotionInfo& face);

    // Where a picker of this size opens for the cursor: at the cursor, moved left and up by its
    // size where it would leave the screen, and then moved wholly onto the screen.
    static QPoint PickerPosition(const QPoint& cursor, const QSize& picker, const QRect& screen);
    static bool IsVip(const TUserInfo_Chat* user);

    const TEmotion* Emotion = nullptr;        // not owned
    const TUserInfo_Chat* OwnUser = nullptr;  // not owned
    std::function<void(bool refused)> OnVipFaceRefused;
    QPointer<TfrmSelectEmotion> FacePicker;  // the newest picker

private:
    const EmotionImages& Images();

    QWidget* owner_;
    TInsertFace insertFace_;
    // The still pictures of Emotion, read when a picker first opens for it.
    std::unique_ptr<EmotionImages> images_;
    const TEmotion* imagesOf_ = nullptr;
};

}  // namespace kal::room
