#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "chatroom/room/RoomRecords.h"
// clang-format off
// BEGIN area view headers (one line per area: #include "chatroom/room/Room<Area>View.h")
#include "chatroom/room/RoomGiftView.h"
#include "chatroom/room/RoomMicView.h"
#include "chatroom/room/RoomMemberView.h"
#include "chatroom/room/RoomManageView.h"
// END area view headers
// clang-format on

// What the room logic asks of its window. Every call comes on the main thread; the defaults do
// nothing, so a headless run (or a test's recording fake) overrides only what it watches.
namespace kal::room {

// Panes of the chat manager's lines.
enum ChatPane : int { kPrivatePane = 0, kPublicPane = 1 };

// The chat manager's set-up on entering.
struct TChatInit {
    TUserInfo_Chat Self;
    TRoomInfo_Chat Room;
    std::uint32_t RoomID = 0;
    std::array<std::string, 3> LinkCaptions;   // trimmed
    std::array<std::string, 3> LinkAddresses;  // trimmed
    std::string Background;                    // the room's background picture path
    std::string PictureFolder;                 // the program's Picture folder
    std::string PubChatColor, PriChatColor;    // six hex digits of the level settings
};

// One chat line of the public or the private pane. Nicknames and texts are as received: the
// pane escapes the nicknames and sanitises the HTML text.
struct TChatLine {
    std::uint32_t SenderID = 0;
    std::string SenderNick;
    std::uint32_t TargetID = 0;
    std::string TargetNick;
    bool Private = false;
    std::string FontName;
    std::uint32_t FontSize = 0;
    std::uint32_t FontColor = 0;
    std::uint8_t FontStyles = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    std::string Html;
    bool AutoReply = false;
    std::uint8_t DisplayFlag = 0;
    std::string Time;
    std::string SenderHead, TargetHead;
};

// A fun-word line (numbers from 4001 up).
struct TFunWordLine {
    std::uint32_t SenderID = 0;
    std::string SenderNick;
    std::string SenderHead, TargetHead;
    std::uint32_t Number = 0;
    bool ToOwnUser = false;
    std::string TargetNick;
    std::uint32_t TargetID = 0;
};

// One gift line of the paced gift display.
struct TGiftLine {
    std::uint32_t GiverID = 0;
    std::string GiverNick;
    bool Anonymous = false;
    std::string ReceiverHead, GiverHead;
    std::uint32_t RunCount = 0;  // shown in the current run of lines
    std::string Text;
    std::uint32_t ShownCount = 0;
    std::uint32_t LineCount = 0;  // the count of this line
    std::uint32_t GiftID = 0;
    std::string ReceiverNick;
    std::uint32_t ReceiverID = 0;
};

// A line of the gift marquee.
struct TGiftMarquee {
    std::uint32_t GiverID = 0;
    std::uint32_t ReceiverID = 0;
    std::string Picture;
    std::string Time;
    std::string GiftName;
    std::string ReceiverNick, GiverNick;
    std::uint32_t Count = 0;
    std::uint32_t Price = 0;
    std::uint32_t GiftID = 0;
};

// The chat manager (the room's chat panes, their input and target box).
class TRoomChatView {
public:
    virtual ~TRoomChatView() = default;

    virtual void InitChat(const TChatInit& init) {}
    // The chat filter text that the hall login delivered.
    virtual void SetChatFilter(const std::string& filter) {}
    // The gift marquee on or off.
    virtual void SetShowCheque(bool on) {}
    // The room description, plain text.
    virtual void SetRoomMemo(const std::string& text) {}
    // The user selected as chat target (0 = 大家).
    virtual std::uint32_t ChatTargetID() const { return 0; }

    // Presence lines of the public pane (subject to its enter/exit switch).
    virtual void AddEnterLine(std::uint32_t userId, const std::string& nickName) {}
    virtual void AddExitLine(std::uint32_t userId, const std::string& nickName) {}
    virtual void AddAtRoomLine(std::uint32_t userId, const std::string& nickName,
                               const std::string& text) {}
    virtual void AddFunWordLine(const TFunWordLine& line) {}
    virtual void AddGiftLine(const TGiftLine& line) {}
    // Raw HTML (built by the room logic, every outside value escaped or sanitised) + "<BR>".
    virtual void AddHtmlLine(const std::string& link, const std::string& html, bool toPrivate) {}
    // Raw HTML into the private pane (announcements, room notices, the welcome text).
    virtual void AddPrivateHtml(const std::string& html) {}
    // A chat line; the private variant also sends the auto-reply where one is set.
    virtual void AddPublicChat(const TChatLine& line) {}
    virtual void AddPrivateChat(const TChatLine& line) {}
    // A system line: kind selects the style (5 room notice, 4 address look-up), pane 0 private,
    // 1 public, other panes nothing. Texts are HTML built by the room logic.
    virtual void AddSystemLine(int kind, int pane, const std::string& text,
                               const std::string& prefix) {}
    // AddSystemLine with the prefix "[提示]：".
    virtual void AddTipLine(int kind, int pane, const std::string& text) {
        AddSystemLine(kind, pane, text, "[提示]：");
    }
    virtual void AddTarget(std::uint32_t userId, const std::string& nickName) {}
    virtual void RemoveTarget(std::uint32_t userId) {}
    // Public pane switches: chat lines, gift lines, enter and exit lines hidden.
    virtual void SetDisReceChat(bool on) {}
    virtual void SetDisReceGiveInfo(bool on) {}
    virtual void SetDisReceComeAndOut(bool on) {}
    virtual void SetPublicScroll(bool on) {}
    virtual void SetPrivateScroll(bool on) {}
    virtual void ShowDice(const std::string& text, int first, int second, int third) {}
    virtual void ShowGiftMarquee(const TGiftMarquee& line) {}
};

// The whole room window as its logic sees it: the chat manager, each area's view, and what the
// core itself needs.
// clang-format off
class TRoomView : public TRoomChatView
    // BEGIN area views (one line per area: , public TRoom<Area>View)
    , public TRoomGiftView
    , public TRoomMicView
    , public TRoomMemberView
    , public TRoomManageView
    // END area views
{
    // clang-format on
public:
    // The room-name button's and the window's captions.
    virtual void SetRoomCaptions(const std::string& button, const std::string& window) {}
    // The hall window's non-modal notice.
    virtual void ShowHallNotice(const std::string& text) {}
    // Raises OnRoomClose: the hall closes the room panel, which destroys the window.
    virtual void RoomClose() {}
    // Posts WM_HALL_ROOM_NAME (1927, 1, 1) to the hall as a queued call: the hall page shows
    // the current room's name.
    virtual void PostHallRoomName() {}
    // Question boxes of the window's skin; true on OK or Yes.
    virtual bool AskOkCancel(const std::string& text, const std::string& caption) { return false; }
    virtual bool AskYesNo(const std::string& text, const std::string& caption) { return false; }
    // A message box with one OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption) {}
};

}  // namespace kal::room
