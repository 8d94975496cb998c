#include "kalVCL/kalUdp/PackUdp.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/base/ByteIO.h"
#include "platform/base/DebugMsg.h"

namespace kal {

using namespace packudp;

// One fragment sent reliably and not yet acknowledged; lives in a pool block.
struct TPackUdp::PendingRecord {
    std::uint32_t ip;
    std::uint16_t port;
    std::uint32_t sendCount;
    std::uint32_t lastSend;
    std::uint16_t length;
    std::uint8_t datagram[kHeaderSize + kMaxFragment];
};

// One message being collected from its fragments.
struct TPackUdp::Reassembly {
    std::uint16_t messageId;
    std::uint16_t total;
    std::uint32_t received = 0;
    std::uint32_t created;
    std::vector<std::uint8_t> buffer;
    std::map<std::uint16_t, std::uint16_t> pieces;  // offset -> length, never overlapping

    bool Overlaps(std::uint16_t offset, std::uint16_t len) const {
        auto next = pieces.lower_bound(offset);
        if (next != pieces.end() && next->first < offset + len) return true;
        if (next == pieces.begin()) return false;
        const auto prev = std::prev(next);
        return prev->first + prev->second > offset;
    }
};

TPackUdp::TPackUdp(int maxSends, const Clock& clock)
    : clock_(clock), maxSends_(maxSends), pendingPool_(sizeof(PendingRecord)) {
    endpoint_.SetOnRecv([this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                               std::size_t len) { Dispatch(ip, port, buf, len); });
}

TPackUdp::~TPackUdp() { SetActive(false); }

void TPackUdp::SetActive(bool value) {
    if (value == active_) return;
    if (value) {
        endpoint_.SetPort(port_);
        endpoint_.SetActive(true);
        active_ = true;
        return;
    }
    active_ = false;
    endpoint_.SetActive(false);
    ClearAll();
}

std::uint16_t TPackUdp::NextMessageId() {
    std::lock_guard guard(counterLock_);
    if (++messageCounter_ > 65530) messageCounter_ = 0;
    return static_cast<std::uint16_t>(messageCounter_);
}

std::uint32_t TPackUdp::NextSequence() {
    std::lock_guard guard(counterLock_);
    if (++sequence_ > 0x7FFFFFFEu) sequence_ = 0;
    return sequence_;
}

bool TPackUdp::SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                       bool reliable) {
    if (!active_) return false;
    if (!reliable) return endpoint_.SendBuf(ip, port, buf, len);
    if (len > kMaxMessage) {
        DebugMsg("reliable message refused: longer than 65535 bytes");
        return false;
    }
    const auto* data = static_cast<const std::uint8_t*>(buf);
    const std::uint16_t messageId = NextMessageId();
    for (std::size_t sent = 0; sent < len;) {
        const auto fragment = static_cast<std::uint16_t>(std::min(len - sent, kMaxFragment));
        const std::uint32_t sequence = NextSequence();
        auto* record = static_cast<PendingRecord*>(pendingPool_.Alloc(sizeof(PendingRecord)));
        if (!record) return false;
        record->ip = ip;
        record->port = port;
        record->sendCount = 1;
        record->lastSend = clock_.Now();
        record->length = static_cast<std::uint16_t>(kHeaderSize + fragment);
        ByteWriter header;
        header.U32(kTag).U16(kKindData).U32(sequence).U16(messageId);
        header.U16(static_cast<std::uint16_t>(len)).U16(static_cast<std::uint16_t>(sent));
        header.U16(fragment);
        std::memcpy(record->datagram, header.Data().data(), kHeaderSize);
        std::memcpy(record->datagram + kHeaderSize, data + sent, fragment);
        // Sent from a copy: once the record is in the table an acknowledgement may free it.
        std::uint8_t datagram[kHeaderSize + kMaxFragment];
        std::memcpy(datagram, record->datagram, record->length);
        {
            std::lock_guard guard(pendingLock_);
            PendingRecord* stale = nullptr;
            if (pending_.Find(sequence, stale)) pendingPool_.Release(stale);
            pending_.Add(sequence, record);
        }
        endpoint_.SendBuf(ip, port, datagram, kHeaderSize + fragment);
        sent += fragment;
    }
    return true;
}

