#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "messenger/core/CommandCodes.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/UserRecord.h"

// The records of a file transfer: the five commands that the two ends exchange through the
// messaging server (50001 offer, 50002 answer, 50004 cancel, 50005 stop, 50006 completion) and
// the two records of the peer channel (0x98 data, 0x99 request). Little-endian; short strings
// are a length byte and their capacity; texts are GBK on the wire and UTF-8 here.
//
// Every command starts with the 26-byte request header: +0 u32 56, +4 u32 code, +8 u32 own
// public IPv4, +12 u16 own public port, +14 u32 login value (0 here), +18 u32 own user id,
// +22 u32 own session value. Pack fills it from the own user record; Parse reads +18 into
// FromUserID (the server relays it as the sender wrote it).
//
// Parse refuses a record shorter than its layout; texts are cut to their fields and to the
// bytes that came. Keys come back trimmed of blanks and control characters at both ends.
namespace kal {

using TransferBytes = std::span<const std::uint8_t>;

// The addresses of one end's peer channel: LAN IP text (short string[15]), LAN port (u32),
// public IP text (short string[15]), public port (u32); 40 bytes on the wire.
struct TPeerAddresses {
    static constexpr std::size_t kSize = 40;
    static constexpr std::size_t kIPCapacity = 15;
    std::string LanIP;
    std::uint32_t LanPort = 0;
    std::string PublicIP;
    std::uint32_t PublicPort = 0;
    bool operator==(const TPeerAddresses&) const = default;
};

inline constexpr std::size_t kTransferKeyCapacity = 80;
inline constexpr std::size_t kFileKeyCapacity = 32;
inline constexpr std::size_t kOfferNameCapacity = 100;

// 50001, 302 bytes: +26 u32 RelayServerIP, +30 u32 ReceiverID, +34 u32 SenderID, +38 short
// string[32] FileKey, +71 short string[80] TransferKey, +152 short string[100] file name (no
// folder), +253 i64 FileSize, +261 u8 Kind, +262 the sender's addresses.
struct TFileOffer {
    static constexpr std::size_t kSize = LayoutSize(cmd::FileOffer);
    static constexpr std::size_t kOffRelayServerIP = 26, kOffReceiverID = 30, kOffSenderID = 34,
                                 kOffFileKey = 38, kOffTransferKey = 71, kOffFileName = 152,
                                 kOffFileSize = 253, kOffKind = 261, kOffAddresses = 262;
    std::uint32_t FromUserID = 0;
    std::uint32_t RelayServerIP = 0;
    std::uint32_t ReceiverID = 0;
    std::uint32_t SenderID = 0;
    std::string FileKey;
    std::string TransferKey;
    std::string FileName;
    std::int64_t FileSize = 0;
    std::uint8_t Kind = 0;
    TPeerAddresses Addresses;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    static std::optional<TFileOffer> Parse(TransferBytes record);
};

// 50002, 152 bytes: +26 u32 SenderID (the other end), +30 u8 accept flag, +31 short string[80]
// TransferKey, +112 the receiver's addresses (zero when declining).
struct TFileAnswer {
    static constexpr std::size_t kSize = LayoutSize(cmd::FileAnswer);
    static constexpr std::size_t kOffSenderID = 26, kOffAccept = 30, kOffTransferKey = 31,
                                 kOffAddresses = 112;
    std::uint32_t FromUserID = 0;
    std::uint32_t SenderID = 0;
    bool Accept = false;
    std::string TransferKey;
    TPeerAddresses Addresses;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    static std::optional<TFileAnswer> Parse(TransferBytes record);
};

// 50004, 111 bytes: +26 u32 ReceiverID (the other end), +30 short string[80] TransferKey.
struct TFileCancel {
    static constexpr std::size_t kSize = LayoutSize(cmd::FileCancel);
    static constexpr std::size_t kOffReceiverID = 26, kOffTransferKey = 30;
    std::uint32_t FromUserID = 0;
    std::uint32_t ReceiverID = 0;
    std::string TransferKey;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    static std::optional<TFileCancel> Parse(TransferBytes record);
};

// 50005 (stop) and 50006 (completion), 115 bytes each: +26 u32 the other end's id, +30 u32 the
// own id (who stopped; the receiver that completed), +34 short string[80] TransferKey.
struct TFileStopOrDone {
    static constexpr std::size_t kSize = LayoutSize(cmd::FileStop);
    static_assert(kSize == LayoutSize(cmd::FileDone));
    static constexpr std::size_t kOffOtherID = 26, kOffOwnID = 30, kOffTransferKey = 34;
    std::uint32_t Code = cmd::FileStop;  // or cmd::FileDone
    std::uint32_t FromUserID = 0;
    std::uint32_t OtherID = 0;
    std::uint32_t OwnID = 0;
    std::string TransferKey;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    // Either code; nothing for another code or a short record.
    static std::optional<TFileStopOrDone> Parse(TransferBytes record);
};

// --- the peer channel's records of a session (without the channel's type byte) ---

inline constexpr std::uint32_t kBlockSize = 1300;              // bytes of one data record
inline constexpr std::uint32_t kWindowSize = 15 * kBlockSize;  // 19,500: one channel's window
inline constexpr std::uint32_t kChannelCount = 20;             // windows open at once

// 0x98, 1,448 bytes: +0 u32 ReceiverID, +4 short string[80] TransferKey, +88 u32 window start,
// +92 u32 window end, +96 i64 position, +104 u32 length 1..1300, +108 1300 data bytes, +1408 16
// bytes MD5 of the data, +1424 u32 channel 1..20, +1428 short string[15] relay IP text, +1444 u32
// relay port (both written by the channel in relay mode).
struct TFileDataRecord {
    static constexpr std::size_t kSize = 1448;
    static constexpr std::size_t kOffReceiverID = 0, kOffTransferKey = 4, kOffWinStart = 88,
                                 kOffWinEnd = 92, kOffPosition = 96, kOffLength = 104,
                                 kOffData = 108, kOffDigest = 1408, kOffChannel = 1424,
                                 kOffRelayIP = 1428, kOffRelayPort = 1444;
    std::uint32_t ReceiverID = 0;
    std::string TransferKey;
    std::uint32_t WinStart = 0;
    std::uint32_t WinEnd = 0;
    std::int64_t Position = 0;
    std::uint32_t Length = 0;        // as it came: may claim more than the data field holds
    std::vector<std::uint8_t> Data;  // Length bytes, at most kBlockSize
    std::uint8_t Digest[16] = {};
    std::uint32_t Channel = 0;

