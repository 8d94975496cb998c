/*
 * Turns the server's raw binary packets into typed answers. Each parser first compares the packet
 * with the minimum size of its layout and returns nullopt if it is shorter; after that check the
 * reads at fixed offsets stay inside the packet. Lists go through ReadEntries, which hands each
 * entry over as a small span of its own, and strings go through ShortText or ClampedShortText. No
 * state is kept between calls, and the values are not judged here: result codes, kinds and user
 * ids are left to the caller.
 */
#include "messenger/core/SessionAnswers.h"

#include <algorithm>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

// A short string whose length byte may claim more than the packet holds: cut to `capacity`
// and to the bytes present. Nothing when the packet ends before the length byte.
std::string ClampedShortText(SessionPacket p, std::size_t offset, std::size_t capacity) {
    if (p.size() <= offset) return {};
    // The 1 is the length byte itself. The check above makes size greater than offset, so this
    // can't wrap: a 20-byte packet with offset 19 gives 0 and an empty text.
    const std::size_t present = p.size() - offset - 1;
    // The smallest of the three wins: with a length byte of 200, a capacity of 255 and 100 bytes
    // behind it, 100 bytes are taken.
    const std::size_t n = std::min<std::size_t>({p[offset], capacity, present});
    return Gbk::ToUtf8({reinterpret_cast<const char*>(p.data() + offset + 1), n});
}

// For strings inside the fixed part of a layout: the callers have already checked that the length
// byte and the full capacity are present. Text at the open end of a packet goes through
// ClampedShortText instead.
std::string ShortText(SessionPacket p, std::size_t offset, std::size_t capacity) {
    ByteReader r(p);
    return Gbk::ReadShortUtf8(r.At(offset), capacity);
}

// How many entries of `entrySize` from `first` the packet really holds, at most `claimed`.
std::size_t EntriesPresent(SessionPacket p, std::size_t first, std::size_t entrySize,
                           std::uint32_t claimed) {
    // Without the size test the unsigned subtraction would wrap to a huge number. The division
    // drops a partial last entry: 200 bytes of 79-byte records give 2, even if 5 are claimed.
    const std::size_t fit = p.size() < first ? 0 : (p.size() - first) / entrySize;
    return std::min<std::size_t>(claimed, fit);
}

// Reads `count` entries of `entrySize` bytes from `first` with `read(reader at entry start)`.
template <typename Entry, typename ReadEntry>
std::vector<Entry> ReadEntries(SessionPacket p, std::size_t countOffset, std::size_t first,
                               std::size_t entrySize, ReadEntry read) {
    ByteReader r(p);
    const std::uint32_t claimed = r.At(countOffset).U32();
    const std::size_t count = EntriesPresent(p, first, entrySize, claimed);
    std::vector<Entry> entries;
    // Uses the cut count, so a claim of four billion entries doesn't reserve memory for them.
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t base = first + i * entrySize;
        // The callback sees just its own entry, so its offsets count from the start of the entry,
        // not of the packet.
        entries.push_back(read(p.subspan(base, entrySize)));
    }
    return entries;
}

TUserRecord RecordAt(SessionPacket p, std::size_t offset) {
    ByteReader r(p);
    // At moves the reader and Read goes on from there. The callers' kSize includes the whole
    // record behind this offset.
    r.At(offset);
    return TUserRecord::Read(r);
}

}  // namespace

