/*
 * Keeps the room's member list in step with the server and carries chat both ways. Register ties
 * message numbers to handlers; a member record is cleaned, listed and then welcomed, while a
 * departure draws its line before the record is removed and MemberGone lets the other areas forget
 * him. Chat and fun-word packets become a TChatLine that NameBoth completes from the member list
 * before the view shows it. OnEnter resets the state held between packets: two send ticks and the
 * blocked-text set. The free functions at the top decide order, look and visibility of the tree
 * rows.
 */
#include "chatroom/room/RoomMembers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "chatroom/room/LanguageRes.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/RoomView.h"
#include "messenger/core/UserRecord.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

// Counted in GBK, where a Chinese character takes two bytes, so a row holds eight of them.
constexpr std::size_t kTreeNameBytes = 16;
constexpr std::uint8_t kManagerTreeLeftOut = 14;  // temporary managers

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, and
    // the bytes of Chinese UTF-8 text are negative where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The hour has no leading zero: five past nine gives "9:05:00". The longest text, such as
// "23:59:59", is 8 bytes, which just fills the 8-byte time fields of the packets.
std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string Trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

// Layout of a chat message as received: 9013, and 19014 once its ids are swapped.
//   8 u32 sender | 16 u32 target | 20 short string[8] time | 29 u8 private | 30 u8 auto-reply
//   31 u8 display flag | 32 short string[15] font | 48 u32 size | 52 u32 colour | 56 u8 styles
//   57 u32 text length n | 61 n bytes text
struct ReceivedChat {
    // A short string takes a length byte plus its capacity, which fixes the next offset: time at
    // 20 with capacity 8 ends before 29, and font at 32 with capacity 15 ends before 48.
    static constexpr std::size_t kSender = 8, kTarget = 16, kTime = 20, kPrivate = 29,
                                 kAutoReply = 30, kDisplay = 31, kFont = 32, kFontSize = 48,
                                 kFontColor = 52, kStyles = 56, kLength = 57, kText = 61;
};

// The chat message as sent, 19012 (75 + n bytes).
struct SentChat {
    // These offsets differ from those of the received message, so the two layouts can't be
    // swapped. The price takes bytes 41 to 44 and the font's length byte is at 46; byte 45 belongs
    // to no field here.
    static constexpr std::size_t kTarget = 26, kTime = 30, kPrivate = 39, kAutoReply = 40,
                                 kPrice = 41, kFont = 46, kFontSize = 62, kFontColor = 66,
                                 kStyles = 70, kLength = 71, kText = 75;
    static constexpr std::size_t kTimeCapacity = 8, kFontCapacity = 15;
};

// 9084: +8 sender | +16 target | +20 i32 number | +24 short string[8] time, written on receipt.
constexpr std::size_t kFunSender = 8, kFunTarget = 16, kFunNumber = 20, kFunTime = 24;
// With its length byte the time takes 9 bytes, 24 to 32, so a packet must hold at least 33 bytes
// before the time is written into it.
constexpr std::size_t kFunTimeCapacity = 8;

}  // namespace

// --- trees ---

bool CanSeeHiddenUser(const TRightSet& levelSet, const TRightSet& roleSet, std::uint8_t level,
                      std::uint8_t role) {
    const TRightSet seen = levelSet | roleSet;
    // The result starts as true, so a member with level 0 is seen whatever his role is. The role
    // is a second chance only after the level failed: level 5 outside the union with role 3 inside
    // it is seen, and level 5 outside with role 0 is not.
    bool result = true;
    if (level != 0) result = seen.Has(level);
    if (!result && role != 0) result = seen.Has(role);
    return result;
}

// The sets come from the viewer and the numbers from the member, so swapping the arguments asks
// the opposite question.
bool CanSeeHiddenUser(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member) {
    return CanSeeHiddenUser(viewer.Level().Set(RankSet::SeeHidden),
                            viewer.Role().Set(RankSet::SeeHidden), member.Level().Id(),
                            member.Role().Id());
}

