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
std::optional<QString> RoomTestCommand(const QString& line);

}  // namespace kal::room
