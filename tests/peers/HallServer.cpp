/*
 * Plays the hall and room servers for tests over UDP. A datagram is deciphered in OnReceive,
 * checked against its table row and recorded in Handle, and the answers go out through SendAll and
 * SendOne. Tests script the server with switches such as Hold and SetSilent, push packets of their
 * own and read back the requests and violations. lock_ guards the records and switches, sendLock_
 * the sending and the resend timers; the functions here release lock_ before they take sendLock_.
 */
#include "peers/HallServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/base/ByteIO.h"

namespace kal::test {

// ---- the dispatch table: one row per request code ----
//
// Rows of other areas are added here, one line each; their check and answer live in the
// area's own file.
namespace {
using S = HallServer;
// A row gives the code, the port it must come to, the exact size, the check and the answer. A null
// answer, as for 11002, means the request is checked and recorded but gets no reply. FindRow takes
// the first match, so a second row for a code would never be used.
constexpr S::Row kRows[] = {
    // number registration
    {10001, HallPort::Hall, 573, &S::Check10001, &S::Answer10001},
    // the hall (the room entry goes to the line that 20008 names: the scripts use line 2)
    {10008, HallPort::Hall, 69, &S::Check10008, &S::Answer10008},
    {11000, HallPort::Hall, 69, &S::Check11000, &S::Answer11000},
    {11002, HallPort::Hall, 28, &S::Check11002, nullptr},
    {10021, HallPort::Hall, 32, &S::Check10021, &S::Answer10021},
    {19021, HallPort::Hall, 191, &S::Check19021, &S::Answer19021},
    {10003, HallPort::Hall, 30, &S::Check10003, &S::Answer10003},
    {20007, HallPort::Hall, 34, &S::Check20007, &S::Answer20007},
    {20010, HallPort::Room2, 88, &S::Check20010, &S::Answer20010},
};
}  // namespace

std::span<const HallServer::Row> HallServer::Table() { return kRows; }

// ---- packets ----

std::uint32_t HallLoopback(std::uint8_t last) { return ::htonl((127u << 24) | last); }

HallPacket HallPacketOf(std::uint32_t code, std::size_t size) {
    // The writer gets at least 8 bytes so that magic and code fit; the resize then cuts to the
    // wanted size. Size 4 leaves the magic alone.
    ByteWriter w(std::max<std::size_t>(size, 8));
    w.U32(kHallMagic).U32(code);
    HallPacket bytes = w.Take();
    bytes.resize(size);
    return bytes;
}

HallPacket HallRegisterAnswer(std::int16_t result, std::uint32_t newUserId) {
    ByteWriter w(573);
    w.U32(kHallMagic).U32(10002);
    w.At(20).U32(newUserId);
    // The result is the packet's last two bytes, 571 and 572. A negative one keeps its bit
    // pattern: -1 goes out as 0xFFFF.
    w.At(571).U16(static_cast<std::uint16_t>(result));
    return w.Take();
}

// The flag in each entry tells whether to encipher it. The first three go out raw because the
// deciphering itself has to fail on them; the others are enciphered so that they get through it
// and test the reading of magic, code and fields.
std::vector<HallHostile> HallHostilePackets(std::uint32_t code) {
    HallPacket wrongMagic = HallPacketOf(code, 32);
    wrongMagic[0] ^= 0x5A;
    HallPacket trailerTooLong(20, 0x11);  // two blocks and a trailer claiming 4096 bytes
    // The trailer is little-endian: 00 10 00 00 reads as 0x1000, which is 4096, against 16 bytes
    // of blocks.
    trailerTooLong[16] = 0x00;
    trailerTooLong[17] = 0x10;
    trailerTooLong[18] = trailerTooLong[19] = 0;
    return {
        {"three plain bytes", {1, 2, 3}, false},
        {"bytes that are not whole cipher blocks", HallPacket(13, 0x42), false},
        {"a trailer claiming more than the blocks hold", trailerTooLong, false},
        {"a wrong magic", wrongMagic, true},
        {"a code beyond 99999", HallPacketOf(100000 + code, 32), true},
        {"the code alone without its fields", HallPacketOf(code, 8), true},
        {"the magic alone", HallPacketOf(code, 4), true},
    };
}

// ---- checks ----

namespace hallcheck {

// A field past the end reads as 0, so checks can be run on short packets; the result alone does
// not tell a missing field from a zero one.
std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return ByteReader(bytes).At(offset).U32();
}

std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return ByteReader(bytes).At(offset).U16();
}