bool ShowsToViewer(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member) {
    return !member.Hidden() || CanSeeHiddenUser(viewer, member);
}

// With keys 3 (added) and 5 (node) the added member goes first; with equal keys, id 100 goes
// before id 200. The signed comparison puts ids from 0x80000000 up before the small ones.
bool MemberTreeBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node) {
    const std::int16_t addedKey = added.TreeKey();
    const std::int16_t nodeKey = node.TreeKey();
    if (nodeKey != addedKey) return nodeKey > addedKey;
    return static_cast<std::int32_t>(node.UserID()) > static_cast<std::int32_t>(added.UserID());
}

bool QueueTreeBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node) {
    return node.QueuePlace() > added.QueuePlace() || node.UserID() == added.UserID();
}

std::string MemberTreeName(const TUserInfo_Chat& member) {
    const std::string gbk = member.NickNameGbk();
    const std::string_view trimmed = TrimBlanks(gbk);
    // The length is tested with the blanks still on, but the cut gets the trimmed text, so blanks
    // at the ends don't use up any of the 16 bytes. Both work on GBK; conversion to UTF-8 comes
    // last because it changes the byte count.
    if (gbk.size() <= kTreeNameBytes) return Gbk::ToUtf8(trimmed);
    return Gbk::ToUtf8(Gbk::Cut(trimmed, kTreeNameBytes));
}

std::uint32_t MemberNameColour(const TUserInfo_Chat& member) {
    return member.HasDrawnRole() ? member.Role().Color() : member.Level().Color();
}

// The microphone type wins over the status picture: type 6 gives picture 7, and type 0 falls back
// to the status.
int MemberMicPicture(const TUserInfo_Chat& member) {
    return member.MicType() != 0 ? member.MicType() + 1 : member.StatusPicture();
}

std::string MemberRolePictureName(const TUserInfo_Chat& member) {
    const std::uint8_t role = member.Role().Id();
    if (role < 1 || role > 14) return {};
    const std::string name = Trimmed(member.Role().Name());
    if (name.empty()) return {};
    // The role name becomes part of a file name, so it goes through SafeBaseName with the
    // extension already attached.
    return Folders::SafeBaseName(name + ".bmp");
}

bool MatchesSearch(const TUserInfo_Chat& member, std::string_view searchText) {
    if (searchText.empty()) return true;
    const std::string wanted = LowerAscii(searchText);
    // The id is matched as decimal text anywhere in the number, so "12" finds user 3125 as well as
    // 1200.
    return LowerAscii(member.NickName()).find(wanted) != std::string::npos ||
           std::to_string(member.UserID()).find(wanted) != std::string::npos;
}

bool ShowsInUserTree(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member,
                     std::string_view searchText) {
    return ShowsToViewer(viewer, member) && MatchesSearch(member, searchText);
}

bool ShowsInManagerTree(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member,
                        std::string_view searchText) {
    const std::uint8_t role = member.Role().Id();
    return role != 0 && role != kManagerTreeLeftOut && MatchesSearch(member, searchText) &&
           ShowsToViewer(viewer, member);
}

bool ShowsInQueueTree(const TUserInfo_Chat& member) { return member.MicType() == mt_SetterMic; }

// --- handlers ---

TRoomMembers::TRoomMembers(TRoomContext& context, TRoomView& view)
    : TRoomArea(context, view), TimeText(LocalTimeText) {}

// Each handler captures this, so the object must outlive the dispatcher's use of them.
void TRoomMembers::Register(TRoomDispatcher& d) {
    d.On(kMemberList, [this](RoomPacket& p) { OnMemberList(p); });
    d.On(kMemberEntered, [this](RoomPacket& p) { OnMemberEntered(p); });
    d.On(kMemberLeft, [this](RoomPacket& p) { OnMemberLeftPacket(p); });
    d.On(kChat, [this](RoomPacket& p) { OnChat(p); });
    d.On(kPrivateChat, [this](RoomPacket& p) { OnPrivateChat(p); });
    d.On(kChatRefused, [this](RoomPacket& p) { OnChatRefused(p); });
    d.On(kFunWord, [this](RoomPacket& p) { OnFunWordPacket(p); });
    d.On(kFunWordAnswer, [this](RoomPacket& p) { OnFunWordAnswer(p); });
    d.On(kProfile, [this](RoomPacket& p) { OnProfile(p); });
}

