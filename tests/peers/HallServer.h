#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chatroom/hall/kalEncrypt.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "platform/base/Tick.h"

// A scripted hall server for the chat-room program's tests: our own acknowledged channel (as the
// chat room runs it) on the hall port and on the three room ports, every packet under the room
// packet cipher. It records and checks every request against its layout and answers from a
// table of handlers, one row per request code. Handlers of one area live in a file of their own
// (HallServer<Area>.cpp), declared in one marked block below.
namespace kal::test {

// Which of the server's channels: the hall port or a room server line. `RoomLine` is no channel:
// a table row marked with it expects the line that the request's room selects (RoomServer).
enum class HallPort { Hall = 0, Room1 = 1, Room2 = 2, Room3 = 3, RoomLine = 4 };
inline constexpr std::size_t kHallPortCount = 4;
// A readable name of a channel, for faults.
const char* HallPortName(HallPort at);

using HallPacket = std::vector<std::uint8_t>;

// The magic that starts every hall and room packet.
inline constexpr std::uint32_t kHallMagic = 824156;

// One request as it arrived, deciphered.
struct HallRequest {
    HallPort at = HallPort::Hall;  // the channel it came in on
    std::uint32_t code = 0;        // the u32 at +4, 0 when shorter than 8 bytes
    HallPacket bytes;
    std::uint32_t tick = 0;  // arrival, on the server's clock
    std::uint32_t ip = 0;    // sender, network-order bytes
    std::uint16_t port = 0;
};

// The ports to bind on the server's address; 0 takes any free port.
struct HallServerPorts {
    std::uint16_t hall = 0;
    std::uint16_t room1 = 0;
    std::uint16_t room2 = 0;
    std::uint16_t room3 = 0;
};

// Everything the server answers with. Change it through HallServer::UpdateWorld while it runs.
struct HallWorld {
    // 10001 (number registration): answered 10002 with this result (0 = registered) and, when
    // registered, this new id.
    std::int16_t registerResult = 0;
    std::uint32_t newUserId = 20001;

    // ---- the hall's script (hall page, login, keep-alive, rooms) ----
    // 11000: refused with this text when not empty; else accepted with the media value, the
    // page address, the filter text and a record of the user's id and digest, this nickname.
    std::string loginRefusal;
    std::uint32_t mediaRegistration = 31;
    // The media value of a user who logs in with one of these ids, in place of the one above
    // (so that the relay tells the room's senders apart).
    std::map<std::uint32_t, std::uint32_t> userMediaRegistrations;
    std::string pageAddress = "http://127.0.0.1/hall/index.aspx";
    std::string chatFilter;
    std::string nickName = "测试用户";
    // Accounts that log in only with their own password: the MD5 hex of it, and the nickname
    // the login hands them (in place of nickName). Any other id logs in with any password.
    struct Account {
        std::string digest;
        std::string nickName;
    };
    std::map<std::uint32_t, Account> accounts;
    // 10021: the session that 10022 hands out.
    std::uint32_t sessionValue = 7001;
    std::uint16_t sessionWord = 71;
    // 19021 and 10003: the results of 19022 and 10004.
    std::uint32_t selfInfoResult = 0;
    std::uint16_t favouriteResult = 0;
    // 20007: 20008's result and server line (a RoomServer names the line the room selects).
    std::uint32_t roomResult = 0;
    std::uint32_t roomLine = 2;
    // 20010: refused with this text when not empty; else admitted into a room of this name.
    std::string enterRefusal;
    std::string roomName = "测试房间";
};

// 127.0.0.1 as inet_addr gives it, and 127.0.0.n (a second or third server on this machine).
std::uint32_t HallLoopback(std::uint8_t last = 1);

// A packet with the magic and the code at +0 and +4, zero-filled to `size` bytes.
HallPacket HallPacketOf(std::uint32_t code, std::size_t size);

// 10002, 573 bytes: +20 the new id, +571 i16 result; everything else zero.
HallPacket HallRegisterAnswer(std::int16_t result, std::uint32_t newUserId);

// Datagrams that a hostile or broken sender could put on the wire where a packet of `code` is
// expected, each with what it is: shorter than the magic, not whole cipher blocks, a
// trailer claiming more bytes than the blocks hold, a wrong magic, a code out of range, the code
// alone without its fields. `encipher` tells whether the datagram is to be enciphered first.
struct HallHostile {
    std::string what;
    HallPacket bytes;
    bool encipher = true;
};
std::vector<HallHostile> HallHostilePackets(std::uint32_t code);

// Faults of one request against its layout: the exact size, the named fields, zero everywhere
// the layout names nothing. One readable line per fault.
using HallFaults = std::vector<std::string>;

// Helpers for the checks of the handler files.
namespace hallcheck {
// A fault unless bytes.size() == size.
void Size(HallFaults& faults, std::span<const std::uint8_t> bytes, std::size_t size);
// A fault for each non-zero byte in [from, to).
void Zero(HallFaults& faults, std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
          std::string_view what);
// A short string at `offset`: its length byte within `capacity` and zeros after the text.
// Returns the text (GBK bytes); empty when it does not fit the packet.
std::string Short(HallFaults& faults, std::span<const std::uint8_t> bytes, std::size_t offset,
                  std::size_t capacity, std::string_view what);
// 32 lower-case hex digits, or empty when `allowEmpty`.
void Digest(HallFaults& faults, std::string_view text, std::string_view what, bool allowEmpty);
std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint16_t U16(std::span<const std::uint8_t> bytes, std::size_t offset);
}  // namespace hallcheck

class HallServer {
public:
    // Binds the four channels on `ip` (127.0.0.n) at the given ports; 0 takes a free one.
    // Throws std::runtime_error when a port cannot be bound. The packet key is the
    // installation's RoomPacket key (Keys.ini).
    explicit HallServer(HallWorld world = {}, HallServerPorts ports = {},
                        std::uint32_t ip = HallLoopback(),
                        const Clock& clock = SystemClock::Instance());
    virtual ~HallServer();
    HallServer(const HallServer&) = delete;
    HallServer& operator=(const HallServer&) = delete;

