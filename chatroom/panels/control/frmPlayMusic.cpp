/*
 * Plays a list of songs in one window, with the play list object deciding what comes next and the
 * media player handling one address at a time. The buttons change the list and then redraw the
 * tree from it, so the rows mirror the list's order. A chosen row or the end of a song leads to
 * Play; the end goes through a short timer first. A failure stops playback and leaves the list as
 * it is.
 */
#include "chatroom/panels/control/frmPlayMusic.h"

#include <QAudioOutput>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"

namespace kal::room {
namespace {

constexpr QSize kClientSize(287, 359);
constexpr QSize kVideoSize(287, 240);
constexpr int kNameColumn = 1, kNameWidth = 260;

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QToolButton* Tool(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setAutoRaise(true);
    return button;
}

// A local path becomes a file URL; anything with a scheme (http, mms...) stays an address.
QUrl SourceOf(const std::string& address) {
    const QString text = Q(address);
    const QUrl url(text);
    // A drive letter parses as a scheme of one character: "C:/a.mp3" gives "c", fails the length
    // test and is treated as a local path, while "http" passes.
    if (url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(text);
}

}  // namespace

const QString TfrmPlayMusic::kFileFilter = QStringLiteral(
    "Files(*.mp3 *.wmv *.wav *.wma *.avi *.asf *.mpeg);;(*.mp3);;(*.wmv);;(*.wav);;(*.wma);;"
    "(*.avi);;(*.asf);;*.mpeg(*.mpeg)");

TfrmPlayMusic::TfrmPlayMusic(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmPlayMusic"));
    setWindowTitle(QStringLiteral("播放歌曲"));
    setStyleSheet(CurrentSkinStyleSheet());

    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    // A Qt 6 media player is silent until it is given an audio output.
    player_->setAudioOutput(audio_);
    wndwsmdplyr1 = new QVideoWidget(this);
    wndwsmdplyr1->setObjectName(QStringLiteral("wndwsmdplyr1"));
    wndwsmdplyr1->setFixedHeight(kVideoSize.height());
    // Black until a video plays, as a player's screen is.
    wndwsmdplyr1->setAutoFillBackground(true);
    QPalette screen = wndwsmdplyr1->palette();
    screen.setColor(QPalette::Window, Qt::black);
    wndwsmdplyr1->setPalette(screen);
    player_->setVideoOutput(wndwsmdplyr1);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, &TfrmPlayMusic::MediaStatusChanged);
    // One bad song can raise both this error and the InvalidMedia status; CannotPlay only stops
    // things, so running it twice changes nothing.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] { CannotPlay(); });

    btnOpen = Tool("btnOpen", QStringLiteral("打开网上歌曲"), this);
    btnAdd = Tool("btnAdd", QStringLiteral("添加"), this);
    btnDel = Tool("btnDel", QStringLiteral("删除"), this);
    btnPlay = Tool("btnPlay", QStringLiteral("播放"), this);
    connect(btnOpen, &QToolButton::clicked, this, &TfrmPlayMusic::btnOpenClick);
    connect(btnAdd, &QToolButton::clicked, this, &TfrmPlayMusic::btnAddClick);
    connect(btnDel, &QToolButton::clicked, this, &TfrmPlayMusic::btnDelClick);
    connect(btnPlay, &QToolButton::clicked, this, &TfrmPlayMusic::btnPlayClick);
    // A tool bar: flat buttons as wide as their captions, from the left.
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(2, 0, 2, 0);
    tools->setSpacing(2);
    for (QToolButton* b : {btnOpen, btnAdd, btnDel, btnPlay}) tools->addWidget(b);
    tools->addStretch(1);

    BuildList();
    BuildAddressPanel();
    // The timer is not single-shot, which is why NextSong and Play stop it themselves.
    tmr1.setInterval(kAdvanceDelay);
    connect(&tmr1, &QTimer::timeout, this, &TfrmPlayMusic::NextSong);
    ChooseFiles = [this] {
        return QFileDialog::getOpenFileNames(this, QString(), QString(), kFileFilter);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(wndwsmdplyr1);
    layout->addLayout(tools);
    layout->addWidget(bsknpnl2);
    layout->addWidget(lv, 1);
    resize(kClientSize);
    // rect() already has the size set by resize above. For 287 x 359 its centre is (143, 179), so
    // on a screen area centred at (959, 539) the window moves to (816, 360).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmPlayMusic::~TfrmPlayMusic() {
    // Playback ends here while the members still exist; the player is a child object and is
    // deleted later, by the base class destructor.
    tmr1.stop();
    player_->stop();
}

void TfrmPlayMusic::BuildList() {
    lv = new QTreeWidget(this);
    lv->setObjectName(QStringLiteral("lv"));
    lv->setColumnCount(3);
    lv->setHeaderLabels({QString(), QStringLiteral("歌曲列表"), QString()});
    lv->setColumnWidth(0, 24);
    lv->setColumnWidth(kNameColumn, kNameWidth);
    lv->setRootIsDecorated(false);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(lv, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { lvDoubleClick(item); });
}

void TfrmPlayMusic::BuildAddressPanel() {
    bsknpnl2 = new QFrame(this);
    bsknpnl2->setObjectName(QStringLiteral("bsknpnl2"));
    bsknpnl2->setFrameStyle(QFrame::StyledPanel);
    edtAddress = new QLineEdit(bsknpnl2);
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtName = new QLineEdit(bsknpnl2);
    edtName->setObjectName(QStringLiteral("edtName"));
    btnOK = Button("btnOK", QStringLiteral("确定"), bsknpnl2);
    btnCancel = Button("btnCancel", QStringLiteral("取消"), bsknpnl2);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPlayMusic::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPlayMusic::btnCancelClick);
    auto* grid = new QGridLayout(bsknpnl2);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(new QLabel(QStringLiteral("地址："), bsknpnl2), 0, 0);
    grid->addWidget(edtAddress, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("别名："), bsknpnl2), 1, 0);
    grid->addWidget(edtName, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 1, 2);
    bsknpnl2->hide();
}

