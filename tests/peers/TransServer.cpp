/*
 * Checks each incoming datagram against a table of lengths, then answers, echoes or forwards it.
 * The socket's handler enters at OnDatagram, which takes lock_ once and holds it while the private
 * helpers record faults, update counts and send. Those helpers don't lock for themselves, since
 * the mutex isn't recursive. Offsets come in two bases: RelayedLength reads the datagram with its
 * brand, while the helpers get a body that begins at the type byte. The length check runs before
 * the body is read at fixed offsets, and it keeps those reads inside the buffer.
 */
#include "tests/peers/TransServer.h"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace kal::test {

namespace {

// The wire, from the tables: relayed datagrams start with the brand, then the type.
constexpr char kBrand[] = "kalvo";
// Leaves out the terminating zero of kBrand, so the type byte is at offset 5 of a datagram.
constexpr std::size_t kBrandSize = 5;
constexpr std::size_t kTextSize = 16;  // length byte + 15 characters
// Where the register record (after the type byte) holds the address the server saw.
constexpr std::size_t kRegisterPublic = 24;
// Where the address exchange (after the type byte) holds the sender's public address.
constexpr std::size_t kExchangeSenderPublic = 1 + 48;
// The desktop stream's 56-byte header, after the type byte: chunk index, chunk length, frame.
constexpr std::uint8_t kSessionData = 0xB7, kSessionHeader = 0xB8;
// The leading 1 skips the type byte, so these index a body whose brand is already stripped.
constexpr std::size_t kChunkIndex = 1 + 12, kChunkLength = 1 + 16, kFrameNumber = 1 + 32;

struct Layout {
    std::uint8_t type;
    std::size_t length;  // relayed datagram bytes (for 0xB7: without its payload)
    std::size_t target;  // relay target (text, u32 port) inside the record; 0: none
};
// Lengths include brand and type byte; targets count from just after the type byte. For 0xB8, 5 +
// 1 + 56 gives 62, and its target ends at 36 + 16 + 4 = 56, exactly the end of the header. 0xB7
// has one closing byte more, hence 63 before payload.
constexpr Layout kLayouts[] = {
    {0xAB, 50, 0},      {0xE9, 114, 0},   {0xAC, 74, 8},  {0xAE, 34, 8},  {0xAF, 74, 8},
    {0x98, 1454, 1428}, {0x99, 142, 108}, {0xB8, 62, 36}, {0xB7, 63, 36},
};

const Layout* LayoutOf(std::uint8_t type) {
    for (const auto& l : kLayouts)
        if (l.type == type) return &l;
    return nullptr;
}

// Little-endian and without a bounds check: the caller must know that four bytes exist at `at`.
std::uint32_t U32(const TransPacket& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void Put32(TransPacket& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string Dotted(std::uint32_t networkIp) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkIp;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string From(std::uint32_t ip, std::uint16_t port) {
    return Dotted(ip) + ":" + std::to_string(port);
}

// Clears the whole field first, so that no byte of an earlier, longer text stays behind the new
// one. The longest dotted IPv4 address has 15 characters and just fits.
void PutText(TransPacket& b, std::size_t at, const std::string& text) {
    std::memset(&b[at], 0, kTextSize);
    const std::size_t n = std::min<std::size_t>(text.size(), kTextSize - 1);
    b[at] = static_cast<std::uint8_t>(n);
    std::memcpy(&b[at + 1], text.data(), n);
}

// The address text at `at`: its length byte names at most 15 characters.
std::string TextAt(const TransPacket& b, std::size_t at) {
    const std::size_t n = std::min<std::size_t>(b[at], kTextSize - 1);
    return std::string(reinterpret_cast<const char*>(&b[at + 1]), n);
}

}  // namespace

std::uint32_t TransServer::Loopback() { return htonl(INADDR_LOOPBACK); }

// Both generators start from the same seed but advance separately. They read knobs_.seed, not the
// moved-from parameter, which works because knobs_ is declared before them.
TransServer::TransServer(TransServerKnobs knobs, std::uint16_t port, std::uint32_t ip)
    : ip_(ip), knobs_(std::move(knobs)), rng_(knobs_.seed), chunkRng_(knobs_.seed) {
    // The handler, address and port are set before SetActive, so the first datagram already finds
    // its handler.
    socket_.SetOnRecv([this](std::uint32_t from, std::uint16_t fromPort, const std::uint8_t* buf,
                             std::size_t len) { OnDatagram(from, fromPort, buf, len); });
    socket_.Socket().BindIP = ip;
    socket_.SetPort(port);
    try {
        socket_.SetActive(true);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("transfer server: cannot bind: ") + e.what());
    }
}

// Switches the socket off while the lock and records that its handler uses still exist.
TransServer::~TransServer() { socket_.SetActive(false); }

std::uint16_t TransServer::Port() const { return socket_.BoundPort(); }

// The generators restart only when the seed changes; any other change continues the current random
// sequence. `change` runs under lock_, so it must not call back into methods that take it.
void TransServer::UpdateKnobs(const std::function<void(TransServerKnobs&)>& change) {
    std::lock_guard guard(lock_);
    const std::uint32_t seed = knobs_.seed;
    change(knobs_);
    if (knobs_.seed == seed) return;
    rng_.seed(knobs_.seed);
    chunkRng_.seed(knobs_.seed);
}

std::vector<TransArrival> TransServer::Arrivals() const {
    std::lock_guard guard(lock_);
    return arrivals_;
}

std::vector<std::string> TransServer::Violations() const {
    std::lock_guard guard(lock_);
    return violations_;
}

TransServerStats TransServer::Stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

// answered_ is kept, so later exchanges are still judged by earlier registrations. Forgetting
// chunksDroppedOnce_ lets dropChunk lose its chunk once more.
void TransServer::ClearRecords() {
    std::lock_guard guard(lock_);
    arrivals_.clear();
    violations_.clear();
    stats_ = {};
    chunksDroppedOnce_.clear();
}

// Returns at once if `done` already holds, and false if it still fails at the limit. `done` must
// use the counts it is given: calling Stats() from it would lock the same mutex twice.
bool TransServer::WaitUntil(const std::function<bool(const TransServerStats&)>& done,
                            std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return done(stats_); });
}