void Size(HallFaults& faults, std::span<const std::uint8_t> bytes, std::size_t size) {
    if (bytes.size() != size)
        faults.push_back("size " + std::to_string(bytes.size()) + ", expected " +
                         std::to_string(size));
}

// Looks at `from` up to but not including `to`, and reports the first nonzero byte only, so one
// bad range gives one fault.
void Zero(HallFaults& faults, std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
          std::string_view what) {
    to = std::min(to, bytes.size());
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] != 0) {
            faults.push_back(std::string(what) + ": byte +" + std::to_string(i) + " is " +
                             std::to_string(bytes[i]) + ", expected 0");
            return;
        }
}

// Reads a length byte followed by a fixed field of `capacity` bytes, and requires zeros after the
// text. With offset 20, capacity 15 and length 3, the text is at 21 to 23 and bytes 24 to 35 must
// be zero. A field that does not fit in the packet returns empty without a fault, which is left to
// the size check.
std::string Short(HallFaults& faults, std::span<const std::uint8_t> bytes, std::size_t offset,
                  std::size_t capacity, std::string_view what) {
    if (offset + 1 + capacity > bytes.size()) return {};
    const std::size_t length = bytes[offset];
    if (length > capacity) {
        faults.push_back(std::string(what) + ": length " + std::to_string(length) +
                         " beyond its capacity " + std::to_string(capacity));
        return {};
    }
    Zero(faults, bytes, offset + 1 + length, offset + 1 + capacity,
         std::string(what) + " after its text");
    return {reinterpret_cast<const char*>(bytes.data()) + offset + 1, length};
}

void Digest(HallFaults& faults, std::string_view text, std::string_view what, bool allowEmpty) {
    if (text.empty() && allowEmpty) return;
    const bool hex = text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) faults.push_back(std::string(what) + " is not 32 lower-case hex digits");
}

}  // namespace hallcheck

// ---- the server ----

const char* HallPortName(HallPort at) {
    switch (at) {
        case HallPort::Hall:
            return "the hall port";
        case HallPort::Room1:
            return "room port 1";
        case HallPort::Room2:
            return "room port 2";
        case HallPort::Room3:
            return "room port 3";
        case HallPort::RoomLine:
            return "the room's port";
    }
    return "?";
}

HallServer::HallServer(HallWorld world, HallServerPorts ports, std::uint32_t ip, const Clock& clock)
    : clock_(clock), ip_(ip), world_(std::move(world)) {
    // The order must follow HallPort, since the loop index is cast to it and SendOne indexes the
    // channels by it.
    const std::array<std::uint16_t, kHallPortCount> wanted{ports.hall, ports.room1, ports.room2,
                                                           ports.room3};
    for (std::size_t i = 0; i < kHallPortCount; ++i) {
        auto channel = std::make_unique<TPackUdp>(TPackUdp::kChatRoomSends, clock_);
        const auto at = static_cast<HallPort>(i);
        channel->OnRecv = [this, at](TPackUdp&, std::uint32_t from, std::uint16_t port,
                                     const std::uint8_t* buf,
                                     std::size_t len) { OnReceive(at, from, port, buf, len); };
        channel->SetPort(wanted[i]);
        channel->Socket().BindIP = ip_;  // a stand-in server answers this machine only
        try {
            channel->SetActive(true);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("hall server: ") + HallPortName(at) + " " +
                                     std::to_string(wanted[i]) + " cannot be bound: " + e.what());
        }
        // Ports() reports the port that was really bound, not the one asked for.
        ports_[i] = channel->BoundPort();
        channels_[i] = std::move(channel);
    }
    // An extra socket with no receive handler. It exists to send from a port the client does not
    // expect, see SetAnswerFromWrongPort.
    stranger_ = std::make_unique<TPackUdp>(TPackUdp::kChatRoomSends, clock_);
    stranger_->Socket().BindIP = ip_;
    stranger_->SetActive(true);
    // Started last, because Drive uses all the channels and stranger_ without testing them for
    // null.
    driver_ = std::jthread([this](std::stop_token stop) { Drive(stop); });
}

HallServer::~HallServer() { Shutdown(); }