// The list as TPlayList holds it: the caption is the position, the middle column the name.
void TfrmPlayMusic::ShowList() {
    // The selection is remembered by row number, because clear() destroys the items. After
    // deleting row index 1 of five, the song that moved up into index 1 becomes current; after
    // deleting the last row the saved index is out of range and no row is restored.
    const int selected = lv->currentItem() ? lv->indexOfTopLevelItem(lv->currentItem()) : -1;
    lv->clear();
    int position = 0;
    for (const TPlayList::Entry& entry : list_.Entries()) {
        auto* item = new QTreeWidgetItem(lv);
        // The number is one-based, and lvDoubleClick reads it back as the position to play.
        item->setText(0, QString::number(++position));
        item->setText(kNameColumn, Q(entry.Name));
    }
    if (selected >= 0 && selected < lv->topLevelItemCount())
        lv->setCurrentItem(lv->topLevelItem(selected));
}

void TfrmPlayMusic::btnAddClick() {
    const QStringList files = ChooseFiles ? ChooseFiles() : QStringList();
    for (const QString& file : files) list_.AddFile(S(file));
    // A cancelled dialog returns no files, and the tree is then left untouched.
    if (!files.isEmpty()) ShowList();
}

void TfrmPlayMusic::btnOpenClick() { bsknpnl2->show(); }

void TfrmPlayMusic::btnOKClick() {
    // The two fields keep their text after the panel is hidden, so opening it again shows the
    // previous entry.
    list_.AddAddress(S(edtAddress->text()), S(edtName->text()));
    ShowList();
    bsknpnl2->hide();
}

void TfrmPlayMusic::btnCancelClick() { bsknpnl2->hide(); }

void TfrmPlayMusic::btnDelClick() {
    QTreeWidgetItem* item = lv->currentItem();
    // An item can be current without being selected, so both are checked before something is
    // deleted.
    if (!item || !item->isSelected()) return;
    // Delete takes the zero-based row, unlike AddressAt and PlayAt, which take the one-based
    // position. The list changes first and ShowList then redraws from it.
    list_.Delete(static_cast<std::size_t>(lv->indexOfTopLevelItem(item)));
    ShowList();
}

void TfrmPlayMusic::btnPlayClick() {
    QTreeWidgetItem* item = lv->currentItem();
    if (!item || !item->isSelected()) return;
    const auto address =
        list_.AddressAt(static_cast<std::size_t>(lv->indexOfTopLevelItem(item)) + 1);
    if (address) Play(*address);
}

void TfrmPlayMusic::lvDoubleClick(QTreeWidgetItem* item) {
    if (!item) return;
    // The position comes from the text in column 0, so the row showing "3" calls PlayAt(3).
    if (const auto address = list_.PlayAt(item->text(0).toUInt())) Play(*address);
}

void TfrmPlayMusic::Play(const std::string& address) {
    // A song picked within the pause after the previous one ended would otherwise be replaced when
    // the pending timer fires NextSong.
    tmr1.stop();
    player_->setSource(SourceOf(address));
    player_->play();
}

void TfrmPlayMusic::MediaStatusChanged(QMediaPlayer::MediaStatus status) {
    // Going through the timer also keeps the change of source out of the player's own status
    // signal.
    if (status == QMediaPlayer::EndOfMedia) tmr1.start();
    if (status == QMediaPlayer::InvalidMedia) CannotPlay();
}

// A song that cannot be played (a missing file, an unknown format, an address that does not
// answer) stops the player where it is: moving on would run through a list of bad entries.
void TfrmPlayMusic::CannotPlay() {
    tmr1.stop();
    player_->stop();
}

void TfrmPlayMusic::NextSong() {
    // Stopping comes first because the timer repeats: at the end of the list Advance returns no
    // address, and a running timer would ask again after each interval.
    tmr1.stop();
    if (const auto address = list_.Advance()) Play(*address);
}

}  // namespace kal::room
