// The scripted server's part in file and screenshot transfers: every byte of the offer (50001),
// the answer (50002), the cancel (50004), the stop (50005) and the completion (50006) checked
// before the record is passed on to the other end. The transfer key of each names the two ends
// (sender, receiver, file key, tick), so a record that an end got from the other and sends back
// is checked against the session that sends it.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

namespace {

// Each capacity leaves out the length byte in front, so a slot takes one byte more: 33 for the
// file key, 81 for the transfer key, 101 for the name and 16 for an address.
constexpr std::size_t kFileKeyCapacity = 32;
constexpr std::size_t kTransferKeyCapacity = 80;
constexpr std::size_t kNameCapacity = 100;
constexpr std::size_t kIpCapacity = 15;

// Which end sends the record: the offering end, the offered end, or either (a stop).
enum class FileEnd { Sender, Receiver, Either };

// The offsets count from the start of the datagram. An offset of 0 can stand for "none" because
// the command header lies there.
struct FileSignal {
    std::uint32_t code;
    std::size_t size;
    FileEnd from;
    std::size_t addressee;
    std::size_t key;      // short string[80], the transfer key
    std::size_t stopper;  // u32, the own id (0: none)
};

// The sizes are exact and follow from the slots. In the stop, for example, the key at +34 takes 1
// + 80 bytes and ends the record at 115.
constexpr FileSignal kFileSignals[] = {
    {50001, 302, FileEnd::Sender, 30, 71, 0},     // offer
    {50002, 152, FileEnd::Receiver, 26, 31, 0},   // answer
    {50004, 111, FileEnd::Sender, 26, 30, 0},     // cancel
    {50005, 115, FileEnd::Either, 26, 34, 30},    // stop
    {50006, 115, FileEnd::Receiver, 26, 34, 30},  // completion
};

// Null means that the code is no file record, and CheckFileSignal then leaves the request alone.
const FileSignal* FileSignalOf(std::uint32_t code) {
    const auto* it = std::find_if(std::begin(kFileSignals), std::end(kFileSignals),
                                  [&](const FileSignal& f) { return f.code == code; });
    return it == std::end(kFileSignals) ? nullptr : it;
}

// Lower-case digits are refused. The cast to unsigned char is needed because isdigit is undefined
// for the negative char values that non-ASCII text can give.
bool IsUpperHex(const std::string& text, std::size_t digits) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
           });
}

// Ten digits are the most that an unsigned 32-bit value needs (4294967295). The empty text is
// refused, so two underscores in a row spoil a transfer key.
bool IsDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 10 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// "<sender id>_<receiver id>_<file key>_<tick>", split; nothing when it has another form.
struct TransferKeyParts {
    std::uint32_t sender = 0;
    std::uint32_t receiver = 0;
    std::string fileKey;
};

// Cuts at every underscore and then wants exactly four parts, so an additional underscore fails
// just as a missing one does. "10001_10002_" with 32 upper-case hex digits and "_5000" gives
// sender 10001, receiver 10002 and the file key. The tick is only checked for its form and not
// returned.
std::optional<TransferKeyParts> SplitTransferKey(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = key.find('_', start)) != std::string::npos; start = at + 1)
        parts.push_back(key.substr(start, at - start));
    // The part after the last underscore has no separator behind it, so the loop leaves it over.
    parts.push_back(key.substr(start));
    if (parts.size() != 4 || !IsDecimal(parts[0]) || !IsDecimal(parts[1]) ||
        !IsUpperHex(parts[2], kFileKeyCapacity) || !IsDecimal(parts[3]))
        return std::nullopt;
    return TransferKeyParts{static_cast<std::uint32_t>(std::stoul(parts[0])),
                            static_cast<std::uint32_t>(std::stoul(parts[1])), parts[2]};
}

// inet_pton takes only the full four-part form, so "127.1" fails. The parsed address is thrown
// away, as only the form matters here.
bool IsDottedOrEmpty(const std::string& text) {
    in_addr addr{};
    return text.empty() || ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

}  // namespace

// Reads a fixed slot of one length byte and capacity bytes. It gives nothing when the slot runs
// past the end, when the length exceeds the capacity or when a byte behind the text is not zero.
// With offset 38 and capacity 32 the slot is 38 to 70, so at least 71 bytes are needed.
std::optional<std::string> ImShortText(std::span<const std::uint8_t> bytes, std::size_t offset,
                                       std::size_t capacity) {
    if (offset + 1 + capacity > bytes.size()) return std::nullopt;
    const std::size_t length = bytes[offset];
    if (length > capacity) return std::nullopt;
    for (std::size_t i = offset + 1 + length; i <= offset + capacity; ++i)
        if (bytes[i] != 0) return std::nullopt;
    ByteReader r(bytes);
    return Gbk::ReadShortUtf8(r.At(offset), capacity);
}