// May be called again: a joined thread is no longer joinable, and the destructor calls it in any
// case. The driver is joined first because it works on the channels that are switched off next.
void HallServer::Shutdown() {
    if (driver_.joinable()) {
        driver_.request_stop();
        driver_.join();
    }
    // Receive threads end before the members they reach are freed.
    if (stranger_) stranger_->SetActive(false);
    for (auto& channel : channels_)
        if (channel) channel->SetActive(false);
}

HallServerPorts HallServer::Ports() const { return {ports_[0], ports_[1], ports_[2], ports_[3]}; }

// Runs the resend timers about every 100 ms. The mutex and condition variable are local and serve
// only as a sleep that a stop request can cut short; the predicate is constantly false, so nothing
// else ends the wait early.
void HallServer::Drive(std::stop_token stop) {
    std::mutex sleepLock;
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        {
            // Released before the sleep, or senders would be blocked for the whole pause.
            std::lock_guard guard(sendLock_);
            for (auto& channel : channels_) channel->OnResendTimer(clock_.Now());
            stranger_->OnResendTimer(clock_.Now());
        }
        std::unique_lock guard(sleepLock);
        sleeper.wait_for(guard, stop, std::chrono::milliseconds(100), [] { return false; });
    }
}

HallWorld HallServer::World() const {
    std::lock_guard guard(lock_);
    return world_;
}

// While silent, requests are still checked and recorded, but their answer methods are not run at
// all, so nothing is left to send later.
void HallServer::SetSilent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
}

// Answers to a held code are still built when the request arrives; only their sending waits for
// Release.
void HallServer::Hold(std::uint32_t code) {
    std::lock_guard guard(lock_);
    holding_.insert(code);
}

void HallServer::Release(std::uint32_t code) {
    Answers outs;
    {
        std::lock_guard guard(lock_);
        holding_.erase(code);
        // With nothing held, the lookup makes an empty entry that the next line removes, and
        // nothing is sent.
        outs = std::move(held_[code]);
        held_.erase(code);
    }
    // Outside the block because SendAll takes lock_ itself.
    SendAll(outs);
}

void HallServer::SetAnswerFromWrongPort(bool wrong) {
    std::lock_guard guard(lock_);
    wrongPort_ = wrong;
}

void HallServer::OnReceive(HallPort at, std::uint32_t ip, std::uint16_t port,
                           const std::uint8_t* buf, std::size_t len) {
    HallRequest request;
    request.at = at;
    request.ip = ip;
    request.port = port;
    request.tick = clock_.Now();
    request.bytes.assign(buf, buf + len);
    try {
        cipher_.Decrypt(request.bytes);
    } catch (const std::exception&) {
        std::lock_guard guard(lock_);
        // Such a datagram leaves only a violation. It is not counted as a request and wakes no
        // WaitForRequest.
        violations_.push_back(std::string("a datagram on ") + HallPortName(at) +
                              " does not decipher (" + std::to_string(len) + " bytes)");
        return;
    }
    // Anything too short to hold a code gets code 0, which has no row and ends as "no layout
    // known".
    request.code = request.bytes.size() >= 8 ? hallcheck::U32(request.bytes, 4) : 0;
    SendAll(Handle(request));
}

// Runs under lock_ from start to end, including the row's check and answer methods. Faults do not
// stop the answer: they are collected as violations while the client goes on with its script.
HallServer::Answers HallServer::Handle(HallRequest& request) {
    std::lock_guard guard(lock_);
    clientIp_ = request.ip;
    clientPort_ = request.port;

    HallFaults faults;
    const Row* row = FindRow(request);
    if (hallcheck::U32(request.bytes, 0) != kHallMagic) faults.push_back("wrong magic");
    Answers outs;
    if (row == nullptr) {
        faults.push_back("no layout known");
    } else {
        if (row->size != 0) hallcheck::Size(faults, request.bytes, row->size);
        // The row's check reads fixed offsets, so it is skipped when the size is wrong. A row size
        // of 0 stands for any length.
        const bool sized = row->size == 0 || request.bytes.size() == row->size;
        CheckRow(*row, request, faults);
        if (row->check != nullptr && sized) (this->*row->check)(request, faults);
        if (row->answer != nullptr && !silent_) outs = (this->*row->answer)(request);
    }
    for (const auto& fault : faults)
        violations_.push_back(std::to_string(request.code) + ": " + fault);
    requests_.push_back(request);
    arrived_.notify_all();

    // Comes after the recording, so a test can wait for a held request before it releases the
    // answers. They are appended, which keeps them in order of arrival.
    if (holding_.count(request.code) != 0) {
        auto& held = held_[request.code];
        held.insert(held.end(), outs.begin(), outs.end());
        return {};
    }
    return outs;
}

