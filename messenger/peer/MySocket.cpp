/*
 * Runs the peer channel over one UDP transport. The constructor registers with the server;
 * ConnectNow then spreads the address exchange and punches over time as scheduled steps. Step,
 * driven by the owner's timer, runs those steps and the periodic ticks, while datagrams enter on
 * the receive thread through Receive and Dispatch, which check the source before a handler changes
 * state or an event is raised. Sends start out relayed and turn direct once TakePunchAnswer
 * accepts an address. Both sides share the mode, addresses and schedule under lock_, which is not
 * recursive, so sends, events and scheduled steps run after it is released.
 */
#include "messenger/peer/MySocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "kalVCL/kalUdp/UniqueFd.h"
#include "kalVCL/kalUdp/hxUdp.h"

namespace kal {

using peer::PeerAddress;

namespace {

constexpr std::uint32_t kAddressExchangeLeadMs = 20;
constexpr std::uint32_t kConnectSpacingMs = 50;
constexpr int kAddressExchangeCopies = 3;
constexpr std::uint32_t kFramePauseMs = 50;
constexpr std::uint32_t kMaxPort = 65535;
// A probe carries this many bytes of traffic per round trip in the rate estimate.
constexpr double kProbeBytes = 1792.0;

// An address as the records carry it: empty text while unknown.
std::string Text(std::uint32_t ip) { return ip == 0 ? std::string() : peer::DottedText(ip); }

// Due times are 32-bit sums that can wrap: 4294967290 + 50 gives 44, which a plain comparison
// would call due at once. The sign of the tick difference decides instead.
bool Due(std::uint32_t now, std::uint32_t due) { return TickDiff(now, due) >= 0; }

// The program's socket: a ThxUDPSocket on any free port with its receive thread.
class UdpPeerTransport final : public PeerTransport {
public:
    UdpPeerTransport() {
        // A datagram longer than the receive area is dropped, not raised on the receive thread;
        // send errors come back as false from SendTo.
        socket_.OnError = [](ThxUDPSocket&, int kind, int& code) {
            if (kind == 2) code = 0;
        };
        socket_.OnDataReady = [this](ThxUDPSocket& s, const TPeerAddr*) { DataReady(s); };
        // The handlers above are set before the socket is activated, as data may arrive from then
        // on.
        socket_.SetPort(0);
        socket_.SetActive(true);
    }
    ~UdpPeerTransport() override { socket_.SetActive(false); }
    // Opens the gate that DataReady checks. OnReceive must already be set, because the receive
    // thread reads it as soon as it sees this flag.
    void Start() override { started_ = true; }

    bool SendTo(std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                std::size_t size) override {
        try {
            return socket_.SendBuf(data, size, htonl(ip), port);
        } catch (const TUDPException&) {
            return false;
        }
    }
    std::uint16_t LocalPort() const override { return static_cast<std::uint16_t>(socket_.Port()); }

private:
    // Drains what is queued, a batch per system call, into buffers made once.
    void DataReady(ThxUDPSocket& s) {
        // Each slot points at its own buffer for one batch. The bytes stay valid only until the
        // next DataReady refills the buffers, so a receiver that needs them longer must copy them.
        std::array<TDatagram, kBatch> slots;
        for (std::size_t i = 0; i < kBatch; ++i)
            slots[i] = {buffers_[i].data(), buffers_[i].size(), 0, 0};
        const std::size_t got = s.RecvBatch(slots.data(), kBatch);
        // The gate comes after the read, so datagrams that arrive before Start are taken off the
        // queue and discarded rather than handed on late.
        if (!started_.load() || !OnReceive) return;
        for (std::size_t i = 0; i < got; ++i)
            if (slots[i].len != 0)
                OnReceive(ntohl(slots[i].ip), slots[i].port, slots[i].data, slots[i].len);
    }

    static constexpr std::size_t kBatch = 16;
    std::array<std::array<std::uint8_t, peer::kAreaSize>, kBatch> buffers_{};
    std::atomic<bool> started_{false};
    // Declared last and so destroyed first: the buffers and the flag that DataReady uses outlive
    // the socket.
    ThxUDPSocket socket_;
};

}  // namespace

std::uint32_t PeerTransport::LocalAddressToward(std::uint32_t ip, std::uint16_t port) const {
    // Connecting a datagram socket sends nothing; it only picks the route and its source.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Each failure here returns 0, which Text later turns into an empty address.
    if (!fd.Valid()) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ip);
    to.sin_port = htons(port == 0 ? 9 : port);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 0;
    sockaddr_in own{};
    socklen_t len = sizeof own;
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&own), &len) != 0) return 0;
    return ntohl(own.sin_addr.s_addr);
}