void TransServer::SendFrom(std::uint32_t ip, std::uint16_t port, const TransPacket& bytes) {
    socket_.SendBuf(ip, port, bytes.data(), bytes.size());
}

std::size_t TransServer::RelayedLength(std::uint8_t type, const TransPacket& bytes) {
    const Layout* layout = LayoutOf(type);
    if (layout == nullptr) return 0;
    if (type != 0xB7) return layout->length;
    // Session data: the header's chunk length (+16 of the record) of payload, then a zero.
    constexpr std::size_t kChunkLength = kBrandSize + 1 + 16;
    // Too short to hold the chunk length: the bare 63 is returned, which such a datagram can't
    // match, so it ends as a length fault. With the field present, a chunk of 100 bytes gives 163.
    if (bytes.size() < kChunkLength + 4) return layout->length;
    return layout->length + U32(bytes, kChunkLength);
}

// Keeps the count equal to the number of lines; the caller holds lock_.
void TransServer::Fault(std::string line) {
    violations_.push_back(std::move(line));
    ++stats_.violations;
}

void TransServer::OnDatagram(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                             std::size_t len) {
    std::lock_guard guard(lock_);
    TransPacket bytes(buf, buf + len);
    // Recorded before any check, so malformed datagrams show up among the arrivals too.
    arrivals_.push_back({ip, port, bytes});
    ++stats_.arrivals;
    const auto done = [&] { changed_.notify_all(); };
    if (len < kBrandSize + 1 || std::memcmp(buf, kBrand, kBrandSize) != 0) {
        Fault("from " + From(ip, port) + ": " + std::to_string(len) + " bytes without the brand");
        return done();
    }
    const std::uint8_t type = buf[kBrandSize];
    const std::size_t expected = RelayedLength(type, bytes);
    if (expected == 0) {
        Fault("from " + From(ip, port) + ": type " + std::to_string(type) + " is not relayed");
        return done();
    }
    if (len != expected) {
        Fault("from " + From(ip, port) + ": type " + std::to_string(type) + " of " +
              std::to_string(len) + " bytes, not " + std::to_string(expected));
        return done();
    }
    // Only a fault line: the chunk is still counted and forwarded.
    if (type == 0xB7 && buf[len - 1] != 0) Fault("0xB7 without its closing zero byte");
    ++stats_.received[type];
    TransPacket body(bytes.begin() + kBrandSize, bytes.end());
    // Counts before Forward can drop anything, which is how lost chunks get into chunksByFrame.
    CountDesktop(type, body);
    if (type == 0xAB) {
        ++stats_.registrations;
        AnswerRegistration(ip, port, std::move(body));
    } else if (type == 0xE9) {
        ++stats_.rateProbes;
        Send(ip, port, body);
    } else {
        if (type == 0xAC) CheckExchange(ip, port, body);
        Forward(type, std::move(body));
    }
    done();
}