void TRoomMembers::OnEnter() {
    // Both intervals start at entry, not at the first message: with a chat interval of 5 seconds,
    // a registered user without a role waits 5 seconds after entering before his first line is
    // accepted.
    chatTick_ = ctx_.Now();
    funWordTick_ = ctx_.Now();
    textBlocked_.clear();
}

std::string TRoomMembers::HeadOf(const TUserInfo_Chat* member) const {
    // The empty last component leaves a separator at the end of the path, so GetHeadPicture
    // receives a directory prefix.
    return GetHeadPicture(
        std::filesystem::path(ctx_.Levels.ProgramDir) / "Picture" / "Resource" / "", member);
}

void TRoomMembers::Clean(TUserInfo_Chat& member) {
    // Nicknames reach lines, boxes and trees: they lose their angle brackets and anything after
    // a line break here, once.
    member.SetNickNameGbk(StripAngleChars(member.NickNameGbk()));
}

// For a listed id only the bytes are copied; the listed object stays at its address and the new
// one is destroyed on return. Callers must therefore go on with the returned pointer, not with the
// record they passed in.
TUserInfo_Chat* TRoomMembers::AddOrUpdate(std::unique_ptr<TUserInfo_Chat> member) {
    if (!ctx_.Members.Exists(member->UserID())) return ctx_.Members.Add(std::move(member));
    TUserInfo_Chat* listed = ctx_.Members.Find(member->UserID());
    listed->Bytes = member->Bytes;
    return listed;
}

void TRoomMembers::SendMicDataRequest(std::uint32_t userId) {
    RoomPacketWriter w = ctx_.Packet(kMicDataRequest, 30);
    w.U32(20, userId).U32(24, ctx_.SessionValue).U16(28, ctx_.SessionWord);
    ctx_.Send(w);
}

void TRoomMembers::OnMemberList(RoomPacket& p) {
    const RoomPacketReader r(p);
    constexpr std::size_t kFirst = 24;
    // The announced number at 20 is not used directly as the loop bound; Count gets it together
    // with the start and the size of a record. Record i then starts at 24 + i * kSize.
    const std::size_t count = r.Count(r.U32(20), kFirst, TUserInfo_Chat::kSize);
    std::vector<std::uint32_t> arrived;
    arrived.reserve(count);
    bool ownArrived = false;
    // The batch needs a name: an unnamed temporary would end at once, whereas this one spans the
    // loop, the refreshes and the repaint.
    const TUserManage::Batch batch(ctx_.Members);
    for (std::size_t i = 0; i < count; ++i) {
        auto record = TUserInfo_Chat::ReadOwned(p, kFirst + i * TUserInfo_Chat::kSize);
        if (!record) break;
        Clean(*record);
        TUserInfo_Chat* member = AddOrUpdate(std::move(record));
        if (member == nullptr) continue;
        arrived.push_back(member->UserID());
        ownArrived = ownArrived || ctx_.IsOwn(member->UserID());
        // Welcome comes after the record is listed, and takes the listed one. The own user gets
        // his full welcome line here, because OnMemberEntered skips him.
        Welcome(*member, Arrival::Listed);
        if (member->MicType() == mt_PubMic) SendMicDataRequest(member->UserID());
    }
    // The trees are asked again about this packet's members only; the own record carries the
    // rights that decide whom the trees show, so when it came every member is asked again.
    if (ownArrived) {
        ctx_.Members.RefreshViews();
    } else {
        for (const std::uint32_t id : arrived) ctx_.Members.RefreshMember(id);
    }
    view_.RepaintUserTree();
}

