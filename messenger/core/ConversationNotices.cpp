/*
 * Turns the raw bytes of conversation packets into notice structs and, for the kinds the client
 * sends, builds the packets from the same byte offsets. A parser first checks the packet size
 * against its layout and gives nothing when it is too short; only then does it read fields at
 * absolute offsets. For audio/video and for file or desktop packets, the code at +4 picks both the
 * required size and the fields to fill. Text passes through small helpers that cut lengths and
 * convert between GBK on the wire and UTF-8 in memory. The functions share no mutable state, so
 * packets can be handled in any order.
 */
#include "messenger/core/ConversationNotices.h"

#include <arpa/inet.h>

#include <algorithm>

#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandTable.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

// Capacities count GBK bytes without the length byte, so a field takes one byte more: a nickname
// at +37 ends before 37 + 1 + 30 = 68, where the next field starts.
constexpr std::size_t kNickCapacity = 30;
constexpr std::size_t kCrowdNameCapacity = 30;
constexpr std::size_t kCrowdIntroCapacity = 200;
constexpr std::size_t kRelayTextCapacity = 15;
constexpr std::size_t kFileKeyCapacity = 80;
constexpr std::size_t kMagicRecordSize = 128;
constexpr std::size_t kMagicNameOffset = 107;

// A short string whose length byte may claim more than the field or the packet holds: cut to
// both. Empty when the packet ends before the length byte.
std::string ShortAt(ConversationPacket p, std::size_t offset, std::size_t capacity) {
    // This test also keeps the subtraction below from wrapping: from here on the packet has at
    // least the length byte.
    if (p.size() <= offset) return {};
    const std::size_t present = p.size() - offset - 1;
    // The smallest of three limits wins. With a length byte of 200, a capacity of 30 and 12 bytes
    // left after it, 12 bytes are taken.
    const std::size_t n = std::min<std::size_t>({p[offset], capacity, present});
    return Gbk::ToUtf8({reinterpret_cast<const char*>(p.data() + offset + 1), n});
}

std::uint32_t U32At(ConversationPacket p, std::size_t offset) {
    // Each call starts a fresh reader, so reads by offset don't depend on one another or on their
    // order. The size is not looked at here; callers check it first.
    return ByteReader(p).At(offset).U32();
}

double F64At(ConversationPacket p, std::size_t offset) { return ByteReader(p).At(offset).F64(); }

// The text of `claimed` GBK bytes at `offset`, cut to the bytes that came.
std::string TextAt(ConversationPacket p, std::size_t offset, std::uint32_t claimed) {
    // The caller must have made sure that the packet reaches `offset`, or the subtraction wraps. A
    // claim of 500 bytes at +82 in a 100-byte packet gives the 18 bytes present.
    const std::size_t n = std::min<std::size_t>(claimed, p.size() - offset);
    return Gbk::ToUtf8({reinterpret_cast<const char*>(p.data() + offset), n});
}

// Gives an owned copy, since the packet is only a view of the caller's bytes. Bytes beyond `size`
// are dropped.
std::vector<std::uint8_t> Copy(ConversationPacket p, std::size_t size) {
    const auto part = p.first(std::min(size, p.size()));
    return {part.begin(), part.end()};
}

// A name at +107: its short string runs to the end of the 128-byte record.
std::string MagicName(ConversationPacket p) {
    // The capacity comes to 128 - 107 - 1 = 20 bytes, one being spent on the length byte.
    return ShortAt(p, kMagicNameOffset, kMagicRecordSize - kMagicNameOffset - 1);
}