std::unique_ptr<PeerTransport> MakeUdpPeerTransport() {
    return std::make_unique<UdpPeerTransport>();
}

TMySocket::TMySocket(std::uint32_t ownId, std::uint32_t peerId, std::uint32_t serverAddress,
                     std::uint32_t serverPort, std::unique_ptr<PeerTransport> transport,
                     const Clock& clock)
    : ownId_(ownId),
      peerId_(peerId),
      server_{ntohl(serverAddress), serverPort},
      clock_(clock),
      createdTick_(clock.Now()),
      transport_(transport ? std::move(transport) : MakeUdpPeerTransport()) {
    Pause = [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Capped before narrowing: a plain cast would turn 70000 into 4464. server_ keeps the full
    // value, and Transmit refuses to send to a port above 65535.
    const auto serverPort16 = static_cast<std::uint16_t>(std::min(serverPort, kMaxPort));
    // Written without lock_, which is fine only because the transport has not been started and
    // nothing else can reach this object yet.
    localLan_ = {transport_->LocalAddressToward(server_.ip, serverPort16), transport_->LocalPort()};
    transport_->OnReceive = [this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                                   std::size_t size) { Receive(ip, port, data, size); };
    // Comes after OnReceive and the local address are in place, as the receive thread may enter
    // Receive from here on. What follows therefore takes lock_.
    transport_->Start();
    const std::uint32_t now = clock_.Now();
    {
        std::lock_guard guard(lock_);
        keepAlive_.Start(now);
        rate_.Start(now);
    }
    // The first registration goes out from the constructor; the later attempts need the owner to
    // call Step.
    RegisterAttempt(0);
}

TMySocket::~TMySocket() {
    // The receive thread ends before anything it touches goes. The transport's destructor joins
    // that thread, whose last datagram may still make this channel send through transport_: it
    // is destroyed while transport_ names it (reset() would clear the pointer first).
    delete transport_.get();
    // The object is already deleted, so the pointer is given up without a second delete.
    static_cast<void>(transport_.release());
}

// ---- fields ----

std::uint8_t TMySocket::Mode() const {
    std::lock_guard guard(lock_);
    return mode_;
}
std::string TMySocket::PeerLanIP() const {
    std::lock_guard guard(lock_);
    return Text(peerLan_.ip);
}
std::uint32_t TMySocket::PeerLanPort() const {
    std::lock_guard guard(lock_);
    return peerLan_.port;
}
std::string TMySocket::PeerPublicIP() const {
    std::lock_guard guard(lock_);
    return Text(peerPublic_.ip);
}
std::uint32_t TMySocket::PeerPublicPort() const {
    std::lock_guard guard(lock_);
    return peerPublic_.port;
}
void TMySocket::SetPeerLanIP(const std::string& ip) {
    std::lock_guard guard(lock_);
    peerLan_.ip = peer::ParseDotted(ip);
    // The set only grows: setting a new address leaves the earlier one allowed. Text that parses
    // to 0 clears the stored address and allows nothing, so 0 is never a member.
    if (peerLan_.ip != 0) allowedPeerIps_.insert(peerLan_.ip);
}
void TMySocket::SetPeerLanPort(std::uint32_t port) {
    std::lock_guard guard(lock_);
    peerLan_.port = port;
}
void TMySocket::SetPeerPublicIP(const std::string& ip) {
    std::lock_guard guard(lock_);
    peerPublic_.ip = peer::ParseDotted(ip);
    if (peerPublic_.ip != 0) allowedPeerIps_.insert(peerPublic_.ip);
}
void TMySocket::SetPeerPublicPort(std::uint32_t port) {
    std::lock_guard guard(lock_);
    peerPublic_.port = port;
}
void TMySocket::AllowPeerIP(const std::string& ip) {
    const std::uint32_t parsed = peer::ParseDotted(ip);
    if (parsed == 0) return;
    std::lock_guard guard(lock_);
    allowedPeerIps_.insert(parsed);
}
std::string TMySocket::LocalLanIP() const {
    std::lock_guard guard(lock_);
    return Text(localLan_.ip);
}
std::uint32_t TMySocket::LocalLanPort() const {
    std::lock_guard guard(lock_);
    return localLan_.port;
}
std::string TMySocket::LocalPublicIP() const {
    std::lock_guard guard(lock_);
    return Text(localPublic_.ip);
}
std::uint32_t TMySocket::LocalPublicPort() const {
    std::lock_guard guard(lock_);
    return localPublic_.port;
}
std::string TMySocket::DirectIP() const {
    std::lock_guard guard(lock_);
    return Text(direct_.ip);
}
std::uint32_t TMySocket::DirectPort() const {
    std::lock_guard guard(lock_);
    return direct_.port;
}

// ---- timer steps ----

void TMySocket::Schedule(std::uint32_t delay, std::function<void()> action) {
    // Takes lock_ itself, so a caller must not hold it. Both threads add steps here, but they run
    // only inside Step.
    std::lock_guard guard(lock_);
    schedule_.push_back({clock_.Now() + delay, std::move(action)});
}

void TMySocket::Step() {
    // The clock is read once for the whole call. A step that schedules a successor with a delay
    // puts it beyond this reading, so the loop ends; one made with delay 0 in the same tick still
    // runs in this call.
    const std::uint32_t now = clock_.Now();
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            // The earliest due step first; steps due at the same time in the order made.
            auto next = schedule_.end();
            for (auto it = schedule_.begin(); it != schedule_.end(); ++it) {
                if (!Due(now, it->due)) continue;
                // The strict comparison keeps the earlier entry when two are due at the same tick.
                if (next == schedule_.end() || TickDiff(it->due, next->due) < 0) next = it;
            }
            if (next == schedule_.end()) break;
            // The step is moved out and erased before it runs, without the lock: it may add to
            // schedule_, which would invalidate the iterator, and it takes lock_ itself. A step
            // that throws is not run again.
            action = std::move(next->action);
            schedule_.erase(next);
        }
        try {
            action();
        } catch (const std::exception&) {
            // A socket error in a step is dropped there, as in the ticks.
        }
    }
    // The timers are asked under the lock, but the ticks run after it is released because they
    // lock again to read addresses.
    bool keepAlive = false, rate = false;
    {
        std::lock_guard guard(lock_);
        keepAlive = keepAlive_.Due(now);
        rate = rate_.Due(now);
    }
    try {
        if (keepAlive) KeepAliveTick();
        if (rate) RateTick();
    } catch (const std::exception&) {
    }
}

