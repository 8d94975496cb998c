/*
 * Converts file transfer records between structs and fixed-size byte layouts. Offer, answer,
 * cancel and stop/done records start with a header built from the own user record and a command
 * code, and their parsers check size and code. Data and request records have no such header and
 * are checked by size alone. For these two there is also an in-place route: views that point into
 * a received record, writers that fill a caller's buffer, and TTransferKeyField, which holds a key
 * encoded once for writing and comparing. Both routes share the same offsets, so a layout change
 * has to be made in Pack, the view and the writer together.
 */
#include "messenger/peer/TransferRecords.h"

#include <algorithm>
#include <cstring>

#include "messenger/peer/PeerCommandFields.h"
#include "messenger/peer/PeerRecords.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {

// The channel sizes these records and writes their relay targets; the fields are laid out here.
static_assert(TFileDataRecord::kSize == peer::RecordSize(peer::kFileData));
static_assert(TFileRequestRecord::kSize == peer::RecordSize(peer::kFileRequest));
// The channel writes the relay target at its own idea of the offset, so a mismatch has to stop the
// build. Pack and the in-place writers do not fill this field.
static_assert(*peer::RelayTargetOffset(peer::kFileData) == TFileDataRecord::kOffRelayIP);
static_assert(*peer::RelayTargetOffset(peer::kFileRequest) == TFileRequestRecord::kOffRelayIP);

namespace {

using peer_fields::CodeOf;
using peer_fields::FromUser;
using peer_fields::GetAddresses;
using peer_fields::Header;
using peer_fields::PutAddresses;

// A short string field is one length byte followed by GBK text, while the structs hold UTF-8. Pack
// and Parse must pass the same offset and capacity for a field.
void PutShort(ByteWriter& w, std::size_t offset, std::string_view utf8, std::size_t capacity) {
    w.At(offset);
    Gbk::WriteShortUtf8(w, utf8, capacity);
}

std::string GetShort(ByteReader& r, std::size_t offset, std::size_t capacity) {
    r.At(offset);
    return Gbk::ReadShortUtf8(r, capacity);
}

// Keys are trimmed when read, other texts are not. TTransferKeyField::Matches trims in the same
// way, so both routes agree on whether two keys are equal.
std::string GetKey(ByteReader& r, std::size_t offset, std::size_t capacity) {
    return TrimKey(GetShort(r, offset, capacity));
}

}  // namespace

std::string TrimKey(std::string_view key) {
    // The cast matters where char is signed: bytes of multi-byte characters would be negative
    // there and count as blank. Control characters, the space and 0x7F are cut from both ends, so
    // " K1 " becomes "K1"; blanks inside a key stay.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; };
    while (!key.empty() && blank(key.front())) key.remove_prefix(1);
    while (!key.empty() && blank(key.back())) key.remove_suffix(1);
    return std::string(key);
}

// --- 50001 ---