void TRoomMembers::OnMemberEntered(RoomPacket& p) {
    const RoomPacketReader r(p);
    // The own id is turned away before the record is read; his record and his welcome come by way
    // of OnMemberList.
    if (ctx_.IsOwn(r.U32(8))) return;
    auto record = TUserInfo_Chat::Read(p, 20);
    if (!record) return;
    // A member listed already keeps his record; the line is of the one that came.
    TUserInfo_Chat& member = *record;
    Clean(member);
    ctx_.Members.Add(member);
    // The hidden test is made here because Welcome itself would draw a plain entry line for a
    // hidden member when his level has no template.
    if (ShowsToViewer(ctx_.OwnUser(), member)) Welcome(member, Arrival::New);
    view_.RepaintUserTree();
}

// picturePart must point to a string that starts empty: it is written only when the level's
// picture file exists, yet is read for every member but the own one. A level without a picture
// simply gives a line without an image.
std::string TRoomMembers::WelcomeLine(const TUserInfo_Chat& member,
                                      std::string* picturePart) const {
    // The text is put into HTML, so its special characters are escaped first.
    const std::string welcome = EscapeHtml(Trimmed(member.Level().Welcome()));
    if (ctx_.IsOwn(member.UserID())) return "[提示]:您是" + welcome + " 欢迎进入本房间！";
    const std::string levelName = Trimmed(member.Level().Name());
    const std::filesystem::path picture = std::filesystem::path(ctx_.Levels.ProgramDir) /
                                          "Picture" / "Rate" /
                                          Folders::SafeBaseName(levelName + ".gif");
    if (!levelName.empty() && std::filesystem::exists(picture)) {
        *picturePart = "<img src=\"" + EscapeHtml(picture.string()) + "\">";
    }
    return "[提示]: " + *picturePart + "欢迎 " + welcome + " " +
           MemberLink(member.UserID(), member.NickName(), ctx_.OwnID()) + " 进入本房间";
}

// Without a template, a new arrival gets the plain entry line and a listed member gets none. With
// one, listed members other than the own user get the short "at room" line, while new arrivals and
// the own user get the filled template. Hidden members get neither of these two.
void TRoomMembers::Welcome(const TUserInfo_Chat& member, Arrival arrival) {
    const std::uint32_t id = member.UserID();
    const bool own = ctx_.IsOwn(id);
    const std::string* tmpl = ctx_.Levels.WelcomeFor(Trimmed(member.Level().Name()));
    if (tmpl == nullptr) {
        if (arrival == Arrival::New) view_.AddEnterLine(id, member.NickName());
        return;
    }
    if (arrival == Arrival::Listed && !own) {
        if (!member.Hidden()) {
            view_.AddAtRoomLine(id, member.NickName(), Trimmed(member.Level().Welcome()));
        }
        return;
    }
    if (member.Hidden()) return;
    TWelcomeValues values;
    // One call fills two fields: the line is the return value, and the picture part is stored on
    // the way so that the template can also place it separately.
    values.Line = WelcomeLine(member, &values.Picture);
    values.WelcomeText = Trimmed(member.Level().Welcome());
    values.Member = MemberLink(id, member.NickName(), ctx_.OwnID());
    values.UserID = id;
    const std::string html = FillWelcomeTemplate(*tmpl, values);
    view_.AddHtmlLine(own ? std::string() : MemberTarget(id), html, own);
}

void TRoomMembers::OnMemberLeftPacket(RoomPacket& p) {
    const std::uint32_t id = RoomPacketReader(p).U32(8);
    // The exit line needs the nickname and the hidden state from the record, so it has to be drawn
    // before Remove. The clean-up below runs even when the id isn't listed.
    if (const TUserInfo_Chat* member = ctx_.Members.Find(id); member && id != 0) {
        if (ShowsToViewer(ctx_.OwnUser(), *member)) view_.AddExitLine(id, member->NickName());
    }
    ctx_.Members.Remove(id);
    MemberGone(id);
}