std::uint32_t TMySocket::NextDue() const {
    std::lock_guard guard(lock_);
    const std::uint32_t now = clock_.Now();
    // The rate interval caps the wait and an overdue step counts as due now. With the clock at
    // 5000, an empty schedule gives 6000, a step due at 5070 gives 5070 and one due at 4990 gives
    // 5000.
    std::uint32_t best = now + kRateMs;
    for (const auto& s : schedule_)
        if (TickDiff(s.due, best) < 0) best = s.due;
    return TickDiff(best, now) < 0 ? now : best;
}

// Sends one registration and schedules a check that either stops, sends the next or gives up. With
// 51 attempts 100 ms apart, numbers 0 to 50 go out at about 0 to 5000 ms and the last check falls
// at about 5100 ms.
void TMySocket::RegisterAttempt(int attempt) {
    SendRegister();
    Schedule(kRegisterSpacingMs, [this, attempt] {
        // A public port other than 0 is the sign that the server answered; TakeRegisterAnswer sets
        // it on the receive thread.
        if (LocalPublicPort() != 0) return;
        if (attempt + 1 < kRegisterAttempts) {
            RegisterAttempt(attempt + 1);
            return;
        }
        // A Connect that was held back goes ahead now, with an empty public address in its
        // exchange.
        if (EndRegistration()) ConnectNow();
        // An answer that came without a usable port has cleared registering_ but not stopped the
        // attempts, and in that case no failure is raised.
        if (registering_.load()) OnRegisterFailed();
    });
}

bool TMySocket::EndRegistration() {
    std::lock_guard guard(lock_);
    // The flag is set and the waiting request taken under one lock. Connect therefore either sees
    // the flag and proceeds or has left its request here, and the exchange makes sure that a
    // single request is not started by both this path and TakeRegisterAnswer.
    registrationOver_ = true;
    return std::exchange(connectWaiting_, false);
}

void TMySocket::SendRegister() {
    peer::RegisterRecord record;
    record.userId = ownId_;
    {
        // The fields are copied under the lock and sent after it, the pattern of the other senders
        // here.
        std::lock_guard guard(lock_);
        record.lanIP = Text(localLan_.ip);
        record.lanPort = localLan_.port;
    }
    SendRelayed(peer::kRegister, record.Pack());
}

