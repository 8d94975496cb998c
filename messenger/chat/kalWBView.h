#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "messenger/core/DateTime.h"
#include "messenger/peer/TransferView.h"
#include "platform/html/HtmlView.h"

namespace kal {

class DesktopCardView;

// The read-only transcript of a conversation: a page written by the view, to whose body each
// message (a heading line, then the text with its emoticon pictures) and each notice line is
// appended. The page's scripts never run and it never navigates (HtmlView).
//
// What reaches the page from other users is made harmless here: message text is HTML reduced
// to the allow-list (SanitizeHtml, pictures only from the picture folder's "Emotion/" and
// "Emotion3D/"), nicknames are text (entities already in them are kept, so a name that went
// through TextToHtml shows as it should), notice text is reduced to the allow-list too (escape
// foreign pieces of a notice with EscapeHtml before composing it). AddHtml is for HTML that our
// own code wrote.
//
// Links: an http or https link opens in the user's browser (OpenExternally) and never replaces
// the transcript. Every other link is raised as ActionLinkClicked with its href as written;
// unless links are off, a user link "id:<user id>:<nickname>" (any letter case of "id") of
// another user also raises OnSelectUser.
//
// Every message and notice is a block, and the blocks go into groups (GroupAppends), so an
// append costs the same however long the transcript has grown.
//
// Use: construct with the form, InitView once (the chat panel does it), then AddMessage,
// AddTip and AddHtml. Calls made while the page loads are queued and applied in order.
class TkalWBView : public HtmlView {
    Q_OBJECT
public:
    explicit TkalWBView(QWidget* parent = nullptr);

    // Stored with the form; nothing consults them.
    bool DisReceChatPub = false;
    bool DisReceGiveInfo = false;
    int UserID = 0;
    // The own user's id (InitView sets it): links to it select nobody.
    int UserIDMy = 0;
    // A user link of another user was clicked (links on): the view, the id, the nickname.
    std::function<void(TkalWBView* sender, int userId, const QString& nickName)> OnSelectUser;
    // EnableScroll (from HtmlView): after appends the view scrolls to its end, once for the
    // appends made in one turn of the event loop.

    // Stores the values and writes the page skeleton. pictureFolder holds "Emotion/" and
    // "Emotion3D/" (it ends with '/'; relative pictures resolve there); backGround is a picture
    // for the page background, empty for none.
    void InitView(int userIdMy, int kind, const QString& pictureFolder, bool linksOff,
                  const QString& backGround);
    // Appends one block (DIV) holding the heading (nickname and time "HH:NN:SS", green for the
    // own messages, blue for others) and then "&nbsp;" + the text with its emoticons + "<BR>".
    // userId is not used. The block gets a line key of its own (LastMessageKey).
    void AddMessage(int userId, const QString& nickName, TDateTime time, const QString& text,
                    bool isMine, bool allow3D);
    // The key of the message block appended last (0 before the first). Keys are unique in the
    // program, so a key of a window that has since closed names no line of another window.
    quint64 LastMessageKey() const { return lastMessageKey_; }
    // Marks the message's block as not delivered: class "undelivered" and the red notice
    // "消息发送失败" at its end, once. False when this page holds no such line.
    bool MarkNotDelivered(quint64 lineKey);
    // A notice line, one block (DIV): kind 1 red, kind 2 plain, every other kind blue.
    void AddTip(int kind, const QString& text);
    // Appends HTML of our own to the end of the body, then scrolls when EnableScroll is set.
    void AddHtml(const QString& html);
    // "\e" + four characters becomes the picture <picture folder>Emotion/<code>.gif, "\E" + four
    // characters the picture of Emotion3D/ (or nothing when 3D emoticons are not allowed),
    // in the order they stand; an escape cut short at the end takes what is there as its code.
    QString ExpandEmotions(const QString& text, bool allow3D) const;
    // Replaces the whole document; relative addresses resolve in the picture folder.
    void LoadHtml(const QString& page);

    int Kind() const { return kind_; }
    QString PictureFolder() const { return pictureFolder_; }
    QString BackGround() const { return backGround_; }
    bool LinksOff() const { return linksOff_; }
    int SelectedUserID() const { return selectedUserId_; }
    QString SelectedNickName() const { return selectedNickName_; }

    // The page that InitView writes.
    static QString PageSkeleton(const QString& backGround);
    // "HH:NN:SS" of a date-time.
    static QString TimeText(TDateTime time);

signals:
    // A link that is not a web link was clicked: its href exactly as written. The owner decides
    // what it means (and maps action links to what its own code recorded).
    void ActionLinkClicked(const QString& rawTarget);

private:
    void OnLinkClicked(const QString& rawTarget);
    void SelectUserFromLink(const QString& target);
    QStringList EmotionFolders() const;
    static QString Block(const QString& lines);

    int kind_ = 0;
    quint64 lastMessageKey_ = 0;
    QSet<quint64> lineKeys_;  // the message blocks of the current page
    QString pictureFolder_;
    QString backGround_;
    bool linksOff_ = false;
    int selectedUserId_ = 0;
    QString selectedNickName_;
    // --- transfer cards: the peer sessions change their cards in place by element id ---
public:
    // The transfer sessions' view of this transcript (kalWBViewCards.cpp).
    TransferCardView& Cards();
    // A missing element ends the change; ids and values go into the page as JSON strings, so
    // a key from a peer cannot break out of them.
    void SetElementStyle(const QString& id, const QString& property, const QString& value);
    void SetElementAttribute(const QString& id, const QString& name, const QString& value);

private:
    std::unique_ptr<TransferCardView> cards_;
    // --- desktop cards: a session's card marks its action line in one step ---
public:
    // The desktop sessions' view of this transcript (kalWBViewCards.cpp).
    DesktopCardView& DesktopCards();
    // The element's inner HTML := its inner text, as text, followed by html: one script in
    // the isolated world, so its links are gone and no page script runs in between.
    void MarkElementText(const QString& id, const QString& html);

private:
    std::unique_ptr<TransferCardView> desktopCards_;  // a DesktopCardView
};

}  // namespace kal
