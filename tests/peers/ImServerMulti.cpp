// The scripted server's part in the multi-person chats: sender fields stamped with the
// session's user and the session ids that the magic emoticons' answers carry.
#include <algorithm>
#include <string>

#include "peers/ImServer.h"

namespace kal::test {

namespace {

// The offsets differ from record to record, so the functions below look them up here by code and
// leave codes without a row alone.
struct MultiFields {
    std::uint32_t code;
    std::size_t sender;   // where the record names its sender (0: it names none)
    std::size_t session;  // where its short string[10] session id lies
};

constexpr MultiFields kMultiFields[] = {
    {20001, 18, 57}, {20011, 0, 23},  {20099, 18, 22}, {50021, 45, 30},
    {50022, 44, 32}, {50023, 41, 30}, {50024, 42, 31},
};
// With its length byte the session id takes 11 bytes on the wire.
constexpr std::size_t kSessionCapacity = 10;

// Where the audio/video requests and answers name the sender's media relay: a short
// string[15] with the dotted address and the port after it.
struct RelayFields {
    std::uint32_t code;
    std::size_t address;
    std::size_t port;
};
constexpr RelayFields kRelayFields[] = {{50021, 140, 156}, {50023, 137, 153}};
constexpr std::size_t kRelayTextCapacity = 15;
constexpr std::size_t kAcceptFlag = 76;  // of 50023

std::string DottedText(std::uint32_t networkOrder) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text += '.';
        text += std::to_string((networkOrder >> (8 * i)) & 0xFF);
    }
    return text;
}

const MultiFields* FieldsOf(std::uint32_t code) {
    const auto* it = std::find_if(std::begin(kMultiFields), std::end(kMultiFields),
                                  [&](const MultiFields& f) { return f.code == code; });
    return it == std::end(kMultiFields) ? nullptr : it;
}

}  // namespace

// Starts from the two-account world and links everybody with everybody.
ImWorld ThreeFriendsImWorld() {
    ImWorld world = TwoAccountImWorld();
    ImAccount third;
    // The copy gives the third user every field that is not set below, so he behaves like the
    // first account in all other respects.
    third.record = world.accounts[0].record;
    third.record.UserID = 10003;
    third.record.NickName = "用户三";
    third.record.HeadID = 3;
    third.password = "pass3";
    world.accounts.push_back(third);
    for (ImAccount& a : world.accounts) {
        // The old links are dropped first, or the friends that the two accounts already had would
        // be listed twice. Each account ends up with the two others, in group 0.
        a.friends.clear();
        for (const ImAccount& other : world.accounts)
            if (other.record.UserID != a.record.UserID)
                a.friends.push_back({other.record.UserID, 0});
    }
    return world;
}

// Overwrites the sender in place, lowest byte first: 10003 becomes 13 27 00 00 in hex. A record
// without a sender field, or one too short to hold it, stays as it is.
void ImServer::StampMultiSender(std::uint32_t code, std::uint32_t sender,
                                std::vector<std::uint8_t>& bytes) {
    const MultiFields* f = FieldsOf(code);
    if (!f || f->sender == 0 || bytes.size() < f->sender + 4) return;
    for (std::size_t i = 0; i < 4; ++i)
        bytes[f->sender + i] = static_cast<std::uint8_t>(sender >> (8 * i));
}

void ImServer::CheckMultiRelay(std::uint32_t code, const std::vector<std::uint8_t>& bytes) {
    const auto* f = std::find_if(std::begin(kRelayFields), std::end(kRelayFields),
                                 [&](const RelayFields& r) { return r.code == code; });
    // The port is the last field read, so this one check covers the address and the accept flag as
    // well.
    if (f == std::end(kRelayFields) || bytes.size() < f->port + 4) return;
    // The length byte comes from the client and is cut to the slot, so the text cannot run into
    // the port.
    const std::size_t length = std::min<std::size_t>(bytes[f->address], kRelayTextCapacity);
    const std::string address(reinterpret_cast<const char*>(&bytes[f->address + 1]), length);
    std::uint32_t port = 0;
    for (std::size_t i = 0; i < 4; ++i) port |= std::uint32_t{bytes[f->port + i]} << (8 * i);
    const bool none = address == "0.0.0.0" && port == 0;
    // A relayPort of 0 means that the world hands out no relay. An accepting 50023 is then a
    // violation whatever it names.
    const bool handedOut =
        world_.relayPort != 0 && address == DottedText(world_.relayIP) && port == world_.relayPort;
    // Who accepts a multi-person video has its relay by then: it answers only once 19051 came.
    const bool accepts = code == 50023 && bytes[kAcceptFlag] != 0;
    if (handedOut || (none && !accepts)) return;
    violations_.push_back(std::to_string(code) + ": relay " + address + ":" + std::to_string(port) +
                          " is not the one handed out (" + DottedText(world_.relayIP) + ":" +
                          std::to_string(world_.relayPort) + ")");
}

// Stores the id under both directions, so either end finds it whoever wrote last. A newer record
// of the same two users replaces the older id.
void ImServer::NoteMultiSession(std::uint32_t code, std::uint32_t from, std::uint32_t to,
                                const std::vector<std::uint8_t>& bytes) {
    const MultiFields* f = FieldsOf(code);
    if (!f || bytes.size() < f->session + 1 + kSessionCapacity) return;
    const std::size_t length = std::min<std::size_t>(bytes[f->session], kSessionCapacity);
    const std::string session(reinterpret_cast<const char*>(&bytes[f->session + 1]), length);
    multiSessions_[{from, to}] = session;
    multiSessions_[{to, from}] = session;
}

// Users without a recorded session give the empty string.
std::string ImServer::MultiSessionBetween(std::uint32_t from, std::uint32_t to) const {
    const auto it = multiSessions_.find({from, to});
    return it == multiSessions_.end() ? std::string() : it->second;
}

// Writes the whole slot or nothing. An id longer than 10 characters is cut.
void ImServer::WriteMultiSession(std::vector<std::uint8_t>& bytes, std::size_t offset,
                                 const std::string& sessionId) {
    const std::size_t length = std::min(sessionId.size(), kSessionCapacity);
    if (bytes.size() < offset + 1 + kSessionCapacity) return;
    // Clearing all 11 bytes first keeps the rest of a longer old id from staying behind a shorter
    // new one: "ab" leaves 2, 'a', 'b' and eight zeros.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 1 + kSessionCapacity, 0);
    bytes[offset] = static_cast<std::uint8_t>(length);
    std::copy_n(sessionId.begin(), length, bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

}  // namespace kal::test
