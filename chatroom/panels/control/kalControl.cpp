/*
 * Builds the room's control panel of buttons, popup menus, two volume sliders and two picture
 * switches, and turns user actions into events for the owner. Construction creates and connects
 * the widgets; Init then binds the own user's data, loads pictures, applies his rights and does
 * the first layout. Clicks update the panel's state and caption at once and do not wait for a
 * result. Most setters for the owner change the same state without raising an event, which keeps
 * the two sides from echoing each other.
 */
#include "chatroom/panels/control/kalControl.h"

#include <QAction>
#include <QActionGroup>
#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>

#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "chatroom/panels/control/AudioInputSet.h"

namespace kal::room {
namespace {

// Both sliders and the volume fields behind them use this scale, from 0 to 65535.
constexpr int kVolumeMax = 65535;
constexpr int kIconSize = 16;

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(TkalControl::kButtonWidth, TkalControl::kButtonHeight);
    // Five characters in the fixed width: the skin's wide side padding would cut them.
    button->setStyleSheet(QStringLiteral("QPushButton { padding-left: 2px; padding-right: 2px; }"));
    return button;
}

QLabel* Picture(const char* name, const QString& hint, QWidget* parent) {
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setFixedSize(TkalControl::kImageSize, TkalControl::kImageSize);
    image->setAttribute(Qt::WA_TranslucentBackground);
    image->setToolTip(hint);
    image->setCursor(Qt::PointingHandCursor);
    return image;
}

QSlider* Slider(const char* name, const QString& hint, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(0, kVolumeMax);
    // Picture and slider together are exactly one button wide, so the volume row lines up with the
    // button columns above it.
    slider->setFixedSize(TkalControl::kButtonWidth - TkalControl::kImageSize,
                         TkalControl::kSliderHeight);
    slider->setToolTip(hint);
    return slider;
}

QAction* Item(QMenu* menu, const QString& caption, int tag) {
    QAction* item = menu->addAction(caption);
    // The tag is the item's meaning for the handlers, which read it back with data().toInt();
    // captions can change without affecting them.
    item->setData(tag);
    return item;
}

// A radio group of three items whose Tags are 0, 1 and 2; the one of `checkedTag` is checked.
QActionGroup* RadioItems(QMenu* menu, const QStringList& captions, int checkedTag) {
    // The group belongs to the menu and is deleted with it. Tags are the positions in the caption
    // list, so reordering captions changes what each one selects.
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int tag = 0; tag < captions.size(); ++tag) {
        QAction* item = Item(menu, captions[tag], tag);
        item->setCheckable(true);
        item->setChecked(tag == checkedTag);
        group->addAction(item);
    }
    return group;
}

}  // namespace

TkalControl::TkalControl(QWidget* owner) : QFrame(owner) {
    setObjectName(QStringLiteral("kalControl"));
    setWindowTitle(QStringLiteral("控制面板"));
    setFrameStyle(QFrame::NoFrame);
    resize(200, 120);
    BuildButtons();
    BuildMenus();
    // The default opens the menu at the mouse pointer and returns at once, since popup() does not
    // wait for a choice. The owner can replace it.
    PopupMenu = [](QMenu* menu) { menu->popup(QCursor::pos()); };
    AudioInputSet = new TAudioInputSet(this);
    AudioInputSet->SetAudioDriveIndex(0);
}

TkalControl::~TkalControl() = default;

