/*
 * Builds the HTML of audio/video invitation blocks and the updates that later change them inside a
 * transcript page. The functions that return HTML or a TBlockUpdate touch no page; the Show
 * functions append such HTML, and the Mark functions hand such an update to ApplyBlockUpdate,
 * which runs it as one script. A block's life starts with an invitation whose links carry the
 * partner's id, goes on with an answer or a cancellation, and may close with an end mark. The
 * state between these steps lives in the page, so the caller must pass the same id for the block
 * and for its later updates.
 */
#include "messenger/chat/uHtmlMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "messenger/chat/ChatHtml.h"
#include "messenger/core/MessageHtml.h"
#include "platform/html/HtmlSanitizer.h"
#include "platform/html/HtmlView.h"

namespace kal {

namespace {

using namespace Qt::StringLiterals;

// Stands in the sentences of multi-person blocks where Kind stands in the one-to-one blocks. It
// has no audio form, which is why the multi-person functions below pass true for isVideo.
const QString kMultiKind = u"多人视频"_s;

QString Kind(bool isVideo) { return isVideo ? u"视频"_s : u"音频"_s; }

// Nicknames enter the HTML through this conversion. The helpers below insert their text as markup,
// so a nickname passed to them without it could break the block or add elements to it.
QString Nick(const QString& nickname) {
    return QString::fromStdString(TextToHtml(nickname.toStdString()));
}

// The decimal id ends a link target: partner 1001 with the prefix "VHStop_" gives "VHStop_1001".
QString Partner(std::uint32_t partnerId) { return QString::number(partnerId); }

// A link to the target titled title reading text.
QString Link(const QString& target, const QString& title, const QString& text) {
    // Escapes the target alone. The title and the text go in as they are, so they must already be
    // valid HTML, and the title must hold no double quote; the callers here pass fixed words.
    return u"<a href=\""_s + EscapeHtml(target) + u"\" title=\""_s + title + u"\">"_s + text +
           u"</a>"_s;
}

// Chooses among the four pictures by two flags: video and closed gives "VideoClose.gif", audio and
// open gives "Audio.gif". An open picture goes with a pending or running conversation, a closed
// one with a refused, cancelled or ended one.
QString Picture(const QString& folder, bool isVideo, bool closed) {
    const QString name =
        QString(isVideo ? u"Video"_s : u"Audio"_s) + (closed ? u"Close.gif"_s : u".gif"_s);
    return InvitePictureUrl(folder, name);
}

// Lays out a new block with its open picture. The text is inserted as HTML because it carries
// links, so any nickname in it must have gone through Nick first.
QString Block(const QString& folder, const QString& id, bool isVideo, const QString& text) {
    const QString color = QString::fromLatin1(InviteBlockColor);
    // The id is escaped here because it stands in an attribute. The page turns it back into the
    // plain id, which is what the update script searches for, so TBlockUpdate takes the id
    // unescaped.
    const QString escapedId = EscapeHtml(id);
    // The update script depends on this structure: an img with the id plus "_img" and a span with
    // the bare id. Changing either tag or the suffix here without changing the selectors in the
    // script would leave blocks that no update finds.
    return u"<table width=\"100%\" style=\"font-size:9pt;border:1px solid "
           u"#808080;background-color:#FFFFCE;padding:2px;Scolor:"_s +
           color +
           u";margin-top:2px;margin-bottom:5px;filter: alpha(opacity=80);\"><tr><td>"_s
           u"<img id=\""_s +
           escapedId + u"_img\" src=\""_s + EscapeHtml(Picture(folder, isVideo, false)) +
           u"\" align=\"texttop\"> <span id=\""_s + escapedId + u"\" style=\"color:"_s + color +
           u"\">"_s + text + u"</span></td></tr></table>"_s;
}

// A line below a block: its colour, its picture and its text.
QString Line(const QString& color, const QString& picture, const QString& text) {
    // Both the colour and the text are inserted as written; the picture URL is escaped for its
    // attribute. The result becomes the Line of an update, which the script inserts as HTML.
    return u"<div style=\"color:"_s + color + u"\"><img src=\""_s + EscapeHtml(picture) +
           u"\" align=\"texttop\"> "_s + text + u"</div>"_s;
}

// The result is HTML, as the script inserts a mark with insertAdjacentHTML after it has reduced
// the old text to plain text.
QString Mark(const QString& text) { return u"<font color=\"#990000\">"_s + text + u"</font>"_s; }

// Declined is for an invitation the own user turned down, refused for one the partner turned down.
// The marks are built once at start-up, and Mark uses no other namespace-level object, so their
// order does not matter.
const QString kDeclined = Mark(u"（已拒绝）"_s);
const QString kRefused = Mark(u"（已被拒绝）"_s);
const QString kCancelled = Mark(u"（已取消）"_s);
const QString kEnded = Mark(u"（已结束）"_s);

// Text of a running conversation: the lead, then a link that ends it. The lead is inserted as
// HTML, so a nickname in it must already be converted. For partner 1001 the link's target is
// "VHStop_1001".
QString StopText(const QString& lead, std::uint32_t partnerId, const QString& title) {
    return lead + Link(u"VHStop_"_s + Partner(partnerId), title, u"结束"_s) + u" 。"_s;
}

// One script for every update: the data goes in as one JSON object. The text element is the
// SPAN with the block id and the picture the IMG with id + "_img", so that no other element
// that happens to carry the id (a picture marker of a message) is taken for them. A mark
// rewrites the text from its plain text (setting textContent escapes it as text), then adds the
// mark. A line joins the transcript's last append group when there is one, as appends do.
const QString kUpdateScript =
    uR"JS((function (u) {
  var t = document.querySelector('span#' + CSS.escape(u.id));
  if (!t) return false;
  if (u.picture) {
    var p = document.querySelector('img#' + CSS.escape(u.id + '_img'));
    if (p) p.setAttribute('src', u.picture);
  }
  if (u.html) t.innerHTML = u.html;
  if (u.mark) {
    t.textContent = t.textContent;
    t.insertAdjacentHTML('beforeend', u.mark);
  }
  if (u.line) {
    var b = document.body, g = b.lastElementChild;
    if (!(g && g.hasAttribute('data-kal-group'))) g = b;
    g.insertAdjacentHTML('beforeend', u.line);
    var s = document.scrollingElement || document.documentElement;
    if (s) s.scrollTop = s.scrollHeight;
  }
  return true;
})(%1))JS"_s;

}  // namespace