// This does not touch the member list itself; the caller removes the record first, as
// OnMemberLeftPacket does. The two areas may be absent and are tested for null.
void TRoomMembers::MemberGone(std::uint32_t userId) {
    view_.RemoveTarget(userId);
    textBlocked_.erase(userId);
    if (ctx_.PrivateMicsArea) ctx_.PrivateMicsArea->ClosePrivateView(userId);
    if (ctx_.GiftsArea) ctx_.GiftsArea->RemoveMemberGifts(userId);
    // A handler must not add to or remove from MemberLeftHandlers while it runs, as that would
    // invalidate this loop's iterators.
    for (const auto& handler : MemberLeftHandlers) handler(userId);
}

namespace {

// The chat line of a received message, ids and texts as the packet holds them.
TChatLine ReadChatLine(const RoomPacketReader& r) {
    // Nicknames and head pictures stay empty here, since the packet has only ids; NameBoth
    // supplies them afterwards.
    TChatLine line;
    line.SenderID = r.U32(ReceivedChat::kSender);
    line.TargetID = r.U32(ReceivedChat::kTarget);
    line.Time = r.ShortString(ReceivedChat::kTime, 8);
    line.Private = r.U8(ReceivedChat::kPrivate) != 0;
    line.AutoReply = r.U8(ReceivedChat::kAutoReply) != 0;
    line.DisplayFlag = r.U8(ReceivedChat::kDisplay);
    line.FontName = r.ShortString(ReceivedChat::kFont, 15);
    line.FontSize = r.U32(ReceivedChat::kFontSize);
    line.FontColor = r.U32(ReceivedChat::kFontColor);
    line.FontStyles = r.U8(ReceivedChat::kStyles);
    line.Html = r.Text(ReceivedChat::kText, r.U32(ReceivedChat::kLength));
    return line;
}

}  // namespace

void TRoomMembers::ShowPrivate(const TChatLine& line) {
    view_.AddPrivateChat(line);
    if (!view_.IsWindowActive()) view_.FlashWindow();
}

// SenderID and TargetID must be set before the call. Both are looked up before anything is
// written, so a false answer leaves the line unchanged.
bool TRoomMembers::NameBoth(TChatLine& line) const {
    const TUserInfo_Chat* sender = ctx_.Members.Find(line.SenderID);
    const TUserInfo_Chat* target = ctx_.Members.Find(line.TargetID);
    if (sender == nullptr || target == nullptr) return false;
    line.SenderNick = sender->NickName();
    line.TargetNick = target->NickName();
    line.SenderHead = HeadOf(sender);
    line.TargetHead = HeadOf(target);
    return true;
}

void TRoomMembers::OnChat(RoomPacket& p) {
    TChatLine line = ReadChatLine(RoomPacketReader(p));
    // The own user's messages are dropped because OnSendChat has already drawn them; showing them
    // again would double the line.
    if (IsTextBlocked(line.SenderID) || ctx_.IsOwn(line.SenderID)) return;
    if (!NameBoth(line)) return;
    if (ctx_.IsOwn(line.TargetID)) {
        ShowPrivate(line);
    } else if (!line.Private) {
        view_.AddPublicChat(line);
    }
}

void TRoomMembers::OnPrivateChat(RoomPacket& p) {
    // 19014 carries the addressee first; the swap makes it read as 9013 (the packet holds both
    // ids: its minimum size covers them).
    constexpr std::size_t kFirst = ReceivedChat::kSender, kSecond = ReceivedChat::kTarget;
    if (p.size() < kSecond + 4) return;
    // Own id 100 at offset 8 and sender 200 at 16 become sender 200 at 8 and target 100 at 16. The
    // swap changes the packet itself, so it must happen once, before ReadChatLine.
    std::swap_ranges(p.begin() + kFirst, p.begin() + kFirst + 4, p.begin() + kSecond);
    TChatLine line = ReadChatLine(RoomPacketReader(p));
    if (IsTextBlocked(line.SenderID) || !ctx_.IsOwn(line.TargetID)) return;
    if (NameBoth(line)) ShowPrivate(line);
}

