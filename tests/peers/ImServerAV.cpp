// The scripted server's part in the one-to-one audio and video conversations: the media relay
// handed out for 19050, and every byte of the signalling (50007, 50011-50014) checked before it
// is passed on to the friend.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

#include "messenger/core/ClientUtils.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

namespace {

constexpr std::uint32_t kReleaseRelay = 19055;
constexpr std::size_t kSessionCapacity = 10;
constexpr std::size_t kNickCapacity = 30;
constexpr std::size_t kRelayCapacity = 15;

// Where each one-to-one signal holds its fields (0: it has none of that kind).
struct AVFields {
    std::uint32_t code;
    std::size_t size;
    std::size_t addressee;
    std::size_t session;  // short string[10], empty between two friends
    std::size_t sender;
    std::size_t nick;    // short string[30], the sender's nickname
    std::size_t relay;   // short string[15], the sender's relay as dotted text
    std::size_t port;    // u32
    std::size_t accept;  // u8, 0 or 1
};

constexpr AVFields kAVFields[] = {
    {50007, 120, 30, 0, 45, 49, 100, 116, 0},    // audio request
    {50011, 160, 41, 30, 45, 49, 140, 156, 0},   // video request
    {50012, 80, 28, 32, 44, 48, 0, 0, 0},        // cancel
    {50013, 157, 26, 30, 41, 45, 137, 153, 76},  // answer
    {50014, 77, 27, 31, 42, 46, 0, 0, 0},        // stop
};

const AVFields* FieldsOf(std::uint32_t code) {
    const auto* it = std::find_if(std::begin(kAVFields), std::end(kAVFields),
                                  [&](const AVFields& f) { return f.code == code; });
    return it == std::end(kAVFields) ? nullptr : it;
}

std::string DottedText(std::uint32_t ip) {
    in_addr addr{};
    addr.s_addr = ip;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

}  // namespace

void ImServer::AnswerGetRelay(const ImRequest& request, std::vector<Outgoing>& out) {
    const std::uint32_t user = SessionUser(request);
    relaysHanded_[user] = {world_.relayIP, world_.relayPort};
    out.push_back(ToClient(request, ImRelayAddressAnswer(user, world_.relayIP, world_.relayPort)));
}

void ImServer::CheckAVSignal(const ImRequest& request) {
    // The client gave its relay back: what it sends from now on names none until the next one.
    if (request.code == kReleaseRelay) {
        relaysHanded_.erase(SessionUser(request));
        return;
    }
    const AVFields* f = FieldsOf(request.code);
    if (!f) return;
    const std::string name = std::to_string(request.code) + ": ";
    const auto fail = [&](const std::string& what) { violations_.push_back(name + what); };
    const std::span<const std::uint8_t> bytes = request.bytes;
    if (bytes.size() != f->size) {
        fail(std::to_string(bytes.size()) + " bytes, not " + std::to_string(f->size));
        return;
    }
    std::vector<bool> named(f->size, false);
    const auto mark = [&](std::size_t offset, std::size_t width) {
        std::fill_n(named.begin() + static_cast<std::ptrdiff_t>(offset), width, true);
    };
    mark(0, 8);  // marker and code: the common check
    ByteReader r(bytes);
    const std::uint32_t user = SessionUser(request);

    mark(f->sender, 4);
    if (const std::uint32_t sender = r.At(f->sender).U32(); sender != user)
        fail("sender at +" + std::to_string(f->sender) + " is " + std::to_string(sender) +
             ", not the session's " + std::to_string(user));
    mark(f->addressee, 4);
    const std::uint32_t to = r.At(f->addressee).U32();
    if (to == 0 || to == user) fail("addressee " + std::to_string(to));
    if (f->session) {
        mark(f->session, 1 + kSessionCapacity);
        const auto session = ImShortText(bytes, f->session, kSessionCapacity);
        if (!session || !session->empty()) fail("a session id between two friends");
    }
    mark(f->nick, 1 + kNickCapacity);
    // The client keeps its own nickname as the login gave it, with the markup taken out.
    const auto nick = ImShortText(bytes, f->nick, kNickCapacity);
    const std::string own = StripTags(AccountRecord(user).NickName);
    if (!nick || *nick != own) fail("nickname is not " + own);
    if (f->relay) {
        mark(f->relay, 1 + kRelayCapacity);
        mark(f->port, 4);
        const auto text = ImShortText(bytes, f->relay, kRelayCapacity);
        const std::uint32_t port = r.At(f->port).U32();
        const auto handed = relaysHanded_.find(user);
        // A request names the relay this server handed to its sender; an answer names it
        // once the sender has one, and nothing but "0.0.0.0" and 0 before.
        const bool isRequest = request.code != 50013;
        if (handed != relaysHanded_.end()) {
            if (!text || *text != DottedText(handed->second.first) || port != handed->second.second)
                fail("relay " + text.value_or("?") + ":" + std::to_string(port) + ", not " +
                     DottedText(handed->second.first) + ":" +
                     std::to_string(handed->second.second));
        } else if (isRequest || !text || *text != "0.0.0.0" || port != 0) {
            fail("relay " + text.value_or("?") + ":" + std::to_string(port) +
                 " before 19050 was answered");
        }
    }
    if (f->accept) {
        mark(f->accept, 1);
        if (bytes[f->accept] > 1) fail("accept flag " + std::to_string(bytes[f->accept]));
    }
    for (std::size_t i = 0; i < f->size; ++i)
        if (!named[i] && bytes[i] != 0) {
            fail("byte +" + std::to_string(i) + " is not zero");
            break;
        }
}

}  // namespace kal::test
