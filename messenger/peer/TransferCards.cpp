/*
 * Builds the HTML and the short texts that show a transfer in the chat transcript. FileCard and
 * ScreenshotCard assemble a whole card from a Facts value and give its changing parts ids made
 * from the transfer key, so that these parts can be found again once the card is in a page. The
 * remaining builders return smaller pieces: links, bar widths, a status line, and the wording and
 * notices for an end. The functions keep no state between calls and touch no page themselves; a
 * caller inserts what they return. User texts pass through TextToHtml and attribute values through
 * EscapeAttribute at the point where they are written.
 */
#include "messenger/peer/TransferCards.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "messenger/core/MessageHtml.h"

namespace kal::TransferCards {
namespace {

// The two style pieces enclose a colour: the caller writes the start of the table tag, this piece,
// kCardColour and then kCardTableStyleEnd. The second piece closes the style attribute and the tag
// and leaves a row and a cell open, which the caller has to close.
constexpr std::string_view kCardTableStyle =
    "width=\"100%\" style=\"font-size:9pt;border:1px solid #808080;background-color:#FFFFCE;"
    "padding:2px;Scolor:";
constexpr std::string_view kCardTableStyleEnd =
    ";margin-top:2px;margin-bottom:5px;filter: alpha(opacity=80);\"><tr><td>";
// Opens a font element that the user of the constant must close, as EndingAction and LostAction
// do.
constexpr std::string_view kEndedColour = "<font color=\"#990000\">";

// The shortest decimal text of v.
std::string Shortest(double v) {
    // 64 characters are ample, since the shortest form of a double needs at most 24. to_chars
    // writes no terminating zero, so the string is bounded by res.ptr.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// The shortest text of v, cut to its first three characters, read back and written again:
// 1.234567 shows as 1.2, 12.345678 as 12, 523 as 523.
std::string ThreeCharacters(double v) {
    // The cut may leave a trailing point, as in "12." from 12.345678. Reading the text back and
    // writing it again removes that point.
    const std::string cut = Shortest(v).substr(0, 3);
    return Shortest(std::strtod(cut.c_str(), nullptr));
}

// One row with two cells, the done part and the rest, starting at 0% and 100%. Their ids come from
// CompletedId and UndoneId, and ProgressOf supplies later widths as a matching pair.
std::string ProgressBar(std::string_view key) {
    std::string h;
    h += "<table  width=\"288\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\" "
         "bgcolor=\"#808080\" style=\"margin-bottom:5px\">";
    h += "   <tr bgcolor=\"#FFFFCE\">";
    h += "     <td>";
    h += "       <table width=\"288\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
         "bgcolor=\"#FFFFCE\" height=\"18\">";
    h += "       <tr bgcolor=\"#FFFFCE\">";
    h += "<td id=\"" + EscapeAttribute(CompletedId(key)) +
         "\" width=\"0%\" bgcolor=\"#5FFF3F\"></td>";
    h += "<td id=\"" + EscapeAttribute(UndoneId(key)) + "\" width=\"100%\" ></td>";
    h += "      </tr>";
    h += "      </table>";
    h += "    </td>";
    h += "  </tr>";
    h += "</table>";
    return h;
}

// The link target is a verb followed by the key, and the end decides which verbs appear: the
// sender may cancel, the receiver may accept or decline. The spelling is part of the target,
// including the small d in TFdecline_, so whatever compares these targets exactly has to use the
// same letters.
std::string ActionLinks(const Facts& f) {
    const std::string key = EscapeAttribute(f.TransferKey);
    if (f.Sending) return "<a href=\"TFCancel_" + key + "\" title=\"取消发送此文件\">取消</a> ";
    return "<a href=\"TFAccept_" + key + "\" title=\"接受此文件\">接受</a>　" +
           "<a href=\"TFdecline_" + key + "\" title=\"拒绝接受此文件\">拒绝</a> ";
}

}  // namespace

// The ids of one card must differ from each other, so the picture takes the bare key and the
// others add to it. Key "K1" gives K1, Percent_K1, Completed_K1, Undone_K1, ActionK1 and K1lont;
// note that the action id has no underscore.
std::string ImageId(std::string_view key) { return std::string(key); }
std::string PercentId(std::string_view key) { return "Percent_" + std::string(key); }
std::string CompletedId(std::string_view key) { return "Completed_" + std::string(key); }
std::string UndoneId(std::string_view key) { return "Undone_" + std::string(key); }
std::string ActionId(std::string_view key) { return "Action" + std::string(key); }
std::string ImageTableId(std::string_view key) { return std::string(key) + "lont"; }

// Escapes in a single pass, so the & of a reference just written is not escaped again. Text that
// is already escaped would be: "&amp;" becomes "&amp;amp;", hence one call per value. A single
// quote passes unchanged, so the result belongs between double quotes. UTF-8 survives bytewise,
// because bytes of multi-byte characters never equal these four.
std::string EscapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The path is returned unescaped; callers put it through EscapeAttribute when they write it into
// src.
std::string Picture(const Facts& f, std::string_view name) {
    return f.ProgramDir + "/Images/" + std::string(name);
}

std::string FileCard(const Facts& f) {
    std::string h;
    h += "<table ";
    h += kCardTableStyle;
    h += kCardColour;
    h += kCardTableStyleEnd;
    h += "<img id=\"" + EscapeAttribute(ImageId(f.TransferKey)) + "\" src=\"" +
         EscapeAttribute(Picture(f, "File.gif")) + "\" align=\"absbottom\"> ";
    if (f.Sending)
        h += " 您要给 " + TextToHtml(f.ReceiverNick) + " 发送文件：";
    else
        h += TextToHtml(f.SenderNick) + " 要给您发送文件：";
    h += TextToHtml(f.FilePath) + "（" + SizeText(f.FileSize) + "）<br>";
    // The status span starts with the waiting text and carries the PercentId, so its content can
    // be replaced without rebuilding the card.
    h += "<span id=\"" + EscapeAttribute(PercentId(f.TransferKey)) +
         "\" style=\"position:relative;top:18px;left:5px;\">";
    h += f.Sending ? "等待对方回应..." : "等待您的回应...";
    h += "</span><br>";
    h += ProgressBar(f.TransferKey);
    // The links sit in a span of their own for the same reason: a change of state can swap them by
    // the ActionId.
    h += "<span id=\"" + EscapeAttribute(ActionId(f.TransferKey)) + "\">";
    h += ActionLinks(f);
    h += "</span>";
    h += "</td></tr></table>";
    return h;
}

std::string ScreenshotCard(const Facts& f) {
    std::string h;
    h += "<DIV style=\"padding-bottom:2px;color:";
    h += kCardColour;
    h += "\">";
    h += TextToHtml(f.SenderNick) + " " + f.TimeText + " ：<br> ";
    // The src attribute is still open after this statement; the next literal begins with its
    // closing quote.
    h += "<img id=\"" + EscapeAttribute(ImageId(f.TransferKey)) + "\" src=\"" +
         EscapeAttribute(f.ImageSrc);
    h += f.Sending ? "\" hspace=\"2\" vspace=\"2\"> " : "\" hspace=\"2\" vspace=\"2\">";
    h += " </DIV><br>";
    h += "<table id=\"" + EscapeAttribute(ImageTableId(f.TransferKey)) + "\"";
    // The save table is visible at once on the sending end and starts hidden on the receiving end.
    // The hiding style has to come before kCardTableStyle, because HTML keeps the first of two
    // attributes with the same name.
    h += f.Sending ? "    " : "  style=\"display:none\" ";
    h += kCardTableStyle;
    h += kCardColour;
    h += kCardTableStyleEnd;
    h += "   <tr bgcolor=\"#FFFFCE\">";
    h += "     <td>";
    h += "<img src=\"" + EscapeAttribute(Picture(f, "File.gif")) + "\" align=\"absbottom\"> ";
    h += "<span style=\"color:";
    h += kCardColour;
    if (f.Sending)
        h += "\">您给\"" + TextToHtml(f.ReceiverNick) + "\"发了截屏图";
    else
        h += "\">\"" + TextToHtml(f.SenderNick) + "\"给您发了截屏图";
    h += "&nbsp;<a href=\"" + EscapeAttribute(f.SaveLink) + "\" >保存截屏图</a>&nbsp;";
    h += "</span></td></tr></table>";
    return h;
}

std::string StopLink(std::string_view key) {
    return "<a href=\"TFStop_" + EscapeAttribute(key) + "\" title=\"中断传输文件\" >中断</a> ";
}

// Whole division drops the fraction: 2047 bytes show as "1 K" and 2048 as "2 K".
std::string SizeText(std::int64_t bytes) {
    if (bytes > 1024) return std::to_string(bytes / 1024) + " K";
    return std::to_string(bytes) + " 字节";
}

// Here too the fraction is dropped, so 5000 bytes show as "4 K".
std::string AmountText(std::int64_t bytes) {
    if (bytes > 1000) return std::to_string(bytes / 1024) + " K";
    return std::to_string(bytes) + " 字节";
}

// Speeds use decimal units, unlike the sizes above. 1234567 is divided to 1.234567 and shown as
// "1.2M/秒"; 45678 becomes 45.678, is cut to "45." and shown as "45K/秒".
std::string SpeedText(std::int64_t bytesPerSecond) {
    const double v = static_cast<double>(bytesPerSecond);
    if (bytesPerSecond > 1'000'000) return ThreeCharacters(v / 1'000'000) + "M/秒";
    if (bytesPerSecond > 1'000) return ThreeCharacters(v / 1'000) + "K/秒";
    return ThreeCharacters(v) + "字节/秒";
}

// firstDone takes out the bytes that were there before the timing began. With done 5000, firstDone
// 2000 and 1500 ms, 3000 bytes in 1.5 s give 2000. Without elapsed time the result is 0, which
// avoids a division by zero.
std::int64_t Speed(std::int64_t done, std::int64_t firstDone, std::int64_t elapsedMs) {
    if (elapsedMs <= 0) return 0;
    const double perSecond = static_cast<double>(done - firstDone) / (elapsedMs / 1000.0);
    return static_cast<std::int64_t>(std::nearbyint(perSecond));  // to nearest, halves to even
}

Progress ProgressOf(std::int64_t done, std::int64_t firstDone, std::int64_t fileSize,
                    std::int64_t elapsedMs) {
    Progress p;
    // Rounded down, so 100% appears only when done reaches fileSize: 300 of 700 bytes give 42%. An
    // empty file gives 0% instead of dividing by zero. The other width is the remainder, here 58%,
    // so the two cells fill the row.
    const std::int64_t percent = fileSize > 0 ? done * 100 / fileSize : 0;
    p.CompletedWidth = std::to_string(percent) + "%";
    p.UndoneWidth = std::to_string(100 - percent) + "%";
    p.Status = "已传输 " + AmountText(done) + "，剩余 " + AmountText(fileSize - done) + "，速度 " +
               SpeedText(Speed(done, firstDone, elapsedMs));
    return p;
}

// The switch lists each ending without a default, which lets a compiler warn when a new one is
// added. The final return covers values outside the enumeration.
std::string EndingStatus(Ending e) {
    switch (e) {
        case Ending::OwnStop:
            return "您中断了此文件的传输";
        case Ending::PeerStop:
            return "对方中断了此文件的传输";
        case Ending::OwnCancel:
            return "您已取消发送此文件";
        case Ending::PeerCancel:
            return "对方已取消发送此文件";
        case Ending::PeerDecline:
            return "对方拒绝接受此文件";
        case Ending::OwnDecline:
            return "您已拒绝接受此文件";
    }
    return {};
}

// Stops and cancels read the same whichever end caused them; a decline is worded differently for
// the end that declined and the end that was declined.
std::string EndingAction(Ending e) {
    switch (e) {
        case Ending::OwnStop:
        case Ending::PeerStop:
            return std::string(kEndedColour) + "已中断</font>";
        case Ending::OwnCancel:
        case Ending::PeerCancel:
            return std::string(kEndedColour) + "已取消</font>";
        case Ending::PeerDecline:
            return std::string(kEndedColour) + "已被拒绝</font>";
        case Ending::OwnDecline:
            return std::string(kEndedColour) + "已拒绝</font>";
    }
    return {};
}

std::string LostStatus(Lost why) {
    switch (why) {
        case Lost::PeerOffline:
            return "对方不在线，文件传送已结束";
        case Lost::NotDelivered:
            return "文件传送请求未能送达，文件传送已结束";
        case Lost::SessionEnded:
            return "您已离线，文件传送已结束";
    }
    return {};
}

// One text serves every Lost reason, since the reason itself stands in LostStatus.
std::string LostAction() { return std::string(kEndedColour) + "已结束</font>"; }

// Each text starts with a space because EndingNotice puts it directly after the nickname.
std::string EndingNoticeText(Ending e) {
    switch (e) {
        case Ending::PeerStop:
            return " 中断了传输文件：";
        case Ending::PeerCancel:
            return " 取消了发送文件：";
        case Ending::PeerDecline:
            return " 拒绝接受文件：";
        default:
            return {};
    }
}

// An ending without notice text still yields a complete div here, so a caller that wants no notice
// for it must test EndingNoticeText first.
std::string EndingNotice(const Facts& f, std::string_view nick, Ending e) {
    return "<div style=\"color:#990000\"><img src=\"" +
           EscapeAttribute(Picture(f, "FileClose.gif")) + "\" align=\"absbottom\"> " +
           TextToHtml(nick) + EndingNoticeText(e) + TextToHtml(f.FilePath) + "</div>";
}

// The font tag is left open inside its colour attribute, and each return finishes it.
// openFolderLink is used on the receiving end only.
std::string CompleteAction(const Facts& f, std::string_view openFolderLink) {
    std::string h = "<font color=\"" + std::string(kCardColour);
    if (f.Sending) return h + "\">文件发送完毕</font>";
    return h + "\">文件接受完毕</font>　<a href=\"about:blank" + EscapeAttribute(openFolderLink) +
           "\" >打开所在文件夹</a>";
}

std::string CompleteNotice(const Facts& f, std::string_view destPath,
                           std::string_view openFileLink) {
    // Both ends share this beginning, which stops inside the src attribute; each return closes it.
    // The receiver sees destPath as the link's text, while the target is made from openFileLink.
    std::string h = "<div style=\"color:" + std::string(kCardColour) + "\"><img src=\"" +
                    EscapeAttribute(Picture(f, "File.gif"));
    if (f.Sending)
        return h + "\" align=\"absbottom\"> 文件 " + TextToHtml(f.FilePath) + " 发送完毕</div>";
    return h + "\" align=\"absbottom\"> 您成功的从 " + TextToHtml(f.SenderNick) +
           " 处接收了 <a href=\"about:blank" + EscapeAttribute(openFileLink) + "\" >" +
           TextToHtml(destPath) + "</a></div>";
}

}  // namespace kal::TransferCards