    std::uint32_t Ip() const { return ip_; }
    std::uint16_t Port(HallPort at) const { return ports_[static_cast<std::size_t>(at)]; }
    HallServerPorts Ports() const;

    // The script.
    HallWorld World() const;
    template <typename Fn>
    void UpdateWorld(Fn&& change) {
        std::lock_guard guard(lock_);
        change(world_);
    }

    // A silent server records what arrives and answers nothing (a dead or unreachable server).
    void SetSilent(bool silent);
    // Answers to requests of `code` are kept back until Release(code), which sends them in
    // order and stops holding that code.
    void Hold(std::uint32_t code);
    void Release(std::uint32_t code);
    // Answers leave from a spare port of the server's address instead of the port the request
    // came to, as a stranger beside the server would send them.
    void SetAnswerFromWrongPort(bool wrong);

    // A packet to the client that sent the last request (false when none came yet), from the
    // channel `from`; enciphered unless `encipher` is false (raw bytes, for hostile input).
    bool Push(std::span<const std::uint8_t> bytes, HallPort from = HallPort::Hall,
              bool encipher = true);
    // The same to an endpoint of this machine.
    bool PushTo(std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> bytes,
                HallPort from = HallPort::Hall, bool encipher = true);
    // Every hostile datagram of HallHostilePackets(code) to the last client; true when all went.
    bool PushHostile(std::uint32_t code, HallPort from = HallPort::Hall);

    // What arrived, copied under the lock.
    std::vector<HallRequest> Requests() const;
    std::vector<HallRequest> RequestsOf(std::uint32_t code) const;
    std::size_t RequestCount(std::uint32_t code) const;
    std::vector<std::string> Violations() const;
    void ClearRecords();
    // Waits until at least `count` requests of `code` have arrived.
    bool WaitForRequest(std::uint32_t code, std::size_t count, std::chrono::milliseconds timeout);
    // The endpoint of the last request (0, 0 before any).
    std::pair<std::uint32_t, std::uint16_t> LastClient() const;

    // What a handler hands back: packets to send, each from a channel to an endpoint.
    struct Outgoing {
        HallPort from = HallPort::Hall;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        HallPacket bytes;
    };
    using Answers = std::vector<Outgoing>;