void TkalControl::BuildButtons() {
    btnMic = Button("btnMic", QStringLiteral("申请发言"), this);
    btnVideo = Button("btnVideo", QStringLiteral("开始视频"), this);
    btnInvite = Button("btnInvite", QStringLiteral("邀请好友"), this);
    btnNotice = Button("btnNotice", QStringLiteral("房间公告"), this);
    btnRoom = Button("btnRoom", QStringLiteral("房间管理"), this);
    btnCollect = Button("btnCollect", QStringLiteral("收藏房间"), this);
    btnFilter = Button("btnFilter", QStringLiteral("爱好设置"), this);
    btnSettings = Button("btnSettings", QStringLiteral("音视频设置"), this);
    imgPlayAudio = Picture("imgPlayAudio", QStringLiteral("静音"), this);
    tbPlayVolume = Slider("tbPlayVolume", QStringLiteral("调节播放音量"), this);
    imgSendAudio = Picture("imgSendAudio", QStringLiteral("停止发送音频"), this);
    tbMicVolume = Slider("tbMicVolume", QStringLiteral("调节麦克风音量"), this);
    // The starting values are set before the signals are connected, so they raise no volume event.
    tbPlayVolume->setValue(volumeRece_);
    tbMicVolume->setValue(volumeSend_);

    connect(btnMic, &QPushButton::clicked, this, [this] { MicButtonClick(); });
    connect(btnVideo, &QPushButton::clicked, this, [this] { VideoButtonClick(); });
    connect(btnInvite, &QPushButton::clicked, this, [this] {
        if (OnInviteFriend) OnInviteFriend(btnInvite);
    });
    connect(btnNotice, &QPushButton::clicked, this, [this] {
        if (OnRoomBroadcast) OnRoomBroadcast();
    });
    connect(btnCollect, &QPushButton::clicked, this, [this] {
        if (OnCollectRoom) OnCollectRoom();
    });
    connect(btnRoom, &QPushButton::clicked, this, [this] { Popup(RoomMenu); });
    connect(btnFilter, &QPushButton::clicked, this, [this] { Popup(FilterMenu); });
    connect(btnSettings, &QPushButton::clicked, this, [this] { Popup(SettingsMenu); });
    // valueChanged fires for changes made by code as well as by the mouse; SetVolumeSend and
    // SetVolumeRece therefore block it. The field is stored before the event, so a handler sees
    // the new value in both places.
    connect(tbMicVolume, &QSlider::valueChanged, this, [this](int value) {
        volumeSend_ = value;
        if (OnVolumeSend) OnVolumeSend(tbMicVolume, value);
    });
    connect(tbPlayVolume, &QSlider::valueChanged, this, [this](int value) {
        volumeRece_ = value;
        if (OnVolPlayAudio) OnVolPlayAudio(tbPlayVolume, value);
    });
    // The mute picture answers from creation; the send-audio one once Init has bound it.
    imgPlayAudio->installEventFilter(this);
}

void TkalControl::BuildMenus() {
    BuildMicModeMenu();
    BuildSettingsMenu();
    BuildFilterMenu();
    BuildRoomMenu();
}

void TkalControl::BuildMicModeMenu() {
    MicModeMenu = new QMenu(this);
    MicModeMenu->setObjectName(QStringLiteral("MicModeMenu"));
    // Each tag is the microphone type itself, which MicModeClick casts back and sends as the
    // request.
    miSetterMic = Item(MicModeMenu, QStringLiteral("排麦"), mt_SetterMic);
    miPubMic = Item(MicModeMenu, QStringLiteral("公麦"), mt_PubMic);
    miAllPriMic = Item(MicModeMenu, QStringLiteral("私麦(所有人可连接)"), mt_AllPriMic);
    miFriPriMic = Item(MicModeMenu, QStringLiteral("私麦(仅好友可连接)"), mt_FriPriMic);
    miChePriMic = Item(MicModeMenu, QStringLiteral("私麦(需确认可连接)"), mt_ChePriMic);
    miChaPriMic = Item(MicModeMenu, QStringLiteral("私麦(收费私麦)"), mt_ChaPriMic);
    MicModeMenu->addSeparator();
    miNotInMic = Item(MicModeMenu, QStringLiteral("放麦"), mt_NotInMic);
    for (QAction* item :
         {miSetterMic, miPubMic, miAllPriMic, miFriPriMic, miChePriMic, miChaPriMic, miNotInMic}) {
        connect(item, &QAction::triggered, this, [this, item] { MicModeClick(item); });
    }
}

void TkalControl::BuildSettingsMenu() {
    SettingsMenu = new QMenu(this);
    SettingsMenu->setObjectName(QStringLiteral("SettingsMenu"));
    AudioSourceMenu = SettingsMenu->addMenu(QStringLiteral("音频设置"));
    QActionGroup* sources =
        RadioItems(AudioSourceMenu,
                   {QStringLiteral("放歌"), QStringLiteral("麦克风"), QStringLiteral("卡拉OK")},
                   static_cast<int>(TRecordSource::Karaoke));
    // The initial check mark on the karaoke item does not call SetRecordSource, because setChecked
    // raises no triggered signal; a click does.
    connect(sources, &QActionGroup::triggered, this,
            [](QAction* item) { SetRecordSource(item->data().toInt()); });
    QAction* videoSet = SettingsMenu->addAction(QStringLiteral("视频设置"));
    connect(videoSet, &QAction::triggered, this, [this, videoSet] {
        if (OnSetAV) OnSetAV(videoSet);
    });
}

