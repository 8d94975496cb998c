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
static_assert(*peer::RelayTargetOffset(peer::kFileData) == TFileDataRecord::kOffRelayIP);
static_assert(*peer::RelayTargetOffset(peer::kFileRequest) == TFileRequestRecord::kOffRelayIP);

namespace {

using peer_fields::CodeOf;
using peer_fields::FromUser;
using peer_fields::GetAddresses;
using peer_fields::Header;
using peer_fields::PutAddresses;

void PutShort(ByteWriter& w, std::size_t offset, std::string_view utf8, std::size_t capacity) {
    w.At(offset);
    Gbk::WriteShortUtf8(w, utf8, capacity);
}

std::string GetShort(ByteReader& r, std::size_t offset, std::size_t capacity) {
    r.At(offset);
    return Gbk::ReadShortUtf8(r, capacity);
}

std::string GetKey(ByteReader& r, std::size_t offset, std::size_t capacity) {
    return TrimKey(GetShort(r, offset, capacity));
}

}  // namespace

std::string TrimKey(std::string_view key) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; };
    while (!key.empty() && blank(key.front())) key.remove_prefix(1);
    while (!key.empty() && blank(key.back())) key.remove_suffix(1);
    return std::string(key);
}

// --- 50001 ---

std::vector<std::uint8_t> TFileOffer::Pack(const TUserRecord& own) const {
    ByteWriter w = Header(own, cmd::FileOffer, kSize);
    w.At(kOffRelayServerIP).U32(RelayServerIP).U32(ReceiverID).U32(SenderID);
    PutShort(w, kOffFileKey, FileKey, kFileKeyCapacity);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    PutShort(w, kOffFileName, FileName, kOfferNameCapacity);
    w.At(kOffFileSize).U64(static_cast<std::uint64_t>(FileSize)).U8(Kind);
    PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TFileOffer> TFileOffer::Parse(TransferBytes record) {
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
    if (Accept) PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TFileAnswer> TFileAnswer::Parse(TransferBytes record) {
    if (record.size() < kSize || CodeOf(record) != cmd::FileAnswer) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileAnswer a;
    a.FromUserID = FromUser(record);
    a.SenderID = r.At(kOffSenderID).U32();
    a.Accept = r.U8() != 0;
    a.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    a.Addresses = GetAddresses(r, kOffAddresses);
    return a;
}

// --- 50004 ---

std::vector<std::uint8_t> TFileCancel::Pack(const TUserRecord& own) const {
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
    w.At(kOffWinStart).U32(WinStart).U32(WinEnd).U64(static_cast<std::uint64_t>(Position));
    w.U32(Length);
    w.At(kOffData).Bytes(std::span(Data.data(), std::min<std::size_t>(Data.size(), kBlockSize)));
    w.At(kOffDigest).Bytes(std::span<const std::uint8_t>(Digest, 16));
    w.At(kOffChannel).U32(Channel);
    return w.Take();
}

std::optional<TFileDataRecord> TFileDataRecord::Parse(TransferBytes record) {
    if (record.size() < kSize) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileDataRecord d;
    d.ReceiverID = r.At(kOffReceiverID).U32();
    d.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    d.WinStart = r.At(kOffWinStart).U32();
    d.WinEnd = r.U32();
    d.Position = static_cast<std::int64_t>(r.U64());
    d.Length = r.U32();
    const auto data = r.At(kOffData).Bytes(std::min(d.Length, kBlockSize));
    d.Data.assign(data.begin(), data.end());
    const auto digest = r.At(kOffDigest).Bytes(16);
    std::memcpy(d.Digest, digest.data(), 16);
    d.Channel = r.At(kOffChannel).U32();
    return d;
}

// --- 0x99 ---

std::vector<std::uint8_t> TFileRequestRecord::Pack() const {
    ByteWriter w(kSize);
    w.At(kOffSenderID).U32(SenderID);
    PutShort(w, kOffTransferKey, TransferKey, kTransferKeyCapacity);
    w.At(kOffPosition).U64(static_cast<std::uint64_t>(Position)).U32(WinStart).U32(WinEnd);
    w.U32(Channel);
    w.At(kOffDone).U32(Done);
    return w.Take();
}

std::optional<TFileRequestRecord> TFileRequestRecord::Parse(TransferBytes record) {
    if (record.size() < kSize) return std::nullopt;
    ByteReader r(record.first(kSize));
    TFileRequestRecord q;
    q.SenderID = r.At(kOffSenderID).U32();
    q.TransferKey = GetKey(r, kOffTransferKey, kTransferKeyCapacity);
    q.Position = static_cast<std::int64_t>(r.At(kOffPosition).U64());
    q.WinStart = r.U32();
    q.WinEnd = r.U32();
    q.Channel = r.U32();
    q.Done = r.At(kOffDone).U32();
    return q;
}

}  // namespace kal