void TRoomMembers::OnChatRefused(RoomPacket& p) {
    const char* text = nullptr;
    switch (RoomPacketReader(p).U32(20)) {
        case 1:
            text = "用户等级小于本房间公聊最低用户等级,请升级会员！";
            break;
        case 2:
            text = "用户等级小于本房间私聊最低用户等级,请升级会员！";
            break;
        case 3:
            text = "巡管号码禁止聊天！";
            break;
        default:
            return;
    }
    view_.AddSystemLine(2, kPublicPane, text, "[提示]:");
}

bool TRoomMembers::RegisteredMayChat(bool whisper) {
    const TUserInfo_Chat& own = ctx_.OwnUser();
    // The rules below bind only registered users and visitors with role 0; others pass without a
    // check and leave chatTick_ alone.
    if (!own.IsRegisteredOrVisitor() || own.Role().Id() != 0) return true;
    // Permission flag 0 covers public chat and flag 1 private chat.
    if (!TestRoomFlag(ctx_.RoomInfo.ChatPermissions(), whisper ? 1 : 0)) {
        view_.AddSystemLine(3, kPrivatePane,
                            whisper ? "本房间不允许注册用户私聊！您所发送的信息未发出！"
                                    : "本房间不允许注册用户公聊！您所发送的信息未发出！",
                            "[提示]:");
        return false;
    }
    // The interval is a signed number of seconds on the form: a negative one switches it off.
    const std::int64_t interval =
        static_cast<std::int64_t>(static_cast<std::int32_t>(ctx_.RoomInfo.ChatInterval())) * 1000;
    // With an interval of 5, a message 3200 ms after the last is refused, as 3200 < 5000. The
    // product is 64-bit because 3,000,000 seconds would already overflow 32 bits in milliseconds.
    if (interval >= 0 && TickDiff(ctx_.Now(), chatTick_) < interval) {
        view_.AddSystemLine(3, kPrivatePane,
                            "注册用户的公聊间隔时间还没有到！您所发送的信息未发出！", "[提示]:");
        return false;
    }
    // A true answer starts the next interval, so this must be called once per message; a refusal
    // leaves the old tick, and retrying doesn't lengthen the wait.
    chatTick_ = ctx_.Now();
    return true;
}

void TRoomMembers::OnSendChat(const TChatToSend& chat) {
    if (!RegisteredMayChat(chat.Whisper)) return;
    // The limit counts GBK bytes, so 1000 bytes hold 500 Chinese characters, which would take 1500
    // in UTF-8. The conversion has to come before the test.
    std::string text = Gbk::FromUtf8(chat.Html);
    if (text.size() > kMaxChatBytes) {
        text = Gbk::Cut(text, kMaxChatBytes);
        view_.ShowMessage("你发送的文本内容过大,将自动截断", "提示");
    }
    // The time is taken once, so the own line and the packet carry the same text.
    const std::string time = TimeText();
    // An auto-reply goes out marked private even when Whisper is not set.
    const bool whisper = chat.Whisper || chat.AutoReply;

    TChatLine own;
    own.SenderID = chat.SenderID;
    own.TargetID = chat.TargetID;
    // When either party is no longer listed, nothing is shown and nothing is sent.
    if (!NameBoth(own)) return;
    own.Private = whisper;
    own.FontName = chat.FontName;
    own.FontSize = chat.FontSize;
    own.FontColor = chat.FontColor;
    own.FontStyles = chat.FontStyles;
    // The text is converted back from the cut GBK form, so the sender sees what goes out, not what
    // he typed beyond the limit.
    own.Html = Gbk::ToUtf8(text);
    own.AutoReply = chat.AutoReply;
    own.Time = time;
    view_.AddPrivateChat(own);

    // The packet is sized for the text exactly: 10 bytes of text give 85. The length written at 71
    // must match the bytes placed at 75.
    RoomPacketWriter w = ctx_.Packet(kSendChat, SentChat::kText + text.size());
    w.U32(SentChat::kTarget, chat.TargetID)
        .ShortString(SentChat::kTime, time, SentChat::kTimeCapacity)
        .U8(SentChat::kPrivate, whisper ? 1 : 0)
        .U8(SentChat::kAutoReply, chat.AutoReply ? 1 : 0)
        .U32(SentChat::kPrice, chat.TotalPrice)
        .ShortString(SentChat::kFont, chat.FontName, SentChat::kFontCapacity)
        .U32(SentChat::kFontSize, chat.FontSize)
        .U32(SentChat::kFontColor, chat.FontColor)
        .U8(SentChat::kStyles, chat.FontStyles)
        .U32(SentChat::kLength, static_cast<std::uint32_t>(text.size()))
        .Bytes(SentChat::kText, text);
    ctx_.Send(w);
}