std::string Trimmed(std::string text) {
    // Takes control characters as blanks along with the space. The unsigned comparison matters:
    // the bytes of non-ASCII UTF-8 characters are 0x80 and up and would count as blank if read as
    // negative chars.
    const auto blank = [](unsigned char c) { return c <= ' '; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    const auto first = std::find_if_not(
        text.begin(), text.end(), [&](char c) { return blank(static_cast<unsigned char>(c)); });
    // For a text of blanks only, the loop above has already emptied it and this erases nothing.
    text.erase(text.begin(), first);
    return text;
}

// Only a dotted IPv4 text is taken: a name from another user is never looked up.
std::uint32_t RelayAddress(const std::string& text) {
    in_addr addr{};
    // inet_pton gives 1 only for a valid address, so an empty text or a host name ends as 0. The
    // result stays in network byte order and must not be swapped again before it goes into a
    // sockaddr.
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return 0;
    return addr.s_addr;
}

std::uint16_t RelayPort(std::uint32_t value) {
    // A value that doesn't fit becomes 0 instead of being truncated: 70000 would otherwise turn
    // into the unrelated port 4464.
    return value > 0xFFFF ? 0 : static_cast<std::uint16_t>(value);
}

void WriteShort(ByteWriter& w, std::size_t offset, std::string_view utf8, std::size_t capacity) {
    Gbk::WriteShortUtf8(w.At(offset), utf8, capacity);
}

// Marker and code, then the own public address and port at +8.
ByteWriter AddressedRecord(const TUserRecord& own, std::uint32_t code, std::size_t size) {
    // `size` must be the full packet size, text included, because callers go on writing into this
    // same record at their own offsets.
    ByteWriter w(size);
    w.At(0).U32(kIMMarker).U32(code).U32(own.PublicAddress).U16(own.PublicPort);
    return w;
}

}  // namespace

// The 0 for a short packet matches no notice code, so the parsers that choose by code refuse it
// without a size test of their own for the header.
std::uint32_t PacketCode(ConversationPacket p) { return p.size() < 8 ? 0 : U32At(p, 4); }

// --- magic emoticons ---------------------------------------------------------------------------

std::optional<TMagicEmotionNotice> ParseMagicEmotionNotice(ConversationPacket p) {
    if (p.size() < TMagicEmotionNotice::kSize) return std::nullopt;
    TMagicEmotionNotice n;
    n.SenderID = U32At(p, 18);
    n.SenderName = ShortAt(p, 37, kNickCapacity);
    n.EmotionID = U32At(p, 103);
    n.EmotionName = MagicName(p);
    return n;
}

IMPacket BuildMagicEmotion(const TUserRecord& own, std::uint32_t friendId,
                           std::string_view friendNick, std::uint32_t number, bool multi) {
    // One layout serves both uses; only the code differs. The nickname at +72 fills 31 bytes and
    // so ends right where the number at +103 begins.
    ByteWriter w =
        HeaderRecord(own, multi ? cmd::MultiMagicEmotion : cmd::MagicEmotion, kMagicRecordSize);
    WriteShort(w, 37, StripTags(own.NickName), kNickCapacity);
    w.At(68).U32(friendId);
    WriteShort(w, 72, StripTags(friendNick), kNickCapacity);
    w.At(103).U32(number);
    return w.Take();
}

std::optional<TMagicEmotionResult> ParseMagicEmotionResult(ConversationPacket p) {
    if (p.size() < TMagicEmotionResult::kSize) return std::nullopt;
    TMagicEmotionResult r;
    r.Result = U32At(p, 18);
    // Session id and friend are both read whatever the code is, though each has meaning for one
    // code only. The caller has to choose by the packet's code.
    r.SessionID = ShortAt(p, 22, kMultiSessionCapacity);
    r.FriendID = U32At(p, 33);
    r.Name = ShortAt(p, 72, kNickCapacity);
    return r;
}

std::optional<TMultiMagicEmotion> ParseMultiMagicEmotion(ConversationPacket p) {
    if (p.size() < TMultiMagicEmotion::kSize) return std::nullopt;
    TMultiMagicEmotion n;
    n.SessionID = ShortAt(p, 26, kMultiSessionCapacity);
    n.SenderName = ShortAt(p, 37, kNickCapacity);
    n.EmotionID = U32At(p, 103);
    n.EmotionName = MagicName(p);
    return n;
}

// --- crowds ------------------------------------------------------------------------------------

std::optional<TCrowdCreatedAnswer> ParseCrowdCreatedAnswer(ConversationPacket p) {
    if (p.size() < TCrowdCreatedAnswer::kSize) return std::nullopt;
    TCrowdCreatedAnswer a;
    a.Window = U32At(p, 14);
    a.CrowdID = U32At(p, 26);
    a.Name = ShortAt(p, 30, kCrowdNameCapacity);
    a.Introduction = ShortAt(p, 61, kCrowdIntroCapacity);
    return a;
}

