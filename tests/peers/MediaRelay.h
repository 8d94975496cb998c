#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kalVCL/kalUdp/Udp.h"
#include "platform/base/Tick.h"

// A scripted media relay for the engine's tests, on our own kalUdp: a control port that takes
// sender (3000) and receiver (1501) registrations and the senders' media, and a media port that
// takes subscriptions (1001), leaves (1002) and the receivers' resend requests. Every datagram
// is checked byte by byte against its layout and recorded; faults are kept as readable lines.
// Seeded knobs make the path lossy, reordering and duplicating, or the relay refusing or
// silent. Layouts are written here from the wire tables, not from the clients' own code.
namespace kal::test {

using RelayPacket = std::vector<std::uint8_t>;

// What the relay does to the traffic. Change it while it runs with UpdateKnobs.
struct MediaRelayKnobs {
    std::uint32_t seed = 1;
    // Chances (0..1) that the relay loses a sender's first copy of a media datagram, a
    // receiver's resend request on its way to the sender, a resent copy on its way back.
    double dropFirst = 0;
    double dropNack = 0;
    double dropResend = 0;
    // Chance that a forwarded datagram is held back and sent after the next one to the same
    // receiver (or after a short while when none follows), and that one is sent twice.
    double reorder = 0;
    double duplicate = 0;
    // (channel, sequence) of datagrams lost for good: the first copy and every resend.
    std::set<std::pair<std::uint8_t, std::uint32_t>> loseForGood;
    // 3001 with status 1; 1502 with media address 0.
    bool refuseSender = false;
    bool refuseReceiver = false;
    // Records what arrives and sends nothing at all.
    bool silent = false;
    // The value that the registration texts must decipher to.
    std::uint32_t videoSingle = 1000;
    // The chat room's registrations: each member registers with the media value his hall
    // login handed him (registration value -> member id), also a valid registration text.
    // A sender registering as user 0 is known by his deciphered value as that member.
    std::map<std::uint32_t, std::uint32_t> roomMembers;
};

// Where a datagram came in.
enum class RelayPort { Control, Media };

struct RelayArrival {
    RelayPort at = RelayPort::Control;
    std::uint32_t ip = 0;  // network-order bytes
    std::uint16_t port = 0;
    RelayPacket bytes;
};

// Counts of what passed, for the tests' waits and checks.
struct MediaRelayStats {
    int arrivals = 0;    // every datagram, on either port
    int violations = 0;  // faults found
    int senderRegistrations = 0;
    int receiverRegistrations = 0;
    int subscriptions = 0;
    int leaves = 0;
    int firstCopies = 0;  // media from senders, first arrival of its (channel, sequence)
    int resends = 0;      // media from senders seen before
    int nacks = 0;        // resend requests from receivers
    int nacksPassed = 0;
    int forwarded = 0;  // datagrams sent to receivers (copies counted)
    int droppedFirst = 0;
    int droppedNacks = 0;
    int droppedResends = 0;
    int lostForGood = 0;
    int reordered = 0;
    int duplicated = 0;
};

// A receiver's subscription, keyed by the address it came from.
struct RelaySubscriber {
    std::uint32_t userId = 0;
    std::uint32_t mask = 0;
};

class MediaRelay {
public:
    // Binds both ports on `ip` (127.0.0.1 by default); 0 takes a free port. The registration
    // texts are deciphered with `hexKey` (the installation's key, Keys.ini, when empty).
    // Throws std::runtime_error when a port cannot be bound or no key is to be had.
    explicit MediaRelay(MediaRelayKnobs knobs = {}, std::uint16_t controlPort = 0,
                        std::uint16_t mediaPort = 0, std::string hexKey = {},
                        std::uint32_t ip = Loopback());
    ~MediaRelay();
    MediaRelay(const MediaRelay&) = delete;
    MediaRelay& operator=(const MediaRelay&) = delete;

    static std::uint32_t Loopback();
    std::uint32_t Ip() const { return ip_; }
    std::uint16_t ControlPort() const;
    std::uint16_t MediaPort() const;

    MediaRelayKnobs Knobs() const;
    // Changes the knobs (a new seed restarts the random sequence).
    void UpdateKnobs(const std::function<void(MediaRelayKnobs&)>& change);

    // What arrived, copied under the lock; the faults found in it.
    std::vector<RelayArrival> Arrivals() const;
    std::vector<RelayArrival> ArrivalsOf(std::uint32_t code) const;  // by the u32 at +0
    std::vector<std::string> Violations() const;
    MediaRelayStats Stats() const;
    // Registered senders (user id -> address) and the current subscriptions.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint16_t>> Senders() const;
    std::map<std::pair<std::uint32_t, std::uint16_t>, RelaySubscriber> Subscribers() const;
    // Forgets the arrivals and faults (not the registrations and subscriptions).
    void ClearRecords();

    // Waits until `done` holds on the counts (checked after each datagram). It runs under the
    // relay's lock: it must not call the relay.
    bool WaitUntil(const std::function<bool(const MediaRelayStats&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Sends held-back datagrams now.
    void Flush();

    // A raw datagram from one of the relay's ports (also while silent), as a test scripts it.
    void SendFrom(RelayPort from, std::uint32_t ip, std::uint16_t port, const RelayPacket& bytes);

private:
    struct Held {
        std::pair<std::uint32_t, std::uint16_t> to;
        RelayPacket bytes;
        std::chrono::steady_clock::time_point since;
    };
    using Address = std::pair<std::uint32_t, std::uint16_t>;

    void OnControl(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void OnMedia(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void Record(RelayPort at, std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                std::size_t len);
    void Fault(std::string line);

    // Handlers; run under lock_.
    void SenderRegistration(const Address& from, const RelayPacket& bytes);
    void ReceiverRegistration(const Address& from, const RelayPacket& bytes);
    // The deciphered registration value, when the datagram is sound.
    std::optional<std::uint32_t> CheckRegistration(const RelayPacket& bytes, const char* what);
    std::optional<std::uint32_t> RegistrationValue(const std::string& text) const;
    void SenderMedia(const Address& from, const RelayPacket& bytes);
    void Subscription(const Address& from, const RelayPacket& bytes);
    void Leave(const Address& from, const RelayPacket& bytes);
    void Nack(const Address& from, const RelayPacket& bytes);
    void Forward(const Address& to, const RelayPacket& bytes);
    void SendNow(RelayPort from, const Address& to, const RelayPacket& bytes);
    bool Chance(double p);
    void ReleaseHeld(bool all);
    void Drive(std::stop_token stop);

    const std::uint32_t ip_;
    std::string key_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    MediaRelayKnobs knobs_;
    std::mt19937 rng_;
    std::vector<RelayArrival> arrivals_;
    std::vector<std::string> violations_;
    MediaRelayStats stats_;
    std::map<std::uint32_t, Address> senders_;    // user id -> address
    std::map<Address, std::uint32_t> senderIds_;  // address -> user id
    std::map<Address, std::set<std::pair<std::uint8_t, std::uint32_t>>> seen_;
    std::map<Address, RelaySubscriber> subscribers_;
    std::vector<Held> held_;

    TUDP control_;
    TUDP media_;
    std::jthread driver_;
};

}  // namespace kal::test