void TkalControl::BuildFilterMenu() {
    FilterMenu = new QMenu(this);
    FilterMenu->setObjectName(QStringLiteral("FilterMenu"));
    // Each item raises its event with its new check mark, or the negation of it where the
    // event's word says the opposite of the caption ("禁止…滚动" passes whether scrolling stays
    // on, "喇叭消息" whether loudspeaker lines are shown).
    struct Filter {
        const char16_t* caption;
        // A pointer to the member is kept, not the handler, so the event is looked up at the click
        // and handlers assigned after construction are found.
        TEnableEvent TkalControl::*event;
        bool negate;
    };
    static constexpr Filter kFilters[] = {
        {u"禁止公屏滚动", &TkalControl::ForbidPubView, true},
        {u"禁止私屏滚动", &TkalControl::ForbidPriView, true},
        {u"公聊消息", &TkalControl::ForbidPubMsg, false},
        {u"屏蔽送礼", &TkalControl::ForbidGiftMsg, false},
        {u"喇叭消息", &TkalControl::ForbidLabaMsg, true},
        {u"进出消息", &TkalControl::ForbidInOutmsg, false},
    };
    for (const Filter& f : kFilters) {
        QAction* item = FilterMenu->addAction(QString::fromUtf16(f.caption));
        item->setCheckable(true);
        // The row is captured by value. Checking "禁止公屏滚动" has negate set and passes false, meaning
        // scrolling is off; checking "屏蔽送礼" passes true unchanged.
        connect(item, &QAction::triggered, this, [this, item, f](bool checked) {
            const TEnableEvent& event = this->*f.event;
            if (event) event(item, f.negate ? !checked : checked);
        });
    }
    RecordMenu = FilterMenu->addMenu(QStringLiteral("录像设置"));
    QActionGroup* policies = RadioItems(
        RecordMenu,
        {QStringLiteral("允许录像"), QStringLiteral("确认录像"), QStringLiteral("禁止录像")},
        kForbidRecord);
    // Choosing a policy only stores its tag in scopeType_; no event is raised for it.
    connect(policies, &QActionGroup::triggered, this,
            [this](QAction* item) { scopeType_ = item->data().toInt(); });
}

void TkalControl::BuildRoomMenu() {
    RoomMenu = new QMenu(this);
    RoomMenu->setObjectName(QStringLiteral("RoomMenu"));
    miRoomInfo = RoomMenu->addAction(QStringLiteral("房间信息"));
    miSealRoom = RoomMenu->addAction(QStringLiteral("违规查封"));
    // Hidden until Init finds the SealRoom right in the own user's data.
    miSealRoom->setVisible(false);
    connect(miRoomInfo, &QAction::triggered, this, [this] {
        if (OnRoomMng) OnRoomMng(miRoomInfo);
    });
    connect(miSealRoom, &QAction::triggered, this, [this] {
        if (OnSealRoom) OnSealRoom(miSealRoom);
    });
}

// Binds the panel to the own user and resets its state. The pointer is kept and read again at
// later clicks, so the object must outlive its use here. A null pointer is accepted and gives no
// rights, microphone type 0 and user id 0. The folder is joined to file names as plain text and so
// must end with a separator.
void TkalControl::Init(const TUserInfo_Chat* selfInfo, const QString& resourceFolder) {
    selfInfo_ = selfInfo;
    resourceFolder_ = resourceFolder;
    miSealRoom->setVisible(selfInfo_ && selfInfo_->HasRight(RankFlag::SealRoom));
    ShowMicRights();
    for (QAction* item : {miAllPriMic, miFriPriMic, miChePriMic, miChaPriMic, miNotInMic})
        item->setVisible(false);
    selectedMicType_ = mt_NotInMic;
    volumeSend_ = 0;
    volumeRece_ = 0;
    enableSendAudio_ = false;
    enablePlayAudio_ = true;

    // The menu's icons: six 16 x 16 pictures in a row; without the file the menu has none.
    const QPixmap strip(resourceFolder_ + QStringLiteral("../Resource/ImgsUserMng.bmp"));
    const std::pair<QAction*, int> icons[] = {{miPubMic, 0},    {miAllPriMic, 1}, {miFriPriMic, 2},
                                              {miChePriMic, 3}, {miChaPriMic, 4}, {miSetterMic, 5}};
    for (const auto& [item, index] : icons) {
        // Picture number index needs (index + 1) * 16 pixels of width: the last one, 5, needs 96.
        // A shorter strip gives icons only to the items it covers, and a file that did not load
        // has width 0 and gives none.
        if (strip.width() >= (index + 1) * kIconSize)
            item->setIcon(strip.copy(index * kIconSize, 0, kIconSize, kIconSize));
    }

    ShowPicture(imgSendAudio, "Audio0.bmp");
    imgSendAudio->installEventFilter(this);
    ShowPicture(imgPlayAudio, "PlayAudio1.bmp");
    // From here on resizeEvent arranges the controls; earlier size changes leave them alone.
    laidOut_ = true;
    // Flips the false set above to true, so the panel starts with "Audio0.bmp" and its hint, and
    // raises OnEnableSendAudio with a null sender and false. A handler has to be assigned before
    // Init to receive this.
    SendAudioClick(nullptr);
    LayoutControls(width(), height());
}