std::optional<TCrowdMemberAnswer> ParseCrowdMemberAnswer(ConversationPacket p) {
    if (p.size() < TCrowdMemberAnswer::kInfoSize) return std::nullopt;
    TCrowdMemberAnswer a;
    a.Window = U32At(p, 14);
    a.CrowdID = U32At(p, 26);
    // Two sizes are accepted. A packet of 30 to 37 bytes gives window and crowd, while user and
    // result keep their default 0; such a 0 was not sent by the server.
    if (p.size() >= TCrowdMemberAnswer::kSize) {
        a.UserID = U32At(p, 30);
        a.Result = U32At(p, 34);
    }
    return a;
}

std::optional<TCrowdMessage> ParseCrowdMessage(ConversationPacket p) {
    if (p.size() < TCrowdMessage::kTextOffset) return std::nullopt;
    TCrowdMessage m;
    m.SenderID = U32At(p, 22);
    m.SenderName = ShortAt(p, 26, kNickCapacity);
    m.SendTime = F64At(p, 57);
    m.CrowdID = U32At(p, 65);
    m.Price = U32At(p, 73);
    // The count at +78 is the sender's claim and may exceed what came. The size check above
    // guarantees that the text offset lies within the packet, as TextAt needs.
    m.Text = TextAt(p, TCrowdMessage::kTextOffset, U32At(p, 78));
    return m;
}

IMPacket BuildCrowdMessage(const TUserRecord& own, std::uint32_t crowdId, std::string_view html,
                           std::uint32_t price, TDateTime sendTime) {
    // Converted before the record is made, since the packet size and the count at +78 are in GBK
    // bytes, which differ from the UTF-8 length for Chinese text.
    const std::string text = Gbk::FromUtf8(html);
    ByteWriter w(TCrowdMessage::kTextOffset + text.size());
    w.At(0).U32(kIMMarker).U32(cmd::CrowdMessage);
    // Starts at +14 and so skips +8 to +13, the place of the public address and port, which this
    // record leaves unset.
    w.At(14).U32(own.LoginValue).U32(own.SessionID).U32(own.UserID);
    WriteShort(w, 26, StripTags(own.NickName), kNickCapacity);
    // The chained writes rely on field widths: time at +57 takes 8 bytes, then crowd at +65, zero
    // at +69, price at +73 and the byte 1 at +77. The count then lands on +78 and the text on +82,
    // so changing a width here shifts all that follows.
    w.At(57).F64(sendTime).U32(crowdId).U32(0).U32(price).U8(1);
    w.U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
    return w.Take();
}

// --- multi-person chats -----------------------------------------------------------------------

std::optional<TMultiChatMessage> ParseMultiChatMessage(ConversationPacket p) {
    if (p.size() < TMultiChatMessage::kTextOffset) return std::nullopt;
    TMultiChatMessage m;
    m.SenderID = U32At(p, 18);
    m.SenderName = ShortAt(p, 22, kNickCapacity);
    m.SessionID = ShortAt(p, 57, kMultiSessionCapacity);
    m.SendTime = F64At(p, 99);
    m.ReceiverID = U32At(p, 107);
    m.Price = U32At(p, 111);
    m.Text = TextAt(p, TMultiChatMessage::kTextOffset, U32At(p, 116));
    return m;
}

IMPacket BuildMultiChatMessage(const TUserRecord& own, std::string_view sessionId,
                               std::uint32_t memberId, std::string_view html, std::uint32_t price,
                               TDateTime sendTime) {
    const std::string text = Gbk::FromUtf8(html);
    // Stripped once and kept, because the record carries the nickname twice, at +22 and at +68.
    const std::string nick = StripTags(own.NickName);
    ByteWriter w =
        AddressedRecord(own, cmd::MultiMessage, TMultiChatMessage::kTextOffset + text.size());
    w.At(14).U32(own.LoginValue).U32(own.UserID);
    WriteShort(w, 22, nick, kNickCapacity);
    w.At(53).U32(own.SessionID);
    WriteShort(w, 57, sessionId, kMultiSessionCapacity);
    WriteShort(w, 68, nick, kNickCapacity);
    // Runs on from +99: time to +106, member at +107, price at +111 and the reserved byte at +115,
    // which puts the count at +116 and the text at +120.
    w.At(99).F64(sendTime).U32(memberId).U32(price).U8(0);
    w.U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
    return w.Take();
}