bool TPackUdp::SendCopy(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len) {
    const auto* bytes = static_cast<const std::uint8_t*>(buf);
    const std::vector<std::uint8_t> copy(bytes, bytes + len);
    return SendBuf(ip, port, copy.data(), copy.size(), true);
}

void TPackUdp::Dispatch(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                        std::size_t len) {
    try {
        ByteReader reader(buf, len);
        if (len >= 6 && reader.U32() == kTag) {
            const std::uint16_t kind = reader.U16();
            if (kind == kKindData) HandleData(ip, port, buf, len);
            if (kind == kKindAck) HandleAck(ip, port, buf, len);
            return;
        }
        Deliver(ip, port, buf, len);
    } catch (const std::exception& e) {
        DebugMsg(std::string("channel datagram dropped: ") + e.what());
    }
}

void TPackUdp::Deliver(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                       std::size_t len) {
    if (!OnRecv) return;
    try {
        OnRecv(*this, ip, port, buf, len);
    } catch (const std::exception& e) {
        DebugMsg(std::string("message handler failed: ") + e.what());
    } catch (...) {
        DebugMsg("message handler failed");
    }
}

void TPackUdp::HandleData(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                          std::size_t len) {
    if (len < kHeaderSize) return;
    ByteReader reader(buf, len);
    reader.Skip(6);
    const std::uint32_t sequence = reader.U32();
    const std::uint16_t messageId = reader.U16();
    const std::uint16_t total = reader.U16();
    const std::uint16_t offset = reader.U16();
    const std::uint16_t fragment = reader.U16();
    if (len != kHeaderSize + fragment) return;

    SendAck(ip, port, sequence);
    if (IsDuplicate(ip, port, sequence)) return;
    const std::uint8_t* data = buf + kHeaderSize;
    if (fragment == total) {
        Deliver(ip, port, data, fragment);
        return;
    }
    auto done = Collect({ip, port}, messageId, total, offset, data, fragment);
    // Delivered outside the reassembly lock, still on the receive thread and so in order.
    if (done) Deliver(ip, port, done->buffer.data(), done->total);
}

std::unique_ptr<TPackUdp::Reassembly> TPackUdp::Collect(const PeerAddress& peer,
                                                        std::uint16_t messageId,
                                                        std::uint16_t total,
                                                        std::uint16_t offset,
                                                        const std::uint8_t* data,
                                                        std::uint16_t len) {
    // Fragments that do not fit their message are acknowledged above and dropped here.
    if (len == 0 || std::size_t{offset} + len > total) return nullptr;
    std::lock_guard guard(reassemblyLock_);
    auto& chain = reassembly_[peer];
    auto it = std::find_if(chain.begin(), chain.end(),
                           [&](const auto& e) { return e->messageId == messageId; });
    if (it == chain.end()) {
        if (chain.size() >= kMaxOpenEntriesPerPeer || openEntries_ >= kMaxOpenEntries ||
            openBytes_ + total > kMaxOpenBytes) {
            if (chain.empty()) reassembly_.erase(peer);
            return nullptr;
        }
        auto entry = std::make_unique<Reassembly>();
        entry->messageId = messageId;
        entry->total = total;
        entry->created = clock_.Now();
        entry->buffer.resize(total);
        ++openEntries_;
        openBytes_ += total;
        it = chain.insert(chain.end(), std::move(entry));
    }
    Reassembly& entry = **it;
    if (entry.total != total || entry.Overlaps(offset, len)) return nullptr;
    std::memcpy(entry.buffer.data() + offset, data, len);
    entry.pieces.emplace(offset, len);
    entry.received += len;
    if (entry.received != entry.total) return nullptr;

    auto done = std::move(*it);
    chain.erase(it);
    if (chain.empty()) reassembly_.erase(peer);
    --openEntries_;
    openBytes_ -= done->total;
    return done;
}