void TkalControl::SetSkinData(const QString& styleSheet) {
    // The names first: a sheet's property selectors take hold when it is applied.
    for (QPushButton* button :
         {btnMic, btnVideo, btnInvite, btnNotice, btnRoom, btnCollect, btnFilter, btnSettings})
        button->setProperty("skin", QStringLiteral("button"));
    for (QSlider* slider : {tbPlayVolume, tbMicVolume})
        slider->setProperty("skin", QStringLiteral("slider"));
    setStyleSheet(styleSheet);
}

void TkalControl::ShowMicRights() {
    // The visibility of the two items doubles as the record of the rights: MicButtonClick
    // refreshes it here and then reads it back.
    const std::uint8_t rights = selfInfo_ ? selfInfo_->MicRights() : 0;
    miSetterMic->setVisible((rights & kMicRightQueue) != 0);
    miPubMic->setVisible((rights & kMicRightPublic) != 0);
}

// The pictures are transparent: the colour of the bottom-left pixel is the background.
void TkalControl::ShowPicture(QLabel* image, const char* file) {
    // A file that does not load gives a null image; the mask is skipped and the label is left
    // without a picture.
    const QImage picture(resourceFolder_ + QString::fromLatin1(file));
    QPixmap pixmap = QPixmap::fromImage(picture);
    if (!picture.isNull()) {
        const QColor key = picture.pixelColor(0, picture.height() - 1);
        // The mask applies to every pixel of the key colour, also inside the drawing, so artwork
        // must not use its corner colour for visible parts.
        pixmap.setMask(pixmap.createMaskFromColor(key, Qt::MaskInColor));
    }
    image->setPixmap(pixmap);
}

std::uint8_t TkalControl::OwnMicType() const { return selfInfo_ ? selfInfo_->MicType() : 0; }

std::uint32_t TkalControl::OwnID() const { return selfInfo_ ? selfInfo_->UserID() : 0; }

void TkalControl::Popup(QMenu* menu) {
    if (PopupMenu) PopupMenu(menu);
}

void TkalControl::MicButtonClick() {
    const std::uint8_t own = OwnMicType();
    // On a queue or public microphone the button means leave: it requests mt_NotInMic and goes
    // back to the apply caption.
    if (own == mt_SetterMic || own == mt_PubMic) {
        if (OnReqMic) OnReqMic(btnMic, OwnID(), mt_NotInMic);
        btnMic->setText(QStringLiteral("申请发言"));
        return;
    }
    // Rights are read again at each application, so a change since Init takes effect.
    ShowMicRights();
    const bool queue = miSetterMic->isVisible();
    const bool pub = miPubMic->isVisible();
    // Only with both rights is there something to choose; the request then comes from
    // MicModeClick.
    if (queue && pub) {
        Popup(MicModeMenu);
        return;
    }
    if (!queue && !pub) return;
    // Exactly one right is left at this point, so a missing queue right means the public
    // microphone. The caption changes without waiting for the room's reply.
    if (OnReqMic) OnReqMic(btnMic, OwnID(), queue ? mt_SetterMic : mt_PubMic);
    btnMic->setText(QStringLiteral("放麦"));
}

void TkalControl::MicModeClick(QAction* item) {
    selectedMicType_ = static_cast<TInMicType>(item->data().toInt());
    if (OnReqMic) OnReqMic(item, OwnID(), selectedMicType_);
    btnMic->setText(QStringLiteral("放麦"));
}

void TkalControl::VideoButtonClick() {
    // Video can be switched only while the own microphone type is mt_PubMic; otherwise the click
    // changes nothing.
    if (OwnMicType() != mt_PubMic) return;
    videoOn_ = !videoOn_;
    // The event carries the new state: the first click passes true and the caption then offers to
    // stop.
    if (OnStartVideo) OnStartVideo(btnVideo, videoOn_);
    btnVideo->setText(videoOn_ ? QStringLiteral("停止视频") : QStringLiteral("开始视频"));
}

void TkalControl::ResetVideoButton() {
    // Puts the button back to its starting state without raising OnStartVideo, unlike a click.
    videoOn_ = false;
    btnVideo->setText(QStringLiteral("开始视频"));
}

