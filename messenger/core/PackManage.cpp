/*
 * Routes a packet to the handler registered for its command code. Register fills the table;
 * Dispatch reads the code, checks the length against the entry and runs the handler on a view of
 * the caller's bytes. An unknown code, a short packet and a handler that throws a std::exception
 * all end in false.
 */
#include "messenger/core/PackManage.h"

#include <algorithm>
#include <exception>

#include "platform/base/ByteIO.h"
#include "platform/base/DebugMsg.h"

namespace kal {

// Registering a code again replaces both its size and its handler.
void TPackManage::Register(std::uint32_t code, std::size_t minSize, Handler handler) {
    handlers_[code] = Entry{minSize, std::move(handler)};
}

std::optional<std::size_t> TPackManage::MinSize(std::uint32_t code) const {
    const auto it = handlers_.find(code);
    if (it == handlers_.end()) return std::nullopt;
    return it->second.minSize;
}

std::vector<std::uint32_t> TPackManage::Codes() const {
    std::vector<std::uint32_t> codes;
    codes.reserve(handlers_.size());
    for (const auto& [code, entry] : handlers_) codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    return codes;
}

bool TPackManage::Dispatch(Packet packet) {
    // Eight bytes hold the marker (0 to 3) and the code (4 to 7), the least that can be read
    // below.
    if (packet.size() < 8) return false;
    const std::uint32_t code = ByteReader(packet).Skip(4).U32();
    const auto it = handlers_.find(code);
    if (it == handlers_.end()) return false;
    // Only a lower bound: with a minSize of 61, 60 bytes are dropped while 61 or more pass.
    if (packet.size() < it->second.minSize) {
        DebugMsg("command " + std::to_string(code) + " dropped: " + std::to_string(packet.size()) +
                 " bytes, its layout needs " + std::to_string(it->second.minSize));
        return false;
    }
    // A handler that trips over a malformed packet loses that packet only.
    try {
        it->second.handler(packet);
        return true;
    } catch (const std::exception& e) {
        DebugMsg("command " + std::to_string(code) + " failed: " + e.what());
    }
    return false;
}

}  // namespace kal