// Collects violations without stopping the transfer: most checks go on after a failure so that one
// record can report several. It returns early only where the later checks would have nothing valid
// to read.
void ImServer::CheckFileSignal(const ImRequest& request) {
    const FileSignal* f = FileSignalOf(request.code);
    if (!f) return;
    const std::string name = std::to_string(request.code) + ": ";
    const auto fail = [&](const std::string& what) { violations_.push_back(name + what); };
    const std::span<const std::uint8_t> bytes = request.bytes;
    // The exact size comes first because the fixed offsets below are read without a further bounds
    // check.
    if (bytes.size() != f->size) {
        fail(std::to_string(bytes.size()) + " bytes, not " + std::to_string(f->size));
        return;
    }
    ByteReader r(bytes);
    const std::uint32_t user = SessionUser(request);
    const auto u32 = [&](std::size_t offset) { return r.At(offset).U32(); };

    // The command header: login value 0, the own id and the session value.
    if (u32(14) != 0) fail("login value at +14 is " + std::to_string(u32(14)) + ", not 0");
    if (u32(18) != user)
        fail("user id at +18 is " + std::to_string(u32(18)) + ", not the session's " +
             std::to_string(user));
    // An endpoint without a session skips this check.
    if (const Session* s = SessionOf({request.ip, request.port});
        s && u32(22) != s->expect.sessionId)
        fail("session value at +22 is " + std::to_string(u32(22)));

    // Nobody may address himself, and 0 names no user.
    const std::uint32_t to = u32(f->addressee);
    if (to == 0 || to == user) fail("addressee " + std::to_string(to));
    if (f->stopper && u32(f->stopper) != user)
        fail("own id at +" + std::to_string(f->stopper) + " is " + std::to_string(u32(f->stopper)));

    const auto key = ImShortText(bytes, f->key, kTransferKeyCapacity);
    const auto parts = key ? SplitTransferKey(*key) : std::nullopt;
    if (!parts) {
        fail("transfer key \"" + key.value_or("?") + "\" is not sender_receiver_KEY_tick");
        return;
    }
    // The key keeps the order of the offer for the whole transfer. If 10001 offers to 10002, the
    // answer of 10002 still carries 10001 as sender, so for that answer the addressee must match
    // the key's sender.
    const bool userSends = parts->sender == user && parts->receiver == to;
    const bool userReceives = parts->sender == to && parts->receiver == user;
    const bool endsFit = f->from == FileEnd::Sender     ? userSends
                         : f->from == FileEnd::Receiver ? userReceives
                                                        : userSends || userReceives;
    if (!endsFit) fail("transfer key " + *key + " does not name this end and the addressee");

    // The port is a 32-bit field that has to hold a 16-bit value. An empty address and port 0 both
    // pass.
    const auto checkAddress = [&](std::size_t ip, std::size_t port) {
        const auto text = ImShortText(bytes, ip, kIpCapacity);
        if (!text || !IsDottedOrEmpty(*text))
            fail("address at +" + std::to_string(ip) + " is not a dotted IPv4 text");
        if (u32(port) > 0xFFFF) fail("port at +" + std::to_string(port) + " beyond 16 bits");
    };
    switch (request.code) {
        case 50001: {
            // In the offer +26 holds the relay server, which is why its addressee lies at +30 and
            // not at +26 as in the other records.
            if (u32(26) != ImLoopback()) fail("relay server at +26 is not this server's address");
            if (u32(34) != user) fail("sender at +34 is " + std::to_string(u32(34)));
            // The file key travels twice, alone and inside the transfer key, and both must agree.
            const auto fileKey = ImShortText(bytes, 38, kFileKeyCapacity);
            if (!fileKey || *fileKey != parts->fileKey)
                fail("file key at +38 is not the transfer key's");
            const auto fileName = ImShortText(bytes, 152, kNameCapacity);
            if (!fileName || fileName->empty() ||
                fileName->find_first_of("/\\") != std::string::npos)
                fail("file name at +152 is not a bare name");
            // A size with the top bit set turns negative in the cast and is caught by the lower
            // bound. An empty file passes, and 2147483647 is the largest size allowed.
            const auto size = static_cast<std::int64_t>(r.At(253).U64());
            if (size < 0 || size >= (std::int64_t{1} << 31))
                fail("file size " + std::to_string(size) + " outside 0 .. 2^31 - 1");
            if (bytes[261] > 1) fail("kind " + std::to_string(bytes[261]));
            checkAddress(262, 278);
            checkAddress(282, 298);
            break;
        }
        case 50002:
            if (bytes[30] > 1) fail("accept flag " + std::to_string(bytes[30]));
            // With flag 0 the 40 bytes from +112 to the end, which hold two addresses and two
            // ports, must all be zero.
            if (bytes[30] == 0) {
                if (!std::all_of(bytes.begin() + 112, bytes.end(), [](auto b) { return b == 0; }))
                    fail("a declining answer carries addresses");
            } else {
                checkAddress(112, 128);
                checkAddress(132, 148);
            }
            break;
        // The cancel, stop and completion hold nothing beyond the fields already checked above.
        default:
            break;
    }
}

}  // namespace kal::test