void TkalControl::SetEnableSendAudio(bool on) {
    // The silent counterpart of SendAudioClick: it sets the state without an event. An equal value
    // returns early and saves reloading the picture.
    if (on == enableSendAudio_) return;
    enableSendAudio_ = on;
    ShowPicture(imgSendAudio, on ? "Audio0.bmp" : "Audio1.bmp");
    imgSendAudio->setToolTip(on ? QStringLiteral("停止发送音频") : QStringLiteral("允许发送音频"));
}

void TkalControl::SendAudioClick(QObject* sender) {
    // After Init the state is true. The next click makes it false, shows "Audio1.bmp" with the
    // allow hint and raises the event with true; the click after that raises it with false.
    enableSendAudio_ = !enableSendAudio_;
    ShowPicture(imgSendAudio, enableSendAudio_ ? "Audio0.bmp" : "Audio1.bmp");
    imgSendAudio->setToolTip(enableSendAudio_ ? QStringLiteral("停止发送音频")
                                              : QStringLiteral("允许发送音频"));
    // The switch shows what a click would do next; the event says what is to happen now, so
    // it carries the negation (the room window takes True as: send the captured audio).
    if (OnEnableSendAudio) OnEnableSendAudio(sender, !enableSendAudio_);
}

void TkalControl::PlayAudioClick(QObject* sender) {
    // Here the event carries the new state without negation: after Init the first click makes it
    // false, shows "PlayAudio0.bmp" and passes false.
    enablePlayAudio_ = !enablePlayAudio_;
    ShowPicture(imgPlayAudio, enablePlayAudio_ ? "PlayAudio1.bmp" : "PlayAudio0.bmp");
    imgPlayAudio->setToolTip(enablePlayAudio_ ? QStringLiteral("静音")
                                              : QStringLiteral("取消静音"));
    if (OnEnablePlayAudio) OnEnablePlayAudio(sender, enablePlayAudio_);
}

void TkalControl::SetVolumeSend(int value) {
    // The blocked signal would also have updated this field through the slider's own handler, so
    // it is assigned directly.
    volumeSend_ = value;
    const QSignalBlocker quiet(tbMicVolume);  // the room window set it: no event back
    tbMicVolume->setValue(value);
}

void TkalControl::SetVolumeRece(int value) {
    volumeRece_ = value;
    const QSignalBlocker quiet(tbPlayVolume);
    tbPlayVolume->setValue(value);
}

void TkalControl::LayoutControls(int width, int height) {
    // When called from resizeEvent the size is already the new one, so this does nothing and the
    // two functions do not keep calling each other.
    resize(width, height);
    // The height left over by kRows buttons is split into kRows + 1 equal gaps, one before each
    // row. Integer division drops the remainder, which ends up at the bottom.
    const int rowGap = (height - kRows * kButtonHeight) / (kRows + 1);
    // One share goes to the left margin and three go between the columns. With a share of 4 the
    // second column starts at 4 + kButtonWidth + 12.
    const int colGap = (width - kLayoutReserve) / 5;
    QPushButton* const rows[][2] = {{btnMic, btnVideo},
                                    {btnInvite, btnNotice},
                                    {btnRoom, btnCollect},
                                    {btnFilter, btnSettings}};
    int y = 0;
    for (const auto& row : rows) {
        y += rowGap;
        row[0]->move(colGap, y);
        row[1]->move(colGap + kButtonWidth + 3 * colGap, y);
        y += kButtonHeight;
    }
    y += rowGap;
    imgPlayAudio->move(colGap, y);
    tbPlayVolume->move(colGap + kImageSize, y - 2);
    // Uses the position that btnSettings got in the loop, so the microphone controls must be
    // placed after it to stand under the second column.
    imgSendAudio->move(btnSettings->x(), y);
    tbMicVolume->move(btnSettings->x() + kImageSize, y - 2);
}

void TkalControl::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Init calls LayoutControls itself once the pictures are loaded, so sizes arriving before that
    // need no handling.
    if (laidOut_ && event->size() != event->oldSize())
        LayoutControls(event->size().width(), event->size().height());
}

bool TkalControl::eventFilter(QObject* watched, QEvent* event) {
    // Labels have no clicked signal, so releasing the left button over one of the two pictures
    // counts as its click. Returning true ends the event there; other events go on to the base
    // class.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == imgSendAudio) {
            SendAudioClick(imgSendAudio);
            return true;
        }
        if (watched == imgPlayAudio) {
            PlayAudioClick(imgPlayAudio);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace kal::room
