// The scripted server's part in desktop sessions: every byte of the invitation (50015), the
// cancel (50016), the answer (50017) and the stop (50018) checked before the record is passed
// on, unchanged, to the user it names. The server remembers which user invited whom, so that a
// cancel, an answer or a stop that names someone else than the other end of an invitation (a
// field read from the wrong offset) shows as a fault.
#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

namespace {

constexpr std::uint32_t kMarker = 56;
constexpr std::uint32_t kInvite = 50015, kCancel = 50016, kAnswer = 50017, kStop = 50018;
constexpr std::size_t kInviteSize = 86, kCancelOrStopSize = 34, kAnswerSize = 75;
constexpr std::size_t kIpCapacity = 15;
// The channel's two addresses: LAN text, LAN port, public text, public port.
constexpr std::size_t kAddressesSize = 40;
// The screens a sharer may name: what the codec accepts.
constexpr std::uint32_t kMaxScreenSide = 8192;

std::size_t DesktopSize(std::uint32_t code) {
    switch (code) {
        case kInvite:
            return kInviteSize;
        case kCancel:
        case kStop:
            return kCancelOrStopSize;
        case kAnswer:
            return kAnswerSize;
        default:
            return 0;
    }
}

bool IsDotted(const std::string& text) {
    in_addr addr{};
    return ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

}  // namespace

void ImServer::CheckDesktopSignal(const ImRequest& request) {
    const std::size_t size = DesktopSize(request.code);
    if (size == 0) return;
    const std::string name = std::to_string(request.code) + ": ";
    const auto fail = [&](const std::string& what) { violations_.push_back(name + what); };
    const std::span<const std::uint8_t> bytes = request.bytes;
    if (bytes.size() != size) {
        fail(std::to_string(bytes.size()) + " bytes, not " + std::to_string(size));
        return;
    }
    ByteReader r(bytes);
    const auto u32 = [&](std::size_t offset) { return r.At(offset).U32(); };
    const std::uint32_t user = SessionUser(request);

    // The request header: the public address and port this server reported, the login value
    // 0, the own id and the session value.
    if (const Session* s = SessionOf({request.ip, request.port})) {
        const std::pair<std::uint32_t, std::uint16_t> sent{u32(8), r.At(12).U16()};
        if (!s->expect.publicEndpoints.count(sent))
            fail("public address and port at +8 are not what this server reported");
        if (u32(22) != s->expect.sessionId)
            fail("session value at +22 is " + std::to_string(u32(22)));
    }
    if (u32(14) != 0) fail("login value at +14 is " + std::to_string(u32(14)) + ", not 0");
    if (u32(18) != user)
        fail("user id at +18 is " + std::to_string(u32(18)) + ", not the session's " +
             std::to_string(user));

    // Every record names the other end at +26 (at +30 the invitation) and the sender after it.
    const std::size_t peerAt = request.code == kInvite ? 30 : 26;
    const std::uint32_t peer = u32(peerAt);
    if (peer == 0 || peer == user)
        fail("peer at +" + std::to_string(peerAt) + " is " + std::to_string(peer));
    if (u32(peerAt + 4) != user)
        fail("sender at +" + std::to_string(peerAt + 4) + " is " + std::to_string(u32(peerAt + 4)) +
             ", not the session's " + std::to_string(user));

    // LAN text and port, then public text and port; the public pair is empty with port 0 when
    // the transfer server never answered the channel's registration.
    const auto checkAddresses = [&](std::size_t at) {
        for (const std::size_t text : {at, at + 20}) {
            const auto ip = ImShortText(bytes, text, kIpCapacity);
            const std::uint32_t port = u32(text + 16);
            const bool unanswered = text != at && ip && ip->empty() && port == 0;
            if (!unanswered && (!ip || !IsDotted(*ip) || port == 0 || port > 0xFFFF))
                fail("address " + ip.value_or("?") + ":" + std::to_string(port) + " at +" +
                     std::to_string(text) + " is not a dotted IPv4 text and a port");
        }
    };
    const auto invited = [&](std::uint32_t sharer, std::uint32_t viewer) {
        return desktopInvitations_.count({sharer, viewer}) != 0;
    };
    const std::string between = std::to_string(user) + " and " + std::to_string(peer);
    switch (request.code) {
        case kInvite: {
            if (u32(26) != ImLoopback())
                fail("transfer server at +26 is not this server's address");
            const std::uint32_t width = u32(38), height = u32(42);
            if (width == 0 || height == 0 || width > kMaxScreenSide || height > kMaxScreenSide)
                fail("screen " + std::to_string(width) + " x " + std::to_string(height));
            if (const auto it = desktopScreens_.find(user);
                it != desktopScreens_.end() && it->second != std::pair{width, height})
                fail("screen " + std::to_string(width) + " x " + std::to_string(height) +
                     ", the sharer's is " + std::to_string(it->second.first) + " x " +
                     std::to_string(it->second.second));
            checkAddresses(46);
            desktopInvitations_.insert({user, peer});
            break;
        }
        case kCancel:
            if (!invited(user, peer)) fail("no invitation from " + between + " to cancel");
            break;
        case kAnswer:
            if (!invited(peer, user)) fail("an answer of " + between + " to no invitation");
            if (bytes[34] > 1) fail("accept flag " + std::to_string(bytes[34]));
            if (bytes[34] == 0) {
                if (!std::all_of(bytes.begin() + 35, bytes.end(), [](auto b) { return b == 0; }))
                    fail("a declining answer carries addresses");
            } else {
                checkAddresses(35);
            }
            break;
        case kStop:
            if (!invited(user, peer) && !invited(peer, user))
                fail("a stop between " + between + ", who had no desktop session");
            break;
        default:
            break;
    }
}

void ImServer::ExpectDesktopScreen(std::uint32_t sharerId, std::uint32_t width,
                                   std::uint32_t height) {
    std::lock_guard guard(lock_);
    desktopScreens_[sharerId] = {width, height};
}

ImPacket ImServer::DesktopInvitation(const ScriptedDesktopInvitation& i) {
    ByteWriter w(kInviteSize);
    w.At(0).U32(kMarker).U32(kInvite).U32(ImLoopback()).U16(static_cast<std::uint16_t>(i.lanPort));
    w.At(18).U32(i.sharerId).U32(i.sessionValue);
    w.At(26).U32(ImLoopback()).U32(i.viewerId).U32(i.sharerId).U32(i.width).U32(i.height);
    Gbk::WriteShortUtf8(w.At(46), i.lanIp, kIpCapacity);
    w.At(62).U32(i.lanPort);
    Gbk::WriteShortUtf8(w.At(66), i.lanIp, kIpCapacity);
    w.At(82).U32(i.lanPort);
    static_assert(66 + 20 == kInviteSize && 46 + kAddressesSize == kInviteSize);
    return w.Take();
}

bool ImServer::SendDesktopInvitation(const ScriptedDesktopInvitation& invitation) {
    {
        std::lock_guard guard(lock_);
        desktopInvitations_.insert({invitation.sharerId, invitation.viewerId});
    }
    return SendCommandTo(invitation.viewerId, DesktopInvitation(invitation));
}

}  // namespace kal::test
