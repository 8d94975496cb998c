#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "chatroom/room/LoudspeakerRecord.h"
#include "chatroom/room/RoomRecords.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kal::room {

class TEmotion;
class TRoomChatInput;
class TRoomFacePicker;
class TkalShowLaba;

// "小喇叭": the modal window in which the user writes a loudspeaker message, chooses the small
// or the big loudspeaker (with one of six background animations) and a link to the own room,
// and sees it in a live preview. "确定" hands the record and the input's HTML to OnSend.
class TFrmLaba : public QDialog {
    Q_OBJECT
public:
    using TSendEvent = std::function<void(const TLoudspeakerBlock& block, const QString& html)>;

    explicit TFrmLaba(QWidget* parent = nullptr);
    ~TFrmLaba() override;

    // Set before Init.
    std::uint32_t RoomID = 0;
    QString NickName;
    TSendEvent OnSend;

    // programFolder ends with '/'.
    void Init(const TUserInfo_Chat& self, const TEmotion* faces, const QString& programFolder);

    // The record "确定" would send now.
    TLoudspeakerBlock Block() const;
    std::uint8_t Kind() const { return kind_; }
    std::uint8_t Background() const { return background_; }
    TRoomFacePicker& FacePicker() { return *picker_; }

    // --- controls (names as the window's form has them) ---
    QGroupBox* bsPanelPre = nullptr;
    TkalShowLaba* kalShowLaba1 = nullptr;
    QGroupBox* bsPanelType = nullptr;
    QRadioButton* bsRadioSmall = nullptr;
    QRadioButton* bsRadioBig = nullptr;
    QCheckBox* RoomLink = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* bsComBkList = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* bsSkinComboBox1 = nullptr;
    QWidget* PanelEdit = nullptr;
    TRoomChatInput* Input = nullptr;
    QPushButton* btnFont = nullptr;
    QPushButton* btnEmotion = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Build();
    void UpdateKind();
    void TextChanged(const QString& chatInfo);
    void ShowPreview(const QString& html);
    void OkClick();
    void EmotionClick();
    void ChoiceChanged(bool backgroundList);

    TUserInfo_Chat self_;
    const TEmotion* faces_ = nullptr;
    std::uint8_t kind_ = TLoudspeakerBlock::kSmall;
    std::uint8_t background_ = 0;
    std::unique_ptr<TRoomFacePicker> picker_;
};

}  // namespace kal::room
