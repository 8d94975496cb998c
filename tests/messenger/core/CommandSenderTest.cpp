#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "HistoryDataDir.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"
#include "messenger/core/datChatIM.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/ByteIO.h"
#include "support/UdpCapture.h"
#include "tests/messenger/core/ImTestIds.h"

namespace kal {
namespace {

using test::kOther;
using test::kOwn;
using test::kPartner;
using test::kServer;
using Bytes = std::vector<std::uint8_t>;

// The count is of copies, not characters: Repeat("中文", 8) gives 16 characters. Zero or a negative
// count gives an empty string.
std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// GBK bytes of 中 and 文.
const std::string kZhongWen = "\xD6\xD0\xCE\xC4";
// This and kZhongWen must stay above kNickCut and kPlainNickCut, which are built from them:
// strings at namespace scope are initialised in the order of their definitions.
const std::string kZhong = "\xD6\xD0";

constexpr std::uint32_t kPublicIP = 0x0201007F;  // 127.0.1.2
constexpr std::uint16_t kPublicPort = 8081;
// The login value, the session and the key all differ, so a record that carries one of them in
// another's place fails the comparison.
constexpr std::uint32_t kLoginValue = 0xA1B2C3D4;
constexpr std::uint32_t kSession = 0x0BADF00D;
constexpr std::uint16_t kCmdPort = 40001;
constexpr std::uint32_t kKey = 0x5EC2E7AB;
constexpr std::uint32_t kRelayIP = 0xFAC8647F;  // 127.100.200.250: the longest dotted text
constexpr std::uint16_t kRelayPort = 54321;
// The fraction .25 is exact in binary, so the time can be compared bit for bit in records and with
// == in the stored messages.
constexpr TDateTime kNow = 45418.25;
constexpr std::uint16_t kHeadID = 0x0107;

// Six bytes of tag, 'a', then 16 Chinese characters (40 GBK bytes in all).
const std::string kNick = "<FONT>a" + Repeat("中文", 8) + "</FONT>";
// As stored, cut to 30 bytes: the character at bytes 29-30 does not fit, so 29 remain.
const std::string kNickCut = "<FONT>a" + Repeat(kZhongWen, 5) + kZhong;
// With tags removed ('a' and the 16 characters, 33 bytes), cut the same way to 29.
const std::string kPlainNick = "a" + Repeat("中文", 8);
const std::string kPlainNickCut = "a" + Repeat(kZhongWen, 7);

const std::string kReplyText = "我不在";
const std::string kWrappedReply = "<FONT STYLE=\"font:10pt 宋体; color:#000000\">我不在</FONT>";
// The same text as kWrappedReply in the encoding used on the wire. It is 57 bytes long, which
// makes the automatic reply's record 78 + 57 = 135 bytes.
const std::string kWrappedReplyGbk =
    "<FONT STYLE=\"font:10pt \xCB\xCE\xCC\xE5; color:#000000\">\xCE\xD2\xB2\xBB\xD4\xDA</FONT>";

// --- the golden table ---------------------------------------------------------------------

// One named field of a record: a little-endian number, a short string (length byte, then the
// GBK bytes, zero-filled to the capacity) or raw bytes.
struct Field {
    // The kind decides which members Expected reads: Number takes width and value, Real takes real
    // as eight bytes, Short takes bytes and capacity, Raw takes bytes alone.
    enum class Kind { Number, Real, Short, Raw };
    Kind kind;
    std::size_t offset;
    std::size_t width = 0;  // Number
    std::uint64_t value = 0;
    double real = 0;
    std::string bytes{};  // Short, Raw
    // Counts text bytes without the length byte. A short string of capacity 30 at +26 therefore
    // covers +26 to +56, and the next field can start at +57.
    std::size_t capacity = 0;
};

Field Number(std::size_t off, std::uint64_t v, std::size_t width) {
    Field f{Field::Kind::Number, off};
    f.width = width;
    f.value = v;
    return f;
}
Field U8At(std::size_t off, std::uint8_t v) { return Number(off, v, 1); }
Field U16At(std::size_t off, std::uint16_t v) { return Number(off, v, 2); }
Field U32At(std::size_t off, std::uint32_t v) { return Number(off, v, 4); }
Field F64At(std::size_t off, double v) {
    Field f{Field::Kind::Real, off};
    f.real = v;
    return f;
}
Field ShortAt(std::size_t off, std::size_t capacity, std::string gbk) {
    Field f{Field::Kind::Short, off};
    f.bytes = std::move(gbk);
    f.capacity = capacity;
    return f;
}
Field RawAt(std::size_t off, std::string bytes) {
    Field f{Field::Kind::Raw, off};
    f.bytes = std::move(bytes);
    return f;
}

using Fields = std::vector<Field>;

// Lets a row be written as a shared beginning plus its own fields. The order of the fields does
// not matter to Expected, since each one carries its offset.
Fields operator+(Fields a, const Fields& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The common request header as the own record below fills it.
Fields Header(std::uint32_t code) {
    // Covers +0 to +25 without a gap: three 4-byte numbers, the 2-byte port, then three more
    // 4-byte numbers. Fields that a command adds to this header start at +26 or later.
    return {U32At(0, 56),           U32At(4, code),  U32At(8, kPublicIP), U16At(12, kPublicPort),
            U32At(14, kLoginValue), U32At(18, kOwn), U32At(22, kSession)};
}

// Marker and code only: the records that have no common header.
Fields Start(std::uint32_t code) { return {U32At(0, 56), U32At(4, code)}; }

// One sent record: the call that produces it, its exact length in bytes, and the fields that are
// not zero or are worth naming although they are.
struct Row {
    std::string name;
    std::function<void(TCommandSender&)> send;
    std::size_t size;
    Fields fields;
};

std::string LittleEndian(std::uint64_t v, std::size_t width) {
    std::string out;
    // The cast keeps the low eight bits of the shifted value, so 0x1234 with width 2 gives 34 12,
    // and higher bytes are dropped. The width must not pass 8, because shifting a 64-bit value by
    // 64 or more is undefined.
    for (std::size_t i = 0; i < width; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
}

// The record a row describes: its fields at their offsets and zero everywhere else. A field
// that runs past the record or overlaps another is a mistake in the table.
Bytes Expected(const Row& row) {
    Bytes b(row.size, 0);
    // Marks the bytes some field has claimed, padding of short strings included, so a field placed
    // inside another's unused tail is reported as well.
    std::vector<bool> named(row.size, false);
    auto put = [&](std::size_t off, const std::string& bytes, std::size_t width) {
        // A failed ASSERT returns from this lambda only. The bad field is left out, which keeps
        // the writes below inside the vector, and the remaining fields are still laid out.
        ASSERT_LE(off + width, row.size) << "field at +" << off << " runs past the record";
        for (std::size_t i = 0; i < width; ++i) {
            EXPECT_FALSE(named[off + i]) << "byte +" << off + i << " named twice";
            named[off + i] = true;
            // Bytes past the end of the given text are written as zero, which is how a short
            // string is filled up to its capacity.
            b[off + i] = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
        }
    };
    for (const Field& f : row.fields) {
        switch (f.kind) {
            case Field::Kind::Number:
                put(f.offset, LittleEndian(f.value, f.width), f.width);
                break;
            case Field::Kind::Real: {
                std::uint64_t bits;
                // Copying the bit pattern into an integer lets LittleEndian write the double by
                // shifting, so the result does not depend on the byte order of the machine running
                // the test.
                std::memcpy(&bits, &f.real, 8);
                put(f.offset, LittleEndian(bits, 8), 8);
                break;
            }
            case Field::Kind::Short:
                // This check is needed because put would quietly cut a text that is too long to
                // the field's width, leaving a length byte that does not match the text.
                EXPECT_LE(f.bytes.size(), f.capacity) << "short string at +" << f.offset;
                // The cast makes the length a single leading character of the string. The width is
                // capacity + 1 to make room for it: "abc" with capacity 30 becomes 03 61 62 63 and
                // 27 zeros.
                put(f.offset, static_cast<char>(f.bytes.size()) + f.bytes, f.capacity + 1);
                break;
            case Field::Kind::Raw:
                put(f.offset, f.bytes, f.bytes.size());
                break;
        }
    }
    return b;
}

// Sixteen bytes a line, each line led by its offset, so that a mismatch names its place.
std::string Dump(const Bytes& b) {
    std::string out;
    char cell[32];
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Offsets are printed in decimal, as the table writes them. The second line starts with
        // +016, so a difference in its third cell is at byte +18.
        if (i % 16 == 0) {
            std::snprintf(cell, sizeof cell, "\n+%03zu:", i);
            out += cell;
        }
        std::snprintf(cell, sizeof cell, " %02X", b[i]);
        out += cell;
    }
    return out;
}

// The packet is held by value, so it can be examined after the call that sent it has returned.
struct SentCommand {
    std::uint32_t ip;
    std::uint16_t port;
    Bytes packet;
    std::uint32_t key;
};

// Keeps the record as handed over, together with the key it should go out under. Nothing is
// enciphered here, so the table can be compared with plain bytes.
class RecordingChannel : public CommandChannel {
public:
    void SendEnc(std::uint32_t ip, std::uint16_t port, const IMPacket& packet,
                 std::uint32_t key) override {
        sent.push_back({ip, port, packet, key});
    }
    std::vector<SentCommand> sent;
};

struct StoredMessage {
    std::uint32_t userId;
    std::string name;
    std::uint32_t friendId;
    std::string friendName;
    std::string content;
    TDateTime time;
    bool read;
    // Compares all seven members, the time exactly, so a test can check a whole stored message in
    // one expectation.
    bool operator==(const StoredMessage&) const = default;
};

class RecordingHistory : public ChatHistorySink {
public:
    void AddChatMessage(std::uint32_t userId, std::string_view name, std::uint32_t friendId,
                        std::string_view friendName, std::string_view content, TDateTime time,
                        bool read) override {
        // The views are copied into strings because the text behind them need not outlive this
        // call.
        stored.push_back({userId, std::string(name), friendId, std::string(friendName),
                          std::string(content), time, read});
    }
    std::vector<StoredMessage> stored;
};

// The nickname carries tags and is longer than a 30-byte field on purpose: the records that send
// it then show both how it is cut and whether the tags stay.
void FillOwn(TUserRecord& own) {
    own.UserID = kOwn;
    own.NickName = kNick;
    own.HeadID = kHeadID;
    own.PublicAddress = kPublicIP;
    own.PublicPort = kPublicPort;
    own.LoginValue = kLoginValue;
    own.SessionID = kSession;
    own.LoginState = kLoginStateLoggedIn;
    own.Status = kStatusAway;
    own.MachineCode = "00-1A-2B-3C-4D-5E";
}

void FillConfig(TkalChatCFG& cfg) {
    cfg.SessionServer = kServer;
    cfg.CmdPort = kCmdPort;
    cfg.CipherKey = kKey;
    // Two texts, so the valid indexes are 0 and 1. Index 1 picks kReplyText; had the index been
    // counted from one, "Busy" would be sent and the tests would fail.
    cfg.StateMessages = {"Busy", kReplyText};
    cfg.AutoReplyIndex = 1;
}

class CommandSenderTest : public ::testing::Test {
protected:
    // The sender is built before the record and the configuration are filled. That works because
    // it reads both when it sends, which also lets a test change cfg_ between two calls.
    CommandSenderTest() : cfg_(servers_), sender_(own_, cfg_, channel_, history_) {
        FillOwn(own_);
        FillConfig(cfg_);
        sender_.SetAVRelayIP(kRelayIP);
        sender_.SetAVRelayPort(kRelayPort);
        // A fixed clock makes the records and stored messages that carry a time predictable.
        sender_.CurrentDateTime = [] { return kNow; };
    }

    // The order of the members matters: cfg_ is built from servers_, and sender_ from the four
    // objects other than servers_. With sender_ last it is created after them and destroyed before
    // them.
    TUserRecord own_;
    TServerList servers_;
    TkalChatCFG cfg_;
    RecordingChannel channel_;
    RecordingHistory history_;
    TCommandSender sender_;
};

std::vector<Row> GoldenRows() {
    using S = TCommandSender;
    const std::string relay = "127.100.200.250";
    // Fourteen characters for a field of ten, so the audio/video rows show the cut to
    // "1234567890".
    const std::string longSession = "12345678901234";
    const std::string longCrowdName = "abcdefghijklmnopqrstuvwxyz01234";  // 31 bytes
    // Bytes that no field names are expected to be zero, so a gap between two offsets is a check
    // too. In the 11001 row, for instance, +8 to +13 and +18 to +21 must be zero.
    std::vector<Row> rows = {
        {"10055 add group",
         [](S& s) {
             s.SendCmdAddGroup(TGroupEntry{7, "同学"});
         },
         59, Header(10055) + Fields{U16At(26, 7), ShortAt(28, 30, "\xCD\xAC\xD1\xA7")}},
        {"10054 rename group",
         [](S& s) {
             s.SendCmdRenameGroup(TGroupEntry{0x1234, "abc"});
         },
         59, Header(10054) + Fields{U16At(26, 0x1234), ShortAt(28, 30, "abc")}},
        {"10053 delete group, name cut on a character boundary",
         [](S& s) {
             // The id -2 travels as its low 16 bits, 0xFFFE. The name has 1 + 32 = 33 GBK bytes;
             // thirty would split a character, so 1 + 7 * 4 = 29 are kept.
             s.SendCmdDeleteGroup(TGroupEntry{-2, "x" + Repeat("中文", 8)});
         },
         59,
         Header(10053) + Fields{U16At(26, 0xFFFE), ShortAt(28, 30, "x" + Repeat(kZhongWen, 7))}},
        {"10051 delete friend", [](S& s) { s.SendCmdDeleteFriend(0x01020304); }, 30,
         Header(10051) + Fields{U32At(26, 0x01020304)}},
        {"10063 move friend, 16-bit group id", [](S& s) { s.SendCmdMoveFriend(0x01020304, 65534); },
         32, Header(10063) + Fields{U32At(26, 0x01020304), U16At(30, 0xFFFE)}},
        {"10011 state", [](S& s) { s.SendCmdState(3); }, 27, Header(10011) + Fields{U8At(26, 3)}},
        {"10086 automatic reply", [](S& s) { s.SendCmdAutoReply(kPartner, "Bob"); },
         78 + kWrappedReplyGbk.size(),
         Header(10086) + Fields{ShortAt(26, 30, kPlainNickCut), F64At(57, kNow),
                                U32At(65, kPartner), U32At(69, 0), U8At(73, 0),
                                U32At(74, static_cast<std::uint32_t>(kWrappedReplyGbk.size())),
                                RawAt(78, kWrappedReplyGbk)}},
        {"11001 create crowd",
         [](S& s) { s.SendCmdCreateCrowd(0xC0DE0001, "Friends中文", "intro 群"); }, 262,
         Start(11001) + Fields{U32At(14, 0xC0DE0001), U32At(22, kOwn), U32At(26, 0xFFFFFFFF),
                               ShortAt(30, 30, "Friends" + kZhongWen),
                               ShortAt(61, 200, "intro \xC8\xBA")}},
        {"11041 set crowd info, texts cut",
         [=](S& s) {
             // The crowd name is captured by copy because the rows are run after this function has
             // returned and its locals are gone. The name is 31 bytes for a field of 30 and the
             // text 205 for a field of 200.
             s.SendCmdSetCrowdInfo(0xC0DE0002, 880001, longCrowdName, std::string(205, 'i'));
         },
         258,
         Start(11041) + Fields{U32At(14, 0xC0DE0002), U32At(22, 880001),
                               ShortAt(26, 30, longCrowdName.substr(0, 30)),
                               ShortAt(57, 200, std::string(200, 'i'))}},
        {"10066 own details: only the edited fields, texts cut, the rest of the record zero",
         [](S& s) {
             // The record is 782 bytes: the 26-byte header and a 756-byte user record. The
             // nickname at +30 is thus at +4 of the user record, and the id and balance set below
             // must come out as zeros.
             TUserRecord d;
             d.UserID = 777;        // not sent
             d.CoinBalance = 5000;  // not sent
             d.NickName = kNick;
             d.HeadID = 12;
             d.Sex = 1;
             d.Age = 0x1234;
             d.Country = "中国";
             d.Province = std::string(55, 'p');
             d.Phone = "010-1234";
             d.Mobile = "13800000000";
             d.Email = "a@b.c";
             d.QQ = "12345";
             // The cut falls on a whole character here: 250 bytes hold exactly 125 two-byte
             // characters.
             d.Note = Repeat("中", 130);  // 260 bytes: cut to 250
             d.FriendRequestMode = 2;
             s.SendCmdOwnDetails(d);
         },
         782,
         Header(10066) + Fields{ShortAt(30, 30, kNickCut), U16At(158, 12), U16At(160, 1),
                                U16At(162, 0x1234), ShortAt(180, 50, "\xD6\xD0\xB9\xFA"),
                                ShortAt(231, 50, std::string(50, 'p')),
                                ShortAt(282, 30, "010-1234"), ShortAt(313, 30, "13800000000"),
                                ShortAt(344, 30, "a@b.c"), ShortAt(375, 30, "12345"),
                                ShortAt(406, 250, Repeat(kZhong, 125)), U16At(693, 2)}},
        {"10058 limit login on", [](S& s) { s.SendCmdLimitLogin(true); }, 78,
         Start(10058) + Fields{U32At(8, kPublicIP), U16At(12, kPublicPort), U32At(18, kOwn),
                               U32At(22, kSession), U8At(26, 1),
                               ShortAt(27, 50, "00-1A-2B-3C-4D-5E")}},
        {"10058 limit login off", [](S& s) { s.SendCmdLimitLogin(false); }, 78,
         Start(10058) + Fields{U32At(8, kPublicIP), U16At(12, kPublicPort), U32At(18, kOwn),
                               U32At(22, kSession), U8At(26, 0),
                               ShortAt(27, 50, "00-1A-2B-3C-4D-5E")}},
        {"10036 online list, page 2", [](S& s) { s.SendCmdFindUser(2, 10, ""); }, 85,
         Header(10036) + Fields{U32At(26, 2), U32At(30, 10), ShortAt(34, 50, "")}},
        {"10036 by nickname, text cut to 50 bytes on a character boundary",
         [](S& s) { s.SendCmdFindUser(0, 12, "x" + Repeat("中文", 15)); }, 85,
         Header(10036) +
             Fields{U32At(26, 0), U32At(30, 12), ShortAt(34, 50, "x" + Repeat(kZhongWen, 12))}},
        {"10046 add friend into a group", [](S& s) { s.SendCmdAddFriend(kPartner, 3); }, 65,
         Header(10046) + Fields{ShortAt(26, 30, kNickCut), U32At(57, kPartner), U32At(61, 3)}},
        {"10046 add friend, no group matched", [](S& s) { s.SendCmdAddFriend(kPartner, -1); }, 65,
         Header(10046) +
             Fields{ShortAt(26, 30, kNickCut), U32At(57, kPartner), U32At(61, 0xFFFFFFFF)}},
        {"10081 friend request: own id at +14, login value at +18, text cut to 50",
         [](S& s) { s.SendCmdFriendRequest(kPartner, std::string(60, 't')); }, 112,
         Fields{U32At(0, 56), U32At(4, 10081), U32At(8, kPublicIP), U16At(12, kPublicPort),
                U32At(14, kOwn), U32At(18, kLoginValue), U32At(22, kSession),
                ShortAt(26, 30, kNickCut), U32At(57, kPartner),
                ShortAt(61, 50, std::string(50, 't'))}},
        {"19050 get relay", [](S& s) { s.SendCmdGetAVServer(); }, 22,
         Start(19050) + Fields{U32At(18, kOwn)}},
        {"19055 release relay", [](S& s) { s.SendCmdReleaseAVServer(); }, 18,
         Start(19055) + Fields{U32At(14, kOwn)}},
    };

    // Agreeing and refusing differ only in the kind.
    for (const std::uint32_t kind : {2u, 4u}) {
        // The kind is captured by value, since the loop variable no longer exists when the row is
        // run.
        rows.push_back(
            {"19002 request answer, kind " + std::to_string(kind),
             [kind](S& s) { s.SendCmdFriendRequestReply(kPartner, kind); }, 81,
             Start(19002) + Fields{U32At(14, 10000), U32At(22, kind), U32At(26, 51),
                                   U32At(30, kPartner), ShortAt(34, 30, kNickCut), U32At(65, kOwn),
                                   U32At(69, kHeadID), F64At(73, kNow)}});
    }

    // The crowd member commands share one layout.
    struct CrowdSender {
        std::uint32_t code;
        // The five methods have the same signature, so a member pointer is enough to tell the rows
        // apart and one lambda can call any of them.
        void (S::*send)(std::uint32_t, std::uint32_t, std::uint32_t);
        std::uint32_t handle, user;
    };
    // The last entry differs: leaving a crowd is listed with handle 0 and the user's own id, so
    // +30 repeats the sender's id from +22.
    for (const CrowdSender& c : {CrowdSender{11021, &S::SendCmdAddCrowdAdmin, 0xC0DE0003, kOther},
                                 CrowdSender{11031, &S::SendCmdDelCrowdAdmin, 0xC0DE0004, kOther},
                                 CrowdSender{11051, &S::SendCmdAddCrowdMember, 0xC0DE0005, kOther},
                                 CrowdSender{11061, &S::SendCmdDelCrowdMember, 0xC0DE0006, kOther},
                                 CrowdSender{11091, &S::SendCmdExitCrowd, 0, kOwn}}) {
        // The last named field ends at +34 while the record has 38 bytes, so its final four bytes
        // are expected to be zero.
        rows.push_back(
            {std::to_string(c.code) + " crowd member command",
             [c](S& s) { (s.*c.send)(c.handle, 880001, c.user); }, 38,
             Start(c.code) + Fields{U32At(14, c.handle), U32At(18, kSession), U32At(22, kOwn),
                                    U32At(26, 880001), U32At(30, c.user)}});
    }

    // Audio/video signalling, one-to-one and multi-person.
    struct AV {
        bool multi;
        std::string session;  // as passed
        // The session is a short string of at most 10 bytes, so the one-to-one case loses its last
        // four characters and "77" stays whole.
        std::string sent;     // as it travels
    };
    // Each of the two cases adds four rows. The multi-person codes have the same fields at the
    // same offsets as the one-to-one codes and differ in the number alone.
    for (const AV& av : {AV{false, longSession, "1234567890"}, AV{true, "77", "77"}}) {
        const std::string kind = av.multi ? " multi-person" : " one-to-one";
        rows.push_back({std::to_string(av.multi ? 50021 : 50011) + " request" + kind,
                        [av](S& s) { s.SendCmdAVRequest(kPartner, av.session, av.multi); }, 160,
                        Start(av.multi ? 50021 : 50011) +
                            Fields{ShortAt(30, 10, av.sent), U32At(41, kPartner), U32At(45, kOwn),
                                   ShortAt(49, 30, kNickCut), ShortAt(140, 15, relay),
                                   U32At(156, kRelayPort)}});
        // One-to-one accepts, multi-person declines: the address travels either way.
        const bool accept = !av.multi;
        // Compared with the request, the two ids trade roles: the partner comes first, at +26, and
        // the own id follows the session at +41.
        rows.push_back(
            {std::to_string(av.multi ? 50023 : 50013) + " response" + kind +
                 (accept ? " accepted" : " declined"),
             [av, accept](S& s) { s.SendCmdAVResponse(kPartner, accept, av.session, av.multi); },
             157,
             Start(av.multi ? 50023 : 50013) +
                 Fields{U32At(26, kPartner), ShortAt(30, 10, av.sent), U32At(41, kOwn),
                        ShortAt(45, 30, kNickCut), U8At(76, accept ? 1 : 0),
                        ShortAt(137, 15, relay), U32At(153, kRelayPort)}});
        // The offsets are not those of the neighbouring records: the session is at +32 here, at
        // +30 in request and response, and at +31 in stop. The name ends at +78, so the 80-byte
        // record closes with one zero byte.
        rows.push_back(
            {std::to_string(av.multi ? 50022 : 50012) + " cancel" + kind,
             [av](S& s) { s.SendCmdAVCancel(kPartner, av.session, av.multi); }, 80,
             Start(av.multi ? 50022 : 50012) + Fields{U32At(28, kPartner), ShortAt(32, 10, av.sent),
                                                      U32At(44, kOwn), ShortAt(48, 30, kNickCut)}});
        // Starts one byte earlier than the cancel record and ends with the name: 46 + 31 = 77
        // bytes, with nothing behind it.
        rows.push_back(
            {std::to_string(av.multi ? 50024 : 50014) + " stop" + kind,
             [av](S& s) { s.SendCmdAVStop(kPartner, av.session, av.multi); }, 77,
             Start(av.multi ? 50024 : 50014) + Fields{U32At(27, kPartner), ShortAt(31, 10, av.sent),
                                                      U32At(42, kOwn), ShortAt(46, 30, kNickCut)}});
    }
    // Takes no session and no multi-person choice, so it stands outside the loop. The bytes from
    // +34 to +44, between the two ids, must be zero.
    rows.push_back(
        {"50007 audio request with the relay address", [](S& s) { s.SendCmdAVAddress(kPartner); },
         120,
         Start(50007) + Fields{U32At(30, kPartner), U32At(45, kOwn), ShortAt(49, 30, kNickCut),
                               ShortAt(100, 15, relay), U32At(116, kRelayPort)}});
    return rows;
}

// All rows run through one sender. The automatic reply is answered once per partner, so a second
// row replying to kPartner would send nothing unless BeginAwayPeriod came between them.
TEST_F(CommandSenderTest, EveryRecordHasItsSizeItsFieldsAndZerosElsewhere) {
    for (const Row& row : GoldenRows()) {
        SCOPED_TRACE(row.name);
        channel_.sent.clear();
        row.send(sender_);
        // This has to stop the test, because the next line reads the first element. The rows after
        // a failing one are then not run.
        ASSERT_EQ(channel_.sent.size(), 1u);
        const SentCommand& sent = channel_.sent[0];
        EXPECT_EQ(sent.ip, kServer);
        EXPECT_EQ(sent.port, kCmdPort);
        EXPECT_EQ(sent.key, kKey);
        EXPECT_EQ(sent.packet.size(), row.size);
        // Comparing the dumps rather than the vectors makes a failure show the differing line with
        // its offset.
        EXPECT_EQ(Dump(sent.packet), Dump(Expected(row)));
    }
}

TEST(CommandBuilders, NeedNoSenderAndAgreeWithTheHeaderHome) {
    TUserRecord own;
    FillOwn(own);
    const IMPacket move = BuildMoveFriend(own, 5, 9);
    ASSERT_EQ(move.size(), 32u);
    const IMPacket header = imreq::HeaderOnly(own, cmd::MoveFriend);
    // Checks the shared header against the start of a finished command. The size check above comes
    // first because std::equal reads as many bytes of move as the header has.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), move.begin()));

    // The relay address and port are arguments of the pure builders, not state.
    const IMPacket address = BuildAVAddress(own, kPartner, 0, 0);
    ByteReader r(address);
    EXPECT_EQ(r.At(100).U8(), 7u);  // "0.0.0.0"
    EXPECT_EQ(r.At(116).U32(), 0u);
}

// --- the automatic reply ----------------------------------------------------------------

class AutoReply : public CommandSenderTest {
protected:
    AutoReply() {
        // Every offer is noted before it is answered, so a test can tell "never offered" from
        // "offered and not taken". Returning true means the window has taken the reply.
        sender_.SendThroughOpenWindow = [this](std::uint32_t partner, const std::string& text) {
            offered.push_back({partner, text});
            return openWindows.contains(partner);
        };
    }

    std::size_t RepliesSentTo(std::uint32_t partner) const {
        std::size_t n = 0;
        for (const SentCommand& c : channel_.sent) {
            ByteReader r(c.packet);
            // The code is tested first because the partner is at +65 only in the chat record; in
            // other commands those bytes mean something else or do not exist.
            if (r.At(4).U32() == cmd::SingleChat && r.At(65).U32() == partner) ++n;
        }
        return n;
    }

    struct Offer {
        std::uint32_t partner;
        std::string text;
        bool operator==(const Offer&) const = default;
    };
    std::vector<Offer> offered;
    std::set<std::uint32_t> openWindows;
};

TEST_F(AutoReply, IndexThatNamesNoTextSendsNothing) {
    // With two texts, 2 is the first index past the end, and -1 and -7 lie below the range. An
    // empty offered list shows that the index is checked before a window is asked.
    for (int index : {-1, 2, -7}) {
        SCOPED_TRACE(index);
        cfg_.AutoReplyIndex = index;
        sender_.SendCmdAutoReply(kPartner, "Bob");
        EXPECT_TRUE(channel_.sent.empty());
        EXPECT_TRUE(history_.stored.empty());
        EXPECT_TRUE(offered.empty());
    }
}

TEST_F(AutoReply, OpenWindowTakesItAndNothingIsSentOrStoredHere) {
    openWindows = {kPartner};
    sender_.SendCmdAutoReply(kPartner, "Bob");
    // The window gets the text already wrapped in its FONT tag and in UTF-8, the same string the
    // history stores when no window is open.
    EXPECT_EQ(offered, (std::vector<Offer>{{kPartner, kWrappedReply}}));
    EXPECT_TRUE(channel_.sent.empty());
    EXPECT_TRUE(history_.stored.empty());
}

TEST_F(AutoReply, WithoutWindowItIsSentAndStoredUnread) {
    openWindows = {kOther};  // someone else's window does not take it
    sender_.SendCmdAutoReply(kPartner, "Bob");
    EXPECT_EQ(offered.size(), 1u);
    ASSERT_EQ(channel_.sent.size(), 1u);
    EXPECT_EQ(RepliesSentTo(kPartner), 1u);
    // The stored name is the whole nickname without tags, 33 GBK bytes. The cut to 29 applies to
    // the name inside the packet.
    const StoredMessage expected{kOwn, kPlainNick, kPartner, "Bob", kWrappedReply, kNow, false};
    EXPECT_EQ(history_.stored, std::vector<StoredMessage>{expected});

    // No window routine at all behaves as no window open.
    sender_.SendThroughOpenWindow = nullptr;
    // Another partner is needed here, since kPartner has already had the reply for this away
    // period.
    sender_.SendCmdAutoReply(kOther, "Carol");
    EXPECT_EQ(RepliesSentTo(kOther), 1u);
    ASSERT_EQ(history_.stored.size(), 2u);
    EXPECT_EQ(history_.stored[1].friendId, kOther);
    EXPECT_FALSE(history_.stored[1].read);
}

TEST_F(AutoReply, AnswersEachPartnerOncePerAwayPeriod) {
    constexpr std::uint32_t kThird = 40004;
    // No reply chosen does not use up the partner's one reply.
    cfg_.AutoReplyIndex = -1;
    sender_.SendCmdAutoReply(kPartner, "Bob");
    cfg_.AutoReplyIndex = 1;

    sender_.SendCmdAutoReply(kPartner, "Bob");
    sender_.SendCmdAutoReply(kPartner, "Bob");
    sender_.SendCmdAutoReply(kOther, "Carol");
    sender_.SendCmdAutoReply(kOther, "Carol");
    // Each partner was asked twice and answered once. Kept per partner, the memory lets the answer
    // to Bob leave Carol's open.
    EXPECT_EQ(RepliesSentTo(kPartner), 1u);
    EXPECT_EQ(RepliesSentTo(kOther), 1u);
    EXPECT_EQ(history_.stored.size(), 2u);

    // A reply given through a window counts too, and the window closing changes nothing.
    openWindows = {kThird};
    sender_.SendCmdAutoReply(kThird, "Dan");
    openWindows.clear();
    sender_.SendCmdAutoReply(kThird, "Dan");
    // One offer each for Bob, Carol and Dan. The call without a chosen text and the repeated calls
    // return before the window routine is asked.
    EXPECT_EQ(offered.size(), 3u);
    EXPECT_EQ(RepliesSentTo(kThird), 0u);

    // Forgets who has been answered. Bob gets a second reply, and Dan a first one by network
    // because his window is closed now; Carol is not asked again and stays at one.
    sender_.BeginAwayPeriod();
    sender_.SendCmdAutoReply(kPartner, "Bob");
    sender_.SendCmdAutoReply(kThird, "Dan");
    EXPECT_EQ(RepliesSentTo(kPartner), 2u);
    EXPECT_EQ(RepliesSentTo(kThird), 1u);
    EXPECT_EQ(RepliesSentTo(kOther), 1u);
}

// --- the adapters -----------------------------------------------------------------------

class AutoReplyHistory : public test::HistoryDataDir {};

// Runs the reply through the real store. No window routine is set on this sender, so the reply
// takes the path that sends and stores it.
TEST_F(AutoReplyHistory, ReplyWithoutWindowWaitsUnreadInTheStore) {
    TdatChatIM db;
    ASSERT_TRUE(db.OpenDatabase(kOwn));
    DatChatIMHistorySink sink(db);
    TUserRecord own;
    FillOwn(own);
    TServerList servers;
    TkalChatCFG cfg(servers);
    FillConfig(cfg);
    RecordingChannel channel;
    TCommandSender sender(own, cfg, channel, sink);
    sender.CurrentDateTime = [] { return kNow; };

    sender.SendCmdAutoReply(kPartner, "Bob");
    ASSERT_EQ(channel.sent.size(), 1u);
    const ChatMsgList unread = db.GetChatMessages(kPartner, false);
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].Content, kWrappedReply);
    EXPECT_EQ(unread[0].Record.UserID, kOwn);
    // The store holds the name cut to 30 GBK bytes, although the sender hands it over whole: 33
    // bytes become 29, here compared as UTF-8.
    EXPECT_EQ(unread[0].Record.Name, CutToGbkCapacity(kPlainNick, 30));
    EXPECT_EQ(unread[0].Record.Time, DateTimeText(kNow));
    // The same query now finds nothing, so the first one also marked the message as read. Calling
    // it a second time above would lose the message for the checks.
    EXPECT_TRUE(db.GetChatMessages(kPartner, false).empty());
}

TEST(UdpCommandChannel, SendsTheRecordEncipheredUnderTheSessionKey) {
    test::UdpCapture far;
    TkalUDP udp;
    udp.SetActive(true);
    UdpCommandChannel channel(udp);
    TUserRecord own;
    FillOwn(own);
    const IMPacket packet = BuildState(own, 3);

    channel.SendEnc(test::UdpCapture::Loopback(), far.Port(), packet, kKey);
    // A bare marker sent after it arrives behind whatever the command was sent as.
    const Bytes marker = {'e', 'n', 'd'};
    // The marker gives the receiver an end to wait for, so the test needs no delay, and an extra
    // datagram sent for the command would show up in front of it.
    udp.SendBuf(test::UdpCapture::Loopback(), far.Port(), marker.data(), marker.size(), false);
    const auto before = far.ReceiveUntil(marker);
    ASSERT_TRUE(before);
    const auto& got = *before;
    // One record must go out as exactly one datagram.
    ASSERT_EQ(got.size(), 1u);
    // The packet header travels in front and is not part of the enciphered data, so it has to be
    // dropped before deciphering.
    Bytes payload(got[0].bytes.begin() + packudp::kHeaderSize, got[0].bytes.end());
    // Deciphers in place. Both sides derive the cipher key from the same 32-bit session key, so
    // the original record comes back only if the channel used the key it was given.
    TEADecryptStream(payload, TeaKeyFromSession(kKey));
    EXPECT_EQ(payload, packet);
}

}  // namespace
}  // namespace kal
