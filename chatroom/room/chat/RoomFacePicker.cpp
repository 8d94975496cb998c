#include "chatroom/room/chat/RoomFacePicker.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/chat/EmotionImages.h"
#include "chatroom/room/chat/SelectEmotion.h"

namespace kal::room {

TRoomFacePicker::TRoomFacePicker(QWidget* owner, TInsertFace insertFace)
    : owner_(owner), insertFace_(std::move(insertFace)) {}

TRoomFacePicker::~TRoomFacePicker() {
    // The picker may outlive this object inside its owner: it must not call back into it.
    if (FacePicker) {
        FacePicker->OnSelectFace = nullptr;
        delete FacePicker.data();
    }
}

void TRoomFacePicker::ShowFacePicker(const TUserInfo_Chat* ownUser) {
    ShowFacePickerAt(ownUser, QCursor::pos());
}

void TRoomFacePicker::ShowFacePickerAt(const TUserInfo_Chat* ownUser, const QPoint& cursor) {
    OwnUser = ownUser;
    if (!Emotion) return;
    if (FacePicker) {
        // One picker at a time: the one before goes when a new one opens.
        FacePicker->OnSelectFace = nullptr;
        FacePicker->close();
        FacePicker->deleteLater();
    }
    auto* picker = new TfrmSelectEmotion(*Emotion, Images(), owner_);
    FacePicker = picker;
    const QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), picker->size());
    const QSize size =
        picker->size().expandedTo(QSize(TfrmSelectEmotion::kWidth, TfrmSelectEmotion::kHeight));
    picker->move(PickerPosition(cursor, size, area));
    picker->OnSelectFace = [this](int group) { FaceChosen(group); };
    picker->show();
}

const EmotionImages& TRoomFacePicker::Images() {
    if (!images_ || imagesOf_ != Emotion) {
        images_ = std::make_unique<EmotionImages>(*Emotion);
        imagesOf_ = Emotion;
    }
    return *images_;
}

void TRoomFacePicker::FaceChosen(int group) {
    if (!FacePicker) return;
    FaceChosen(group, FacePicker->EmotionInfo());
}

void TRoomFacePicker::FaceChosen(int group, const TEmotionInfo& face) {
    if (group == kVipFaceGroup && !IsVip(OwnUser)) {
        if (OnVipFaceRefused) OnVipFaceRefused(true);
        return;
    }
    if (insertFace_ && !face.Id.empty()) insertFace_(face);
}

QPoint TRoomFacePicker::PickerPosition(const QPoint& cursor, const QSize& picker,
                                       const QRect& screen) {
    int x = cursor.x();
    int y = cursor.y();
    const int right = screen.x() + screen.width();
    const int bottom = screen.y() + screen.height();
    if (right < picker.width() + x) x -= picker.width();
    if (bottom < picker.height() + y) y -= picker.height();
    // Moving left or up may leave the screen on the other side (a cursor near the left edge of
    // a narrow screen): the picker stays wholly on the screen, its top left corner first.
    x = std::max(screen.x(), std::min(x, right - picker.width()));
    y = std::max(screen.y(), std::min(y, bottom - picker.height()));
    return {x, y};
}

bool TRoomFacePicker::IsVip(const TUserInfo_Chat* user) {
    return user && records::U16(&user->Bytes[kVipAt]) != 0;
}

}  // namespace kal::room
