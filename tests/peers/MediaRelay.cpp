/*
 * Plays a media relay on two UDP sockets and can lose, double, delay or withhold traffic as its
 * knobs say. A sender registers on the control port (3000, answered by 3001) and sends his media
 * there. A receiver registers there too (1501) and learns the media port from 1502, then
 * subscribes on that port to a user and a set of channels. Media goes out to the matching
 * subscribers, and their resend requests travel back to the sender. One lock guards the tables,
 * records and counters; the private helpers expect it to be held. Datagrams that break the layout
 * are noted as violations.
 */
#include "tests/peers/MediaRelay.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/Keys.h"

namespace kal::test {

namespace {

// The wire layouts, written from the tables (integers little-endian).
constexpr std::uint32_t kMediaMagic = 0xF1234567;
constexpr std::uint32_t kNackMagic = 0xF7654321;
// Magic at +0, sequence number at +4, payload length at +8 and channel at +10.
constexpr std::size_t kMediaHeader = 11;
// Code at +0, text length at +4, 20 bytes of text from +5, user id at +25 and a zero field at +29.
constexpr std::size_t kRegisterSize = 33;
constexpr std::size_t kTextCapacity = 20;
constexpr std::size_t kSenderAnswerSize = 13;
constexpr std::size_t kReceiverAnswerSize = 218;
constexpr char kAnswerText[] = "scripted media relay";
// Used both as the shortest time a lone held packet waits and as the driver's pace, so such a
// packet leaves roughly 20 to 40 ms after it was held.
constexpr auto kHoldLimit = std::chrono::milliseconds(20);

// Neither this nor the three helpers below check bounds: the caller has to know that the packet is
// long enough.
std::uint32_t U32(const RelayPacket& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const RelayPacket& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void Put32(RelayPacket& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(RelayPacket& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// inet_ntoa returns a shared static buffer, so its text is copied into a string at once. The
// address is in network order.
std::string From(std::uint32_t ip, std::uint16_t port) {
    in_addr a{};
    a.s_addr = ip;
    return std::string(inet_ntoa(a)) + ":" + std::to_string(port);
}

// A key handed in wins, and the installation's key is read only without one. A missing key stops
// the construction here instead of failing every registration later.
std::string KeyOrInstallation(std::string key) {
    if (!key.empty()) return key;
    try {
        return Keys::HexStringKey();
    } catch (const KeyMissing& e) {
        throw std::runtime_error(std::string("media relay: ") + e.what());
    }
}

// Address and port have to be set before the socket is switched on. The error is thrown again with
// the name of the port, as both sockets come through here.
void Bind(TUDP& socket, std::uint32_t ip, std::uint16_t port, const char* what) {
    socket.Socket().BindIP = ip;
    socket.SetPort(port);
    try {
        socket.SetActive(true);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("media relay: cannot bind the ") + what +
                                 " port: " + e.what());
    }
}

}  // namespace

std::uint32_t MediaRelay::Loopback() { return htonl(INADDR_LOOPBACK); }

// The handlers are set before the sockets open, so the first datagram already finds them. They and
// the driver thread hold this, so the relay has to stay at its address.
MediaRelay::MediaRelay(MediaRelayKnobs knobs, std::uint16_t controlPort, std::uint16_t mediaPort,
                       std::string hexKey, std::uint32_t ip)
    : ip_(ip), key_(KeyOrInstallation(std::move(hexKey))), knobs_(knobs), rng_(knobs.seed) {
    control_.SetOnRecv([this](std::uint32_t from, std::uint16_t port, const std::uint8_t* buf,
                              std::size_t len) { OnControl(from, port, buf, len); });
    media_.SetOnRecv([this](std::uint32_t from, std::uint16_t port, const std::uint8_t* buf,
                            std::size_t len) { OnMedia(from, port, buf, len); });
    Bind(control_, ip, controlPort, "control");
    Bind(media_, ip, mediaPort, "media");
    // Started last, because the thread uses the sockets and the tables at once.
    driver_ = std::jthread([this](std::stop_token stop) { Drive(stop); });
}

// The driver ends before the sockets close, because it sends through them. The notify only
// shortens the wait: if it comes too early, the driver still sees the stop after one kHoldLimit.
MediaRelay::~MediaRelay() {
    driver_.request_stop();
    changed_.notify_all();
    if (driver_.joinable()) driver_.join();
    control_.SetActive(false);
    media_.SetActive(false);
}

std::uint16_t MediaRelay::ControlPort() const { return const_cast<TUDP&>(control_).BoundPort(); }
// Also called by ReceiverRegistration while lock_ is held, so it must not take the lock itself.
std::uint16_t MediaRelay::MediaPort() const { return const_cast<TUDP&>(media_).BoundPort(); }

MediaRelayKnobs MediaRelay::Knobs() const {
    std::lock_guard guard(lock_);
    return knobs_;
}

// The change runs under the lock, so it must not call back into methods that take it.
void MediaRelay::UpdateKnobs(const std::function<void(MediaRelayKnobs&)>& change) {
    std::lock_guard guard(lock_);
    const std::uint32_t seed = knobs_.seed;
    change(knobs_);
    // Only a new seed restarts the random sequence. Changing dropFirst in the middle of a run goes
    // on with the numbers where they stood.
    if (knobs_.seed != seed) rng_.seed(knobs_.seed);
}

std::vector<RelayArrival> MediaRelay::Arrivals() const {
    std::lock_guard guard(lock_);
    return arrivals_;
}

// Arrivals of fewer than 4 bytes have no code and are left out, though Arrivals still lists them.
std::vector<RelayArrival> MediaRelay::ArrivalsOf(std::uint32_t code) const {
    std::lock_guard guard(lock_);
    std::vector<RelayArrival> out;
    for (const RelayArrival& a : arrivals_)
        if (a.bytes.size() >= 4 && U32(a.bytes, 0) == code) out.push_back(a);
    return out;
}

std::vector<std::string> MediaRelay::Violations() const {
    std::lock_guard guard(lock_);
    return violations_;
}

MediaRelayStats MediaRelay::Stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

std::map<std::uint32_t, std::pair<std::uint32_t, std::uint16_t>> MediaRelay::Senders() const {
    std::lock_guard guard(lock_);
    return senders_;
}

std::map<std::pair<std::uint32_t, std::uint16_t>, RelaySubscriber> MediaRelay::Subscribers() const {
    std::lock_guard guard(lock_);
    return subscribers_;
}

// The counters in stats_ run on. After 5 arrivals, a clear and 1 more, Arrivals gives 1 entry
// while the counter says 6.
void MediaRelay::ClearRecords() {
    std::lock_guard guard(lock_);
    arrivals_.clear();
    violations_.clear();
}

// Returns false when the limit passes without done being met. The condition runs under the lock
// and should look only at the counters it is given.
bool MediaRelay::WaitUntil(const std::function<bool(const MediaRelayStats&)>& done,
                           std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return done(stats_); });
}

// Sends what is held without waiting for its time, so a test need not rely on the driver's pace.
void MediaRelay::Flush() {
    std::lock_guard guard(lock_);
    ReleaseHeld(true);
}

void MediaRelay::SendFrom(RelayPort from, std::uint32_t ip, std::uint16_t port,
                          const RelayPacket& bytes) {
    // Also while silent: a test scripts its own answers that way.
    TUDP& socket = from == RelayPort::Control ? control_ : media_;
    socket.SendBuf(ip, port, bytes.data(), bytes.size());
}

void MediaRelay::Record(RelayPort at, std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                        std::size_t len) {
    arrivals_.push_back({at, ip, port, RelayPacket(buf, buf + len)});
    ++stats_.arrivals;
}

void MediaRelay::Fault(std::string line) {
    violations_.push_back(std::move(line));
    ++stats_.violations;
}

bool MediaRelay::Chance(double p) {
    // A knob at 0 draws no number, so switching one effect off does not use up draws that the
    // others would get. The draw lies from 0 up to but not including 1, so a knob of 1 hits.
    if (p <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

// Every datagram is recorded before it is judged, so even an unknown one shows up in Arrivals.
void MediaRelay::OnControl(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                           std::size_t len) {
    std::lock_guard guard(lock_);
    Record(RelayPort::Control, ip, port, buf, len);
    const RelayPacket bytes(buf, buf + len);
    const Address from{ip, port};
    // Code 0 for a short datagram leads to the last branch, where it is noted as unknown.
    const std::uint32_t code = len >= 4 ? U32(bytes, 0) : 0;
    if (code == 3000)
        SenderRegistration(from, bytes);
    else if (code == 1501)
        ReceiverRegistration(from, bytes);
    else if (code == kMediaMagic)
        SenderMedia(from, bytes);
    else
        Fault("control port: unknown datagram of " + std::to_string(len) + " bytes from " +
              From(ip, port));
    // Both the driver and a test in WaitUntil may be waiting, and waking only one could pick the
    // driver and leave the test asleep.
    changed_.notify_all();
}

void MediaRelay::OnMedia(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                         std::size_t len) {
    std::lock_guard guard(lock_);
    Record(RelayPort::Media, ip, port, buf, len);
    const RelayPacket bytes(buf, buf + len);
    const Address from{ip, port};
    const std::uint32_t code = len >= 4 ? U32(bytes, 0) : 0;
    if (code == 1001)
        Subscription(from, bytes);
    else if (code == 1002)
        Leave(from, bytes);
    else if (code == kNackMagic)
        Nack(from, bytes);
    else
        Fault("media port: unknown datagram of " + std::to_string(len) + " bytes from " +
              From(ip, port));
    changed_.notify_all();
}

// Finds which of the known values the text stands for. The single video's value is tried first,
// then the room members' in map order, and the first match is taken.
std::optional<std::uint32_t> MediaRelay::RegistrationValue(const std::string& text) const {
    std::vector<std::uint32_t> candidates{knobs_.videoSingle};
    for (const auto& [value, member] : knobs_.roomMembers) candidates.push_back(value);
    std::string plain;
    try {
        plain = DecipherHexText(text, key_);
    } catch (const std::exception&) {
        // A text that cannot be deciphered counts as no match, so a bad registration becomes a
        // violation and no exception leaves the receive handler.
        return std::nullopt;
    }
    // The text carries the decimal digits enciphered and cut to 20 characters: a long value
    // arrives as its leading digits.
    for (const std::uint32_t value : candidates) {
        const std::string decimal = std::to_string(value);
        // The text has 2 characters plus 2 for each digit. The value 12345 gives 12 characters and
        // is compared whole; a ten-digit value would need 22, is cut to 20 and is compared by its
        // first 9 digits.
        const std::size_t expected = std::min(2 + 2 * decimal.size(), kTextCapacity);
        if (text.size() == expected && plain == decimal.substr(0, (expected - 2) / 2)) return value;
    }
    return std::nullopt;
}

// A wrong size or text length ends the check at once, since the later fields could not be read
// rightly. The other faults are gathered, and any of them makes the result empty.
std::optional<std::uint32_t> MediaRelay::CheckRegistration(const RelayPacket& bytes,
                                                           const char* what) {
    const std::string name = what;
    if (bytes.size() != kRegisterSize) {
        Fault(name + ": " + std::to_string(bytes.size()) + " bytes, not 33");
        return std::nullopt;
    }
    bool good = true;
    const std::size_t n = bytes[4];
    if (n > kTextCapacity) {
        Fault(name + ": text length " + std::to_string(n) + " above 20");
        return std::nullopt;
    }
    // Only the first stray byte is reported, so one bad text does not fill the list.
    for (std::size_t i = 5 + n; i < 25; ++i)
        if (bytes[i] != 0) {
            Fault(name + ": non-zero byte at +" + std::to_string(i) + " after the text");
            good = false;
            break;
        }
    if (U32(bytes, 29) != 0) {
        Fault(name + ": +29 is not 0");
        good = false;
    }
    const std::string text(bytes.begin() + 5, bytes.begin() + 5 + static_cast<long>(n));
    const auto value = RegistrationValue(text);
    if (!value) {
        Fault(name + ": text \"" + text + "\" does not decipher to " +
              std::to_string(knobs_.videoSingle) + " nor to a room member's value");
        good = false;
    }
    if (!good) return std::nullopt;
    return value;
}

void MediaRelay::SenderRegistration(const Address& from, const RelayPacket& bytes) {
    if (bytes.size() != kRegisterSize) {
        // Called only to note the wrong size. Such a datagram is not counted as a registration and
        // gets no answer.
        CheckRegistration(bytes, "3000");
        return;
    }
    ++stats_.senderRegistrations;
    const auto value = CheckRegistration(bytes, "3000");
    const std::uint32_t userId = U32(bytes, 25);
    // The chat room's sender registers as user 0: his value tells which member he is.
    std::uint32_t known = userId;
    // The member's id is used for the tables only. The answer repeats the 0 that the sender wrote.
    if (value && userId == 0) {
        const auto member = knobs_.roomMembers.find(*value);
        if (member != knobs_.roomMembers.end()) known = member->second;
    }
    // A registration of the right size is answered even when its content is bad, with 1 at +4 in
    // place of 0.
    const bool accept = value && !knobs_.refuseSender;
    if (accept) {
        // A user who registers again from another address loses the old one, and media from there
        // is then a violation. The removal has to come before the new entry, or registering again
        // from the same address would delete what was just added.
        if (auto old = senders_.find(known); old != senders_.end()) senderIds_.erase(old->second);
        senders_[known] = from;
        senderIds_[from] = known;
        // Sequence numbers start afresh with a registration, so a repeated number counts as a
        // first copy again.
        seen_.erase(from);
    }
    RelayPacket answer(kSenderAnswerSize, 0);
    Put32(answer, 0, 3001);
    answer[4] = accept ? 0 : 1;
    Put32(answer, 5, userId);
    SendNow(RelayPort::Control, from, answer);
}

// A refusal is the same 1502 with nothing but zeros behind the code: no address, port or text.
void MediaRelay::ReceiverRegistration(const Address& from, const RelayPacket& bytes) {
    if (bytes.size() != kRegisterSize) {
        CheckRegistration(bytes, "1501");
        return;
    }
    ++stats_.receiverRegistrations;
    const bool accept = CheckRegistration(bytes, "1501").has_value() && !knobs_.refuseReceiver;
    RelayPacket answer(kReceiverAnswerSize, 0);
    Put32(answer, 0, 1502);
    if (accept) {
        // The address as the sockets take it: its bytes in network order on the wire.
        std::memcpy(answer.data() + 12, &ip_, 4);
        Put16(answer, 16, MediaPort());
        // The end is moved back by one to leave out the closing zero of the literal.
        std::copy(std::begin(kAnswerText), std::end(kAnswerText) - 1, answer.begin() + 18);
    }
    SendNow(RelayPort::Control, from, answer);
}

// Checks first who sends, then length and channel, and counts the packet before any knob can drop
// it. The counters therefore show what the sender did, even while the relay is silent.
void MediaRelay::SenderMedia(const Address& from, const RelayPacket& bytes) {
    const auto sender = senderIds_.find(from);
    if (sender == senderIds_.end()) {
        Fault("control port: media from " + From(from.first, from.second) +
              ", not a registered sender");
        return;
    }
    // The first test keeps the length at +8 from being read out of a packet that is too short. A
    // packet of 111 bytes has to state a length of 100.
    if (bytes.size() < kMediaHeader || bytes.size() != kMediaHeader + U16(bytes, 8)) {
        Fault("media of " + std::to_string(bytes.size()) + " bytes is not 11 + its length");
        return;
    }
    const std::uint8_t channel = bytes[10];
    if (channel < 1 || channel > 32) {
        Fault("media on channel " + std::to_string(channel));
        return;
    }
    const std::uint32_t seq = U32(bytes, 4);
    // Packets are told apart by channel and number together, for each sender address, so number 7
    // on two channels is two first copies.
    const bool first = seen_[from].insert({channel, seq}).second;
    ++(first ? stats_.firstCopies : stats_.resends);
    if (knobs_.silent) return;
    // Unlike the random drops, this one hits every resend as well, so the receiver never gets that
    // packet.
    if (knobs_.loseForGood.contains({channel, seq})) {
        ++stats_.lostForGood;
        return;
    }
    // Drawn once per packet and not per receiver, so all subscribers miss the same one. Doubling
    // and reordering are drawn for each receiver in Forward.
    if (first ? Chance(knobs_.dropFirst) : Chance(knobs_.dropResend)) {
        ++(first ? stats_.droppedFirst : stats_.droppedResends);
        return;
    }
    // Channel 1 is bit 0 and channel 32 is bit 31. A mask of 5 therefore takes channels 1 and 3.
    for (const auto& [to, sub] : subscribers_)
        if (sub.userId == sender->second && (sub.mask >> (channel - 1) & 1)) Forward(to, bytes);
}

// Swaps neighbours: if packet A is held and B comes next for the same receiver, B goes out first
// and A right behind it.
void MediaRelay::Forward(const Address& to, const RelayPacket& bytes) {
    const int copies = Chance(knobs_.duplicate) ? 2 : 1;
    if (copies == 2) ++stats_.duplicated;
    // What was held for this receiver goes out behind this one.
    std::vector<Held> behind;
    // Taken out before the new packet may be put in, or that one would leave at once. This also
    // keeps at most one held packet per receiver.
    std::erase_if(held_, [&](Held& h) {
        if (h.to != to) return false;
        behind.push_back(std::move(h));
        return true;
    });
    if (Chance(knobs_.reorder)) {
        ++stats_.reordered;
        held_.push_back({to, bytes, std::chrono::steady_clock::now()});
        // When a doubled packet is also delayed, one copy goes now and the held one follows.
        if (copies == 2) SendNow(RelayPort::Media, to, bytes);
    } else {
        for (int i = 0; i < copies; ++i) SendNow(RelayPort::Media, to, bytes);
    }
    for (const Held& h : behind) SendNow(RelayPort::Media, h.to, h.bytes);
    // Held copies are counted here already and not again when they are released.
    stats_.forwarded += copies;
}

// Needs no earlier 1501 from the address. A second 1001 from the same address replaces the user
// and the mask, and no answer is sent.
void MediaRelay::Subscription(const Address& from, const RelayPacket& bytes) {
    if (bytes.size() != 12) {
        Fault("1001 of " + std::to_string(bytes.size()) + " bytes, not 12");
        return;
    }
    ++stats_.subscriptions;
    subscribers_[from] = {U32(bytes, 4), U32(bytes, 8)};
}

void MediaRelay::Leave(const Address& from, const RelayPacket& bytes) {
    if (bytes.size() != 8) {
        Fault("1002 of " + std::to_string(bytes.size()) + " bytes, not 8");
        return;
    }
    ++stats_.leaves;
    const auto sub = subscribers_.find(from);
    if (sub == subscribers_.end()) return;  // the second of the two leaves
    // A leave for another user is noted and leaves the subscription in place.
    if (sub->second.userId != U32(bytes, 4)) {
        Fault("1002 for user " + std::to_string(U32(bytes, 4)) + " from a subscriber of " +
              std::to_string(sub->second.userId));
        return;
    }
    subscribers_.erase(sub);
}

// Passes the request on unchanged to the control address of the user that this receiver subscribed
// to, since the request itself is not read for a user.
void MediaRelay::Nack(const Address& from, const RelayPacket& bytes) {
    if (bytes.size() != 9) {
        Fault("resend request of " + std::to_string(bytes.size()) + " bytes, not 9");
        return;
    }
    if (bytes[8] < 1 || bytes[8] > 32) {
        Fault("resend request on channel " + std::to_string(bytes[8]));
        return;
    }
    const auto sub = subscribers_.find(from);
    if (sub == subscribers_.end()) {
        Fault("resend request from " + std::to_string(from.second) + ", not a subscriber");
        return;
    }
    ++stats_.nacks;
    const auto sender = senders_.find(sub->second.userId);
    // A request for a user who is not registered is counted but goes nowhere, and it is no
    // violation.
    if (sender == senders_.end() || knobs_.silent) return;
    if (Chance(knobs_.dropNack)) {
        ++stats_.droppedNacks;
        return;
    }
    ++stats_.nacksPassed;
    SendNow(RelayPort::Control, sender->second, bytes);
}

// The relay's own answers and forwarded media go through here, so the silent knob stops them in
// one place.
void MediaRelay::SendNow(RelayPort from, const Address& to, const RelayPacket& bytes) {
    if (knobs_.silent) return;
    TUDP& socket = from == RelayPort::Control ? control_ : media_;
    socket.SendBuf(to.first, to.second, bytes.data(), bytes.size());
}

// While the relay is silent, packets that are due are removed without being sent, so they do not
// turn up late once it speaks again.
void MediaRelay::ReleaseHeld(bool all) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(held_, [&](const Held& h) {
        if (!all && now - h.since < kHoldLimit) return false;
        SendNow(RelayPort::Media, h.to, h.bytes);
        return true;
    });
}

// Sends held packets that no later one pushed out, such as the last of a stream. The wait gives
// the lock back, so the handlers can work in between.
void MediaRelay::Drive(std::stop_token stop) {
    std::unique_lock guard(lock_);
    while (!stop.stop_requested()) {
        // Arrivals wake this wait too, but the condition looks only at the stop, so they do not
        // shorten the pace.
        changed_.wait_for(guard, kHoldLimit, [&] { return stop.stop_requested(); });
        ReleaseHeld(false);
    }
}

}  // namespace kal::test
