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
#include <utility>
#include <vector>

#include "kalVCL/kalUdp/Udp.h"

// A scripted transfer server for the peer datagram channel, on our own kalUdp: it checks the
// brand and the exact length of each relayed datagram, answers a registration with the address
// it came from, checks that an address exchange carries the address it answered, echoes a rate
// probe, and forwards every other record, brand stripped, to the address written inside it.
// Everything that arrives is recorded; faults are readable lines. Seeded loss, a drop rule, silence
// and raw sends stand in for a bad network and for hostile senders. Layouts are written here from
// the wire tables, not from the client's record code.
namespace kal::test {

using TransPacket = std::vector<std::uint8_t>;

struct TransArrival {
    std::uint32_t ip = 0;  // network-order bytes
    std::uint16_t port = 0;
    TransPacket bytes;
};

// What the server decides about one datagram it would forward: true drops it.
using TransDropRule = std::function<bool(std::uint8_t type, const TransPacket& withoutBrand)>;

struct TransServerKnobs {
    std::uint32_t seed = 1;
    double dropForwarded = 0;  // chance (0..1) that a forwarded record is lost
    TransDropRule dropRule;
    bool silent = false;  // records what arrives, sends nothing
    // Desktop frame chunks (0xB7 with data), by the frame number (+32) and chunk index (+12) of
    // their header: the first copy of this one chunk is lost, its resent copies pass.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dropChunk;
    // The share (0..1) of desktop frame chunks lost, resent copies included; seeded by `seed`
    // on a generator of its own, so that it leaves the sequence of `dropForwarded` alone.
    double dropChunkShare = 0;
    // Every frame chunk that is forwarded goes out twice, as a network may deliver it.
    bool duplicateChunks = false;
};

struct TransServerStats {
    int arrivals = 0;
    int violations = 0;
    int registrations = 0;
    int rateProbes = 0;
    std::map<std::uint8_t, int> received;   // by type, brand-checked datagrams
    std::map<std::uint8_t, int> forwarded;  // by type
    int dropped = 0;
    // Desktop streams, by frame number: frame chunks with data (0xB7; lost ones and resent
    // copies included) and resend requests (0xB8), as they arrived.
    std::map<std::uint32_t, int> chunksByFrame;
    std::map<std::uint32_t, int> requestsByFrame;
    int chunksDropped = 0;     // of `dropped`: frame chunks lost by dropChunk or dropChunkShare
    int chunksDuplicated = 0;  // second copies sent by duplicateChunks
};

class TransServer {
public:
    // Binds `ip` (network order; 127.0.0.1 by default) at `port` (0: a free one). Throws
    // std::runtime_error when the port cannot be bound.
    explicit TransServer(TransServerKnobs knobs = {}, std::uint16_t port = 0,
                         std::uint32_t ip = Loopback());
    ~TransServer();
    TransServer(const TransServer&) = delete;
    TransServer& operator=(const TransServer&) = delete;

    static std::uint32_t Loopback();
    std::uint32_t Ip() const { return ip_; }
    std::uint16_t Port() const;

    void UpdateKnobs(const std::function<void(TransServerKnobs&)>& change);
    std::vector<TransArrival> Arrivals() const;
    std::vector<std::string> Violations() const;
    TransServerStats Stats() const;
    void ClearRecords();

    // Waits until `done` holds on the counts (checked after each datagram), under the lock.
    bool WaitUntil(const std::function<bool(const TransServerStats&)>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

    // A raw datagram from the server's port (also while silent), as a test scripts it.
    void SendFrom(std::uint32_t ip, std::uint16_t port, const TransPacket& bytes);

    // The exact length of a relayed datagram of `type` (brand included) carrying `bytes`; 0
    // for a type that is never relayed.
    static std::size_t RelayedLength(std::uint8_t type, const TransPacket& bytes);

private:
    void OnDatagram(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void Fault(std::string line);
    void AnswerRegistration(std::uint32_t ip, std::uint16_t port, TransPacket body);
    void CheckExchange(std::uint32_t ip, std::uint16_t port, const TransPacket& body);
    void Forward(std::uint8_t type, TransPacket body);
    void CountDesktop(std::uint8_t type, const TransPacket& body);
    bool DropsDesktopChunk(std::uint8_t type, const TransPacket& body);
    void Send(std::uint32_t ip, std::uint16_t port, const TransPacket& bytes);

    const std::uint32_t ip_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    TransServerKnobs knobs_;
    std::mt19937 rng_;
    std::mt19937 chunkRng_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> chunksDroppedOnce_;
    // Sources (address, port) whose registration this server answered.
    std::set<std::pair<std::uint32_t, std::uint16_t>> answered_;
    std::vector<TransArrival> arrivals_;
    std::vector<std::string> violations_;
    TransServerStats stats_;
    TUDP socket_;
};

}  // namespace kal::test