void TransServer::AnswerRegistration(std::uint32_t ip, std::uint16_t port, TransPacket body) {
    const std::size_t at = 1 + kRegisterPublic;
    // An address already filled in is a fault, but it is overwritten and answered all the same.
    if (body[at] != 0 || U32(body, at + kTextSize) != 0)
        Fault("0xAB from " + From(ip, port) + " carries a public address already");
    PutText(body, at, Dotted(ip));
    Put32(body, at + kTextSize, port);
    // A silent server sends no answer, so the source isn't remembered and CheckExchange goes on
    // expecting an empty address and port 0 from it.
    if (!knobs_.silent) answered_.insert({ip, port});
    Send(ip, port, body);
}

// The sender's public address in an exchange is the one this server answered its registration
// with (the datagram's own source), or empty while it has had no answer.
void TransServer::CheckExchange(std::uint32_t ip, std::uint16_t port, const TransPacket& body) {
    const std::string text = TextAt(body, kExchangeSenderPublic);
    const std::uint32_t publicPort = U32(body, kExchangeSenderPublic + kTextSize);
    const bool answered = answered_.contains({ip, port});
    const std::string expected = answered ? Dotted(ip) : "";
    const std::uint32_t expectedPort = answered ? port : 0;
    if (text == expected && publicPort == expectedPort) return;
    Fault("0xAC from " + From(ip, port) + " carries the public address \"" + text +
          "\":" + std::to_string(publicPort) + ", where its register answer gave \"" + expected +
          "\":" + std::to_string(expectedPort));
}

void TransServer::Forward(std::uint8_t type, TransPacket body) {
    // LayoutOf can't return null here, because OnDatagram has already refused types outside the
    // table.
    const std::size_t at = 1 + LayoutOf(type)->target;
    const std::string text = TextAt(body, at);
    const std::uint32_t port = U32(body, at + kTextSize);
    in_addr target{};
    if (::inet_pton(AF_INET, text.c_str(), &target) != 1 || port == 0 || port > 65535) {
        Fault("type " + std::to_string(type) + " names no target (\"" + text +
              "\":" + std::to_string(port) + ")");
        return;
    }
    // The drop tests run in a fixed order and stop at the first hit. A record lost here or by the
    // rule takes no draw from rng_, so changing those knobs shifts which later records
    // dropForwarded hits.
    if (DropsDesktopChunk(type, body)) {
        ++stats_.chunksDropped;
        ++stats_.dropped;
        return;
    }
    if (knobs_.dropRule && knobs_.dropRule(type, body)) {
        ++stats_.dropped;
        return;
    }
    if (knobs_.dropForwarded > 0 &&
        std::uniform_real_distribution<double>(0, 1)(rng_) < knobs_.dropForwarded) {
        ++stats_.dropped;
        return;
    }
    // Counts the decision to forward, once even when a duplicate follows; silence is applied
    // later, in Send.
    ++stats_.forwarded[type];
    Send(target.s_addr, static_cast<std::uint16_t>(port), body);
    if (knobs_.duplicateChunks && type == kSessionData && U32(body, kChunkLength) != 0) {
        ++stats_.chunksDuplicated;
        Send(target.s_addr, static_cast<std::uint16_t>(port), body);
    }
}

// Both records are at least a whole header long once their length was checked.
void TransServer::CountDesktop(std::uint8_t type, const TransPacket& body) {
    if (type == kSessionHeader) ++stats_.requestsByFrame[U32(body, kFrameNumber)];
    if (type == kSessionData && U32(body, kChunkLength) != 0)
        ++stats_.chunksByFrame[U32(body, kFrameNumber)];
}

bool TransServer::DropsDesktopChunk(std::uint8_t type, const TransPacket& body) {
    if (type != kSessionData || U32(body, kChunkLength) == 0) return false;
    const std::pair chunk{U32(body, kFrameNumber), U32(body, kChunkIndex)};
    // insert reports true only for the first copy. With dropChunk {7, 2}, chunk 2 of frame 7 is
    // lost once; its next copy falls through to the random share below.
    if (knobs_.dropChunk == chunk && chunksDroppedOnce_.insert(chunk).second) return true;
    return knobs_.dropChunkShare > 0 &&
           std::uniform_real_distribution<double>(0, 1)(chunkRng_) < knobs_.dropChunkShare;
}

// Answers, echoes and forwards pass through here, so `silent` stops them in one place; SendFrom
// bypasses it.
void TransServer::Send(std::uint32_t ip, std::uint16_t port, const TransPacket& bytes) {
    if (knobs_.silent) return;
    socket_.SendBuf(ip, port, bytes.data(), bytes.size());
}

}  // namespace kal::test
