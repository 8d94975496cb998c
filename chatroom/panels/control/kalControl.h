#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>

#include "chatroom/room/RoomRecords.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

namespace kal::room {

// The panel at the bottom of the room window's right side: the microphone and video buttons,
// the room's commands, the chat panes' filters, the recording policy and source, and the two
// volume sliders with their switches. It sends nothing itself: every action raises one of the
// events below, which the room window binds and answers.
class TkalControl : public QFrame {
    Q_OBJECT
public:
    // Event types (the sender is the button, picture, slider or menu item clicked; nullptr
    // when the panel raises the event itself).
    using TReqMicEvent =
        std::function<void(QObject* sender, std::uint32_t userId, TInMicType micType)>;
    using TEnableEvent = std::function<void(QObject* sender, bool enable)>;
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TFBtnRoomNotifyEvent = std::function<void()>;
    using TVolumeChangedEvent = std::function<void(QObject* sender, int volume)>;

    // Recording policies (ScopeType): the Tags of the recording items.
    static constexpr int kAllowRecord = 0, kConfirmRecord = 1, kForbidRecord = 2;
    // Sizes of the controls, and what the layout leaves free across the panel.
    static constexpr int kButtonWidth = 85, kButtonHeight = 18, kImageSize = 18, kSliderHeight = 20,
                         kLayoutReserve = 170, kRows = 5;

    explicit TkalControl(QWidget* owner = nullptr);
    ~TkalControl() override;

    // Binds the own record (not owned; it outlives the panel's use) and the folder of the
    // panel's pictures (ending in a separator), prepares the menus and pictures and lays the
    // panel out. The room window binds the events after this, so none is raised here.
    void Init(const TUserInfo_Chat* selfInfo, const QString& resourceFolder);

    // The skin: the panel takes the sheet, its eight buttons are drawn as the skin's "button"
    // and its sliders as its "slider" (the widgets' "skin" property).
    void SetSkinData(const QString& styleSheet);

    // Volumes 0..65535; writing one moves its slider (MicVolume and MasterVolume are aliases).
    int VolumeSend() const { return volumeSend_; }
    void SetVolumeSend(int value);
    void SetMicVolume(int value) { SetVolumeSend(value); }
    int VolumeRece() const { return volumeRece_; }
    void SetVolumeRece(int value);
    void SetMasterVolume(int value) { SetVolumeRece(value); }

    // The send-audio switch; writing it changes the picture and hint and raises nothing.
    bool EnableSendAudio() const { return enableSendAudio_; }
    void SetEnableSendAudio(bool on);
    // The play-audio (mute) switch.
    bool EnablePlayAudio() const { return enablePlayAudio_; }
    // The recording policy: 0 allow, 1 confirm, 2 forbid.
    int ScopeType() const { return scopeType_; }
    // The last microphone mode chosen in the menu (0 after Init).
    TInMicType SelectedMicType() const { return selectedMicType_; }
    bool VideoOn() const { return videoOn_; }
    bool LaidOut() const { return laidOut_; }
    // The own video stopped without a click: the video button back to "开始视频".
    void ResetVideoButton();

    // Clicks, as a user makes them.
    void MicButtonClick();
    void MicModeClick(QAction* item);
    void VideoButtonClick();
    void SendAudioClick(QObject* sender);
    void PlayAudioClick(QObject* sender);

    // Lays the controls out over `width` x `height`.
    void LayoutControls(int width, int height);

    // --- events (each raised only when set) ---
    TReqMicEvent OnReqMic;
    TEnableEvent OnStartVideo;
    TNotifyEvent OnInviteFriend;
    TFBtnRoomNotifyEvent OnRoomBroadcast;
    TFBtnRoomNotifyEvent OnCollectRoom;
    TNotifyEvent OnRoomMng;
    TNotifyEvent OnSealRoom;
    TNotifyEvent OnSetAV;
    TNotifyEvent OnPlayAV;    // declared for the window; the panel never raises it
    TNotifyEvent OnAgentMng;  // likewise
    TEnableEvent ForbidPubView;
    TEnableEvent ForbidPriView;
    TEnableEvent ForbidPubMsg;
    TEnableEvent ForbidGiftMsg;
    TEnableEvent ForbidLabaMsg;
    TEnableEvent ForbidInOutmsg;
    TEnableEvent OnEnableSendAudio;
    TEnableEvent OnEnablePlayAudio;
    TVolumeChangedEvent OnVolumeSend;
    TVolumeChangedEvent OnVolPlayAudio;

    // --- controls (names as the panel's form has them) ---
    QPushButton* btnMic = nullptr;
    QPushButton* btnVideo = nullptr;
    QPushButton* btnInvite = nullptr;
    QPushButton* btnNotice = nullptr;
    QPushButton* btnRoom = nullptr;
    QPushButton* btnCollect = nullptr;
    QPushButton* btnFilter = nullptr;
    QPushButton* btnSettings = nullptr;
    QLabel* imgPlayAudio = nullptr;  // the mute picture
    QSlider* tbPlayVolume = nullptr;
    QLabel* imgSendAudio = nullptr;
    QSlider* tbMicVolume = nullptr;

    // Menus and their items (Tag = the item's data).
    QMenu* MicModeMenu = nullptr;
    QAction* miSetterMic = nullptr;  // "排麦"
    QAction* miPubMic = nullptr;     // "公麦"
    QAction* miAllPriMic = nullptr;
    QAction* miFriPriMic = nullptr;
    QAction* miChePriMic = nullptr;
    QAction* miChaPriMic = nullptr;
    QAction* miNotInMic = nullptr;  // "放麦"
    QMenu* SettingsMenu = nullptr;
    QMenu* AudioSourceMenu = nullptr;  // "音频设置": 放歌, 麦克风, 卡拉OK
    QMenu* FilterMenu = nullptr;
    QMenu* RecordMenu = nullptr;  // "录像设置"
    QMenu* RoomMenu = nullptr;
    QAction* miRoomInfo = nullptr;  // "房间信息"
    QAction* miSealRoom = nullptr;  // "违规查封"

    // Where the pop-up menus open: the mouse cursor; tests replace it to see which menu opened
    // without a pop-up blocking them.
    std::function<void(QMenu* menu)> PopupMenu;

    // --- The audio input line menu: made with the panel for device 0, shown nowhere yet ---
    class TAudioInputSet* AudioInputSet = nullptr;
    // --- end of the audio input line menu ---

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildButtons();
    void BuildMenus();
    void BuildMicModeMenu();
    void BuildSettingsMenu();
    void BuildFilterMenu();
    void BuildRoomMenu();
    void ShowMicRights();
    void ShowPicture(QLabel* image, const char* file);
    std::uint8_t OwnMicType() const;
    std::uint32_t OwnID() const;
    void Popup(QMenu* menu);

    const TUserInfo_Chat* selfInfo_ = nullptr;
    QString resourceFolder_;
    bool laidOut_ = false;
    TInMicType selectedMicType_ = mt_NotInMic;
    bool videoOn_ = false;
    int volumeSend_ = 0;
    int volumeRece_ = 0;
    bool enableSendAudio_ = false;
    bool enablePlayAudio_ = false;
    int scopeType_ = kForbidRecord;
};

}  // namespace kal::room
