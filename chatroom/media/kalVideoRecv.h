#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "chatroom/room/RoomMedia.h"

class QLabel;
class QToolButton;

namespace kal::room {

// The chat room's video panel: the picture of one member with his name or microphone time
// below it, a caption while nobody is shown, and the buttons that switch his video and audio,
// record, take a picture, put the panel home and close it. The buttons only raise the
// panel's events; the room window decides. TkalAVRecv adds the receivers.
class TkalVideoRecv : public QWidget, public TRoomMicPanel {
    Q_OBJECT
public:
    explicit TkalVideoRecv(QWidget* parent = nullptr);
    ~TkalVideoRecv() override;

    std::uint32_t UserID() const override { return user_.UserID; }
    const std::string& NickName() const { return user_.NickName; }
    int MicPosition() const override { return micPosition_; }
    void SetMicPosition(int slot) override { micPosition_ = slot; }
    void SetMicCaption(bool open) override;
    void SetMicCanUser(std::int32_t ms) override;
    std::int32_t MicCanUser() const { return micCanUser_; }
    void StartRecord() override;
    // Ends a running recording (OnRecordAV with off).
    void StopRecord();
    bool Recording() const { return !recordFile_.empty(); }
    const std::string& RecordFile() const { return recordFile_; }
    // Where recordings and pictures go; the data folder's "Video" unless set.
    void SetRecordFolder(std::filesystem::path folder) { recordFolder_ = std::move(folder); }
    std::filesystem::path RecordFolder() const;
    // Saves the shown picture and raises OnCaptureVideo with its path.
    void CaptureVideo();

    // The texts shown, as a user reads them.
    QString CaptionText() const;
    QString NameText() const;
    QString TimeText() const;

protected:
    // The member shown (nothing: the caption of the slot). The receivers call these.
    void ShowUser(const TMicPanelUser& user);
    void ClearUser();
    void ShowVideoSwitch(bool on);
    void ShowAudioSwitch(bool on);
    // The close button: private panels only, a public slot is not the viewer's to close.
    void ShowCloseButton(bool on);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // folder + safe nickname + three digits + extension, the first name not yet taken from
    // the counter on, created empty and owner-only so that nobody else takes it.
    std::optional<std::filesystem::path> ClaimFileName(const std::string& extension);
    QToolButton* AddButton(const char* name, const QString& text, const QString& tip,
                           bool checkable);
    void RefreshCaption();

    TMicPanelUser user_;
    int micPosition_ = -1;
    bool micOpen_ = true;
    std::int32_t micCanUser_ = 0;
    int recordCounter_ = 0;
    std::string recordFile_;
    std::optional<std::filesystem::path> recordFolder_;

    QLabel* video_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QToolButton* videoButton_ = nullptr;
    QToolButton* audioButton_ = nullptr;
    QToolButton* recordButton_ = nullptr;
};

}  // namespace kal::room
