/*
 * Turns a list of big-gift records into one scrolling HTML page. BuildBigGiftMarquee looks up each
 * record's gift, reads the remaining texts with TBigGiftTexts::Read and lets Cell format them as
 * table cells, which it joins into a single row. Trimming and escaping happen in Cell, so the
 * texts from Read must not go into HTML directly.
 */
#include "chatroom/room/BigGiftMarquee.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomText.h"
#include "messenger/core/DateTime.h"

namespace kal::room {

namespace {

std::string Trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

// The pictures in front of a line: img elements of one picture, once per piece up to the cap.
std::string Pictures(const std::string& picture, std::int32_t count) {
    // The count comes from the record, so it is bounded both ways: 3 gives three pictures, 250
    // gives 100, and a negative count gives none.
    const int copies = std::clamp(count, 0, kMaxMarqueePictures);
    std::string html;
    for (int i = 0; i < copies; ++i) html += "<img src=\"" + EscapeHtml(picture) + "\">";
    return html;
}

// Giver A (5) sending receiver B (7) three pieces gives "A[5]给B[7]送3", then unit and gift name.
// The returned text is a run of complete td elements, ready to stand in the row.
std::string Cell(const TBigGiftRecord& r, const TBigGiftTexts& t, const TGiftRecord& gift,
                 const std::string& resourceFolder) {
    const auto count = static_cast<std::int32_t>(r.Count());
    const std::string receiver = EscapeHtml(r.ReceiverName());
    const std::string line =
        EscapeHtml(r.GiverName()) + "[" + std::to_string(static_cast<std::int32_t>(r.GiverID())) +
        "]给" + receiver + "[" + std::to_string(static_cast<std::int32_t>(r.ReceiverID())) + "]送" +
        std::to_string(count) + EscapeHtml(t.Unit) + " " + EscapeHtml(Trimmed(t.GiftName));
    // The cast prints the id as a signed number: 4294967295 appears as -1.
    const std::string room =
        EscapeHtml(Trimmed(t.RoomName)) + ":" + std::to_string(static_cast<std::int32_t>(t.RoomID));
    // Closes the text cell that head opens and adds an empty spacer cell, so both returns below
    // must end with it.
    const std::string time = "<FONT style=\"FONT-SIZE:9pt;\">" +
                             EscapeHtml(MarqueeDateTime(r.Time())) +
                             "</FONT></td><td width=100></td>";
    const std::string head = "<td>" + Pictures(resourceFolder + "Gift30/" + gift.Picture, count) +
                             "</td><td nowrap><FONT style=\"FONT-SIZE:14pt;\" face=Verdana "
                             "color=#ff0000>" +
                             line;
    // Trimmed before the test, so a dedication of nothing but blanks counts as none.
    const std::string message = Trimmed(t.Dedication);
    if (message.empty()) return head + "[" + room + "]</FONT>" + time;
    return head + "</FONT> 并对" + receiver + "说: <FONT style=\"FONT-weight:700; color=red;\">" +
           EscapeHtml(message) + "[" + room + "]</FONT>" + time;
}

}  // namespace

TBigGiftTexts TBigGiftTexts::Read(const TBigGiftRecord& record) {
    const RoomPacketReader r(record.Bytes);
    TBigGiftTexts t;
    t.GiftName = r.ShortString(kGiftName, kGiftNameCapacity);
    t.Dedication = r.ShortString(kDedication, kDedicationCapacity);
    t.RoomName = r.ShortString(kRoomName, kRoomNameCapacity);
    t.RoomID = r.U32(kRoomID);
    t.Unit = r.ShortString(kUnit, kUnitCapacity);
    return t;
}

std::string MarqueeDateTime(double time) {
    // DateTimeText gives "yyyy-MM-dd HH:mm:ss"; the marquee shows its numbers without zeros.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The hyphens in the format are consumed as separators, so a month is not read as negative,
    // and %d reads "09" as decimal. "2024-03-05 09:07:02" becomes " 2024-3-5 9:7:2"; a field that
    // cannot be read stays 0.
    std::sscanf(DateTimeText(time).c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour,
                &minute, &second);
    char text[48];
    std::snprintf(text, sizeof text, " %d-%d-%d %d:%d:%d", year, month, day, hour, minute, second);
    return text;
}

std::string BuildBigGiftMarquee(const std::vector<TBigGiftRecord>& list, const TGift& gifts,
                                const std::string& resourceFolder) {
    std::string cells;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TBigGiftRecord& r = list[i];
        const TGiftRecord* gift = gifts.GetGift(static_cast<std::int32_t>(r.GiftID()));
        if (!gift) continue;
        cells += Cell(r, TBigGiftTexts::Read(r), *gift, resourceFolder);
        // Goes by the position in the list, not by the cells made: with three records and an
        // unknown gift in the second, one spacer stands between the first and third.
        if (i + 1 < list.size())
            cells += "<td><span style=\"display: block; width: 300px;\"></span></td>";
    }
    if (cells.empty()) return {};
    // No inline handlers: page scripts are off, and the pause under the mouse is the pane's.
    return "<body><marquee scrollamount=2 scrollDelay=5 align=\"left\"><table><tr>" +
           cells + "</tr></table></marquee></body>";
}

}  // namespace kal::room
