/*
 * Builds the HTML lines of a chat pane and decides what a click on a link in them does. The line
 * methods put a message together from numbered parts in BuildLine, and AppendLine counts the line,
 * masks filtered words, inserts it and scrolls. Names, rooms and flash pictures carry a key in a
 * "link[...]" href. A click brings that key back through PopupMenuAt to LinkClick, which tells
 * room, web, flash and user keys apart in that order. SelectedUserID joins the two halves of a
 * user click: LinkClick stores it, and the user menu's events read it later.
 */
#include "chatroom/room/chat/kalRoomEditWB.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "chatroom/room/ChatLinks.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/LanguageRes.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/chat/RoomFacePicker.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlSanitizer.h"
#include "platform/html/HtmlView.h"

namespace kal::room {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Text from a member or a server, safe as text and inside a quoted attribute value.
QString Esc(const QString& text) { return kal::EscapeHtml(text); }

// How a line names a user: "name[id]".
QString Label(const QString& name, std::int32_t id) {
    // Only the name needs escaping, since the brackets and digits are produced here: "Tom" with id
    // 12 gives "Tom[12]".
    return Esc(name) + u'[' + QString::number(id) + u']';
}

QString IdKey(std::int32_t id) { return QString::number(id); }

// A link key as the href of a line: "link[" + key + "]", nothing when the key is blank.
QString LinkTarget(const QString& key) {
    // Key "12" becomes "link[12]". The empty result for a blank key is what makes Span write plain
    // text instead of a link.
    return key.trimmed().isEmpty() ? QString() : "link[" + key + u']';
}

// A span of a line; a link part when the target is not empty.
QString Span(int part, const QString& text, const QString& target = {}) {
    // The text goes in unchanged because it may hold markup such as pictures, so callers escape or
    // sanitize it first. Only the target is escaped here.
    const QString cls = "part" + QString::number(part);
    if (target.isEmpty()) return "<span class=\"" + cls + "\">" + text + "</span>";
    return "<span class=\"" + cls + "\"><a href=\"" + Esc(target) + "\">" + text + "</a></span>";
}

// A strictly decimal number (an optional minus, then digits), or nothing.
std::optional<int> ReadDecimal(const QString& text) {
    // The pattern refuses forms toInt would accept, such as "+5" or " 5". Ten digits can still
    // exceed an int: "2147483647" is read, while "2147483648" passes the pattern, fails in toInt
    // and gives nothing.
    static const QRegularExpression kDecimal(QStringLiteral("^-?[0-9]{1,10}$"));
    if (!kDecimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The chat text's font tag, from checked fields only: a face name that cannot close its
// declaration or attribute, a number for the size, a colour from the colour value.
QString FontTag(const TChatFont& font) {
    // An unset style bit gives an empty string, so its placeholder leaves only a blank in the
    // declaration.
    const auto word = [&](TFontStyle style, const char* name) {
        return (font.Styles & style) ? QString::fromLatin1(name) : QString();
    };
    // All seven values go into one arg call, which replaces the placeholders in a single pass.
    // With chained calls a "%1" inside a font name would be taken for a placeholder. The caller
    // adds the closing font tag.
    return QStringLiteral(
               "<font style=\"font:%1 %2 %3pt; text-decoration: %4 %5; color:%6; "
               "font-family: %7;\">")
        .arg(word(fsItalic, "italic"), word(fsBold, "bold"), QString::number(font.Size),
             word(fsUnderline, "underline"), word(fsStrikeOut, "line-through"),
             Q(ColorToHtml(font.Color)), Esc(Q(CheckedFontName(font.Name))));
}

// Whether a link key is a web address rather than one of our keys: it holds "http://" or
// "www." anywhere, or starts with a web scheme (in any case: a member's links reach the page as
// http or https links only, and none of them may pass for a room, flash or user key).
bool IsWebKey(const QString& key) {
    const QString lower = key.trimmed().toLower();
    return lower.contains("http://") || lower.contains("www.") || lower.startsWith("https:") ||
           lower.startsWith("http:");
}

// The address to open for a web link key: only one that starts as a web address.
std::optional<QUrl> WebAddress(const QString& key) {
    // This is narrower than IsWebKey, which also accepts markers in the middle of a key; such a
    // key gives nothing here. The lower-case copy serves only for comparing, as the path of an
    // address can depend on case.
    const QString link = key.trimmed();
    const QString lower = link.toLower();
    if (lower.startsWith("http://") || lower.startsWith("https://")) {
        return QUrl(link, QUrl::StrictMode);
    }
    // Without a scheme QUrl would read the text as a relative path, so one is put in front.
    if (lower.startsWith("www.")) return QUrl("http://" + link, QUrl::StrictMode);
    return std::nullopt;
}

}  // namespace

TKalRoomChatEdit::TKalRoomChatEdit(QWidget* parent) : TEditWebBrowser(parent) { Build(); }

TKalRoomChatEdit::TKalRoomChatEdit(TChatSurface* surface, QWidget* parent)
    : TEditWebBrowser(surface, parent) {
    Build();
}

// Defined here, where TRoomFacePicker is a complete type, which deleting the picker held in
// facePicker_ needs.
TKalRoomChatEdit::~TKalRoomChatEdit() = default;

void TKalRoomChatEdit::Build() {
    EnableScrollbar = false;
    UserMenu = new QMenu(this);
    // The lambda keeps a pointer to the event member, not a copy of its handler. The handler is
    // looked up when the item is clicked, so one assigned long after Build still takes effect.
    const auto item = [this](const QString& caption, TPopupMenuEvent TKalRoomChatEdit::*event) {
        QAction* action = UserMenu->addAction(caption);
        connect(action, &QAction::triggered, this,
                [this, action, event] { RaiseMenuEvent(this->*event, action); });
    };
    item(QStringLiteral("赠送用户"), &TKalRoomChatEdit::OnSelectGive);
    item(QStringLiteral("用户资料"), &TKalRoomChatEdit::OnUserInfo);
    item(QStringLiteral("拒绝聊天"), &TKalRoomChatEdit::OnIsChat);
    item(QStringLiteral("定位用户"), &TKalRoomChatEdit::OnPosition);
    // PMViewLeft also acts as a switch: while it is null, LinkClick leaves user links unhandled.
    PMViewLeft = UserMenu;
    facePicker_ = std::make_unique<TRoomFacePicker>(
        this, [this](const TEmotionInfo& face) { InsertFace(face); });
}

// The id is the one LinkClick stored before it opened the menu. An event without a handler does
// nothing.
void TKalRoomChatEdit::RaiseMenuEvent(const TPopupMenuEvent& event, QObject* item) {
    if (event) event(item, SelectedUserID);
}

// --- lines ---

void TKalRoomChatEdit::SetLineLimits(int keepCount, int maxLines) {
    // KeepCount is the value the line counter restarts from after the pane is cleared, not a
    // number of old lines left standing; AppendLine shows the effect.
    KeepCount = keepCount;
    MaxLines = maxLines;
}

void TKalRoomChatEdit::AddChatLine(const QString& aClass, const QString& part1,
                                   const QString& part2, const QString& part3, const QString& part4,
                                   const QString& part5, const QString& part6, const QString& part7,
                                   const QString& link2, const QString& link4) {
    AppendLine(BuildLine(aClass, part1, part2, part3, part4, part5, part6, part7, link2, link4));
}

// Parts are inserted as given, so callers pass finished HTML. An empty part is skipped without
// renumbering the others: part 5 keeps the class "part5" even when part 4 is missing. Only parts 2
// and 4 can become links, through link2 and link4.
QString TKalRoomChatEdit::BuildLine(const QString& aClass, const QString& part1,
                                    const QString& part2, const QString& part3,
                                    const QString& part4, const QString& part5,
                                    const QString& part6, const QString& part7,
                                    const QString& link2, const QString& link4) const {
    const QString parts[] = {part1, part2, part3, part4, part5, part6, part7};
    QString line = "<div class=\"" + Esc(aClass) + "\">";
    for (int n = 1; n <= 7; ++n) {
        const QString& text = parts[n - 1];
        if (text.isEmpty()) continue;
        const QString target = n == 2 ? LinkTarget(link2) : n == 4 ? LinkTarget(link4) : QString();
        line += Span(n, text, target);
        // The break sets the heading of a room notice apart from its text. With an empty part 1
        // the loop has already moved on, so no break is written.
        if (n == 1 && aClass == "sysRoomNotice") line += "<br />";
    }
    return line + "</div>";
}

// Relies on BuildLine ending its result with "</div>": those six characters are cut off and
// written again after part 8, which keeps the part inside the line's div. With an empty text the
// line is appended unchanged.
void TKalRoomChatEdit::AddPart8(const QString& line, const QString& text, const QString& link) {
    QString html = line;
    if (!text.isEmpty()) {
        html.chop(6);  // "</div>"
        html += Span(8, text, LinkTarget(link)) + "</div>";
    }
    AppendLine(html);
}

void TKalRoomChatEdit::AppendLine(const QString& html) {
    // Without a document the line is dropped and not counted.
    if (!HasDocument()) return;
    if (++LineCount > MaxLines) {
        ClearAll();
        LineCount = KeepCount;
    }
    InsertAtEnd(MaskFilteredWords(html));
    if (EnableScroll) ScrollToBottom();
}

// The HTML is neither escaped nor sanitized on this path, so the caller must hand over finished
// markup.
void TKalRoomChatEdit::AddHtmlLine(const QString& html) { AppendLine(html + "<BR>"); }

void TKalRoomChatEdit::ClearAll() { ClearBody(); }

QString TKalRoomChatEdit::PictureHtml(const QString& file) const {
    return "<img src=\"" + Esc(file) + "\" />";
}

// Passes the sanitizer the resource folder, when one is set, ahead of the program's Picture
// folder. cleanPath removes a trailing slash, so "res/" is passed as "res".
QString TKalRoomChatEdit::Sanitized(const QString& html) const {
    QStringList folders{Q((Folders::ProgramDir() / "Picture").string())};
    if (!ResourcePath.isEmpty()) folders.prepend(QDir::cleanPath(ResourcePath));
    return kal::SanitizeHtml(html, folders);
}

void TKalRoomChatEdit::AddChat(std::int32_t senderId, const QString& senderName,
                               std::int32_t targetId, const QString& targetName, bool isWhisper,
                               const TChatFont& font, const QString& text, const QString& time,
                               const QString& senderPicture, const QString& targetPicture) {
    // Returning before AppendLine means a suppressed message does not use up the line count
    // either.
    if (DisReceChat) return;
    // Target id 0 shows its name without "[0]" but still gets the key "0". A click on it therefore
    // selects user 0 in LinkClick, which opens no menu.
    AddChatLine(isWhisper ? QStringLiteral("WhisperMsg") : QStringLiteral("PublicMsg"),
                PictureHtml(senderPicture), Label(senderName, senderId),
                "对" + PictureHtml(targetPicture),
                targetId == 0 ? Esc(targetName) : Label(targetName, targetId),
                isWhisper ? QStringLiteral("悄悄说:") : QStringLiteral("说:"),
                FontTag(font) + Sanitized(text) + "</font>", u'(' + Esc(time) + u')',
                IdKey(senderId), IdKey(targetId));
}

void TKalRoomChatEdit::AddGift(std::int32_t giverId, const QString& giverName,
                               std::int32_t receiverId, const QString& receiverName,
                               int pictureCount, int total, const QString& unit,
                               const TGiftRecord* gift, int count, const QString& giverPicture,
                               const QString& receiverPicture, bool anonymous) {
    // Gifts to the own user are shown even while gift lines are switched off.
    if (receiverId != MyUserID && DisReceGiveInfo) return;
    const QString file = gift ? ResourcePath + "Gift30/" + Q(gift->Picture) : QString();
    const QString picture = "<img src=\"" + Esc(file) + "\">";
    // At least one picture is shown: a count of 0 or less gives one, a count of 3 gives three.
    const QString pictures = picture.repeated(std::max(pictureCount, 1));
    // An anonymous giver stays visible to the receiver and to the giver. For others the picture,
    // the name and the link key all have to go, as the key alone would reveal the id.
    const bool hideGiver = anonymous && receiverId != MyUserID && giverId != MyUserID;
    const QString trimmedUnit = Esc(unit.trimmed());
    // Part 6 joins count and total with the same unit: count 10, total 50 and unit "朵" read "10朵
    // [共50朵]".
    AddChatLine(QStringLiteral("GiveMsg"),
                hideGiver ? QStringLiteral("[系统]") : "[系统]" + PictureHtml(giverPicture),
                hideGiver ? QStringLiteral("匿名 ") : Label(giverName, giverId),
                "给" + PictureHtml(receiverPicture), Label(receiverName, receiverId),
                "送" + (gift ? Esc(Q(gift->Name)) : QString()) + pictures,
                QString::number(count) + trimmedUnit + "  " + "[共" + QString::number(total) +
                    trimmedUnit + u']',
                {}, hideGiver ? QString() : IdKey(giverId), IdKey(receiverId));
}

void TKalRoomChatEdit::AddFlashGift(std::int32_t giverId, const QString& giverName,
                                    std::int32_t receiverId, const QString& receiverName,
                                    int flashNo, const TGiftRecord* gift,
                                    const QString& giverPicture, const QString& receiverPicture) {
    if (receiverId != MyUserID && DisReceGiveInfo) return;
    QString file;
    if (gift) {
        QString name = Q(gift->Picture);
        // Assumes an extension of three letters; the dot stays in the name, so only "gif" is added
        // below.
        name.chop(3);  // a flash file x.swf shows as its still x.gif
        file = ResourcePath + "Gift30/" + name + "gif";
    }
    // The names carry the user ids as their keys, as every other line's names do, so that a
    // click on them opens the user menu.
    const QString line = BuildLine(
        QStringLiteral("GiveMsg"), "[系统]" + PictureHtml(giverPicture), Label(giverName, giverId),
        "给" + PictureHtml(receiverPicture), Label(receiverName, receiverId),
        "送1个Flash表情<img src=\"" + Esc(file) + "\">", {}, {}, IdKey(giverId), IdKey(receiverId));
    // Flash number 7 becomes the key "PlayFlash:7", which ParseFlashLink reads back on a click so
    // that LinkClick can raise OnClickPlayFlash with 7.
    AddPart8(line, QStringLiteral("(播放)"), "PlayFlash:" + QString::number(flashNo));
}

void TKalRoomChatEdit::AddAllGiftLine(const QString& text, const QString& roomLabel,
                                      const QString& roomLink) {
    // The room label is part 2, so its key travels as link2; AddLabaLine has its label in part 4
    // and uses link4.
    AddChatLine(QStringLiteral("AllGiftMsg"),
                "<img src=\"" + Esc(ResourcePath + "Resource/laba.gif") + "\">" + Sanitized(text),
                Esc(roomLabel), {}, {}, {}, {}, {}, roomLink, {});
}

void TKalRoomChatEdit::AddLabaLine(const TChatFont& font, const QString& prefix,
                                   const QString& text, const QString& roomLabel,
                                   const QString& roomLink, int kind, const QString& bkImage) {
    // Kinds 3 and 4 share the icons of kinds 1 and 0, so kind 4 shows laba_0.gif. Other kinds name
    // their own file.
    if (kind == 3) kind = 1;
    if (kind == 4) kind = 0;
    const QString icon = ResourcePath + "Laba/laba_" + QString::number(kind) + ".gif";
    SetBkImage(bkImage);
    AppendLine(BuildLine(QStringLiteral("LabaMsg"), "<img src=\"" + Esc(icon) + "\">" + Esc(prefix),
                         {}, FontTag(font) + Sanitized(text) + "</font>", Esc(roomLabel), {}, {},
                         {}, {}, roomLink));
}

void TKalRoomChatEdit::AddInRoom(std::int32_t userId, const QString& nickName) {
    if (DisReceComeAndOut) return;
    AddChatLine(QStringLiteral("InRoomMsg"), {}, Label(nickName, userId),
                QStringLiteral("进入聊天室"), {}, {}, {}, {}, IdKey(userId), {});
}

void TKalRoomChatEdit::AddAtRoom(std::int32_t userId, const QString& nickName,
                                 const QString& label) {
    // Here the user's name is part 4 and carries the id key, while the label in part 2 stays plain
    // text.
    AddChatLine(QStringLiteral("AtRoomMsg"), QStringLiteral("提示"), Esc(label), {},
                Label(nickName, userId), QStringLiteral("在本房间"), {}, {}, {}, IdKey(userId));
}

void TKalRoomChatEdit::AddOutRoom(std::int32_t userId, const QString& nickName) {
    if (DisReceComeAndOut) return;
    // Both link keys are empty, so the name of someone who has left is plain text and opens no
    // menu.
    AddChatLine(QStringLiteral("OutRoomMsg"), {}, Label(nickName, userId),
                QStringLiteral("退出聊天室"), {}, {}, {}, {}, {}, {});
}

// The prefix is escaped but the text is inserted as HTML, so plain text must be escaped by the
// caller. Kind 5 takes the class that BuildLine gives a line break; kind 2, for example, becomes
// "SystemMsg2".
void TKalRoomChatEdit::AddSystem(int kind, const QString& prefix, const QString& text) {
    AddChatLine(kind == 5 ? QStringLiteral("sysRoomNotice") : "SystemMsg" + QString::number(kind),
                Esc(prefix), text, {}, {}, {}, {}, {}, {}, {});
}

void TKalRoomChatEdit::AddFunWord(std::int32_t senderId, const QString& senderName,
                                  std::int32_t targetId, const QString& targetName, int funWordNo,
                                  const QString& senderPicture, const QString& targetPicture) {
    const auto [before, after] = GetInterestingStrs(funWordNo);
    const QString sender = Label(senderName, senderId);
    // As in AddChat, id 0 shows the bare name without an id in brackets.
    const QString target = targetId == 0 ? Esc(targetName) : Label(targetName, targetId);
    if (before.empty()) {
        // Without a text before the target the line says what the sender did, once.
        AddChatLine(QStringLiteral("InterestMsg"), PictureHtml(senderPicture), sender,
                    Esc(Q(after)), {}, {}, {}, {}, {}, {});
        return;
    }
    // The names carry the user ids as their keys, as every other line's names do.
    AddChatLine(QStringLiteral("InterestMsg"), PictureHtml(senderPicture), sender,
                Esc(Q(before)) + PictureHtml(targetPicture), target, {}, Esc(Q(after)), {},
                IdKey(senderId), IdKey(targetId));
}

// --- clicks ---

int TKalRoomChatEdit::ParseRoomLink(const QString& key) {
    // Web keys are sorted out first so that none can pass for a room. A key without "RoomID:"
    // gives kNoRoom, and one whose rest is not a plain number gives kNoKey, so "RoomID:12" yields
    // 12 and "RoomID:x" yields kNoKey. The special values must not be positive, because LinkClick
    // takes a result above 0 for a room number.
    if (IsWebKey(key)) return kWebLink;
    const QString k = ParseLinkKey(key).trimmed();
    if (k.isEmpty()) return kNoKey;
    static const QString kRoom = QStringLiteral("RoomID:");
    const qsizetype p = k.indexOf(kRoom);
    if (p < 0) return kNoRoom;
    return ReadDecimal(k.mid(p + kRoom.size())).value_or(kNoKey);
}

int TKalRoomChatEdit::ParseFlashLink(const QString& key) {
    if (IsWebKey(key)) return -1;
    const QString k = ParseLinkKey(key).trimmed();
    static const QString kFlash = QStringLiteral("PlayFlash:");
    if (!k.startsWith(kFlash)) return -1;
    // Folds failures and negative numbers into -1, since 0 is a valid flash number: "PlayFlash:0"
    // gives 0, "PlayFlash:-5" gives -1.
    return std::max(ReadDecimal(k.mid(kFlash.size())).value_or(-1), -1);
}

// The whole key must be a decimal number; anything else gives 0, which LinkClick treats as no user
// to open a menu for.
std::int32_t TKalRoomChatEdit::ParseUserLink(const QString& key) {
    if (IsWebKey(key)) return 0;
    return ReadDecimal(ParseLinkKey(key)).value_or(0);
}

// A left click that LinkClick handles ends here. A left click it declines falls through to the
// same menu as a right click.
void TKalRoomChatEdit::PopupMenuAt(const QPoint& globalPos, bool isLeft) {
    if (isLeft && LinkClick(LinkKey(), globalPos)) return;
    if (PMViewRight) PMViewRight->popup(globalPos);
}

// Returns true when the click is used up. The order matters: the user branch at the end accepts
// whatever is left, even an empty key, so rooms, web links and flash pictures must be recognised
// before it.
bool TKalRoomChatEdit::LinkClick(const QString& key, const QPoint& globalPos) {
    const int room = ParseRoomLink(key);
    if (room > 0) {
        if (OnClickInRoom) OnClickInRoom(room);
        return true;
    }
    if (room == kWebLink) {
        // Only a link that starts as a web address leaves the program, in the user's browser;
        // one with the markers further inside opens nothing.
        if (const auto url = WebAddress(key)) HtmlView::OpenExternally(*url);
        return true;
    }
    const int flash = ParseFlashLink(key);
    if (flash >= 0) {
        if (OnClickPlayFlash) OnClickPlayFlash(flash);
        return true;
    }
    if (!PMViewLeft) return false;
    // Stored before the menu opens, because popup returns at once and RaiseMenuEvent reads the id
    // only when an item is chosen. A click on the own name is used up without an event or a menu;
    // id 0 is still reported to OnSelectUser.
    SelectedUserID = ParseUserLink(key);
    if (SelectedUserID == MyUserID) return true;
    if (OnSelectUser) OnSelectUser(this, SelectedUserID);
    if (SelectedUserID != 0) UserMenu->popup(globalPos);
    return true;
}

// --- faces ---

void TKalRoomChatEdit::ShowFacePicker(const TUserInfo_Chat* ownUser) {
    // The face catalogue and the handler are copied to the picker on each call, because they can
    // be assigned after Build has created it.
    facePicker_->Emotion = Emotion;
    facePicker_->OnVipFaceRefused = OnVipFaceRefused;
    facePicker_->ShowFacePicker(ownUser);
}

void TKalRoomChatEdit::FaceChosen(int group) {
    facePicker_->OnVipFaceRefused = OnVipFaceRefused;
    facePicker_->FaceChosen(group);
}

void TKalRoomChatEdit::InsertFace(const TEmotionInfo& face) {
    // Goes around AppendLine, so a face adds nothing to the line count and is not run through the
    // word filter.
    InsertAtEnd(" <IMG src=\"" + Esc(Q(face.FileOrg)) + "\">");
    if (EnableScroll) ScrollToBottom();
}

}  // namespace kal::room
