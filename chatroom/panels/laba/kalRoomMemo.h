#pragma once

#include <QFrame>
#include <QString>
#include <vector>

namespace kal::room {

class TChatSurface;
class TGift;
class TKalRoomChatEdit;
struct TBigGiftRecord;

// The strip at the top of the room that scrolls the room's big gifts from right to left: each
// gift's picture once per piece (up to a cap) and a red line of who gave how many of what to
// whom, in which room and when. The room window owns the list and asks for a rebuild after
// each change.
class TkalRoomMemo : public QFrame {
    Q_OBJECT
public:
    explicit TkalRoomMemo(QWidget* parent = nullptr);
    // The pane's page operations go to `surface` (not owned; tests).
    TkalRoomMemo(TChatSurface* surface, QWidget* parent);
    ~TkalRoomMemo() override;

    // resourceFolder: the picture folder (ends with '/'); colour: "#RRGGBB" or "RRGGBB".
    void InitPane(const QString& resourceFolder, const QString& backgroundColour);
    // Rebuilds the page from LuXuryGiftList; a list without a gift of the catalogue leaves the
    // page as it was.
    void ShowLuxuryGifts();

    TKalRoomChatEdit* Pane() const { return pane_; }

    const TGift* Gift = nullptr;                                  // not owned
    const std::vector<TBigGiftRecord>* LuXuryGiftList = nullptr;  // not owned
    // Stored only, as the room window's form sets them.
    QString RoomMemo = QStringLiteral("123");
    QString RoomFontName = QStringLiteral("黑体");
    int RoomFontColor = 8404992;
    int RoomFontSize = 14;

private:
    void Build();

    TKalRoomChatEdit* pane_ = nullptr;
    QString resourceFolder_;
};

}  // namespace kal::room