void TMySocket::Connect() {
    {
        // The address exchange carries the own public address: while the server has not
        // answered the registration (and its attempts are not over), the exchange waits for it.
        std::lock_guard guard(lock_);
        if (localPublic_.port == 0 && !registrationOver_) {
            connectWaiting_ = true;
            return;
        }
        connectWaiting_ = false;
    }
    ConnectNow();
}

// Lays out the whole attempt as scheduled steps. Relayed and with a known target, the exchange
// copies go at 70, 120 and 170 ms, the LAN punch at 170, the public punch at 220 and the punch
// request at 270. Otherwise no exchange is sent and the punches start at 0 and 50, with the
// request at 100.
void TMySocket::ConnectNow() {
    std::uint32_t punchAt = 0;
    if (Mode() == 1) {
        peer::AddressExchangeRecord record;
        record.targetId = peerId_;
        record.senderId = ownId_;
        {
            std::lock_guard guard(lock_);
            record.targetPublicIP = Text(peerPublic_.ip);
            record.targetPublicPort = peerPublic_.port;
            record.senderLanIP = Text(localLan_.ip);
            record.senderLanPort = localLan_.port;
            record.senderPublicIP = Text(localPublic_.ip);
            record.senderPublicPort = localPublic_.port;
        }
        const auto packed = record.Pack();
        // The exchange travels through the server to the peer's public address, so without one no
        // copy is scheduled and punchAt stays 0.
        const bool targetKnown = record.targetPublicPort != 0 && !record.targetPublicIP.empty();
        for (int i = 1; i <= kAddressExchangeCopies && targetKnown; ++i) {
            punchAt = kAddressExchangeLeadMs + i * kConnectSpacingMs;
            // The packed bytes are captured by value: the copies are identical even if an address
            // changes between them.
            Schedule(punchAt, [this, packed] { SendRelayed(peer::kAddressExchange, packed); });
        }
    }
    Schedule(punchAt, [this] { Punch(); });
    Schedule(punchAt + 2 * kConnectSpacingMs, [this] { SendPunchRequest(); });
    // Starts what is due at once, such as the punch at delay 0, without waiting for the owner's
    // timer. When ConnectNow itself runs as a step this call is nested, which works because Step
    // holds no lock and has already erased the running entry.
    Step();
}

void TMySocket::Punch() {
    PeerAddress lan;
    {
        std::lock_guard guard(lock_);
        lan = peerLan_;
    }
    // The LAN address is tried first, which gives it a head start, as the first accepted answer
    // settles the direct address. On the receive thread this punch leaves immediately, while the
    // public one waits for the owner's Step.
    PunchAddress(lan);
    Schedule(kConnectSpacingMs, [this] {
        PeerAddress publicAddress;
        {
            // Read when the step runs, so an address that arrived during the pause is the one
            // used.
            std::lock_guard guard(lock_);
            publicAddress = peerPublic_;
        }
        PunchAddress(publicAddress);
    });
}

void TMySocket::PunchAddress(const PeerAddress& to) {
    if (to.ip == 0 || to.port == 0 || to.port > kMaxPort) return;
    {
        std::lock_guard guard(lock_);
        // Recorded before the datagram leaves: the answer arrives on another thread, and
        // TakePunchAnswer ignores an address that is not in this set.
        punched_.insert(to);
    }
    // The record names the address it is sent to. The peer copies that into its answer, which
    // tells this side which of its punches got through.
    const peer::PunchRecord record{peerId_, ownId_, Text(to.ip), to.port};
    SendDirect(to, peer::kPunch, record.Pack());
}

void TMySocket::SendPunchRequest() {
    peer::PunchRecord record{peerId_, ownId_, {}, 0};
    {
        std::lock_guard guard(lock_);
        if (peerPublic_.ip == 0 || peerPublic_.port == 0) return;  // nowhere to forward it
        record.ip = Text(peerPublic_.ip);
        record.port = peerPublic_.port;
    }
    SendRelayed(peer::kPunchRequest, record.Pack());
}

void TMySocket::KeepAliveTick() {
    PeerAddress direct;
    bool isDirect = false;
    {
        std::lock_guard guard(lock_);
        isDirect = mode_ == 0;
        direct = direct_;
    }
    if (isDirect) SendDirect(direct, peer::kKeepAlive, {});
    // Sent in both modes. Should the earlier attempts have gone unanswered, an answer to this one
    // can still supply the public address and raise OnRegistered.
    SendRegister();
}