QString InvitePictureUrl(const QString& folder, const QString& name) {
    return QUrl::fromLocalFile(folder + u"Images/"_s + name).toString(QUrl::FullyEncoded);
}

// Inside this method Picture, Mark and Line are the fields of the update and hide the helper
// functions of the same names above.
QString TBlockUpdate::Script() const {
    QJsonObject data{{u"id"_s, Id}};
    // Empty fields are left out, so the script's tests skip their steps. An update therefore
    // cannot empty a block's text: an empty Html means that the text stays.
    if (!Picture.isEmpty()) data[u"picture"_s] = Picture;
    if (!Html.isEmpty()) data[u"html"_s] = Html;
    if (!Mark.isEmpty()) data[u"mark"_s] = Mark;
    if (!Line.isEmpty()) data[u"line"_s] = Line;
    // The JSON replaces the script's single %1 in one pass. What is inserted is not scanned again,
    // so a "%20" in a picture URL or a "%1" in a nickname comes through unchanged.
    return kUpdateScript.arg(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
}

// --- new blocks ---

QString AVInviteSentHtml(const QString& folder, std::uint32_t partnerId, const QString& nickname,
                         const QString& id, bool isVideo) {
    // The one word feeds both the sentence and the link's title, so the two cannot disagree on
    // audio or video.
    const QString k = Kind(isVideo);
    const QString text =
        u"您已邀请 "_s + Nick(nickname) + u" 加入"_s + k + u"对话，请等待回应或 "_s +
        Link(u"VHCancel_"_s + Partner(partnerId), u"取消"_s + k + u"对话邀请"_s, u"取消"_s) +
        u" 该邀请。"_s;
    // The block starts with the open picture; a later decline or cancellation swaps it through the
    // element with the "_img" id.
    return Block(folder, id, isVideo, text);
}

QString AVInviteReceivedHtml(const QString& folder, std::uint32_t partnerId,
                             const QString& nickname, const QString& id, bool isVideo) {
    const QString k = Kind(isVideo);
    // Both links carry the inviting partner's id and differ in the prefix alone, so the prefix
    // tells the two answers apart.
    const QString p = Partner(partnerId);
    const QString text =
        Nick(nickname) + u" 邀请您加入"_s + k + u"对话，您可以选择 "_s +
        Link(u"VHAccept_"_s + p, u"接受"_s + k + u"对话邀请"_s, u"接受"_s) + u" 或 "_s +
        Link(u"VHdecline_"_s + p, u"拒绝"_s + k + u"对话邀请"_s, u"拒绝"_s) + u" 该邀请。"_s;
    return Block(folder, id, isVideo, text);
}

QString MultiInviteSentHtml(const QString& folder, std::uint32_t partnerId, const QString& nickname,
                            const QString& id) {
    const QString text = u"您已邀请 "_s + Nick(nickname) + u" 加入"_s + kMultiKind +
                         u"对话，请等待回应或 "_s +
                         Link(u"VHCancel_"_s + Partner(partnerId),
                              u"取消"_s + kMultiKind + u"对话邀请"_s, u"取消"_s) +
                         u" 该邀请。"_s;
    // True selects the video picture. The updates for multi-person blocks pass true as well, so
    // the closed picture that replaces it is of the same kind.
    return Block(folder, id, true, text);
}

QString MultiInviteReceivedHtml(const QString& folder, std::uint32_t partnerId,
                                const QString& nickname, const QString& id) {
    const QString p = Partner(partnerId);
    const QString text =
        Nick(nickname) + u" 邀请您加入"_s + kMultiKind + u"对话，您可以选择 "_s +
        Link(u"VHAccept_"_s + p, u"接受"_s + kMultiKind + u"对话邀请"_s, u"接受"_s) + u" 或 "_s +
        Link(u"VHdecline_"_s + p, u"拒绝"_s + kMultiKind + u"对话邀请"_s, u"拒绝"_s) +
        u" 该邀请。"_s;
    // As in the sent form, the picture is the video one, whatever the sentence says.
    return Block(folder, id, true, text);
}

// --- updates ---

TBlockUpdate AVAnsweredUpdate(const QString& folder, std::uint32_t partnerId, const QString& id,
                              bool isVideo, bool accepted) {
    const QString k = Kind(isVideo);
    // Accepting replaces the whole text, so the accept and decline links disappear and an end link
    // takes their place. Picture stays unset, which leaves the open picture showing.
    if (accepted) {
        return {.Id = id,
                .Html = StopText(u"正在进行"_s + k + u"对话... "_s, partnerId,
                                 u"结束"_s + k + u"对话"_s)};
    }
    // Declining sets no new text: the mark step reduces the old text to plain text, so the links
    // turn into ordinary words, and then adds the mark. The picture becomes the closed one.
    return {.Id = id, .Picture = Picture(folder, isVideo, true), .Mark = kDeclined};
}

TBlockUpdate AVCancelledUpdate(const QString& folder, const QString& id, bool isVideo) {
    // Used for either side's block, since it needs no wording of its own: the sentence stays, its
    // links become plain words and the mark follows.
    return {.Id = id, .Picture = Picture(folder, isVideo, true), .Mark = kCancelled};
}

TBlockUpdate AVEndedUpdate(const QString& folder, const QString& nickname, const QString& id,
                           bool isVideo, bool byPartner) {
    // The nickname matters only when the partner ended the conversation. It is converted here
    // because the sentence becomes part of an HTML line.
    const QString who = byPartner ? Nick(nickname) + u" 结束了"_s : u"您 结束了"_s;
    // The mark also removes the end link: a running video block then reads "正在进行视频对话... 结束
    // 。（已结束）". Picture is unset, so the closed picture appears in the added line while the block
    // keeps its own.
    return {.Id = id,
            .Mark = kEnded,
            .Line = Line(u"#990000"_s, Picture(folder, isVideo, true),
                         who + Kind(isVideo) + u"对话。"_s)};
}

TBlockUpdate MultiAnswerReceivedUpdate(const QString& folder, std::uint32_t partnerId,
                                       const QString& nickname, const QString& id, bool accepted) {
    // Converted once and used as HTML in whichever branch follows.
    const QString n = Nick(nickname);
    if (accepted) {
        // The partner's acceptance is news to the own user, so besides the new text a line is
        // added below, with the open picture and in blue. A refusal gets a red line with the
        // closed picture.
        return {.Id = id,
                .Html = StopText(u"好友 "_s + n + u" 已加入"_s + kMultiKind + u"对话... "_s,
                                 partnerId, u"结束"_s + kMultiKind + u"对话"_s),
                .Line = Line(u"#000099"_s, Picture(folder, true, false),
                             n + u" 接受了您的"_s + kMultiKind + u"对话邀请。"_s)};
    }
    // Picture changes the block itself, while the picture inside Line belongs to the new line;
    // both are needed for the two to show the closed state.
    return {.Id = id,
            .Picture = Picture(folder, true, true),
            .Mark = kRefused,
            .Line = Line(u"#990000"_s, Picture(folder, true, true),
                         n + u" 拒绝了您的"_s + kMultiKind + u"对话邀请。"_s)};
}

TBlockUpdate MultiAnsweredUpdate(const QString& folder, std::uint32_t partnerId, const QString& id,
                                 bool accepted) {
    // This is the own user's answer, so no line announces it, unlike the partner's answer above.
    // Without a line the page does not scroll and the window does not flash.
    if (accepted) {
        return {.Id = id,
                .Html = StopText(u"正在进行"_s + kMultiKind + u"对话... "_s, partnerId,
                                 u"结束"_s + kMultiKind + u"对话"_s)};
    }
    return {.Id = id, .Picture = Picture(folder, true, true), .Mark = kDeclined};
}

TBlockUpdate MultiCancelledUpdate(const QString& folder, const QString& id) {
    // The closed video picture matches the open one that both multi-person invitations start with.
    return {.Id = id, .Picture = Picture(folder, true, true), .Mark = kCancelled};
}

TBlockUpdate MultiEndedUpdate(const QString& folder, const QString& nickname, const QString& id,
                              bool byPartner) {
    // These sentences are complete and speak of the end of sending video, so nothing is added to
    // them as AVEndedUpdate adds the kind.
    const QString who =
        byPartner ? Nick(nickname) + u" 结束了视频发送。"_s : u"您 结束了视频发送。"_s;
    return {.Id = id, .Mark = kEnded, .Line = Line(u"#990000"_s, Picture(folder, true, true), who)};
}

// --- on a transcript ---

void ShowAVInviteSent(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                      const QString& nickname, const QString& id, bool isVideo) {
    // The same id must be given to the later Mark calls, as it is the only tie between the
    // appended block and its updates.
    AppendHtml(view, AVInviteSentHtml(folder, partnerId, nickname, id, isVideo));
}

void ShowAVInviteReceived(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                          const QString& nickname, const QString& id, bool isVideo) {
    AppendHtml(view, AVInviteReceivedHtml(folder, partnerId, nickname, id, isVideo));
}

void ShowMultiInviteSent(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                         const QString& nickname, const QString& id) {
    AppendHtml(view, MultiInviteSentHtml(folder, partnerId, nickname, id));
}

void ShowMultiInviteReceived(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                             const QString& nickname, const QString& id) {
    AppendHtml(view, MultiInviteReceivedHtml(folder, partnerId, nickname, id));
}

void MarkAVAnswered(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                    const QString& /*nickname: neither answer shows it*/, const QString& id,
                    bool isVideo, bool accepted) {
    // The update goes to the block with this id; if the transcript does not hold it, the script
    // returns false and the page stays as it was.
    ApplyBlockUpdate(view, AVAnsweredUpdate(folder, partnerId, id, isVideo, accepted));
}

void MarkAVCancelled(HtmlView* view, const QString& folder, const QString& id, bool isVideo) {
    ApplyBlockUpdate(view, AVCancelledUpdate(folder, id, isVideo));
}

void MarkAVEnded(HtmlView* view, const QString& folder, const QString& nickname, const QString& id,
                 bool isVideo, bool byPartner) {
    ApplyBlockUpdate(view, AVEndedUpdate(folder, nickname, id, isVideo, byPartner));
}

void MarkMultiAnswerReceived(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                             const QString& nickname, const QString& id, bool accepted) {
    ApplyBlockUpdate(view, MultiAnswerReceivedUpdate(folder, partnerId, nickname, id, accepted));
}

void MarkMultiAnswered(HtmlView* view, const QString& folder, std::uint32_t partnerId,
                       const QString& id, bool accepted) {
    ApplyBlockUpdate(view, MultiAnsweredUpdate(folder, partnerId, id, accepted));
}

void MarkMultiCancelled(HtmlView* view, const QString& folder, const QString& id) {
    ApplyBlockUpdate(view, MultiCancelledUpdate(folder, id));
}

void MarkMultiEnded(HtmlView* view, const QString& folder, const QString& nickname,
                    const QString& id, bool byPartner) {
    ApplyBlockUpdate(view, MultiEndedUpdate(folder, nickname, id, byPartner));
}

void ApplyBlockUpdate(HtmlView* view, const TBlockUpdate& update) {
    // Without a view the update is dropped; it is not kept for later.
    if (!view) return;
    std::function<void(const QVariant&)> done;
    // Only an update with a line needs the script's result, since the flash is for new content.
    // Otherwise the callback stays empty.
    if (!update.Line.isEmpty()) {
        // The result comes back through a callback that may run after the view is gone, so a
        // guarded pointer is captured; it reads as null once the view is destroyed.
        const QPointer<HtmlView> guard(view);
        done = [guard](const QVariant& found) {
            // The guard must be tested first, before the window is asked for. A false result means
            // that the block was not found and no line was added, so there is nothing to flash
            // for.
            if (guard && found.toBool() && guard->window()->isVisible())
                FlashIfInactive(guard->window());
        };
    }
    view->RunInPage(update.Script(), std::move(done));
}

}  // namespace kal
