#pragma once

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace kal::room {

// The room notice editor ("房间公告"): writes a notice for everybody in the room and keeps a
// list of notices saved for reuse, one file per user and room. It sends nothing itself: "发送"
// hands the notice, in the program's HTML form, to OnSendNotice. Not modal; frees itself when
// closed.
class TfrmRoomNotify : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRoomNotify(QWidget* owner = nullptr);

    std::uint32_t UserID = 0;
    std::string RoomName;  // UTF-8
    std::uint32_t RoomID = 0;
    // Where the saved notices live: the user's folder of the data folder unless a caller sets
    // another (the folder is made when missing).
    std::filesystem::path UserFolder;
    // The notice as HTML (UTF-8), raised by "发送".
    std::function<void(const std::string& html)> OnSendNotice;

    // Loads the saved notices and shows the window on top, not modal.
    void ShowDialog();
    // The saved-notices file of this user and room (empty before ShowDialog).
    const std::filesystem::path& FileName() const { return fileName_; }

    // The buttons, as a click runs them.
    void btn_AddClick();
    void btn_SaveClick();
    void btn_DelClick();
    void btn_OkClick();
    void lst1DblClick(QListWidgetItem* item);

    QListWidget* lst1 = nullptr;
    QPlainTextEdit* memoRoomNotify = nullptr;
    QPushButton* btn_Del = nullptr;
    QPushButton* btn_Add = nullptr;
    QPushButton* btn_Save = nullptr;
    QPushButton* btn_Ok = nullptr;

private:
    std::vector<std::string> Entries() const;
    // Writes the list; false (the list stays as shown) when the file cannot be written.
    bool WriteList();

    std::filesystem::path fileName_;
};

}  // namespace kal::room