std::optional<TMultiJoinNotice> ParseMultiJoinNotice(ConversationPacket p) {
    if (p.size() < TMultiJoinNotice::kSize) return std::nullopt;
    ByteReader r(p);
    TMultiJoinNotice n;
    n.Host = r.At(18).U8() != 0;
    // Continues from the flag, so it reads at +19. The session id below goes through its own
    // reader and leaves this one where it was.
    n.ReceiverID = r.U32();
    n.SessionID = ShortAt(p, 23, kMultiSessionCapacity);
    // Moves the reader to the user record, which is then read from the reader's position. The
    // record's 756 bytes end exactly at 34 + 756 = 790, the size checked above.
    r.At(34);
    n.Member = TUserRecord::Read(r);
    return n;
}

IMPacket BuildMultiJoin(const TUserRecord& own, std::uint32_t memberId, std::string_view sessionId,
                        bool host, const TUserRecord& announced) {
    // The header carries the sender's own address, while the record at +34 describes `announced`,
    // who may be someone else.
    ByteWriter w = AddressedRecord(own, cmd::MultiJoin, TMultiJoinNotice::kSize);
    w.At(18).U8(host ? 1 : 0).U32(memberId);
    WriteShort(w, 23, sessionId, kMultiSessionCapacity);
    announced.Write(w.At(34));
    return w.Take();
}

std::optional<TMultiLeaveNotice> ParseMultiLeaveNotice(ConversationPacket p) {
    if (p.size() < TMultiLeaveNotice::kSize) return std::nullopt;
    TMultiLeaveNotice n;
    n.SenderID = U32At(p, 18);
    n.SessionID = ShortAt(p, 22, kMultiSessionCapacity);
    n.IsCreator = p[33] != 0;
    n.ReceiverID = U32At(p, 34);
    return n;
}

IMPacket BuildMultiLeave(const TUserRecord& own, std::uint32_t memberId, std::string_view sessionId,
                         bool isCreator) {
    ByteWriter w = AddressedRecord(own, cmd::MultiLeave, TMultiLeaveNotice::kSize);
    // The sender's id goes to +18, and the member addressed follows the flag at +34. Swapping the
    // two would tell the receiver that the wrong person left.
    w.At(18).U32(own.UserID);
    WriteShort(w, 22, sessionId, kMultiSessionCapacity);
    w.At(33).U8(isCreator ? 1 : 0).U32(memberId);
    return w.Take();
}

// --- audio/video signalling ----------------------------------------------------------------------

std::size_t AVNoticeSize(std::uint32_t code) {
    // Doubles as the list of codes ParseAVNotice accepts: a new code needs a case here and one in
    // the parser's switch. The sizes come from the command table and must cover the highest offset
    // the parser reads for that code.
    switch (code) {
        case cmd::AVAddress:
        case cmd::AVRequest:
        case cmd::MultiAVRequest:
        case cmd::AVCancel:
        case cmd::MultiAVCancel:
        case cmd::AVResponse:
        case cmd::MultiAVResponse:
        case cmd::AVStop:
        case cmd::MultiAVStop:
            return CommandMinSize(code);
        default:
            return 0;
    }
}