void TMySocket::RateTick() {
    // Two ticks of this side travel with the probe: the send time gives the round trip when it
    // returns, and the creation tick lets TakeRateProbe tell this channel's probes from those of
    // another.
    const peer::RateProbeRecord record{clock_.Now(), createdTick_};
    SendRelayed(peer::kRateProbe, record.Pack());
}

// ---- sending ----

bool TMySocket::Transmit(const PeerAddress& to, std::span<const std::uint8_t> datagram) {
    // The one gate before the transport. The port check makes the narrowing cast below lossless,
    // and the empty check turns a written length of 0 into a failed send.
    if (to.ip == 0 || to.port == 0 || to.port > kMaxPort || datagram.empty()) return false;
    return transport_->SendTo(to.ip, static_cast<std::uint16_t>(to.port), datagram.data(),
                              datagram.size());
}

bool TMySocket::SendRelayed(std::uint8_t type, std::span<const std::uint8_t> record,
                            std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, peer::kMaxDatagram> out;
    const std::size_t n = peer::WriteDatagram(out, true, type, record, payload);
    return Transmit(server_, {out.data(), n});
}

bool TMySocket::SendDirect(const PeerAddress& to, std::uint8_t type,
                           std::span<const std::uint8_t> record,
                           std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, peer::kMaxDatagram> out;
    const std::size_t n = peer::WriteDatagram(out, false, type, record, payload);
    return Transmit(to, {out.data(), n});
}

// The record goes out as the caller left it, or relayed with the peer's public address in the
// datagram's copy of it; built on the stack, as this is every block's path.
bool TMySocket::SendPerMode(std::uint8_t type, const std::uint8_t* record, std::size_t size,
                            std::span<const std::uint8_t> payload) {
    // The exact size is required because the whole record is read through a bare pointer.
    if (record == nullptr || size != peer::RecordSize(type)) return false;
    PeerAddress target, direct;
    bool relayed = true;
    {
        // Mode and addresses are taken in one locked read, so a switch to direct on the receive
        // thread cannot pair the new mode with the old, empty direct address.
        std::lock_guard guard(lock_);
        relayed = mode_ != 0;
        target = peerPublic_;
        direct = direct_;
    }
    // The server could not forward it: the peer's address is not known yet (an owner may
    // answer before the negotiation's answer has reached it).
    if (relayed && (target.ip == 0 || target.port == 0)) return false;
    std::array<std::uint8_t, peer::kMaxDatagram> out;
    const std::size_t n = peer::WriteDatagram(out, relayed, type, {record, size}, payload);
    if (n == 0) return false;
    if (!relayed) return Transmit(direct, {out.data(), n});
    // The record starts after the brand and the type byte, so the relay target's offset counts
    // from there. Only the datagram is patched; the caller's record is left alone. The type must
    // be one that has a relay target, as the result is dereferenced unchecked.
    peer::WriteAddress(out.data() + peer::kBrandSize + 1, *peer::RelayTargetOffset(type),
                       Text(target.ip), target.port);
    return Transmit(server_, {out.data(), n});
}

bool TMySocket::SendFileData(const std::uint8_t* record, std::size_t size) {
    return SendPerMode(peer::kFileData, record, size);
}

bool TMySocket::SendFileRequest(const std::uint8_t* record, std::size_t size) {
    return SendPerMode(peer::kFileRequest, record, size);
}

bool TMySocket::SendSessionHeader(const std::uint8_t* header, std::size_t size) {
    return SendPerMode(peer::kSessionHeader, header, size);
}

bool TMySocket::SendSessionData(const std::uint8_t* header, const std::uint8_t* payload) {
    if (header == nullptr) return false;
    // The header has no size argument, so the caller must pass a full record. A length of 0 is
    // valid with a null payload, which is how SendSessionFrame sends its end marker.
    const std::uint32_t length = peer::ReadU32(header, peer::kHeaderChunkLength);
    if (length > peer::kAreaSize || (length > 0 && payload == nullptr)) return false;
    return SendPerMode(peer::kSessionData, header, peer::RecordSize(peer::kSessionData),
                       {payload, length});
}

