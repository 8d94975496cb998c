#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "chatroom/room/ChatFonts.h"
#include "chatroom/room/chat/EditWebBrowser.h"

class QMenu;
class QObject;

namespace kal::room {

struct TEmotionInfo;
struct TGiftRecord;
class TEmotion;
class TRoomFacePicker;
class TUserInfo_Chat;

// The room's message pane: public chat and whispers, gifts and flash gifts, loudspeaker lines,
// users entering and leaving, fun words and system notices, one <div> line each whose class
// names the kind and whose spans "part1".."part8" Style.css lays out. Names and room references
// are links "link[key]"; a click on one opens the user menu, enters a room or plays a flash
// gift.
//
// Everything a member or a server wrote is escaped (names, labels, times, prefixes) or
// sanitised to our picture folders (chat HTML) before it reaches the page; the lines our own
// code builds (system texts, HTML lines) go in as given. The word filter masks text only.
//
// The lines reach the page only through TChatSurface: a pane made on another surface (tests
// record there) runs the same line logic without a web page.
class TKalRoomChatEdit : public TEditWebBrowser {
    Q_OBJECT
public:
    // Sender: the pane (OnSelectUser) or the user menu's item (the menu's events).
    using TPopupMenuEvent = std::function<void(QObject* sender, std::int32_t userId)>;
    using TClickInEvent = std::function<void(std::int32_t id)>;

    // ParseRoomLink's answers other than a room id.
    static constexpr int kWebLink = -2, kNoKey = -1, kNoRoom = 0;

    explicit TKalRoomChatEdit(QWidget* parent = nullptr);
    // Every page operation goes to `surface` (not owned) instead of a page of the pane's own.
    TKalRoomChatEdit(TChatSurface* surface, QWidget* parent);
    ~TKalRoomChatEdit() override;

    // --- lines ---
    void SetLineLimits(int keepCount, int maxLines);
    // AppendLine(BuildLine(...)).
    void AddChatLine(const QString& aClass, const QString& part1, const QString& part2,
                     const QString& part3, const QString& part4, const QString& part5,
                     const QString& part6, const QString& part7, const QString& link2,
                     const QString& link4) override;
    // One line: <div class="aClass"> + a span per non-empty part + </div>. A link that is not
    // blank becomes "link[" + link + "]" on part 2 or part 4. Parts are HTML as given.
    QString BuildLine(const QString& aClass, const QString& part1, const QString& part2,
                      const QString& part3, const QString& part4, const QString& part5,
                      const QString& part6, const QString& part7, const QString& link2,
                      const QString& link4) const;
    // The line with a part-8 span (a link when `link` is not blank) before its </div>, appended.
    void AddPart8(const QString& line, const QString& text, const QString& link);
    // Appends under the line limit: the line that makes LineCount pass MaxLines first empties
    // the pane, and LineCount restarts from KeepCount. Masked by Filter; nothing without a
    // document.
    void AppendLine(const QString& html);
    void AddHtmlLine(const QString& html);  // AppendLine(html + "<BR>")
    void ClearAll();

