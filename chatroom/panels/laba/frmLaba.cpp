/*
 * Lets the user compose a loudspeaker message and see it in a preview before sending. Build makes
 * the controls once; Init then supplies the user, the faces and the folders, and needs RoomID set
 * beforehand because it passes it to the preview pane. Each change of text or type goes through
 * UpdateKind, which turns the controls into kind_ and background_, and then ShowPreview. OkClick
 * packs the same two fields into a block and hands it to OnSend with the text.
 */
#include "chatroom/panels/laba/frmLaba.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/RoomFacePicker.h"

namespace kal::room {

namespace {

// The entries are parsed back into a number by Block, so each must stay plain digits.
constexpr const char* kRepeatCounts[] = {"1",  "2",  "3",  "5",  "7",  "9",
                                         "10", "15", "20", "30", "40", "50"};

// The loudspeaker's input font is fixed; only its colour is the user's.
TChatFont LoudspeakerFont(std::uint32_t colour) {
    TChatFont font;
    font.Name = "宋体";
    font.Size = 9;
    font.Color = colour;
    return font;
}

}  // namespace

TFrmLaba::TFrmLaba(QWidget* parent) : QDialog(parent) { Build(); }

// Defined here, where TRoomFacePicker is a complete type, as destroying picker_ requires.
TFrmLaba::~TFrmLaba() = default;

void TFrmLaba::Build() {
    setObjectName(QStringLiteral("FrmLaba"));
    setWindowTitle(QStringLiteral("小喇叭"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinimizeButtonHint);
    setFixedSize(446, 304);

    bsPanelPre = new QGroupBox(QStringLiteral("效果预览"), this);
    bsPanelPre->setFixedSize(216, 166);
    kalShowLaba1 = new TkalShowLaba(bsPanelPre);
    auto* preview = new QVBoxLayout(bsPanelPre);
    preview->setContentsMargins(4, 4, 4, 4);
    preview->addWidget(kalShowLaba1);

    bsPanelType = new QGroupBox(QStringLiteral("喇叭类型"), this);
    bsPanelType->setFixedWidth(230);
    bsRadioSmall = new QRadioButton(QStringLiteral("小喇叭"), bsPanelType);
    bsRadioBig = new QRadioButton(QStringLiteral("大喇叭带背景动画"), bsPanelType);
    // Checked before the signals are connected below, so no preview is asked for while the dialog
    // is still being built.
    bsRadioSmall->setChecked(true);
    RoomLink = new QCheckBox(QStringLiteral("房间链接"), bsPanelType);
    Label1 = new QLabel(QStringLiteral("背景动画："), bsPanelType);
    bsComBkList = new QComboBox(bsPanelType);
    Label2 = new QLabel(QStringLiteral("显示重复次数："), bsPanelType);
    bsSkinComboBox1 = new QComboBox(bsPanelType);
    for (const char* count : kRepeatCounts) bsSkinComboBox1->addItem(QString::fromLatin1(count));
    Label2->hide();
    bsSkinComboBox1->hide();
    auto* type = new QVBoxLayout(bsPanelType);
    type->addWidget(bsRadioSmall);
    type->addWidget(bsRadioBig);
    type->addWidget(RoomLink);
    auto* background = new QHBoxLayout;
    background->addWidget(Label1);
    background->addWidget(bsComBkList, 1);
    type->addLayout(background);
    auto* repeat = new QHBoxLayout;
    repeat->addWidget(Label2);
    repeat->addWidget(bsSkinComboBox1, 1);
    type->addLayout(repeat);
    type->addStretch(1);

    PanelEdit = new QWidget(this);
    Input = new TRoomChatInput(PanelEdit);
    auto* edit = new QVBoxLayout(PanelEdit);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->addWidget(Input);

    btnFont = new QPushButton(QStringLiteral("颜色"), this);
    btnEmotion = new QPushButton(QStringLiteral("表情"), this);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    // Otherwise QDialog could make this button or the next one the default that Enter presses.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->addWidget(btnFont);
    bar->addWidget(btnEmotion);
    bar->addStretch(1);
    bar->addWidget(btnOK);
    bar->addWidget(btnCancel);

    auto* right = new QVBoxLayout;
    right->addWidget(bsPanelType);
    right->addWidget(PanelEdit, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(bsPanelPre, 0, Qt::AlignTop);
    top->addLayout(right, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->addLayout(top, 1);
    root->addLayout(bar);

    picker_ = std::make_unique<TRoomFacePicker>(
        Input, [this](const TEmotionInfo& face) { Input->InsertFace(face); });

    // The two radio buttons exclude each other, so switching toggles both and ChoiceChanged runs
    // twice with the same choice.
    connect(bsRadioSmall, &QRadioButton::toggled, this, [this] { ChoiceChanged(false); });
    connect(bsRadioBig, &QRadioButton::toggled, this, [this] { ChoiceChanged(false); });
    connect(RoomLink, &QCheckBox::toggled, this, [this] { ChoiceChanged(false); });
    connect(bsComBkList, &QComboBox::currentIndexChanged, this, [this] { ChoiceChanged(true); });
    connect(Input, &TRoomChatInput::TextChange, this, &TFrmLaba::TextChanged);
    // Only "确定" sends: Enter leaves the text where it is.
    connect(Input, &TRoomChatInput::SendChat, this, [this] { Input->KeepContent(); });
    connect(btnFont, &QPushButton::clicked, this, [this] { Input->ChooseFontColor(); });
    connect(btnEmotion, &QPushButton::clicked, this, &TFrmLaba::EmotionClick);
    connect(btnOK, &QPushButton::clicked, this, &TFrmLaba::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmLaba::Init(const TUserInfo_Chat& self, const TEmotion* faces,
                    const QString& programFolder) {
    // A copy, whose address the picker receives below; it stays valid as long as the dialog does.
    // The faces are kept by pointer and must outlive the dialog.
    self_ = self;
    faces_ = faces;
    // Joined without a separator, so programFolder must end with a slash. The font path below
    // depends on this too.
    const QString pictures = programFolder + "Picture/";
    Input->FontSavePath = programFolder + QString::number(self_.UserID());
    Input->LoadFont();
    // Comes after LoadFont, so the colour found there is kept while the name and size are replaced
    // by the fixed ones.
    Input->SetFont(LoudspeakerFont(Input->Font().Color));
    picker_->Emotion = faces;
    picker_->OwnUser = &self_;
    kind_ = TLoudspeakerBlock::kSmall;
    background_ = 0;
    kalShowLaba1->InitPane(RoomID, pictures, QString(), faces);
    // Clearing and refilling the list changes its current index, and each change would otherwise
    // redraw the preview through ChoiceChanged.
    const QSignalBlocker block(bsComBkList);
    bsComBkList->clear();
    bsComBkList->addItem(QStringLiteral("不带背景"));
    // The position in the list is the background number that is sent: 0 for none, 1 to 6 for the
    // animations. Reordering the entries would change what is sent.
    for (int i = 1; i <= 6; ++i) bsComBkList->addItem("背景动画" + QString::number(i));
    bsComBkList->setCurrentIndex(0);
    bsSkinComboBox1->setCurrentIndex(0);
}

void TFrmLaba::UpdateKind() {
    const bool big = bsRadioBig->isChecked();
    kind_ = LoudspeakerKind(big, RoomLink->isChecked());
    // An empty list has index -1, which would become 255 in a byte, so it is raised to 0. The
    // small loudspeaker gets 0 whatever the list shows: with entry 3 chosen, background_ is 3 for
    // the big one and 0 for the small one.
    background_ = big ? static_cast<std::uint8_t>(std::max(0, bsComBkList->currentIndex())) : 0;
}

void TFrmLaba::ChoiceChanged(bool backgroundList) {
    UpdateKind();
    // A background chosen for the small loudspeaker changes nothing that shows.
    if (backgroundList && !bsRadioBig->isChecked()) return;
    ShowPreview(Input->ChatInfo());
}

void TFrmLaba::TextChanged(const QString& chatInfo) {
    // Puts the fixed name and size back after each edit and keeps the colour, before ShowPreview
    // reads the font.
    Input->SetFont(LoudspeakerFont(Input->Font().Color));
    UpdateKind();
    ShowPreview(QString::fromStdString(StripHtmlTags(chatInfo.toStdString())));
}

void TFrmLaba::ShowPreview(const QString& html) {
    const std::uint32_t level = self_.Bytes[TUserInfo_Chat::kLevel];
    // Draws from kind_ and background_ rather than from the controls, so UpdateKind has to run
    // first.
    kalShowLaba1->ShowLabaLine(Input->Font(), self_.UserID(), level, RoomID, kind_, background_,
                               NickName, html, QString(), QString(), true);
}

TLoudspeakerBlock TFrmLaba::Block() const {
    TLoudspeakerBlock block;
    block.UserID = self_.UserID();
    block.RoomID = RoomID;
    // Taken from the stored choice, the same values the preview was drawn with.
    block.Kind = kind_;
    block.Background = background_;
    // Init selects the first entry, "1", so the count is 1 unless another is selected. Text that
    // is no number would give 0.
    block.RepeatCount = bsSkinComboBox1->currentText().trimmed().toUInt();
    block.FontColor = Input->Font().Color;
    return block;
}

void TFrmLaba::OkClick() {
    // Block and text are collected before the handler runs. accept() follows even without a
    // handler, so the dialog closes either way.
    const TLoudspeakerBlock block = Block();
    const QString html = Input->ChatInfo();
    if (OnSend) OnSend(block, html);
    accept();
}

void TFrmLaba::EmotionClick() { picker_->ShowFacePicker(&self_); }

}  // namespace kal::room