const HallServer::Row* HallServer::FindRow(const HallRequest& request) const {
    for (const Row& r : Table())
        if (r.code == request.code) return &r;
    return nullptr;
}

void HallServer::CheckRow(const Row& row, const HallRequest& request, HallFaults& faults) const {
    if (row.at != request.at)
        faults.push_back(std::string("came to ") + HallPortName(request.at) + ", expected " +
                         HallPortName(row.at));
}

// Answers from the port the request came to, even if CheckRow found it to be the wrong one.
HallServer::Outgoing HallServer::Reply(const HallRequest& request, HallPacket bytes) {
    return {request.at, request.ip, request.port, std::move(bytes)};
}

void HallServer::SendAll(const Answers& outs) {
    bool wrong = false;
    {
        std::lock_guard guard(lock_);
        wrong = wrongPort_;
    }
    // The flag is read once, so a batch goes out from one side even if a test switches it
    // meanwhile.
    for (const auto& out : outs) SendOne(out.from, out.ip, out.port, out.bytes, true, wrong);
}

// Takes the packet by value because enciphering changes it in place. Port 0 is no destination and
// returns false. With `wrongPort` set, `from` is ignored; otherwise it must name one of the ports
// bound by the constructor.
bool HallServer::SendOne(HallPort from, std::uint32_t ip, std::uint16_t port, HallPacket bytes,
                         bool encipher, bool wrongPort) {
    if (port == 0) return false;
    if (encipher) cipher_.Encrypt(bytes);
    std::lock_guard guard(sendLock_);
    TPackUdp& channel = wrongPort ? *stranger_ : *channels_[static_cast<std::size_t>(from)];
    return channel.SendBuf(ip, port, bytes.data(), bytes.size(), true);
}

// Goes to the sender of the latest datagram that deciphered, whichever port it came to.
bool HallServer::Push(std::span<const std::uint8_t> bytes, HallPort from, bool encipher) {
    const auto [ip, port] = LastClient();
    return PushTo(ip, port, bytes, from, encipher);
}

bool HallServer::PushTo(std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> bytes,
                        HallPort from, bool encipher) {
    bool wrong = false;
    {
        std::lock_guard guard(lock_);
        wrong = wrongPort_;
    }
    return SendOne(from, ip, port, {bytes.begin(), bytes.end()}, encipher, wrong);
}

bool HallServer::PushHostile(std::uint32_t code, HallPort from) {
    bool all = true;
    // Push stands left of the && so that the remaining packets are still sent after one fails.
    for (const auto& hostile : HallHostilePackets(code))
        all = Push(hostile.bytes, from, hostile.encipher) && all;
    return all;
}

std::vector<HallRequest> HallServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<HallRequest> HallServer::RequestsOf(std::uint32_t code) const {
    std::lock_guard guard(lock_);
    std::vector<HallRequest> out;
    for (const auto& r : requests_)
        if (r.code == code) out.push_back(r);
    return out;
}

std::size_t HallServer::RequestCount(std::uint32_t code) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(
        requests_.begin(), requests_.end(), [&](const HallRequest& r) { return r.code == code; }));
}

std::vector<std::string> HallServer::Violations() const {
    std::lock_guard guard(lock_);
    return violations_;
}

// Leaves held answers, switches and the last client as they are; the counts that WaitForRequest
// compares start again from zero.
void HallServer::ClearRecords() {
    std::lock_guard guard(lock_);
    requests_.clear();
    violations_.clear();
}

// Counts every recorded request with this code, including those from before the call. With one
// already there, a count of 1 returns at once, and waiting for the next takes 2. Returns false if
// the timeout passes first.
bool HallServer::WaitForRequest(std::uint32_t code, std::size_t count,
                                std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(requests_.begin(), requests_.end(),
                                 [&](const HallRequest& r) { return r.code == code; })) >= count;
    });
}

// Both are read under one lock, so address and port belong to the same datagram.
std::pair<std::uint32_t, std::uint16_t> HallServer::LastClient() const {
    std::lock_guard guard(lock_);
    return {clientIp_, clientPort_};
}

}  // namespace kal::test