    std::vector<std::uint8_t> Pack() const;
    static std::optional<TFileDataRecord> Parse(TransferBytes record);
};

// 0x99, 136 bytes: +0 u32 SenderID, +4 short string[80] TransferKey, +88 i64 position, +96 u32
// window start, +100 u32 window end, +104 u32 channel, +108 relay IP text, +124 relay port, +128
// u32 the receiver's Done (low 32 bits).
struct TFileRequestRecord {
    static constexpr std::size_t kSize = 136;
    static constexpr std::size_t kOffSenderID = 0, kOffTransferKey = 4, kOffPosition = 88,
                                 kOffWinStart = 96, kOffWinEnd = 100, kOffChannel = 104,
                                 kOffRelayIP = 108, kOffRelayPort = 124, kOffDone = 128;
    std::uint32_t SenderID = 0;
    std::string TransferKey;
    std::int64_t Position = 0;
    std::uint32_t WinStart = 0;
    std::uint32_t WinEnd = 0;
    std::uint32_t Channel = 0;
    std::uint32_t Done = 0;

    std::vector<std::uint8_t> Pack() const;
    static std::optional<TFileRequestRecord> Parse(TransferBytes record);
};

// A key as the records carry it: blanks and control characters cut off at both ends.
std::string TrimKey(std::string_view key);

// --- the block exchange in place: every block's path reads and writes the records where they
// lie, without converting the key or allocating ---

// A session's transfer key in its wire form (GBK bytes, cut to the field), made once.
class TTransferKeyField {
public:
    TTransferKeyField() = default;
    explicit TTransferKeyField(std::string_view utf8Key);
    // The key field at `offset` of `record` names this key, as Parse would read it.
    bool Matches(const std::uint8_t* record, std::size_t offset) const;
    // The length byte and the whole capacity, zeros after the key.
    void Write(std::uint8_t* record, std::size_t offset) const;

private:
    std::array<std::uint8_t, 1 + kTransferKeyCapacity> field_{};
    std::string trimmed_;  // what a record must name, in GBK bytes
};

// A received 0x98's fields; Data and Digest point into the record.
struct TFileDataView {
    std::uint32_t ReceiverID = 0;
    std::uint32_t WinStart = 0;
    std::uint32_t WinEnd = 0;
    std::int64_t Position = 0;
    std::uint32_t Length = 0;              // as it came
    const std::uint8_t* Data = nullptr;    // min(Length, kBlockSize) bytes
    const std::uint8_t* Digest = nullptr;  // 16 bytes
    std::uint32_t Channel = 0;
    const std::uint8_t* Record = nullptr;  // for the key
    static std::optional<TFileDataView> Read(TransferBytes record);
};

// A received 0x99's fields.
struct TFileRequestView {
    std::uint32_t SenderID = 0;
    std::int64_t Position = 0;
    std::uint32_t WinStart = 0;
    std::uint32_t WinEnd = 0;
    std::uint32_t Channel = 0;
    std::uint32_t Done = 0;
    const std::uint8_t* Record = nullptr;  // for the key
    static std::optional<TFileRequestView> Read(TransferBytes record);
};

// One 0x98 written over `out` (TFileDataRecord::kSize bytes; what lay there is overwritten,
// the relay fields zeroed): `length` bytes of `data` (at most kBlockSize) and their digest.
void WriteFileData(std::uint8_t* out, std::uint32_t receiverId, const TTransferKeyField& key,
                   std::uint32_t winStart, std::uint32_t winEnd, std::int64_t position,
                   const std::uint8_t* data, std::uint32_t length, const std::uint8_t* digest,
                   std::uint32_t channel);
// One 0x99 written over `out` (TFileRequestRecord::kSize bytes).
void WriteFileRequest(std::uint8_t* out, std::uint32_t senderId, const TTransferKeyField& key,
                      std::int64_t position, std::uint32_t winStart, std::uint32_t winEnd,
                      std::uint32_t channel, std::uint32_t done);

}  // namespace kal