    // A row of the dispatch table: the request's code, the channel it must come to, its exact
    // size (0: any size, which the check then judges), the check of its fields (may be null;
    // size, magic and channel are checked for every row; the check runs only on a request of
    // the right size) and the answer (may be null: recorded only). Both run under the server's
    // lock.
    using CheckFn = void (HallServer::*)(const HallRequest&, HallFaults&) const;
    using AnswerFn = Answers (HallServer::*)(const HallRequest&);
    struct Row {
        std::uint32_t code;
        HallPort at;
        std::size_t size;
        CheckFn check;
        AnswerFn answer;
    };
    static std::span<const Row> Table();

    // One answer to the sender of `request`, from the channel it came to.
    static Outgoing Reply(const HallRequest& request, HallPacket bytes);

    // ---- number registration (HallServerRegister.cpp) ----
    void Check10001(const HallRequest& request, HallFaults& faults) const;
    Answers Answer10001(const HallRequest& request);

    // ---- the hall (HallServerHall.cpp) ----
    void Check10008(const HallRequest& request, HallFaults& faults) const;
    Answers Answer10008(const HallRequest& request);
    void Check11000(const HallRequest& request, HallFaults& faults) const;
    Answers Answer11000(const HallRequest& request);
    void Check11002(const HallRequest& request, HallFaults& faults) const;
    void Check10021(const HallRequest& request, HallFaults& faults) const;
    Answers Answer10021(const HallRequest& request);
    void Check19021(const HallRequest& request, HallFaults& faults) const;
    Answers Answer19021(const HallRequest& request);
    void Check10003(const HallRequest& request, HallFaults& faults) const;
    Answers Answer10003(const HallRequest& request);
    void Check20007(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20007(const HallRequest& request);
    void Check20010(const HallRequest& request, HallFaults& faults) const;
    Answers Answer20010(const HallRequest& request);
    // 11003 for `userId` to the last client, from the hall port.
    bool PushRestartOrder(std::uint32_t userId);

protected:
    // The script, for handlers; read and changed under lock_ only (handlers already hold it).
    HallWorld& WorldLocked() { return world_; }
    const HallWorld& WorldLocked() const { return world_; }
    // The lock that handlers run under, for a derived server's own state.
    std::mutex& Lock() const { return lock_; }
    // The row that serves `request` (null: no layout known). A derived server adds its rows.
    virtual const Row* FindRow(const HallRequest& request) const;
    // The checks every row gets before its own, whatever the request's size (read within its
    // bytes): here the channel it came to.
    virtual void CheckRow(const Row& row, const HallRequest& request, HallFaults& faults) const;
    // Sends `outs` as handlers' answers are sent (from the spare port while asked to).
    void SendAnswers(const Answers& outs) { SendAll(outs); }
    // Stops the driver and the receive threads; a derived server calls it first in its own
    // destructor, so that no handler runs while its members are freed.
    void Shutdown();

private:
    void Drive(std::stop_token stop);
    void OnReceive(HallPort at, std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                   std::size_t len);
    Answers Handle(HallRequest& request);
    void SendAll(const Answers& outs);
    bool SendOne(HallPort from, std::uint32_t ip, std::uint16_t port, HallPacket bytes,
                 bool encipher, bool wrongPort);

    const Clock& clock_;
    const std::uint32_t ip_;
    std::array<std::uint16_t, kHallPortCount> ports_{};
    room::TEncrypt cipher_;

    mutable std::mutex lock_;
    std::condition_variable arrived_;
    HallWorld world_;
    bool silent_ = false;
    bool wrongPort_ = false;
    std::set<std::uint32_t> holding_;
    std::map<std::uint32_t, Answers> held_;
    std::vector<HallRequest> requests_;
    std::vector<std::string> violations_;
    std::uint32_t clientIp_ = 0;
    std::uint16_t clientPort_ = 0;

    std::mutex sendLock_;
    std::array<std::unique_ptr<TPackUdp>, kHallPortCount> channels_;
    std::unique_ptr<TPackUdp> stranger_;  // the spare port of SetAnswerFromWrongPort
    std::jthread driver_;
};

}  // namespace kal::test