// Splits a frame into numbered chunks and blocks the calling thread while it does so. False
// partway through means that the earlier chunks have already gone out.
bool TMySocket::SendSessionFrame(const std::uint8_t* header, const std::uint8_t* data,
                                 std::size_t total, const std::atomic<bool>* shutDown) {
    // ChunkSize is a public field, so it is read once: the count and the lengths below must come
    // from the same value. The total has to fit the header's 32-bit field.
    const std::uint32_t chunk = ChunkSize;
    if (header == nullptr || chunk == 0 || chunk > peer::kAreaSize || total > UINT32_MAX)
        return false;
    // Dispatch takes a data record with total length 0 for a session header, so an empty frame
    // sends nothing and counts as done.
    if (total == 0) return true;
    if (data == nullptr) return false;
    const auto stopped = [shutDown] { return shutDown != nullptr && shutDown->load(); };
    // The fields are changed in a copy, and the caller's header stays as it was.
    std::array<std::uint8_t, 56> h{};
    std::memcpy(h.data(), header, h.size());
    // Rounds up: 5000 bytes in chunks of 2048 give 2 + 1 = 3 chunks, of 2048, 2048 and 904 bytes.
    // The indexes run from 1 to count.
    const auto count = static_cast<std::uint32_t>(total / chunk + (total % chunk != 0 ? 1 : 0));
    peer::WriteU32(h.data(), peer::kHeaderTotalLength, static_cast<std::uint32_t>(total));
    peer::WriteU32(h.data(), peer::kHeaderChunkCount, count);
    std::size_t offset = 0;
    for (std::uint32_t index = 1; index <= count; ++index) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::size_t>(chunk, total - offset));
        peer::WriteU32(h.data(), peer::kHeaderChunkIndex, index);
        peer::WriteU32(h.data(), peer::kHeaderChunkLength, length);
        // Asked before each chunk, not during the pause, so a stop takes effect after at most the
        // pause under way.
        if (stopped()) return false;
        if (!SendSessionData(h.data(), data + offset)) return false;
        offset += length;
        // The wait also follows the last chunk, which keeps the marker below at the same distance.
        if (Pause) Pause(kFramePauseMs);
    }
    // Frames of one or two chunks end without a marker. With chunks of 2048, 4096 bytes make two
    // chunks and no marker, and 4097 make three and a marker. The marker keeps the last chunk's
    // index.
    if (count < 3) return true;
    // The end-of-frame marker: the header with chunk length 0 and no payload.
    peer::WriteU32(h.data(), peer::kHeaderChunkLength, 0);
    if (stopped()) return false;
    return SendSessionData(h.data(), nullptr);
}

// ---- receiving ----

bool TMySocket::FromServer(const PeerAddress& from) const { return from == server_; }

bool TMySocket::FromPeer(const PeerAddress& from) const {
    std::lock_guard guard(lock_);
    // A punch may come from a port that is not known yet, so the host alone is enough here;
    // FromConfirmedPeer is the stricter test for the owner's records.
    if (mode_ == 0 && from == direct_) return true;
    return allowedPeerIps_.contains(from.ip);
}

bool TMySocket::FromConfirmedPeer(const PeerAddress& from) const {
    std::lock_guard guard(lock_);
    // Another port of the peer's host is anyone on that host: file and desktop records come
    // from the address our punch confirmed (until then, from one this channel punched), or
    // from where the peer's own punch came (a NAT that maps each destination to a port of its
    // own sends from there).
    if (punchSources_.contains(from)) return true;
    // Once direct, the other punched addresses stop counting, while the recorded punch sources
    // still do.
    if (mode_ == 0) return from == direct_;
    return punched_.contains(from);
}

void TMySocket::Receive(std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                        std::size_t size) {
    try {
        // Nothing may throw out of here into the transport's receive thread, hence the try around
        // the whole body.
        if (data == nullptr || size < 1) return;
        const std::uint8_t type = data[0];
        const std::size_t recordSize = peer::RecordSize(type);
        // Unknown types (the keep-alive among them) and datagrams shorter than their record.
        if (recordSize == 0 || size < 1 + recordSize) return;
        // What follows the record is passed as the rest and may be empty. A 200-byte datagram with
        // a 136-byte record leaves 200 - 1 - 136 = 63 bytes.
        Dispatch(type, {ip, port}, data + 1, recordSize, data + 1 + recordSize,
                 size - 1 - recordSize);
    } catch (const std::exception&) {
        // Whatever a datagram or an event throws ends with that datagram.
    }
}

