#pragma once

#include <QString>
#include <cstdint>

namespace kal {

class HtmlView;

// Audio/video invitation blocks of a transcript: a pale-yellow box with a picture, a line of
// text and the links that accept, decline, cancel or end ("VHCancel_", "VHAccept_",
// "VHdecline_", "VHStop_" + the partner's decimal id). A new block is appended to the
// transcript; later the same block is rewritten in place, found by its id (the text element,
// a SPAN, has the block id; the picture element the block id + "_img"), and some updates add a
// line below it.
//
// The HTML and the updates are built by pure functions (tests read them without a page); the
// routines with a view append the HTML (AppendHtml) or run the update as one script in the
// view's isolated world. Nicknames go in as plain text and are converted with TextToHtml here;
// a mark rewrites the text element from its own plain text, so a nickname stays literal
// through every mark.
//
// `folder` is the program folder as the configuration holds it (ChatCFG.AppPath, ending with
// '/'); the pictures are its Images/Video.gif, Audio.gif, VideoClose.gif and AudioClose.gif.
// A block id is chosen by the caller, unique in its transcript.

// The colour of a block's text.
inline constexpr auto InviteBlockColor = "#545454";

// The file URL of a picture of the program folder's "Images/" (name like "Video.gif").
QString InvitePictureUrl(const QString& folder, const QString& name);

// One update of an existing block, found by its id. Applied by one script: when the text
// element is missing nothing changes (and no line is added); otherwise, in this order, the
// picture element's src becomes Picture (when set and the picture is there), the text
// element's inner HTML becomes Html (when set), Mark is appended after the text element's
// current plain text (when set), and Line is appended to the transcript's end, which then
// scrolls to it (when set).
struct TBlockUpdate {
    QString Id{};
    QString Picture{};
    QString Html{};
    QString Mark{};
    QString Line{};

    // The isolated-world script; its result is true when the block was found.
    QString Script() const;
};

// --- new blocks (pure) ---
QString AVInviteSentHtml(const QString& folder, std::uint32_t partnerId, const QString& nickname,
                         const QString& id, bool isVideo);
QString AVInviteReceivedHtml(const QString& folder, std::uint32_t partnerId,
                             const QString& nickname, const QString& id, bool isVideo);
QString MultiInviteSentHtml(const QString& folder, std::uint32_t partnerId, const QString& nickname,
                            const QString& id);
QString MultiInviteReceivedHtml(const QString& folder, std::uint32_t partnerId,
                                const QString& nickname, const QString& id);

// --- updates (pure) ---
TBlockUpdate AVAnsweredUpdate(const QString& folder, std::uint32_t partnerId, const QString& id,
                              bool isVideo, bool accepted);
TBlockUpdate AVCancelledUpdate(const QString& folder, const QString& id, bool isVideo);
TBlockUpdate AVEndedUpdate(const QString& folder, const QString& nickname, const QString& id,
                           bool isVideo, bool byPartner);
TBlockUpdate MultiAnswerReceivedUpdate(const QString& folder, std::uint32_t partnerId,
                                       const QString& nickname, const QString& id, bool accepted);
TBlockUpdate MultiAnsweredUpdate(const QString& folder, std::uint32_t partnerId, const QString& id,
                                 bool accepted);
TBlockUpdate MultiCancelledUpdate(const QString& folder, const QString& id);
TBlockUpdate MultiEndedUpdate(const QString& folder, const QString& nickname, const QString& id,
                              bool byPartner);

// --- on a transcript ---
// New blocks, appended with AppendHtml (ChatHtml.h).
void ShowAVInviteSent(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                      const QString& nickname, const QString& id, bool isVideo);
void ShowAVInviteReceived(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                          const QString& nickname, const QString& id, bool isVideo);
void ShowMultiInviteSent(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                         const QString& nickname, const QString& id);
void ShowMultiInviteReceived(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                             const QString& nickname, const QString& id);

// Updates; each runs its TBlockUpdate. A line added flashes the view's window as AppendHtml does.
void MarkAVAnswered(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                    const QString& nickname, const QString& id, bool isVideo, bool accepted);
void MarkAVCancelled(HtmlView* view, const QString& folder, const QString& id, bool isVideo);
void MarkAVEnded(HtmlView* view, const QString& folder, const QString& nickname, const QString& id,
                 bool isVideo, bool byPartner);
void MarkMultiAnswerReceived(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                             const QString& nickname, const QString& id, bool accepted);
void MarkMultiAnswered(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                       const QString& id, bool accepted);
void MarkMultiCancelled(HtmlView* view, const QString& folder, const QString& id);
void MarkMultiEnded(HtmlView* view, const QString& folder, const QString& nickname,
                    const QString& id, bool byPartner);

// Runs one update on the view.
void ApplyBlockUpdate(HtmlView* view, const TBlockUpdate& update);

}  // namespace kal