    // Pictures are files (escaped into <img src="file" />); `text` is chat HTML with its faces
    // already turned into pictures: it is sanitised to the picture folder.
    void AddChat(std::int32_t senderId, const QString& senderName, std::int32_t targetId,
                 const QString& targetName, bool isWhisper, const TChatFont& font,
                 const QString& text, const QString& time, const QString& senderPicture,
                 const QString& targetPicture);
    // gift: the catalogue's record, or nothing (no name, no picture).
    void AddGift(std::int32_t giverId, const QString& giverName, std::int32_t receiverId,
                 const QString& receiverName, int pictureCount, int total, const QString& unit,
                 const TGiftRecord* gift, int count, const QString& giverPicture,
                 const QString& receiverPicture, bool anonymous);
    void AddFlashGift(std::int32_t giverId, const QString& giverName, std::int32_t receiverId,
                      const QString& receiverName, int flashNo, const TGiftRecord* gift,
                      const QString& giverPicture, const QString& receiverPicture);
    // text: HTML (sanitised); roomLink: a link key such as "RoomID:1234".
    void AddAllGiftLine(const QString& text, const QString& roomLabel, const QString& roomLink);
    void AddLabaLine(const TChatFont& font, const QString& prefix, const QString& text,
                     const QString& roomLabel, const QString& roomLink, int kind,
                     const QString& bkImage);
    void AddInRoom(std::int32_t userId, const QString& nickName);
    void AddAtRoom(std::int32_t userId, const QString& nickName, const QString& label);
    void AddOutRoom(std::int32_t userId, const QString& nickName);
    // text: HTML built by our own code (outside values in it already escaped).
    void AddSystem(int kind, const QString& prefix, const QString& text);
    // The two texts come from the language table (GetInterestingStrs).
    void AddFunWord(std::int32_t senderId, const QString& senderName, std::int32_t targetId,
                    const QString& targetName, int funWordNo, const QString& senderPicture,
                    const QString& targetPicture);

    // --- clicks ---
    // A link click (isLeft): a room link enters the room, a web link opens outside, a flash
    // link plays the gift, a name selects the user and shows the user menu. A right click: the
    // edit menu.
    void PopupMenuAt(const QPoint& globalPos, bool isLeft) override;
    // What a left click on a link with this key does (PopupMenuAt(globalPos, true) with
    // LinkKey()); false when there is no left menu, so that the edit menu shows instead.
    bool LinkClick(const QString& linkKey, const QPoint& globalPos);
    // kWebLink when the key holds "http://" or "www.", kNoKey without a link key or with a
    // "RoomID:" that is not followed by a room number, kNoRoom without "RoomID:", else the id.
    static int ParseRoomLink(const QString& key);
    // The number after "PlayFlash:", or -1.
    static int ParseFlashLink(const QString& key);
    // The link key as a user id, or 0.
    static std::int32_t ParseUserLink(const QString& key);

    // --- faces (TRoomFacePicker with this pane as the place a face goes; a chat input makes
    // its own TRoomFacePicker around its InsertFace) ---
    // Opens a face picker for Emotion near the mouse cursor; an open one closes first.
    void ShowFacePicker(const TUserInfo_Chat* ownUser);
    // The picker's OnSelectFace: a face of the VIP group is refused to a user who is not one
    // (OnVipFaceRefused(true)); any other goes to InsertFace.
    void FaceChosen(int group);
    // The face's picture at the end of the pane.
    void InsertFace(const TEmotionInfo& face);
    TRoomFacePicker& FacePicker() { return *facePicker_; }

    bool DisReceChat = false;        // drop public and whisper lines
    bool DisReceGiveInfo = false;    // drop gift lines whose receiver is not MyUserID
    bool DisReceComeAndOut = false;  // drop enter and leave lines
    std::int32_t MyUserID = 0;
    std::int32_t SelectedUserID = 0;  // the last clicked name
    int LineCount = 0;
    int KeepCount = 3;
    int MaxLines = 10;
    QMenu* UserMenu = nullptr;  // owned; also PMViewLeft

    TPopupMenuEvent OnSelectUser, OnSelectGive, OnUserInfo, OnIsChat, OnPosition;
    TClickInEvent OnClickInRoom, OnClickPlayFlash;
    std::function<void(bool refused)> OnVipFaceRefused;
    const TEmotion* Emotion = nullptr;  // the face catalogue of the picker (not owned)

private:
    void Build();
    QString PictureHtml(const QString& file) const;
    QString Sanitized(const QString& html) const;
    void RaiseMenuEvent(const TPopupMenuEvent& event, QObject* item);

    std::unique_ptr<TRoomFacePicker> facePicker_;
};

}  // namespace kal::room