std::vector<std::uint8_t> TFileOffer::Pack(const TUserRecord& own) const {
    ByteWriter w = Header(own, cmd::FileOffer, kSize);
    // One At followed by chained writes puts the three numbers next to each other. Parse reads
    // them in the same order, so the order is part of the layout.
    w.At(kOffRelayServerIP).U32(RelayServerIP).U32(ReceiverID).U32(SenderID);
    PutShort(w, kOffFileKey, FileKey, kFileKeyCapacity);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    PutShort(w, kOffFileName, FileName, kOfferNameCapacity);
    // Kind has no offset of its own here: it is the byte right after the eight bytes of the size.
    w.At(kOffFileSize).U64(static_cast<std::uint64_t>(FileSize)).U8(Kind);
    PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TFileOffer> TFileOffer::Parse(TransferBytes record) {
    // The size test must precede first(kSize), which requires that many bytes. A longer record is
    // accepted and its tail ignored.
    if (record.size() < kSize || CodeOf(record) != cmd::FileOffer) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileOffer o;
    o.FromUserID = FromUser(record);
    o.RelayServerIP = r.At(kOffRelayServerIP).U32();
    o.ReceiverID = r.U32();
    o.SenderID = r.U32();
    o.FileKey = GetKey(r, kOffFileKey, kFileKeyCapacity);
    o.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    o.FileName = GetShort(r, kOffFileName, kOfferNameCapacity);
    o.FileSize = static_cast<std::int64_t>(r.At(kOffFileSize).U64());
    o.Kind = r.U8();
    o.Addresses = GetAddresses(r, kOffAddresses);
    return o;
}

// --- 50002 ---

std::vector<std::uint8_t> TFileAnswer::Pack(const TUserRecord& own) const {
    ByteWriter w = Header(own, cmd::FileAnswer, kSize);
    w.At(kOffSenderID).U32(SenderID).U8(Accept ? 1 : 0);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    // Addresses are written only with an acceptance; a refusal leaves their place as Header
    // prepared it.
    if (Accept) PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TFileAnswer> TFileAnswer::Parse(TransferBytes record) {
    if (record.size() < kSize || CodeOf(record) != cmd::FileAnswer) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileAnswer a;
    a.FromUserID = FromUser(record);
    a.SenderID = r.At(kOffSenderID).U32();
    // Any byte other than 0 counts as acceptance, although Pack writes just 1 or 0. The addresses
    // are read in either case and mean something only when Accept is true.
    a.Accept = r.U8() != 0;
    a.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    a.Addresses = GetAddresses(r, kOffAddresses);
    return a;
}

// --- 50004 ---

std::vector<std::uint8_t> TFileCancel::Pack(const TUserRecord& own) const {
    // The offset is set explicitly because the id does not have to follow the header directly; the
    // key then has its own offset too.
    ByteWriter w = Header(own, cmd::FileCancel, kSize);
    w.At(kOffReceiverID).U32(ReceiverID);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    return w.Take();
}

std::optional<TFileCancel> TFileCancel::Parse(TransferBytes record) {
    if (record.size() < kSize || CodeOf(record) != cmd::FileCancel) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileCancel c;
    c.FromUserID = FromUser(record);
    c.ReceiverID = r.At(kOffReceiverID).U32();
    c.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    return c;
}

// --- 50005, 50006 ---

std::vector<std::uint8_t> TFileStopOrDone::Pack(const TUserRecord& own) const {
    // Two commands share this layout and Code tells them apart. It has to be FileStop or FileDone,
    // since Parse rejects any other value.
    ByteWriter w = Header(own, Code, kSize);
    w.At(kOffOtherID).U32(OtherID).U32(OwnID);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    return w.Take();
}

std::optional<TFileStopOrDone> TFileStopOrDone::Parse(TransferBytes record) {
    const std::uint32_t code = CodeOf(record);
    if (record.size() < kSize || (code != cmd::FileStop && code != cmd::FileDone))
        return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileStopOrDone s;
    s.Code = code;
    s.FromUserID = FromUser(record);
    // The ids come back exactly as packed, not swapped, so OtherID and OwnID keep the point of
    // view of the end that wrote the record.
    s.OtherID = r.At(kOffOtherID).U32();
    s.OwnID = r.U32();
    s.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    return s;
}

// --- 0x98 ---

std::vector<std::uint8_t> TFileDataRecord::Pack() const {
    ByteWriter w(kSize);
    w.At(kOffReceiverID).U32(ReceiverID);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    // WinStart, WinEnd, Position and Length lie next to each other, with Position taking eight
    // bytes. The request record orders them differently, with Position before the window.
    w.At(kOffWinStart).U32(WinStart).U32(WinEnd).U64(static_cast<std::uint64_t>(Position));
    // Length is written as the struct holds it and is not taken from Data.size(); the caller keeps
    // the two in step. Data beyond kBlockSize is cut so that it cannot run into the fields after
    // the block.
    w.U32(Length);
    w.At(kOffData).Bytes(std::span(Data.data(), std::min<std::size_t>(Data.size(), kBlockSize)));
    w.At(kOffDigest).Bytes(std::span<const std::uint8_t>(Digest, 16));
    w.At(kOffChannel).U32(Channel);
    return w.Take();
}

std::optional<TFileDataRecord> TFileDataRecord::Parse(TransferBytes record) {
    // The view does the size check and reads the numbers, so the offsets are interpreted in one
    // place. Only the key needs the reader, for its conversion to UTF-8.
    const auto view = TFileDataView::Read(record);
    if (!view) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileDataRecord d;
    d.ReceiverID = view->ReceiverID;
    d.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    d.WinStart = view->WinStart;
    d.WinEnd = view->WinEnd;
    d.Position = view->Position;
    d.Length = view->Length;
    // The copy is bounded by the block, whatever the record claims: a Length of kBlockSize + 1
    // yields kBlockSize bytes. d.Length keeps the number from the record, so it can exceed
    // Data.size().
    d.Data.assign(view->Data, view->Data + std::min(d.Length, kBlockSize));
    std::memcpy(d.Digest, view->Digest, 16);
    d.Channel = view->Channel;
    return d;
}

// --- 0x99 ---

std::vector<std::uint8_t> TFileRequestRecord::Pack() const {
    ByteWriter w(kSize);
    w.At(kOffSenderID).U32(SenderID);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    // Position, WinStart, WinEnd and Channel follow each other without gaps; Done is placed by its
    // own offset.
    w.At(kOffPosition).U64(static_cast<std::uint64_t>(Position)).U32(WinStart).U32(WinEnd);
    w.U32(Channel);
    w.At(kOffDone).U32(Done);
    return w.Take();
}

std::optional<TFileRequestRecord> TFileRequestRecord::Parse(TransferBytes record) {
    // As with the data record, the view checks the size and supplies the numbers, and the key
    // alone is converted here.
    const auto view = TFileRequestView::Read(record);
    if (!view) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileRequestRecord q;
    q.SenderID = view->SenderID;
    q.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    q.Position = view->Position;
    q.WinStart = view->WinStart;
    q.WinEnd = view->WinEnd;
    q.Channel = view->Channel;
    q.Done = view->Done;
    return q;
}

// --- in place ---

namespace {

// The rule of TrimKey for raw record bytes; the two must change together. Applying it to GBK text
// cannot split a character, because the second byte of a GBK pair is at least 0x40 and never 0x7F.
bool BlankByte(std::uint8_t c) { return c <= ' ' || c == 0x7F; }

std::uint64_t U64At(const std::uint8_t* p, std::size_t at) {
    // The low half comes first: halves 1 and 2 give 0x200000001. The high half is widened before
    // the shift, since shifting a 32-bit value by 32 is undefined. The result has to agree with
    // what ByteWriter::U64 writes in Pack.
    return peer::ReadU32(p, at) | static_cast<std::uint64_t>(peer::ReadU32(p, at + 4)) << 32;
}

void PutU64At(std::uint8_t* p, std::size_t at, std::uint64_t v) {
    peer::WriteU32(p, at, static_cast<std::uint32_t>(v));
    peer::WriteU32(p, at + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

// Encodes the key once into the complete field, length byte included. The form for comparing is
// then made from the field rather than from utf8Key, so it reflects what a record will really
// contain after conversion.
TTransferKeyField::TTransferKeyField(std::string_view utf8Key) {
    ByteWriter w(field_.size());
    Gbk::WriteShortUtf8(w, utf8Key, kTransferKeyCapacity);
    const auto bytes = w.Take();
    std::copy(bytes.begin(), bytes.end(), field_.begin());
    // A key's bytes as a reader of the record trims them.
    trimmed_ = Gbk::FromUtf8(TrimKey(Gbk::ToUtf8(
        std::string_view(reinterpret_cast<const char*>(field_.data() + 1), field_[0]))));
}

// Compares without converting or allocating. There is no size parameter, so the record must extend
// over the whole key field at offset.
bool TTransferKeyField::Matches(const std::uint8_t* record, std::size_t offset) const {
    const std::uint8_t* text = record + offset + 1;
    // The length byte is limited to the capacity, so the comparison stays within the field. Blanks
    // are then cut from both ends: length 4 with " K1 " leaves "K1".
    std::size_t begin = 0, end = std::min<std::size_t>(record[offset], kTransferKeyCapacity);
    while (begin < end && BlankByte(text[begin])) ++begin;
    while (end > begin && BlankByte(text[end - 1])) --end;
    // Unequal lengths are settled first. The cast puts both sides into the unsigned range; with a
    // signed char, bytes from 0x80 up would not compare equal.
    return end - begin == trimmed_.size() &&
           std::equal(text + begin, text + end, trimmed_.begin(), trimmed_.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// Copies the entire field and not just the text, so the target needs field_.size() bytes from
// offset on.
void TTransferKeyField::Write(std::uint8_t* record, std::size_t offset) const {
    std::copy(field_.begin(), field_.end(), record + offset);
}

// Data, Digest and Record point into the caller's bytes, so the view is usable only while that
// buffer exists unchanged. Length is passed on as received; whoever reads Data has to limit it to
// kBlockSize, as Parse does.
std::optional<TFileDataView> TFileDataView::Read(TransferBytes record) {
    using R = TFileDataRecord;
    if (record.size() < R::kSize) return std::nullopt;
    const std::uint8_t* p = record.data();
    TFileDataView d;
    d.ReceiverID = peer::ReadU32(p, R::kOffReceiverID);
    d.WinStart = peer::ReadU32(p, R::kOffWinStart);
    d.WinEnd = peer::ReadU32(p, R::kOffWinEnd);
    d.Position = static_cast<std::int64_t>(U64At(p, R::kOffPosition));
    d.Length = peer::ReadU32(p, R::kOffLength);
    d.Data = p + R::kOffData;
    d.Digest = p + R::kOffDigest;
    d.Channel = peer::ReadU32(p, R::kOffChannel);
    d.Record = p;
    return d;
}

// The key is not part of the view. Record gives the start of the bytes, from which
// TTransferKeyField::Matches can compare it at kOffTransferKey.
std::optional<TFileRequestView> TFileRequestView::Read(TransferBytes record) {
    using R = TFileRequestRecord;
    if (record.size() < R::kSize) return std::nullopt;
    const std::uint8_t* p = record.data();
    TFileRequestView q;
    q.SenderID = peer::ReadU32(p, R::kOffSenderID);
    q.Position = static_cast<std::int64_t>(U64At(p, R::kOffPosition));
    q.WinStart = peer::ReadU32(p, R::kOffWinStart);
    q.WinEnd = peer::ReadU32(p, R::kOffWinEnd);
    q.Channel = peer::ReadU32(p, R::kOffChannel);
    q.Done = peer::ReadU32(p, R::kOffDone);
    q.Record = p;
    return q;
}

void WriteFileData(std::uint8_t* out, std::uint32_t receiverId, const TTransferKeyField& key,
                   std::uint32_t winStart, std::uint32_t winEnd, std::int64_t position,
                   const std::uint8_t* data, std::uint32_t length, const std::uint8_t* digest,
                   std::uint32_t channel) {
    using R = TFileDataRecord;
    // Clears the record first, so a reused buffer keeps nothing from its last use behind a short
    // block or in fields not set here. out must hold kSize bytes, and data and digest must lie
    // outside it, or they would be erased before being copied.
    std::memset(out, 0, R::kSize);
    peer::WriteU32(out, R::kOffReceiverID, receiverId);
    key.Write(out, R::kOffTransferKey);
    peer::WriteU32(out, R::kOffWinStart, winStart);
    peer::WriteU32(out, R::kOffWinEnd, winEnd);
    PutU64At(out, R::kOffPosition, static_cast<std::uint64_t>(position));
    peer::WriteU32(out, R::kOffLength, length);
    // Copies at most one block, while the length field above receives the unlimited number. digest
    // must supply 16 bytes.
    std::memcpy(out + R::kOffData, data, std::min(length, kBlockSize));
    std::memcpy(out + R::kOffDigest, digest, 16);
    peer::WriteU32(out, R::kOffChannel, channel);
}

void WriteFileRequest(std::uint8_t* out, std::uint32_t senderId, const TTransferKeyField& key,
                      std::int64_t position, std::uint32_t winStart, std::uint32_t winEnd,
                      std::uint32_t channel, std::uint32_t done) {
    using R = TFileRequestRecord;
    // The same preparation as in WriteFileData: out needs kSize bytes, and clearing has to come
    // before the fields are written.
    std::memset(out, 0, R::kSize);
    peer::WriteU32(out, R::kOffSenderID, senderId);
    key.Write(out, R::kOffTransferKey);
    PutU64At(out, R::kOffPosition, static_cast<std::uint64_t>(position));
    peer::WriteU32(out, R::kOffWinStart, winStart);
    peer::WriteU32(out, R::kOffWinEnd, winEnd);
    peer::WriteU32(out, R::kOffChannel, channel);
    peer::WriteU32(out, R::kOffDone, done);
}

}  // namespace kal
