#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The HTML of a transfer's card in the chat transcript: the card itself, the stop link, the
// progress line and the texts of every ending. One builder for all of them, so that escaping is
// done in one place: texts from users (nicknames, file names, paths) go through TextToHtml,
// attribute values (keys and the ids made from them, picture paths) have & < > " escaped.
// Links that open or save a file carry a key that the chat window recorded, never a path.
namespace kal::TransferCards {

inline constexpr std::string_view kCardColour = "#545454";

// What a card shows of its session. Texts are UTF-8.
struct Facts {
    bool Sending = true;  // this end sends
    bool Screenshot = false;
    std::string TransferKey;
    std::string ProgramDir;  // the folder that holds Images/ (no final separator)
    std::string SenderNick;
    std::string ReceiverNick;
    std::string FilePath;  // sending end: full local path; receiving end: the offered name
    std::int64_t FileSize = 0;
    std::string ImageSrc;  // screenshot: the picture (sending end) or the progress picture
    std::string SaveLink;  // screenshot: the link target that saves the picture
    std::string TimeText;  // screenshot: the current time
};

// Element ids of a session's card (unescaped; the builder escapes them where it writes them).
std::string ImageId(std::string_view key);
std::string PercentId(std::string_view key);
std::string CompletedId(std::string_view key);
std::string UndoneId(std::string_view key);
std::string ActionId(std::string_view key);
std::string ImageTableId(std::string_view key);  // the screenshot's table with the save link

// & < > " as character references.
std::string EscapeAttribute(std::string_view text);
// A picture of the program folder: ProgramDir + "/Images/" + name.
std::string Picture(const Facts& f, std::string_view name);

std::string FileCard(const Facts& f);
std::string ScreenshotCard(const Facts& f);
std::string StopLink(std::string_view key);

// "1024 字节" up to 1,024 bytes, then whole kilobytes "1 K".
std::string SizeText(std::int64_t bytes);
// The progress line's amounts: the threshold is 1,000 while the unit is 1,024.
std::string AmountText(std::int64_t bytes);
// Bytes per second as "1.2M/秒", "45K/秒", "523字节/秒".
std::string SpeedText(std::int64_t bytesPerSecond);
// (done − firstDone) / (elapsedMs / 1000), rounded to the nearest (halves to even).
std::int64_t Speed(std::int64_t done, std::int64_t firstDone, std::int64_t elapsedMs);

// The progress of a file card: bar widths and the status line.
struct Progress {
    std::string CompletedWidth;  // "40%"
    std::string UndoneWidth;     // "60%"
    std::string Status;          // "已传输 ...，剩余 ...，速度 ..."
};
Progress ProgressOf(std::int64_t done, std::int64_t firstDone, std::int64_t fileSize,
                    std::int64_t elapsedMs);

// --- endings ---
enum class Ending { OwnStop, PeerStop, OwnCancel, PeerCancel, PeerDecline, OwnDecline };
// Why a transfer ended that the other end can no longer answer: the friend went offline (or
// was offline when the offer went out), the offer never reached the server, or the own
// session ended. The card says the transfer ended and why; nothing goes to the other end.
enum class Lost { PeerOffline, NotDelivered, SessionEnded };
std::string LostStatus(Lost why);
std::string LostAction();
std::string EndingStatus(Ending e);
std::string EndingAction(Ending e);
// The notice text after the nickname; empty for the endings that append none.
std::string EndingNoticeText(Ending e);
// The whole notice: picture, nickname through TextToHtml, text, the file path through TextToHtml.
std::string EndingNotice(const Facts& f, std::string_view nick, Ending e);

// --- completion ---
// The link area: "文件发送完毕" or "文件接受完毕" with the open-folder link (receiving end).
std::string CompleteAction(const Facts& f, std::string_view openFolderLink);
// The notice appended on completion; destPath and openFileLink on the receiving end only.
std::string CompleteNotice(const Facts& f, std::string_view destPath,
                           std::string_view openFileLink);

}  // namespace kal::TransferCards
