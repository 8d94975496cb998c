/*
 * Handles the room's gifts from the click to the display. A gift goes out through SendGift and
 * waits in the time-out list until its answer arrives; the notice then updates the own record and
 * the tallies at once and joins a display queue, which the pump drains line by line through
 * ShowNextGift. Big-gift records from the join answer and from the list share one path that splits
 * them between a stored list and the marquee. The exchange and the paid microphone follow the same
 * pattern of command and answer. The hooks set in the constructor tie all this to the pump.
 */
#include "chatroom/room/RoomGifts.h"

#include <algorithm>

#include "chatroom/hall/kalUtils.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/RoomView.h"
#include "messenger/core/DateTime.h"
#include "platform/base/Gbk.h"
#include "platform/base/Tick.h"

namespace kal::room {
namespace {

// Codes of this area.
constexpr std::uint32_t kGiveGift = 20020, kGiftAnswer = 20021, kGiftNotice = 9083, kBigGift = 8004,
                        kBigGiftList = 8002, kOwnCoins = 10140, kExchange = 20030,
                        kExchangeAnswer = 20031, kPaidMicGiftAsked = 21101, kPaidMicGift = 21105,
                        kPaidMicGiftAnswer = 21106;

// Microphone types: 5 is what PrivateViews.IsWatching is asked about when coins run out, 4 is
// compared with the receiver's type in the member list.
constexpr std::uint8_t kPaidMicType = 5, kConfirmMicType = 4;

// Offsets of the gift notice 9083 and the big-gift lists.
constexpr std::size_t kNoticeGiverName = 20, kNoticeReceiverName = 51;
// The 34 must stay equal to TRoomCore::kJoinBigGifts, with which the core counts the same records.
constexpr std::size_t kBigGiftListFirst = 20, kJoinBigGiftsFirst = 34;

// A field takes one byte more than its capacity, for the length: the giver's name at 20 ends where
// the receiver's begins, 20 + 31 = 51.
constexpr std::size_t kNickCapacity = 30;

// A nickname as the room shows it: no angle brackets, first line only.
std::string CleanNickName(std::string_view name) { return StripAngleChars(name); }

// Cleans the nickname field at `at` of a received packet in place; the field lies inside the
// packet (its code's minimum size holds it), and a cleaned name is never longer.
void CleanNickNameField(RoomPacket& p, std::size_t at) {
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (at > p.size() || kNickCapacity + 1 > p.size() - at) return;
    const std::string clean = CleanNickName(RoomPacketReader(p).ShortString(at, kNickCapacity));
    // The writer covers the whole field of 31 bytes, so the copy below replaces the entire old
    // name even when the cleaned one is shorter.
    ByteWriter w(kNickCapacity + 1);
    Gbk::WriteShortUtf8(w, clean, kNickCapacity);
    std::copy(w.Data().begin(), w.Data().end(), p.begin() + static_cast<std::ptrdiff_t>(at));
}

// "yyyy-mm-dd hh-mm-ss" (or with a two-digit year): the big-gift marquee's time.
std::string MarqueeTime(double time, bool twoDigitYear) {
    std::string text = DateTimeText(time);  // "yyyy-MM-dd HH:mm:ss"
    // Position 10 is the blank after the date, so only the time changes: 12:30:45 becomes
    // 12-30-45. Dropping two characters afterwards shortens the year.
    std::replace(text.begin() + 10, text.end(), ':', '-');
    return twoDigitYear ? text.substr(2) : text;
}

// The 16 bits that 21105 takes, widened again with their sign.
std::int32_t Widen16(std::uint32_t v) {
    // Only the low 16 bits count: 70000 becomes 4464 and 65535 becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

}  // namespace

// --- TBigGiftRecord ---

std::uint32_t TBigGiftRecord::Key() const { return Reader().U32(kKey); }
std::uint32_t TBigGiftRecord::GiverID() const { return Reader().U32(kGiver); }
std::string TBigGiftRecord::GiverName() const {
    return Reader().ShortString(kGiverName, kNameCapacity);
}
std::uint32_t TBigGiftRecord::ReceiverID() const { return Reader().U32(kReceiver); }
std::string TBigGiftRecord::ReceiverName() const {
    return Reader().ShortString(kReceiverName, kNameCapacity);
}
std::uint32_t TBigGiftRecord::GiftID() const { return Reader().U32(kGift); }
std::uint32_t TBigGiftRecord::Count() const { return Reader().U32(kCount); }
double TBigGiftRecord::Time() const {
    ByteReader r(Bytes.data(), Bytes.size());
    return r.At(kTime).F64();
}
std::uint16_t TBigGiftRecord::Kind() const { return Reader().U16(kKind); }

// --- TGiftShowEntry ---

TGiftShowEntry TGiftShowEntry::FromNotice(const RoomPacketReader& n) {
    // RunCount and LinesShown are not in the notice; ShowNextGift builds them up while the entry
    // is displayed.
    TGiftShowEntry e;
    e.GiverID = n.U32(8);
    e.ReceiverID = n.U32(16);
    e.GiverName = n.ShortString(kNoticeGiverName, kNickCapacity);
    e.ReceiverName = n.ShortString(kNoticeReceiverName, kNickCapacity);
    e.GiftID = n.U32(82);
    e.Shown = n.U32(86);
    e.NotShown = n.U32(90);
    e.GiverCost = n.U32(94);
    e.ReceiverCredit = n.U32(98);
    e.GiverCoins = n.U32(102);
    e.GiverGiftValue = n.U32(106);
    e.ReceiverCoins = n.U32(110);
    e.ReceiverGiftValue = n.U32(114);
    e.CreditedInCoins = n.U8(118) != 0;
    e.Text4 = n.ShortString(119, 4);
    e.Text10 = n.ShortString(124, 10);
    e.Anonymous = n.U8(139) != 0;
    return e;
}

std::array<std::uint8_t, TGiftShowEntry::kSize> TGiftShowEntry::Bytes() const {
    ByteWriter w(kSize);
    w.At(0).U32(GiverID);
    Gbk::WriteShortUtf8(w.At(4), GiverName, 30);
    w.At(35).U32(ReceiverID);
    Gbk::WriteShortUtf8(w.At(39), ReceiverName, 30);
    // NotShown comes before Shown here, the reverse of the notice, where Shown is at 86 and
    // NotShown at 90. The nine values fill 92 to 127, which puts the coins flag at 128, directly
    // before Text4 at 129.
    w.At(92).U32(GiftID).U32(NotShown).U32(Shown).U32(GiverCost).U32(ReceiverCredit);
    w.U32(GiverCoins).U32(GiverGiftValue).U32(ReceiverCoins).U32(ReceiverGiftValue);
    w.U8(CreditedInCoins ? 1 : 0);
    Gbk::WriteShortUtf8(w.At(129), Text4, 4);
    Gbk::WriteShortUtf8(w.At(134), Text10, 10);
    w.At(145).U8(Anonymous ? 1 : 0).U32(RunCount);
    std::array<std::uint8_t, kSize> out{};
    std::copy_n(w.Data().begin(), kSize, out.begin());
    return out;
}

// --- TRoomGifts ---

TRoomGifts::TRoomGifts(TRoomContext& ctx, TRoomView& view)
    : TRoomArea(ctx, view), catalogue_(&GiftCatalogue()), autoGifts_(ctx.clock) {
    // A paid private view pays every minute; the 200 ms rule is for the user's own clicks.
    autoGifts_.SetOnAutoGive([this](std::uint32_t user, std::int32_t gift, std::int32_t count) {
        SendGift(user, gift, count, {}, {});
    });
    // The three hooks hold a pointer to this object, so it must stay where it is for as long as
    // the context may call them.
    ctx_.AutoGiftsTick = [this] { autoGifts_.Tick(); };
    ctx_.GiftDisplayStep = [this] { ShowNextGift(); };
    ctx_.JoinBigGifts = [this](const RoomPacket& join, std::size_t count) {
        JoinBigGifts(join, count);
    };
}

// Takes only the codes that come in; 20020, 20030 and 21105 are commands this area sends. To be
// called once per dispatcher, because On throws on a code that has a handler already.
void TRoomGifts::Register(TRoomDispatcher& d) {
    d.On(kGiftAnswer, [this](RoomPacket& p) { OnGiftAnswer(p); });
    d.On(kGiftNotice, [this](RoomPacket& p) { OnGiftNotice(p); });
    d.On(kBigGift, [this](RoomPacket& p) { OnBigGift(p); });
    d.On(kBigGiftList, [this](RoomPacket& p) { OnBigGiftList(p); });
    d.On(kOwnCoins, [this](RoomPacket& p) { OnOwnCoins(p); });
    d.On(kExchangeAnswer, [this](RoomPacket& p) { OnExchangeAnswer(p); });
    d.On(kPaidMicGiftAsked, [this](RoomPacket& p) { OnPaidMicGiftAsked(p); });
    d.On(kPaidMicGiftAnswer, [this](RoomPacket& p) { OnPaidMicGiftAnswer(p); });
}

void TRoomGifts::OnEnter() {
    // The spacing starts at entry, so a gift clicked within kGiftSpacingMs of entering is refused
    // as too fast.
    giftSentTick_ = ctx_.Now();
    bigGifts_.clear();
    if (TRoomMembers* members = ctx_.MembersArea) {
        // Appends without looking for an earlier entry; this relies on EnterRoom running OnEnter
        // no more than once.
        members->MemberLeftHandlers.push_back(
            [this](std::uint32_t userId) { RemoveMemberGifts(userId); });
    }
}

// --- giving ---

void TRoomGifts::GiveGift(std::int32_t giftId, std::int32_t count) {
    const std::uint32_t now = ctx_.Now();
    // Unsigned subtraction stays right when the tick counter wraps: sent at 4294967290 and clicked
    // at 100 gives 106. A refused click does not move giftSentTick_, so impatient clicking does
    // not lengthen the wait.
    if (now - giftSentTick_ < kGiftSpacingMs) {
        view_.AddTipLine(2, kPrivatePane, "你送礼的速度太快了,请休息一会");
        return;
    }
    const std::uint32_t receiver = view_.ChatTargetID();
    const TGiftRecord* gift = catalogue_->GetGift(giftId);
    // A gift id the catalogue does not know goes out as a plain gift, without dedication or room
    // name.
    if (gift && gift->AsksDedication()) {
        const std::optional<std::string> word = view_.AskDedication();
        // Cancelling sends nothing and leaves the spacing as it was.
        if (!word) return;
        SendGift(receiver, giftId, count, *word, ctx_.RoomInfo.Name());
    } else {
        SendGift(receiver, giftId, count, {}, {});
    }
    // The tick was read before the dedication dialog, so time spent in the dialog counts towards
    // the spacing.
    giftSentTick_ = now;
}

void TRoomGifts::SendGift(std::uint32_t receiver, std::int32_t giftId, std::int32_t count,
                          const std::string& word, const std::string& roomName) {
    RoomPacketWriter w = ctx_.Packet(kGiveGift, 131);
    // The fields follow each other without a gap: a word of capacity 40 takes 41 bytes from 39 to
    // 80, and the room name takes 51 from 80 to 131, the size of the command.
    w.U32(26, receiver).I32(30, giftId).I32(34, count);
    w.U8(38, view_.GiftAnonymity() ? 1 : 0);
    w.ShortString(39, word, 40).ShortString(80, roomName, 50);
    ctx_.Send(w);
    // The wait is keyed by code and receiver. OnGiftAnswer removes it with the same cast of the
    // receiver's id, so both sides must keep the same form.
    ctx_.OverTime.Add(kGiveGift, static_cast<std::int32_t>(receiver));
}

void TRoomGifts::BatchGift() {
    std::vector<const TUserInfo_Chat*> members;
    for (std::size_t i = 0; i < ctx_.Members.Count(); ++i) {
        const TUserInfo_Chat* m = ctx_.Members.Get(i);
        // User id 0 is the 大家 entry and not a single member; the own user is left out because the
        // server refuses gifts to oneself (result 2).
        if (m && m->UserID() != 0 && !ctx_.IsOwn(m->UserID())) members.push_back(m);
    }
    const std::optional<TBatchGiftChoice> choice = view_.AskBatchGift(members);
    if (!choice) return;
    // Sends one command per chosen user in a single run. The spacing check sits in GiveGift, so it
    // neither applies here nor is restarted by a batch.
    for (const std::uint32_t user : choice->Users)
        SendGift(user, choice->GiftID, choice->Count, {}, {});
}

// --- answers ---

std::string TRoomGifts::GiftResultText(std::uint32_t result, std::uint32_t given) {
    // Only result 6 uses `given`, the number that the balance did cover. A code without a text
    // gives an empty string.
    switch (result) {
        case 1:
            return "房间禁止送礼";
        case 2:
            return "不能给自己送礼";
        case 3:
            return "收礼用户不存在";
        case 4:
            return "送礼速度太快了";
        case 5:
            return "你帐户的余额为0";
        case 6:
            return "你帐户的余额不足送指定数量的礼品，实际送出的礼品数为 " + std::to_string(given);
        case 19:
            return "你帐户的余额不足送1份礼品";
        case 20:
            return "不能给游客送礼";
        case 21:
            return "号码被查封,你不能送礼";
        case 22:
            return "对方号码被查封,不允许收礼";
        default:
            return {};
    }
}

void TRoomGifts::OnGiftAnswer(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t result = r.U32(16);
    const std::uint32_t receiver = r.U32(20);
    // Removed before the result is looked at, so a refusal ends the wait just as a success does.
    ctx_.OverTime.Remove(kGiveGift, static_cast<std::int32_t>(receiver));
    constexpr std::uint32_t kWentThrough = 7;
    // Results 0 and 7 write no line here; 7 may still lead to the confirm microphone below.
    if (result > 0 && result != kWentThrough)
        view_.AddTipLine(1, kPrivatePane, GiftResultText(result, r.U32(59)));
    // Result 6 is left out although it also concerns the balance: part of the gifts did go
    // through.
    if (result == 5 || result == 19) {
        OutOfCoinsFor(receiver);
    } else if (result == kWentThrough && ctx_.RoomInfo.GiftOpensMic()) {
        GiftReachedConfirmMic(receiver);
    }
}

void TRoomGifts::OutOfCoinsFor(std::uint32_t receiver) {
    // An unset hook counts as not watching, so a failed ordinary gift to someone whose paid view
    // is not open ends here.
    if (!PrivateViews.IsWatching || !PrivateViews.IsWatching(receiver, kPaidMicType)) return;
    // Without this the automatic gift would be tried again for a view that is being closed.
    autoGifts_.Remove(receiver);
    view_.AddTipLine(2, kPrivatePane, "你帐户的余额不够，将自动关闭收费私麦视频，请及时冲值。");
    if (PrivateViews.StopPaidView) PrivateViews.StopPaidView(receiver);
}

void TRoomGifts::GiftReachedConfirmMic(std::uint32_t receiver) {
    // Three conditions must hold before a view is requested: the receiver's microphone is of the
    // confirm type, he is not being watched yet, and no earlier gift has already led to a request.
    if (ctx_.Members.GetMicType(receiver) != kConfirmMicType) return;
    if (PrivateViews.IsWatching && PrivateViews.IsWatching(receiver, 0)) return;
    if (std::find(giftOpened_.begin(), giftOpened_.end(), receiver) != giftOpened_.end()) return;
    view_.AddTipLine(2, kPrivatePane, "送礼金额已经超过自动打开对方确认私麦所需的金额");
    if (PrivateViews.RequestPrivateView) PrivateViews.RequestPrivateView(receiver);
    // Remembers the receiver so that further gifts do not ask again; the entry goes when he leaves
    // the room or ForgetGiftOpened is called.
    giftOpened_.push_back(receiver);
}

void TRoomGifts::OnGiftNotice(RoomPacket& p) {
    // The names are cleaned inside the packet before it is parsed, so the queue entry and the
    // tally record both get the clean form.
    CleanNickNameField(p, kNoticeGiverName);
    CleanNickNameField(p, kNoticeReceiverName);
    TGiftShowEntry entry = TGiftShowEntry::FromNotice(RoomPacketReader(p));

    TGiftDetailRec detail;
    detail.GiverID = entry.GiverID;
    detail.GiverName = entry.GiverName;
    detail.ReceiverID = entry.ReceiverID;
    detail.ReceiverName = entry.ReceiverName;
    detail.GiftID = entry.GiftID;
    detail.Text = entry.Text10;
    // Taken on arrival, before ShowNextGift starts counting NotShown down.
    detail.Count = entry.NotShown;
    detail.GiverCost = entry.GiverCost;
    detail.ReceiverCredit = entry.ReceiverCredit;

    TUserInfo_Chat& own = ctx_.OwnUser();
    // The receiver is tested first, as in ShowOwnProgress. The record takes the final balances
    // from the notice at once, while the gift panel catches up as the lines appear.
    if (ctx_.IsOwn(entry.ReceiverID)) {
        details_.AddReceived(detail);
        own.SetCoins(entry.ReceiverCoins);
        own.SetGiftValue(entry.ReceiverGiftValue);
        view_.FlashWhenInactive();
    } else if (ctx_.IsOwn(entry.GiverID)) {
        details_.AddSent(detail);
        own.SetCoins(entry.GiverCoins);
        own.SetGiftValue(entry.GiverGiftValue);
    }
    queue_.push_back(std::move(entry));
}

// --- the display queue ---

void TRoomGifts::ShowNextGift() {
    // GiftShowTick is not moved while the queue is empty, so a notice arriving after a quiet spell
    // can be shown on the next pump tick without waiting for another interval.
    if (queue_.empty()) return;
    // Entries take turns, one line per step. The index can stand past the end after an increment
    // or an erase, and wraps to the front here.
    if (next_ >= queue_.size()) next_ = 0;
    TGiftShowEntry& e = queue_[next_];
    // A batch below 1 would show nothing for ever, and a count that needs more lines than the
    // notice has left of kMaxGiftLines would push the chat out of the pane: all that is left
    // goes on one line, which names the whole count.
    const auto batch = static_cast<std::int32_t>(ctx_.RoomInfo.GiftsPerLine());
    // With a batch of 10 and 25 gifts the lines carry 10, 10 and 5, provided kMaxGiftLines allows
    // three. When a single line is left and more than a batch remains, that line takes the rest,
    // so LinesShown cannot exceed the limit. The 64-bit product keeps a large batch from
    // overflowing.
    const bool oneLine = batch < 1 || std::uint64_t{e.NotShown} >
                                          std::uint64_t(batch) * (kMaxGiftLines - e.LinesShown);
    const std::uint32_t lineCount =
        oneLine ? e.NotShown : std::min(e.NotShown, static_cast<std::uint32_t>(batch));
    // Counted before the line is built, so the line states the totals including itself: 10, 20 and
    // 25 in the example above.
    e.Shown += lineCount;
    e.RunCount += lineCount;
    e.NotShown -= lineCount;
    // A notice with nothing left to show adds no line, yet still passes through ShowOwnProgress,
    // which then shows the final balance, and leaves the queue.
    if (lineCount > 0) {
        view_.AddGiftLine(GiftLineOf(e, lineCount));
        ++e.LinesShown;
    }
    if (e.NotShown == 0) e.RunCount = 0;
    ShowOwnProgress(e);
    if (e.NotShown > 0) {
        ++next_;
    } else {
        // The index stays put: after the erase it already points at the entry that followed.
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(next_));
    }
    ctx_.GiftShowTick = ctx_.Now();
}

TGiftLine TRoomGifts::GiftLineOf(const TGiftShowEntry& e, std::uint32_t lineCount) const {
    const std::filesystem::path heads =
        std::filesystem::path(ctx_.Levels.ProgramDir) / "Picture" / "Resource";
    TGiftLine line;
    line.GiverID = e.GiverID;
    line.GiverNick = e.GiverName;
    line.Anonymous = e.Anonymous;
    // Head pictures are looked up in the member list at display time, whereas the nicknames are
    // those the notice carried.
    line.ReceiverHead = GetHeadPicture(heads, ctx_.Members.Find(e.ReceiverID));
    line.GiverHead = GetHeadPicture(heads, ctx_.Members.Find(e.GiverID));
    line.RunCount = e.RunCount;
    line.Text = e.Text4;
    line.ShownCount = e.Shown;
    line.LineCount = lineCount;
    line.GiftID = e.GiftID;
    line.ReceiverNick = e.ReceiverName;
    line.ReceiverID = e.ReceiverID;
    return line;
}

// The gift panel counts the own balance along with the lines, not at once.
void TRoomGifts::ShowOwnProgress(const TGiftShowEntry& e) {
    if (ctx_.IsOwn(e.ReceiverID)) {
        // The notice holds the balance after the whole gift, so the part not yet displayed is
        // taken off. With a credit of 5 each, 20 still to show and a final 1000, the panel reads
        // 900 and reaches 1000 with the last line.
        const std::uint32_t pending = e.ReceiverCredit * e.NotShown;
        if (e.CreditedInCoins) {
            view_.ShowUserMoney(e.ReceiverCoins - pending);
        } else {
            view_.ShowGiftValue(e.ReceiverGiftValue - pending);
        }
    } else if (ctx_.IsOwn(e.GiverID)) {
        // The giver's coins count down instead: at a cost of 5 each, 20 left and a final 1000, the
        // panel reads 1100.
        view_.ShowUserMoney(e.GiverCost * e.NotShown + e.GiverCoins);
    }
}

// After this a gift to the user may request his private view again.
void TRoomGifts::ForgetGiftOpened(std::uint32_t userId) { std::erase(giftOpened_, userId); }

void TRoomGifts::RemoveMemberGifts(std::uint32_t userId) {
    ForgetGiftOpened(userId);
    // Runs from the back so that an erase does not shift entries still to be visited. Only the
    // pending display is dropped; tallies and own balances were settled when the notice came.
    for (std::size_t i = queue_.size(); i-- > 0;) {
        if (queue_[i].GiverID != userId && queue_[i].ReceiverID != userId) continue;
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
        // Keeps the turn on the same entry: with next_ at 3, erasing entry 1 moves it to 2. If the
        // erased entry had the turn itself, its successor takes over, or ShowNextGift wraps.
        if (i < next_) --next_;
    }
}

// --- big gifts ---

void TRoomGifts::OnBigGift(RoomPacket& p) {
    const RoomPacketReader r(p);
    const TGiftRecord* gift = catalogue_->GetGift(r.I32(86));
    // The line needs the gift's name, so a gift missing from the catalogue is not announced.
    if (!gift) return;
    const std::uint32_t giver = r.U32(8), room = r.U32(16), receiver = r.U32(20);
    // Cleaning comes before escaping, because the escaped name goes into HTML and must not be
    // altered afterwards.
    const std::string giverName = EscapeHtml(CleanNickName(r.ShortString(24, kNickCapacity)));
    const std::string receiverName = EscapeHtml(CleanNickName(r.ShortString(55, kNickCapacity)));
    const std::string text =
        "系统提示：" + giverName + "[" + std::to_string(giver) + "]在" + std::to_string(room) +
        "房间给" + receiverName + "[" + std::to_string(receiver) + "]赠送" +
        std::to_string(r.U32(90)) + "个" + EscapeHtml(gift->Name) + ", 感谢" + giverName + "[" +
        std::to_string(giver) + "]对本房间的支持！" + DateTimeText(NowDateTime());
    view_.AddAllGiftMsg(text, room);
}

void TRoomGifts::OnBigGiftList(RoomPacket& p) {
    const RoomPacketReader r(p);
    // This answer replaces the stored list, whereas the join answer adds to the one OnEnter
    // emptied.
    bigGifts_.clear();
    // The count stated in the packet is limited to the records its bytes can hold, so the loop in
    // TakeBigGifts stays inside the packet.
    const std::size_t count = r.Count(r.U32(16), kBigGiftListFirst, TBigGiftRecord::kSize);
    TakeBigGifts(r, kBigGiftListFirst, count, YearDigits::Four, true);
}

void TRoomGifts::JoinBigGifts(const RoomPacket& join, std::size_t count) {
    const RoomPacketReader r(join);
    // The core has limited the count already; doing it again keeps this method correct for any
    // caller.
    TakeBigGifts(
        r, kJoinBigGiftsFirst,
        r.Count(static_cast<std::uint32_t>(count), kJoinBigGiftsFirst, TBigGiftRecord::kSize),
        YearDigits::Two, false);
    // One rebuild after the loop, which also happens when the join answer brought no records.
    view_.ShowLuxuryGifts(bigGifts_);
}

void TRoomGifts::TakeBigGifts(const RoomPacketReader& r, std::size_t first, std::size_t count,
                              YearDigits years, bool rebuildEach) {
    for (std::size_t i = 0; i < count; ++i) {
        TBigGiftRecord record;
        // With the join answer's records of 216 bytes the first starts at 34 and the second at
        // 250.
        const auto bytes = r.Bytes(first + i * TBigGiftRecord::kSize, TBigGiftRecord::kSize);
        std::copy(bytes.begin(), bytes.end(), record.Bytes.begin());
        TakeBigGift(record, years);
        if (rebuildEach) view_.ShowLuxuryGifts(bigGifts_);
    }
}

void TRoomGifts::TakeBigGift(const TBigGiftRecord& record, YearDigits years) {
    // Records of the marquee kind are shown once and not stored; the others are kept for the
    // description pane, whose marquee the callers rebuild.
    if (record.Kind() != TBigGiftRecord::kMarqueeKind) {
        bigGifts_.push_back(record);
        return;
    }
    // The marquee is switched off on entering, so until it is turned on records of this kind are
    // dropped, not saved for later.
    if (!view_.GiftMarqueeOn()) return;
    const TGiftRecord* gift = catalogue_->GetGift(static_cast<std::int32_t>(record.GiftID()));
    if (!gift) return;
    TGiftMarquee m;
    m.GiverID = record.GiverID();
    m.ReceiverID = record.ReceiverID();
    m.Picture = gift->Picture;
    m.Time = MarqueeTime(record.Time(), years == YearDigits::Two);
    m.GiftName = gift->Name;
    m.ReceiverNick = record.ReceiverName();
    m.GiverNick = record.GiverName();
    m.Count = record.Count();
    m.Price = static_cast<std::uint32_t>(gift->Price);
    m.GiftID = static_cast<std::uint32_t>(gift->GiftID);
    view_.ShowGiftMarquee(m);
}

// --- balances and the exchange ---

void TRoomGifts::ShowOwnBalances() {
    view_.ShowUserMoney(ctx_.OwnUser().Coins());
    view_.ShowGiftValue(ctx_.OwnUser().GiftValue());
}

void TRoomGifts::OnOwnCoins(RoomPacket& p) {
    const std::uint32_t coins = RoomPacketReader(p).U32(20);
    // The packet carries the new balance itself, not a difference, so it simply replaces the old
    // one.
    ctx_.OwnUser().SetCoins(coins);
    view_.ShowUserMoney(coins);
}

void TRoomGifts::ExChange() {
    // The right is checked before the dialog opens; SendExchange itself only builds the command
    // and starts the wait.
    if (!ctx_.OwnUser().HasRight(RankFlag::ExchangeGifts)) {
        view_.AddTipLine(1, kPrivatePane, "您没有兑换礼品的权限！");
        return;
    }
    view_.ShowExchangeGift(ctx_.OwnUser().GiftValue());
}

void TRoomGifts::SendExchange(std::uint32_t giftValue, const std::string& password) {
    RoomPacketWriter w = ctx_.Packet(kExchange, 63);
    // A password of capacity 32 takes 33 bytes from 26 to 59, and the value fills the last four up
    // to 63. No balance changes until the answer confirms the exchange.
    w.ShortString(26, password, 32).U32(59, giftValue);
    ctx_.Send(w);
    // Keyed by the own id, which the answer must bring back at offset 8 for OnExchangeAnswer to
    // end the wait.
    ctx_.OverTime.Add(kExchange, static_cast<std::int32_t>(ctx_.OwnID()));
}

void TRoomGifts::OnExchangeAnswer(RoomPacket& p) {
    const RoomPacketReader r(p);
    ctx_.OverTime.Remove(kExchange, r.I32(8));
    const std::uint32_t coins = r.U32(20), value = r.U32(24);
    switch (r.U32(16)) {
        case 0: {
            view_.AddTipLine(1, kPrivatePane, "提示: 兑换成功!");
            TUserInfo_Chat& own = ctx_.OwnUser();
            // Both numbers are amounts, not new balances: with a gift value of 500 and 100 coins,
            // an answer of 200 for 20 leaves 300 and 120. The record is updated first because
            // ShowOwnBalances reads from it.
            own.SetGiftValue(own.GiftValue() - value);
            own.SetCoins(own.Coins() + coins);
            ShowOwnBalances();
            view_.ShowMessage("提示: 你成功将 " + std::to_string(value) + " 礼品兑换成 " +
                                  std::to_string(coins) + " 虚拟币",
                              "提示");
            return;
        }
        case 1:
            view_.AddTipLine(2, kPrivatePane, "兑换密码错误！");
            return;
        case 2:
            view_.AddTipLine(2, kPrivatePane, "礼品价值小于0！");
            return;
        case 3:
            view_.AddTipLine(2, kPrivatePane, "兑换礼品价值 小于 最低兑换数量！");
            return;
        case 4:
            view_.AddTipLine(2, kPrivatePane, "兑换礼品价值 大于 当前礼品价值！");
            return;
        // An unknown result changes nothing and shows nothing, though the wait has ended.
        default:
            return;
    }
}

// --- paid private microphone ---

void TRoomGifts::OnPaidMicGiftAsked(RoomPacket& p) {
    const RoomPacketReader r(p);
    const std::uint32_t owner = r.U32(16);
    const std::uint32_t giftId = r.U32(20), count = r.U32(24);
    const TGiftRecord* gift = catalogue_->GetGift(static_cast<std::int32_t>(giftId));
    // Without the catalogue entry the question could not name the gift, so the user is told to
    // retry and nothing is sent.
    if (!gift) {
        view_.AddTipLine(2, kPrivatePane, "获得收费麦礼品信息失败，请重试！");
        return;
    }
    // The count passes through Widen16 here as well, so the user agrees to the very number that
    // the command will carry.
    const std::string question =
        "查看该用户私麦,需要向其赠送[" + std::to_string(Widen16(count)) + "]个[" + gift->Name + "]";
    if (!view_.AskOkCancel(question, "查看密麦")) return;
    RoomPacketWriter w = ctx_.Packet(kPaidMicGift, 43);
    // Owner, gift and count fill 20 to 32, followed by the session fields. The last five bytes go
    // out as zero; in the answer 21106 the same places hold the coins (38) and the result (42).
    w.U32(20, owner).I32(24, Widen16(giftId)).I32(28, Widen16(count));
    w.U32(32, ctx_.SessionValue).U16(36, ctx_.SessionWord).U32(38, 0).U8(42, 0);
    ctx_.Send(w);
}

void TRoomGifts::OnPaidMicGiftAnswer(RoomPacket& p) {
    const RoomPacketReader r(p);
    switch (r.U8(42)) {
        case 0:
            view_.AddTipLine(2, kPrivatePane, "发送收费麦礼品成功！");
            return;
        case 1:
            view_.AddTipLine(2, kPrivatePane, "当前用户已经不在收费麦，送礼失败，连接收费麦失败！");
            return;
        case 19: {
            view_.AddTipLine(2, kPrivatePane, "余额不够，发送收费麦礼品失败，连接收费麦失败！");
            // Of the results handled here only this one reads a balance, which replaces the own
            // coins in the record and on the panel.
            const std::uint32_t coins = r.U32(38);
            ctx_.OwnUser().SetCoins(coins);
            view_.ShowUserMoney(coins);
            return;
        }
        default:
            return;
    }
}

// --- details ---

void TRoomGifts::ShowGiveList() { view_.ShowGiftDetails(details_); }

}  // namespace kal::room