void TMySocket::Dispatch(std::uint8_t type, const PeerAddress& from, const std::uint8_t* record,
                         std::size_t recordSize, const std::uint8_t* rest, std::size_t restSize) {
    const bool server = FromServer(from);
    // The first id must be this side's and the second the peer's. A registration answer is matched
    // by the first id alone.
    const bool addressedHere = peer::ReadU32(record, 0) == ownId_ &&
                               (type == peer::kRegister || peer::ReadU32(record, 4) == peerId_);
    auto& slot = slots_[type];
    // Called only after a record has passed its checks, so a refused datagram leaves the previous
    // one in place. Handlers receive a pointer into this slot, which the next accepted record of
    // the same type overwrites.
    const auto keep = [&] { slot.assign(record, record + recordSize); };
    switch (type) {
        case peer::kRateProbe:
            if (!server) return;
            keep();
            return TakeRateProbe(slot.data());
        case peer::kRegister:
            if (!server || !addressedHere) return;
            keep();
            return TakeRegisterAnswer(slot.data());
        case peer::kAddressExchange:
            if (!server || !addressedHere) return;
            keep();
            return TakeAddressExchange(slot.data());
        case peer::kPunchRequest:
            if (!server || !addressedHere) return;
            keep();
            // The peer asks for punches in the other direction; both sides sending is what opens a
            // path through their NATs.
            return Punch();
        case peer::kPunch:
            if (!addressedHere || !FromPeer(from)) return;
            {
                // A few sources at most: a flood of punches from the peer's host cannot grow it.
                std::lock_guard guard(lock_);
                // Recorded before the answer goes out, as the peer may turn direct and send data
                // from this source as soon as it has the answer. When the set is full the punch is
                // still answered.
                if (punchSources_.size() < kMaxPunchSources) punchSources_.insert(from);
            }
            keep();
            return AnswerPunch(slot.data(), from);
        case peer::kPunchAnswer:
            if (!server || !addressedHere) return;
            keep();
            return TakePunchAnswer(slot.data());
        default:
            break;
    }
    // Records for the owner: from the server (relayed) or from the peer's confirmed address.
    if (!server && !FromConfirmedPeer(from)) return;
    switch (type) {
        case peer::kFileData:
            keep();
            OnFileData(slot.data());
            return;
        case peer::kFileRequest:
            keep();
            OnFileRequest(slot.data());
            return;
        case peer::kType9E:
            keep();
            OnType9E(slot.data());
            return;
        case peer::kTypeA7: {
            const std::uint32_t length = peer::ReadU32(record, peer::kA7PayloadLength);
            // The length is the sender's claim, so it is held against the bytes that arrived and
            // the payload area before the copy. A record that claims 2000 bytes with 1500 present
            // is dropped whole; bytes beyond the claimed length are ignored.
            if (length > restSize || length > peer::kAreaSize) return;
            keep();
            std::memcpy(payload_.data(), rest, length);
            OnTypeA7(slot.data(), payload_.data());
            return;
        }
        case peer::kSessionData: {
            if (peer::ReadU32(record, peer::kHeaderTotalLength) == 0) {
                keep();
                OnSessionHeader(slot.data());
                return;
            }
            const std::uint32_t length = peer::ReadU32(record, peer::kHeaderChunkLength);
            if (length > restSize || length > peer::kAreaSize) return;
            keep();
            // An end marker copies nothing and leaves the previous payload in the area, so a
            // handler must go by the header's chunk length and not by the pointer.
            std::memcpy(payload_.data(), rest, length);
            OnSessionData(slot.data(), payload_.data());
            return;
        }
        case peer::kSessionHeader:
            keep();
            OnSessionHeader(slot.data());
            return;
        default:
            return;
    }
}

void TMySocket::TakeRegisterAnswer(const std::uint8_t* record) {
    const PeerAddress seen = peer::ReadAddress(record, 24);
    bool first = false, connect = false;
    {
        std::lock_guard guard(lock_);
        // Only the first answer with a port is taken. The port is never reset, so later answers,
        // such as those to the keep-alive's registrations, neither change the address nor raise
        // OnRegistered again.
        if (localPublic_.port == 0 && seen.port != 0) {
            localPublic_ = seen;
            first = true;
            connect = std::exchange(connectWaiting_, false);
        }
    }
    registering_ = false;
    // The waiting exchange starts on the owner's next step, not on the receive thread.
    if (connect) Schedule(0, [this] { ConnectNow(); });
    // Raised without lock_, so the handler may read the channel's fields.
    if (first) OnRegistered();
}