std::optional<TAVNotice> ParseAVNotice(ConversationPacket p) {
    const std::uint32_t code = PacketCode(p);
    const std::size_t size = AVNoticeSize(code);
    // The test for 0 must stay: no packet is shorter than 0 bytes, so an unrelated code would
    // otherwise pass as a notice.
    if (size == 0 || p.size() < size) return std::nullopt;
    TAVNotice n;
    n.Code = code;
    // Kept for every accepted code, cut to the layout's size, so fields that are not parsed out
    // below can still be taken from it.
    n.Record = Copy(p, size);
    // The offsets shift from code to code, even between a one-to-one notice and its multi-person
    // form, so a case can't be copied for another code without checking them. The sender, for
    // example, is at +45 in a request, +44 in a cancel, +41 in a response and +42 in a stop.
    switch (code) {
        case cmd::AVAddress:
            n.SenderID = U32At(p, 45);
            n.RelayIP = RelayAddress(ShortAt(p, 100, kRelayTextCapacity));
            n.RelayPort = RelayPort(U32At(p, 116));
            break;
        case cmd::AVRequest:
            n.SenderID = U32At(p, 45);
            n.RelayIP = RelayAddress(ShortAt(p, 140, kRelayTextCapacity));
            n.RelayPort = RelayPort(U32At(p, 156));
            break;
        case cmd::AVCancel:
            n.SenderID = U32At(p, 44);
            break;
        case cmd::AVResponse:
            n.SenderID = U32At(p, 41);
            // Indexing a span is not bounds-checked; this relies on the table giving the code a
            // size of at least 77 bytes.
            n.Accept = p[76] != 0;
            break;
        case cmd::AVStop:
            n.SenderID = U32At(p, 42);
            break;
        case cmd::MultiAVRequest:
            n.SessionID = ShortAt(p, 30, kMultiSessionCapacity);
            n.SenderID = U32At(p, 45);
            n.SenderName = ShortAt(p, 49, kNickCapacity);
            n.RelayIP = RelayAddress(ShortAt(p, 140, kRelayTextCapacity));
            n.RelayPort = RelayPort(U32At(p, 156));
            break;
        case cmd::MultiAVResponse:
            n.SessionID = ShortAt(p, 30, kMultiSessionCapacity);
            n.SenderID = U32At(p, 41);
            n.SenderName = ShortAt(p, 45, kNickCapacity);
            n.Accept = p[76] != 0;
            // The relay text takes 1 + 15 bytes from +137, which puts the port at +153. In the
            // one-to-one response above, no relay is read and both relay fields stay 0.
            n.RelayIP = RelayAddress(ShortAt(p, 137, kRelayTextCapacity));
            n.RelayPort = RelayPort(U32At(p, 153));
            break;
        case cmd::MultiAVCancel:
            n.SessionID = ShortAt(p, 32, kMultiSessionCapacity);
            n.SenderID = U32At(p, 44);
            n.SenderName = ShortAt(p, 48, kNickCapacity);
            break;
        case cmd::MultiAVStop:
            n.SessionID = ShortAt(p, 31, kMultiSessionCapacity);
            n.SenderID = U32At(p, 42);
            n.SenderName = ShortAt(p, 46, kNickCapacity);
            break;
        default:
            break;
    }
    return n;
}

// --- file transfers and desktop sessions
// ----------------------------------------------------------

std::size_t PeerNoticeSize(std::uint32_t code) {
    // Works as AVNoticeSize does, for the codes of ParsePeerNotice: 0 means the code is not one of
    // them.
    switch (code) {
        case cmd::FileOffer:
        case cmd::FileAnswer:
        case cmd::FileCancel:
        case cmd::FileStop:
        case cmd::FileDone:
        case cmd::Kept50008:
        case cmd::DesktopInvite:
        case cmd::DesktopCancel:
        case cmd::DesktopStop:
        case cmd::DesktopAnswer:
            return CommandMinSize(code);
        default:
            return 0;
    }
}

std::optional<TPeerNotice> ParsePeerNotice(ConversationPacket p) {
    const std::uint32_t code = PacketCode(p);
    const std::size_t size = PeerNoticeSize(code);
    if (size == 0 || p.size() < size) return std::nullopt;
    TPeerNotice n;
    n.Code = code;
    n.Record = Copy(p, size);
    switch (code) {
        case cmd::FileOffer:
        case cmd::DesktopInvite:
            n.SenderID = U32At(p, 34);
            break;
        case cmd::FileCancel:
            // The key starts at +30 here but at +34 in the stop and done notices. Trimming lets
            // keys match whatever blanks surround them on the wire.
            n.FileKey = Trimmed(ShortAt(p, 30, kFileKeyCapacity));
            break;
        case cmd::FileStop:
            n.StoppedBy = U32At(p, 30);
            n.FileKey = Trimmed(ShortAt(p, 34, kFileKeyCapacity));
            break;
        case cmd::FileDone:
            // Has the key at the same offset as the stop notice, but the four bytes before it are
            // not taken as StoppedBy, which stays 0.
            n.FileKey = Trimmed(ShortAt(p, 34, kFileKeyCapacity));
            break;
        case cmd::DesktopCancel:
        case cmd::DesktopStop:
            n.SenderID = U32At(p, 30);
            break;
        // File answers, desktop answers and 50008 come here: they give just the code and the
        // copied record, and the caller must read further fields from that copy.
        default:
            break;
    }
    return n;
}

}  // namespace kal