std::optional<TLoginAnswer> ParseLoginAnswer(SessionPacket p) {
    // The 47 bytes before the record plus its 756 make 803. A refused login must be that long too,
    // since the record is read whatever the result.
    if (p.size() < TLoginAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TLoginAnswer a;
    a.UserID = r.At(TLoginAnswer::kOffUserID).U32();
    a.Result = r.At(TLoginAnswer::kOffResult).I32();
    a.FailureText = ShortText(p, TLoginAnswer::kOffFailureText, TLoginAnswer::kFailureTextCapacity);
    // ShortText used a reader of its own, so r still stands just behind Result and has to be moved
    // to the record.
    r.At(TLoginAnswer::kOffRecord);
    a.Record = TUserRecord::Read(r);
    return a;
}

std::optional<TOwnStatusNotice> ParseOwnStatusNotice(SessionPacket p) {
    if (p.size() < TOwnStatusNotice::kSize) return std::nullopt;
    ByteReader r(p);
    TOwnStatusNotice n;
    n.Reason = r.At(18).U32();
    n.Status = r.At(22).U8();
    return n;
}

std::optional<TFriendStatusNotice> ParseFriendStatusNotice(SessionPacket p) {
    if (p.size() < TFriendStatusNotice::kSize) return std::nullopt;
    ByteReader r(p);
    TFriendStatusNotice n;
    n.UserID = r.At(14).U32();
    n.Status = r.At(22).U8();
    return n;
}

std::optional<TFindUserAnswer> ParseFindUserAnswer(SessionPacket p) {
    if (p.size() < TFindUserAnswer::kSize) return std::nullopt;
    TFindUserAnswer a;
    a.Kind = ByteReader(p).At(22).U32();
    // A bare 30-byte packet gives an answer with no records, which differs from the nullopt for a
    // packet that is too short.
    a.Records = ReadEntries<TFindUserRecord>(p, 26, TFindUserAnswer::kRecordsOffset,
                                             TFindUserRecord::kSize, [](SessionPacket e) {
                                                 ByteReader r(e);
                                                 return TFindUserRecord::Read(r);
                                             });
    return a;
}

std::optional<TAddFriendAnswer> ParseAddFriendAnswer(SessionPacket p) {
    if (p.size() < TAddFriendAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TAddFriendAnswer a;
    a.Result = r.At(18).U32();
    a.FriendID = r.At(22).U32();
    // Read for a refused request as well, so look at Result before using it.
    a.Record = RecordAt(p, TAddFriendAnswer::kRecordOffset);
    return a;
}

std::optional<TPasswordAnswer> ParsePasswordAnswer(SessionPacket p) {
    if (p.size() < TPasswordAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TPasswordAnswer a;
    a.UserID = r.At(14).U32();
    a.Result = r.At(18).U32();
    return a;
}

std::optional<TLimitLoginAnswer> ParseLimitLoginAnswer(SessionPacket p) {
    if (p.size() < TLimitLoginAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TLimitLoginAnswer a;
    a.UserID = r.At(14).U32();
    a.Result = r.At(18).I32();
    a.LimitLogin = r.At(22).U8();
    // Directly follows the one-byte flag at 22 and ends the 27-byte layout. It is read even when
    // the flag is 0.
    a.CoinBalance = r.At(23).I32();
    return a;
}

std::optional<TUserDetailsAnswer> ParseUserDetailsAnswer(SessionPacket p) {
    if (p.size() < TUserDetailsAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TUserDetailsAnswer a;
    a.Result = r.At(18).U32();
    a.Handle = r.At(22).U32();
    a.UserID = r.At(26).U32();
    a.Record = RecordAt(p, TUserDetailsAnswer::kRecordOffset);
    return a;
}

std::optional<TOwnDetailsAnswer> ParseOwnDetailsAnswer(SessionPacket p) {
    if (p.size() < TOwnDetailsAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TOwnDetailsAnswer a;
    a.UserID = r.At(14).U32();
    a.Result = r.At(18).U32();
    a.Record = RecordAt(p, TOwnDetailsAnswer::kRecordOffset);
    return a;
}

std::optional<TRegisterAnswer> ParseRegisterAnswer(SessionPacket p) {
    if (p.size() < TRegisterAnswer::kSize) return std::nullopt;
    TRegisterAnswer a;
    a.UserID = ByteReader(p).At(18).U32();
    // Each string takes a length byte plus its capacity: 22 + 1 + 32 = 55, where the nickname
    // starts, and 55 + 1 + 30 = 86, which is kSize.
    a.Password = ShortText(p, 22, TRegisterAnswer::kPasswordCapacity);
    a.NickName = ShortText(p, 55, TRegisterAnswer::kNameCapacity);
    return a;
}

std::optional<TFriendRequestAnswer> ParseFriendRequestAnswer(SessionPacket p) {
    if (p.size() < TFriendRequestAnswer::kSize) return std::nullopt;
    return TFriendRequestAnswer{ByteReader(p).At(22).U32()};
}

std::optional<TStoredMessage> ParseStoredMessage(SessionPacket p) {
    if (p.size() < TStoredMessage::kSize) return std::nullopt;
    ByteReader r(p);
    TStoredMessage m;
    m.SenderID = r.At(14).U32();
    m.SendTime = r.At(22).F64();
    const std::uint32_t claimed = r.At(34).U32();
    // kSize equals kTextOffset, so the subtraction can't wrap. A 100-byte packet holds 62 bytes of
    // text, and a claim of 1000 is cut to 62.
    const std::size_t n = std::min<std::size_t>(claimed, p.size() - TStoredMessage::kTextOffset);
    m.Text =
        Gbk::ToUtf8({reinterpret_cast<const char*>(p.data() + TStoredMessage::kTextOffset), n});
    return m;
}

std::optional<std::vector<TEmotionItem>> ParseEmotionAnswer(SessionPacket p) {
    if (p.size() < kEmotionAnswerSize) return std::nullopt;
    return ReadEntries<TEmotionItem>(p, 22, 26, kEmotionEntrySize, [](SessionPacket e) {
        // The id takes 4 bytes, the length byte 1 and the name 30, so the last of the 36 bytes is
        // never read.
        return TEmotionItem{ByteReader(e).U32(), ShortText(e, 4, TEmotionItem::kNameCapacity)};
    });
}

std::optional<std::vector<TEmotion3DPrice>> ParseEmotion3DPriceAnswer(SessionPacket p) {
    if (p.size() < kEmotion3DPriceAnswerSize) return std::nullopt;
    return ReadEntries<TEmotion3DPrice>(p, 22, 26, kEmotion3DPriceEntrySize, [](SessionPacket e) {
        ByteReader r(e);
        const std::uint32_t id = r.U32();
        return TEmotion3DPrice{id, r.U32()};
    });
}

std::optional<TFriendNotice> ParseFriendNotice(SessionPacket p) {
    if (p.size() < TFriendNotice::kSize) return std::nullopt;
    ByteReader r(p);
    TFriendNotice n;
    n.Type = r.At(26).U32();
    // Both ids are read for every type; Subject() picks the one that counts.
    n.RequesterID = r.At(34).U32();
    n.NickName = ShortText(p, 38, TFriendNotice::kNameCapacity);
    n.UserID = r.At(69).U32();
    // kSize ends where this text begins, so a 73-byte notice is valid and leaves the text empty.
    if (n.Type == TFriendNotice::kAsks)
        n.RequestText = ClampedShortText(p, TFriendNotice::kTextOffset, 255);
    return n;
}

std::optional<TServerNotice> ParseServerNotice(SessionPacket p) {
    if (p.size() < TServerNotice::kSize) return std::nullopt;
    TServerNotice n;
    n.Kind = ByteReader(p).At(14).U8();
    n.Text = ClampedShortText(p, TServerNotice::kTextOffset, 255);
    return n;
}

std::optional<TRelayAddressAnswer> ParseRelayAddressAnswer(SessionPacket p) {
    if (p.size() < TRelayAddressAnswer::kSize) return std::nullopt;
    ByteReader r(p);
    TRelayAddressAnswer a;
    a.UserID = r.At(14).U32();
    // Read on from the user id: the reader now stands at 18, and at 22 for the port.
    a.RelayIP = r.U32();
    a.RelayPort = r.U16();
    return a;
}

std::optional<std::vector<TRoomCategoryEntry>> ParseRoomCategoryAnswer(SessionPacket p) {
    if (p.size() < kRoomAnswerSize) return std::nullopt;
    using E = TRoomCategoryEntry;
    return ReadEntries<E>(p, 26, 30, E::kEntrySize, [](SessionPacket e) {
        // The key fills bytes 0 to 20; the name has its length byte at 21 and up to 60 - 21 - 1 =
        // 38 bytes.
        return E{ShortText(e, 0, E::kKeyCapacity), ShortText(e, E::kOffName, E::kNameCapacity)};
    });
}

std::optional<std::vector<TRoomEntry>> ParseRoomAnswer(SessionPacket p) {
    if (p.size() < kRoomAnswerSize) return std::nullopt;
    using E = TRoomEntry;
    // Serves the room list and the favourites alike. Bytes 21 to 51 of an entry, between key and
    // room id, are skipped.
    return ReadEntries<E>(p, 26, 30, E::kEntrySize, [](SessionPacket e) {
        return E{ShortText(e, 0, E::kKeyCapacity), ByteReader(e).At(E::kOffRoomID).U32(),
                 ShortText(e, E::kOffName, E::kNameCapacity)};
    });
}

std::optional<TRoomInvitation> ParseRoomInvitation(SessionPacket p) {
    if (p.size() < TRoomInvitation::kSize) return std::nullopt;
    ByteReader r(p);
    TRoomInvitation v;
    v.PublicAddress = r.At(8).U32();
    // The port at 12 directly follows the address, so no new At is needed.
    v.PublicPort = r.U16();
    v.InviterID = r.At(18).U32();
    v.InviterName = ShortText(p, 22, TRoomInvitation::kNameCapacity);
    v.FriendID = r.At(53).U32();
    v.RoomID = r.At(57).U32();
    return v;
}

}  // namespace kal
