#pragma once

#include <QString>
#include <optional>

namespace kal::room {

// The room commands of 88vox's test hook (KAL_ROOM_TEST_CONTROL): a test enters a room and
// reads and clicks the room window as a user would. One command a line; the answer, or nothing
// when the line is not a room command:
//   enter <room id>       the hall page's link to that room, as a click on it      -> OK
//                         (WAIT while the hall is not logged in yet)
//   room                  "<room-name button>|<window caption>" of the open room, or NONE
//   tabs                  the captions of the three member tabs, joined by '|'
//   tree user|manager|order   the nodes of that tree as "<id>:<nickname>", joined by '|'
//   search <text>         types the text into the search box                       -> OK
//   menu <user id>        right-clicks the member's node in the member tree; the menu's
//                         visible items as "<caption>" ("!<caption>" when disabled), '|'
//   menuclick <caption>   clicks that item of the menu opened last                 -> OK
//   invite                the control panel's "invite friends"                     -> OK
//   returnhall            clicks "返回大厅"                                         -> OK
//   leave                 the hall closes the open room                             -> OK
// The chat area, as a user works it:
//   chattype <text>       types the text into the chat input, key by key            -> OK
//   key enter|ctrl+enter|shift+enter   that key in the chat input                  -> OK
//   face <n>              the tool bar's face button, then face n (0-based) of the picker's
//                         first group                                               -> OK
//   send                  clicks the send button                                    -> OK
//   target <user id>      clicks the member in the member tree: he becomes the chat target
//                         -> the tool bar's target text, or NONE
//   whisper on|off        ticks or unticks "悄悄话"                                 -> OK, or
//                         NONE while the box is disabled (target "大家")
//   autoreply <text>      the tool bar's "自动回复" button, the text typed into its dialog
//                         and OK (an empty text switches the reply off)             -> OK
//   autoreplytext         the automatic reply now set
//   funword <n>           the tool bar's fun-word menu, its n-th item (0-based)      -> OK
//   dice                  the tool bar's "骰子" button                               -> OK
//   input                 the chat input's body HTML (what Enter would send)
//   pane public|private   the pane's body HTML as its page holds it: each ask reads the page
//                         anew and answers what the read before it found (WAIT until a first
//                         read has come back)
std::optional<QString> RoomTestCommand(const QString& line);

// --- the management window and the notice editor (RoomTestControlManage.cpp) ---
//   roommng               the control panel's "房间信息" (80001; the window opens on 80002) -> OK
//   notice                the control panel's "房间公告"  -> OK when the editor opened, else NONE
//   noticetype <text>     typed into the notice, key by key ("\n" is Enter)          -> OK
//   noticeclick add|save|del|send   that button of the editor                        -> OK
//   noticelist            the saved notices, '|' between them (a line break as "\n")
//   noticeselect <n>, noticedbl <n>   clicks, or double-clicks, saved notice n          -> OK
//   noticememo            the notice as typed ("\n" for a line break)
//   mng                   "<caption>|<page>" of this room's management window, or NONE
//   mngfield <control>    a control's value ("!" in front when disabled; boxes 1 or 0)
//   mngset <control> <value>   an edit typed anew, a list's entry picked, a box set     -> OK
//   mngpage <caption>     selects that page                                           -> OK
//   mngclick <button>     clicks that button                                          -> OK
//   mnglist <list view>   its items as "<caption>:<nickname>" (addresses alone), '|'
//   mngselect <list view> <caption>   selects that item                               -> OK
//   mngadd <button> <value>   clicks the add button and types the value into its dialog,
//                         then "确定" ("!cancel": "取消")                              -> OK
class TfrmChatMulti;
bool IsManageTestVerb(const QString& verb);
std::optional<QString> ManageTestCommand(TfrmChatMulti& room, const QString& verb,
                                         const QString& rest);

}  // namespace kal::room
