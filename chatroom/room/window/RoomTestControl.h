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
// The loudspeaker and the big-gift marquee:
//   labaopen              clicks "发喇叭": the loudspeaker composer opens (modal)    -> OK
//   laba small|big        clicks that radio of the open composer                   -> OK
//   laba link on|off      ticks or unticks its "房间链接"                           -> OK
//   laba bk <n>           chooses item n of its background list                    -> OK
//   laba type <text>      types the text into its input, key by key                -> OK
//   laba face <n>         its "表情", then face n (0-based) of the picker's first group -> OK
//   laba color <RRGGBB>   its "颜色", and that colour chosen in the colour dialog    -> OK
//   laba ok               clicks its "确定"                                          -> OK
//   laba preview          its preview pane's body element as HTML, the body's own style
//                         (its background picture) included (WAIT until a first read);
//                         every laba verb answers NONE while no composer is open
//   labapane              the loudspeaker pane's body element (as "laba preview" reads)
//   marquee               the big-gift marquee's body element (as "laba preview" reads)
//   labaclick <room id>   clicks the loudspeaker pane's link to that room, as the last
//                         labapane read showed it                            -> OK, or NONE
//   boxok                 the open message box (a warning or question of the hall) ends with
//                         OK                                                 -> OK, or NONE
std::optional<QString> RoomTestCommand(const QString& line);

// --- the screen (RoomTestScreen.cpp) ---
//   where <object name>   "<x> <y> <width> <height>" on the screen of the first visible widget
//                         of that name, or NONE
//   pagelink <element id> the same of the hall page's element (WAIT until a first read; NONE
//                         while the page is hidden or has no such element)
//   clipped               the hall window's buttons, labels and sliders (the room's included)
//                         whose text does not fit or which a panel or the window cuts, as
//                         "<name>:<text> (<needed> > <room>)" or "<name>:<text> (cut)", '|'
//                         between them; OK when there is none
std::optional<QString> ScreenTestCommand(const QString& line);

// --- the management window and the notice editor (RoomTestControlManage.cpp) ---
//   roommng               the control panel's menu item "房间信息" (80001; the window opens on
//                         80002)                                                       -> OK
//   notice                the control panel's button "房间公告" -> OK when the editor opened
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
//   roommemo              the room description the chat area shows
class TfrmChatMulti;
bool IsManageTestVerb(const QString& verb);
std::optional<QString> ManageTestCommand(TfrmChatMulti& room, const QString& verb,
                                         const QString& rest);

// --- the control panel, the request prompt and the music player (RoomTestControlControl.cpp) ---
//   ctlmic                clicks the microphone button: "MENU:<visible items, '|'>" when the
//                         mode menu opened, else the button's caption
//   ctlmode <caption>     clicks that item of the mode menu -> the button's caption, or NONE
//   ctlvideo              clicks the video button -> its caption
//   ctlfilter <caption>   clicks that item of the filter menu -> its check mark, 1 or 0
//   ctlsendaudio          clicks the send-audio picture -> the switch, 1 or 0
//   ctlreqvideo           the open request prompt's text, or NONE
//   ctlreqanswer yes|no   clicks "确认" or "取消" in the open prompt -> OK, or NONE
//   playmusic             clicks "播放歌曲" -> OK when the player is open
bool IsControlTestVerb(const QString& verb);
std::optional<QString> ControlTestCommand(TfrmChatMulti& room, const QString& verb,
                                          const QString& rest);
// --- the gift verbs (RoomTestGifts.cpp) ---
//   givepanel             clicks the tool bar's "送礼": the gift panel opens       -> OK
//   giftpanel             "<shown 0|1>|<coins shown>|<gift value held>|<tabs, joined by ','>",
//                         or NONE before the panel was made
//   giftcount <n>         types n into the panel's count box                        -> OK
//   anonymous on|off      ticks or unticks "匿名"                                   -> OK
//   giftclick <gift id>   clicks that gift's icon on its tab, after answering: a dialog it
//                         opens waits for the verbs below -> OK, NONE without that icon shown
//   giftword <text>       types the word into the open dedication dialog and clicks "确定"
//                         -> OK, or NONE while none is open
//   batch <gift id> <count> <user id>...   the panel's batch button, after answering; in the
//                         dialog the gift, the count and the members ticked, then "送礼" -> OK
//   flashwatch            records from now on each flash gift window that shows      -> OK
//   flashes               the windows recorded, each "<still picture>:<others on screen>",
//                         joined by '|' (the picture named from the played files whose still
//                         it shows, '?' when none)
bool IsGiftTestVerb(const QString& verb);
QString GiftTestCommand(TfrmChatMulti& room, const QString& verb, const QString& rest);
// --- the media verbs (RoomTestMedia.cpp) ---
//   mics                  each public slot's panel as "<slot>:<user id>:<started 0|1>:<own
//                         picture 0|1>:<plays audio 0|1>:<shows video 0|1>", joined by '|'
//                         ("<slot>:none" before the panel was made)
//   avsend                the own sender as "<sending>|<registered at the relay>|<capture
//                         paused>|<audio enabled>", each 0 or 1
//   micshot <slot> <file> the slot's panel as it is on screen, saved to the file as PNG -> OK,
//                         or NONE
//   micpicture <slot> <file>   the picture the slot's panel shows, as it came (bottom-up BGR),
//                         written raw to the file -> "<width> <height> <pictures shown>", or
//                         NONE while it shows none
bool IsMediaTestVerb(const QString& verb);
QString MediaTestCommand(TfrmChatMulti& room, const QString& verb, const QString& rest);

}  // namespace kal::room