void TMySocket::TakeAddressExchange(const std::uint8_t* record) {
    // The sender's LAN address begins at 28 and its public one at 48. The 20 bytes of each are 16
    // of text and 4 of port, the layout AnswerPunch reads at 8 and 24.
    const PeerAddress lan = peer::ReadAddress(record, 28);
    const PeerAddress publicAddress = peer::ReadAddress(record, 48);
    {
        std::lock_guard guard(lock_);
        // Anyone can have the server relay a record with our ids in it: the peer's addresses
        // change only to hosts that the negotiation named for the peer.
        if (allowedPeerIps_.contains(lan.ip)) peerLan_ = lan;
        if (allowedPeerIps_.contains(publicAddress.ip)) peerPublic_ = publicAddress;
    }
    // The same rhythm as at the end of ConnectNow: the LAN punch now, the public one after 50 ms
    // and the punch request after 100 ms.
    Punch();
    Schedule(2 * kConnectSpacingMs, [this] { SendPunchRequest(); });
}

void TMySocket::AnswerPunch(const std::uint8_t* punch, const PeerAddress& from) {
    peer::PunchAnswerRecord answer;
    answer.targetId = peerId_;
    answer.senderId = ownId_;
    {
        std::lock_guard guard(lock_);
        answer.targetPublicIP = Text(peerPublic_.ip);
        answer.targetPublicPort = peerPublic_.port;
    }
    // The address is copied from the punch itself, not from the stored fields: the peer accepts
    // the answer only if it finds this address among those it punched.
    answer.arrivedIP = peer::ReadAddressText(punch, 8);
    answer.arrivedPort = peer::ReadU32(punch, 24);
    answer.sourceIP = Text(from.ip);
    answer.sourcePort = from.port;
    // The answer goes through the server, so it does not depend on the path that is still being
    // tested.
    SendRelayed(peer::kPunchAnswer, answer.Pack());
}

void TMySocket::TakePunchAnswer(const std::uint8_t* record) {
    const PeerAddress arrived = peer::ReadAddress(record, 28);
    std::lock_guard guard(lock_);
    // The first answer wins; it must name an address this channel punched, on a host that the
    // negotiation gave for the peer.
    if (mode_ == 0) return;
    if (!punched_.contains(arrived) || !allowedPeerIps_.contains(arrived.ip)) return;
    // Mode and address change under the same lock, so a sender never sees direct mode without its
    // address. This is the only change of mode, and it does not go back.
    mode_ = 0;
    direct_ = arrived;
}

void TMySocket::TakeRateProbe(const std::uint8_t* record) {
    const peer::RateProbeRecord probe = peer::RateProbeRecord::Parse(record);
    // Runs from 1 to 60 and then back to 1, hence the - 1 where the slot is written. At one probe
    // a second the slots cover about the last minute.
    rateIndex_ = rateIndex_ % kRateSlots + 1;
    if (probe.createdTick == createdTick_) {
        // A round trip within one tick counts as 1 ms, which avoids dividing by zero. One of 40 ms
        // gives 1792 / 40 * 1000 = 44800, reported as 44Kbps if it is the only sample.
        const std::int32_t rtt = std::max<std::int32_t>(TickDiff(clock_.Now(), probe.sentTick), 1);
        const std::int64_t rate = RoundHalfEven(kProbeBytes / rtt * 1000.0);
        rateSlots_[rateIndex_ - 1] = static_cast<std::uint32_t>(rate);
    }
    std::uint64_t sum = 0;
    std::uint32_t count = 0;
    for (const std::uint32_t r : rateSlots_) {
        // A slot of 0 has no sample yet and is left out, so the early averages are not pulled
        // down. Samples of 44800 and 17920 average 31360, not a sixtieth of their sum.
        if (r == 0) continue;
        sum += r;
        ++count;
    }
    // No sample yet: nothing to report.
    if (count == 0) return;
    const auto average =
        static_cast<std::uint32_t>(RoundHalfEven(static_cast<double>(sum) / count));
    OnRate(RateText(average));
}

std::int64_t TMySocket::RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    auto result = static_cast<std::int64_t>(floor);
    // Exact halves go up only from an odd floor: 2.5 gives 2 and 3.5 gives 4. Testing for != 0
    // also covers negative values, where the remainder of an odd floor is -1: -2.5 has floor -3
    // and gives -2.
    if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
    return result;
}

std::string TMySocket::RateText(std::uint32_t average) {
    if (average < 1024) return std::to_string(average) + "bps";
    const std::int64_t kilo = RoundHalfEven(average / 1024.0);
    // The unit is chosen after rounding, so 1024Kbps never appears: 1048064 / 1024 = 1023.5 rounds
    // to 1024 and is shown as 1Mbps. Halves follow the even rule too: 1536 gives 2Kbps, and so
    // does 2560.
    if (kilo < 1024) return std::to_string(kilo) + "Kbps";
    return std::to_string(RoundHalfEven(kilo / 1024.0)) + "Mbps";
}

}  // namespace kal
