#pragma once

#include <QMediaPlayer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "chatroom/room/PlayList.h"

class QAudioOutput;
class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVideoWidget;

namespace kal::room {

// The room member's own music player ("播放歌曲"): a play list of local files and network
// addresses played one after the other on this computer. The list and its advance are
// TPlayList's; this window shows them and hands the player one address at a time.
class TfrmPlayMusic : public QWidget {
    Q_OBJECT
public:
    // The file dialog's filter.
    static const QString kFileFilter;
    // The pause between the end of a song and the start of the next (tmr1).
    static constexpr int kAdvanceDelay = 100;

    explicit TfrmPlayMusic(QWidget* owner = nullptr);
    ~TfrmPlayMusic() override;

    const TPlayList& PlayList() const { return list_; }
    QMediaPlayer& Player() { return *player_; }

    // Clicks, as a user makes them.
    void btnAddClick();
    void btnOpenClick();
    void btnOKClick();
    void btnCancelClick();
    void btnDelClick();
    void btnPlayClick();
    void lvDoubleClick(QTreeWidgetItem* item);

    // The files chosen in the file dialog (dlgOpen); tests answer it themselves.
    std::function<QStringList()> ChooseFiles;

    QVideoWidget* wndwsmdplyr1 = nullptr;
    QToolButton* btnOpen = nullptr;  // the tool bar
    QToolButton* btnAdd = nullptr;
    QToolButton* btnDel = nullptr;
    QToolButton* btnPlay = nullptr;
    QTreeWidget* lv = nullptr;
    QFrame* bsknpnl2 = nullptr;  // the address entry
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer tmr1;

private:
    void BuildList();
    void BuildAddressPanel();
    void ShowList();
    void Play(const std::string& address);
    void MediaStatusChanged(QMediaPlayer::MediaStatus status);
    void CannotPlay();
    void NextSong();

    TPlayList list_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
};

}  // namespace kal::room