void TPackUdp::SendAck(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence) {
    ByteWriter ack;
    ack.U32(kTag).U16(kKindAck).U32(sequence);
    endpoint_.SendBuf(ip, port, ack.Data().data(), ack.Size());
}

bool TPackUdp::IsDuplicate(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence) {
    char key[24];
    std::snprintf(key, sizeof key, "%08X%04X%08X", ip, port, sequence);
    if (duplicateIndex_.ValueOf(key) != -1) return true;
    if (duplicateOrder_.size() > kDuplicateKeys) {
        duplicateIndex_.Remove(duplicateOrder_.front());
        duplicateOrder_.pop_front();
    }
    duplicateIndex_.Add(key, 0);
    duplicateOrder_.emplace_back(key);
    return false;
}

void TPackUdp::HandleAck(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                         std::size_t len) {
    if (len != kAckSize) return;
    ByteReader reader(buf, len);
    reader.Skip(6);
    const std::uint32_t sequence = reader.U32();
    std::lock_guard guard(pendingLock_);
    PendingRecord* record = nullptr;
    if (!pending_.Find(sequence, record)) return;
    // Only the peer the fragment went to can acknowledge it.
    if (record->ip != ip || record->port != port) return;
    pending_.Remove(sequence);
    pendingPool_.Release(record);
}

void TPackUdp::OnResendTimer(std::uint32_t now) {
    if (!active_ || inTimer_.exchange(true)) return;
    ResendDue(now);
    if (++timerTicks_ % kPurgeEveryTicks == 0) PurgeIncomplete(now);
    inTimer_ = false;
}

void TPackUdp::ResendDue(std::uint32_t now) {
    std::lock_guard guard(pendingLock_);
    for (auto* node = pending_.First(); node;) {
        auto* next = node->Next;
        PendingRecord* record = node->Value;
        const auto due = static_cast<std::int32_t>(record->sendCount * 200 + 500);
        if (TickDiff(now, record->lastSend) > due) {
            endpoint_.SendBuf(record->ip, record->port, record->datagram, record->length);
            sched_yield();
            record->lastSend = now;
            ++record->sendCount;
        }
        if (record->sendCount >= static_cast<std::uint32_t>(maxSends_)) {
            pending_.Remove(node->Key);
            pendingPool_.Release(record);
        }
        node = next;
    }
}

void TPackUdp::PurgeIncomplete(std::uint32_t now) {
    std::lock_guard guard(reassemblyLock_);
    for (auto peer = reassembly_.begin(); peer != reassembly_.end();) {
        auto& chain = peer->second;
        std::erase_if(chain, [&](const auto& entry) {
            if (TickDiff(now, entry->created) <= kIncompleteLifetime) return false;
            --openEntries_;
            openBytes_ -= entry->total;
            return true;
        });
        peer = chain.empty() ? reassembly_.erase(peer) : std::next(peer);
    }
}

void TPackUdp::ClearAll() {
    {
        std::lock_guard guard(counterLock_);
        sequence_ = 0;
        messageCounter_ = 0;
    }
    duplicateIndex_.Clear();
    duplicateOrder_.clear();
    {
        std::lock_guard guard(pendingLock_);
        for (auto* node = pending_.First(); node; node = node->Next)
            pendingPool_.Release(node->Value);
        pending_.Clear();
    }
    std::lock_guard guard(reassemblyLock_);
    reassembly_.clear();
    openEntries_ = 0;
    openBytes_ = 0;
}

std::size_t TPackUdp::PendingCount() const {
    std::lock_guard guard(pendingLock_);
    return pending_.Count();
}

std::size_t TPackUdp::ReassemblyCount() const {
    std::lock_guard guard(reassemblyLock_);
    return openEntries_;
}

}  // namespace kal