void TRoomMembers::OnSelectFunWord(std::uint32_t userId, const std::string& /*nickName*/,
                                   std::int32_t number) {
    const std::int32_t elapsed = TickDiff(ctx_.Now(), funWordTick_);
    // A negative difference doesn't block the user. In the tip, whole-second division rounds the
    // wait up: after 500 ms it says 2 seconds, after 1500 ms it says 1, and it can't reach 0.
    if (elapsed >= 0 && static_cast<std::uint32_t>(elapsed) < kFunWordSpacingMs) {
        view_.AddTipLine(
            2, kPublicPane,
            "发送系统语言时间间隔为2秒，现在还有" + std::to_string(2 - elapsed / 1000) + "秒。");
        return;
    }
    RoomPacketWriter w = ctx_.Packet(kSendFunWord, 131);
    w.U32(26, userId).I32(30, number);
    ctx_.Send(w);
    // The wait is registered under the request number and the addressee's id; OnFunWordAnswer must
    // remove it with the same pair.
    ctx_.OverTime.Add(static_cast<std::int32_t>(kSendFunWord), static_cast<std::int32_t>(userId));
    funWordTick_ = ctx_.Now();
}

void TRoomMembers::OnFunWordAnswer(RoomPacket& p) {
    const RoomPacketReader r(p);
    // The pending wait is cleared before the result is looked at, so failed requests are cleared
    // too.
    ctx_.OverTime.Remove(static_cast<std::int32_t>(kSendFunWord), r.I32(20));
    const std::uint32_t result = r.U32(16);
    // Read as signed, 0xFFFFFFFF is -1 and ends here like 0, without a tip.
    if (static_cast<std::int32_t>(result) <= 0) return;
    std::string text;
    if (result == 1) text = "不能对自己发送趣语";
    if (result == 2) text = "接受趣语用户已经退出房间，发送失败";
    view_.AddTipLine(2, kPrivatePane, text);
}

void TRoomMembers::OnFunWordPacket(RoomPacket& p) {
    // The time goes into the packet as the chat lines read it; the write stays inside it.
    if (p.size() < kFunTime + 1 + kFunTimeCapacity) return;
    records::SetShortString(&p[kFunTime], kFunTimeCapacity, TimeText());
    const RoomPacketReader r(p);
    TChatLine line;
    line.SenderID = r.U32(kFunSender);
    line.TargetID = r.U32(kFunTarget);
    line.Time = r.ShortString(kFunTime, kFunTimeCapacity);
    if (!NameBoth(line)) return;
    const std::int32_t number = r.I32(kFunNumber);
    const bool toOwn = ctx_.IsOwn(line.TargetID);
    // Numbers below 4001 are texts looked up by GetStr and shown as ordinary chat lines; 4001 and
    // above go to the view as a number in a TFunWordLine. The later cast to unsigned is exact
    // because only numbers from 4001 up reach it.
    if (number < kFirstFunWordLine) {
        line.Html = EscapeHtml(GetStr(number));
        if (toOwn) {
            ShowPrivate(line);
        } else {
            view_.AddPublicChat(line);
        }
        return;
    }
    TFunWordLine fun;
    fun.SenderID = line.SenderID;
    fun.SenderNick = line.SenderNick;
    fun.SenderHead = line.SenderHead;
    fun.TargetHead = line.TargetHead;
    fun.Number = static_cast<std::uint32_t>(number);
    fun.ToOwnUser = toOwn;
    fun.TargetNick = line.TargetNick;
    fun.TargetID = line.TargetID;
    view_.AddFunWordLine(fun);
    // This path doesn't go through ShowPrivate, so it flashes the window itself.
    if (toOwn && !view_.IsWindowActive()) view_.FlashWindow();
}

// Doesn't ask whether the user is listed; OnUserInfo adds that test for its callers.
void TRoomMembers::RequestUserInfo(std::uint32_t userId) {
    RoomPacketWriter w = ctx_.Packet(kProfileRequest, 30);
    w.U32(26, userId);
    ctx_.Send(w);
    ctx_.OverTime.Add(static_cast<std::int32_t>(kProfileRequest),
                      static_cast<std::int32_t>(userId));
}

void TRoomMembers::OnUserInfo(std::uint32_t userId) {
    if (!ctx_.Members.Exists(userId)) {
        view_.AddTipLine(2, kPrivatePane, "用户已不在房间！");
        return;
    }
    RequestUserInfo(userId);
}

void TRoomMembers::OnProfile(RoomPacket& p) {
    const RoomPacketReader r(p);
    constexpr std::size_t kRecord = 20;
    // The record's first four bytes serve as the id that RequestUserInfo registered, so the wait
    // ends under the same pair.
    ctx_.OverTime.Remove(static_cast<std::int32_t>(kProfileRequest), r.I32(kRecord));
    // The record as far as it came; what is missing reads as zero.
    std::vector<std::uint8_t> bytes(TUserRecord::kSize, 0);
    // A record longer than kSize is cut there, and a shorter one leaves the zeros of the buffer
    // behind it.
    const std::size_t present = std::min(TUserRecord::kSize, p.size() - kRecord);
    std::copy_n(p.begin() + kRecord, present, bytes.begin());
    ByteReader reader(bytes);
    view_.ShowUserInfo(TUserRecord::Read(reader));
}

void TRoomMembers::ToggleTextBlocked(std::uint32_t userId) {
    // erase returns 1 when the id was blocked, which unblocks it and skips the insert; 0 means it
    // wasn't, so it is added. Two calls restore the first state.
    if (!textBlocked_.erase(userId)) textBlocked_.insert(userId);
}

void TRoomMembers::OnIsChat(std::uint32_t userId) {
    if (!ctx_.Members.Exists(userId)) {
        view_.AddTipLine(2, kPrivatePane, "用户已不在房间！");
        return;
    }
    ToggleTextBlocked(userId);
}

void TRoomMembers::OnPosition(std::uint32_t userId, const std::string& nickName) {
    if (!ctx_.Members.Exists(userId)) {
        view_.AddTipLine(
            2, kPrivatePane,
            EscapeHtml(nickName) + "[" + std::to_string(userId) + "]" + "已不在房间！");
        return;
    }
    view_.LocateUser(userId);
}

void TRoomMembers::OnSelectAddUser(std::uint32_t userId) {
    // Id 0 stands for no member and leaves the selection as it is.
    if (userId != 0) view_.SelectUserInTrees(userId);
}

bool TRoomMembers::OnSelectToGive(std::uint32_t userId) {
    if (ctx_.Members.Exists(userId)) return true;
    view_.AddTipLine(2, kPrivatePane, "你操作的用户已不在房间！");
    return false;
}

bool TRoomMembers::OnValidatePrice(std::uint32_t totalPrice, bool current) const {
    constexpr std::uint16_t kPriceFreeRoom = 8;
    // In a room of this type the caller's own answer is handed back and the coins aren't looked
    // at. Elsewhere a balance equal to the price is enough: 100 coins pay for 100.
    if (ctx_.RoomInfo.Type() == kPriceFreeRoom) return current;
    return ctx_.OwnUser().Coins() >= totalPrice;
}

}  // namespace kal::room
