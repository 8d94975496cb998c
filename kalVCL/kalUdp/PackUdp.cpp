/*
 * Adds reliable messages of up to 65535 bytes to a plain datagram endpoint. A reliable send cuts
 * the message into numbered fragments and queues them for the peer; the window admits some,
 * acknowledgements make room for more, and a timer resends the unanswered ones until their sends
 * run out. Incoming fragments are acknowledged, checked for repeats and collected until the
 * message is whole, then passed to OnRecv. Acknowledgements gather in acks_ until BatchDone
 * handles them. Counters, pending records and reassembly have separate locks, and no code here
 * takes one while holding another.
 */
#include "kalVCL/kalUdp/PackUdp.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "platform/base/ByteIO.h"
#include "platform/base/DebugMsg.h"

namespace kal {

using namespace packudp;

namespace {

// Wire fields are little-endian and written byte by byte, so neither host order nor alignment
// matters: 0x1234 becomes 34 12.
void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
    PutU16(p, static_cast<std::uint16_t>(v));
    PutU16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t GetU32(const std::uint8_t* p) {
    return GetU16(p) | static_cast<std::uint32_t>(GetU16(p + 2)) << 16;
}

}  // namespace

// One fragment sent reliably, or waiting for room in its peer's window; lives in a pool block.
struct TPackUdp::PendingRecord {
    std::uint32_t ip;
    std::uint16_t port;
    // Header plus payload, that is, the number of datagram bytes to send.
    std::uint16_t length;
    // 0 while the record waits, 1 from its first send; it sets both the resend delay and the
    // moment of giving up.
    std::uint32_t sendCount;
    std::uint32_t lastSend;
    bool announced;              // its message's give-up has been raised already
    PendingRecord* nextWaiting;  // link in a window's queue, or in a message being built
    std::uint8_t datagram[kHeaderSize + kMaxFragment];

    // The sequence and message numbers are stored only in the header bytes, at the offsets
    // MakeFragments writes them.
    std::uint32_t Sequence() const { return GetU32(datagram + 6); }
    std::uint16_t MessageId() const { return GetU16(datagram + 10); }
    bool SameMessage(const PendingRecord& other) const {
        return ip == other.ip && port == other.port && MessageId() == other.MessageId();
    }
};

// Copies of datagrams to send once the pending lock is released.
struct TPackUdp::OutBatch {
    static constexpr std::size_t kMax = 32;
    std::uint8_t bytes[kMax][kHeaderSize + kMaxFragment];
    TDatagram items[kMax];
    std::size_t count = 0;

    bool Full() const { return count == kMax; }
    void Add(const PendingRecord& record) {
        std::memcpy(bytes[count], record.datagram, record.length);
        // The item points into this object's own bytes, so a filled batch must not be copied or
        // moved.
        items[count] = {bytes[count], record.length, record.ip, record.port};
        ++count;
    }
};

// What one drained batch owes and brought: the acknowledgements to send, and the sequence
// numbers acknowledged by the peers. Both hold at most one entry per datagram of a batch.
struct TPackUdp::AckBatch {
    static constexpr std::size_t kMax = TUDP::kRecvBatch;
    std::uint8_t bytes[kMax][kAckSize];
    TDatagram out[kMax];
    std::size_t outCount = 0;
    struct Taken {
        std::uint32_t ip;
        std::uint16_t port;
        std::uint32_t sequence;
    };
    Taken taken[kMax];
    std::size_t takenCount = 0;
    // Peers whose windows opened while acknowledgements were taken; each taken entry adds at most
    // one.
    PeerAddress more[kMax];
};

// One message being collected from its fragments; `filled` marks the bytes already written,
// so that overlapping pieces cannot complete the count with a hole.
struct TPackUdp::Reassembly {
    std::uint16_t messageId;
    std::uint16_t total;
    std::uint32_t received = 0;
    // Set when the message is opened and not renewed by later fragments, so PurgeIncomplete
    // measures the age of the whole message.
    std::uint32_t created;
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint64_t> filled;

    Reassembly(std::uint16_t id, std::uint16_t size, std::uint32_t now)
        : messageId(id), total(size), created(now), buffer(size), filled((size + 63) / 64) {}

    template <class Word>
    bool ForEachWord(std::uint16_t offset, std::uint16_t len, Word word) {
        // Walks the range one 64-bit word at a time. Offset 60 with length 10 visits bits 60 to 63
        // of word 0, then bits 0 to 5 of word 1.
        for (std::uint32_t i = offset, end = std::uint32_t{offset} + len; i < end;) {
            const std::uint32_t bit = i & 63, n = std::min<std::uint32_t>(64 - bit, end - i);
            // A full word is handled apart because shifting a 64-bit value by 64 is undefined.
            const std::uint64_t mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
            if (!word(filled[i >> 6], mask)) return false;
            i += n;
        }
        return true;
    }
    bool Overlaps(std::uint16_t offset, std::uint16_t len) {
        return !ForEachWord(offset, len, [](std::uint64_t w, std::uint64_t m) { return !(w & m); });
    }
    void Add(std::uint16_t offset, const std::uint8_t* data, std::uint16_t len) {
        std::memcpy(buffer.data() + offset, data, len);
        // The callback returns true so that the walk covers the whole range. received stays exact
        // only if the caller has ruled out an overlap first.
        ForEachWord(offset, len, [](std::uint64_t& w, std::uint64_t m) { return (w |= m), true; });
        received += len;
    }
};

TPackUdp::TPackUdp(int maxSends, const Clock& clock)
    : clock_(clock),
      maxSends_(maxSends),
      pendingPool_(sizeof(PendingRecord)),
      acks_(std::make_unique<AckBatch>()) {
    endpoint_.SetOnRecv([this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                               std::size_t len) { Receive(ip, port, buf, len); });
    endpoint_.SetOnBatchDone([this] { BatchDone(); });
}

TPackUdp::~TPackUdp() { SetActive(false); }

void TPackUdp::SetActive(bool value) {
    if (value == active_) return;
    if (value) {
        // The port is set before the endpoint opens, and active_ only afterwards, so an exception
        // while opening leaves the channel inactive.
        endpoint_.SetPort(port_);
        endpoint_.SetActive(true);
        active_ = true;
        return;
    }
    // Cleared first so that new sends and timer ticks are turned away during shutdown. ClearAll
    // resets duplicates_ and acks_ without a lock, so it has to follow the endpoint's
    // deactivation.
    active_ = false;
    endpoint_.SetActive(false);
    ClearAll();
}

std::uint16_t TPackUdp::NextMessageId() {
    std::lock_guard guard(counterLock_);
    // Ids run from 1 to 65530, then continue with 0, so one comes round again after 65531
    // messages.
    if (++messageCounter_ > 65530) messageCounter_ = 0;
    return static_cast<std::uint16_t>(messageCounter_);
}

std::uint32_t TPackUdp::NextSequence() {
    std::lock_guard guard(counterLock_);
    // One counter serves all peers, because pending_ is keyed by the sequence number alone.
    if (++sequence_ > 0x7FFFFFFEu) sequence_ = 0;
    return sequence_;
}

// --- sending --------------------------------------------------------------------------------

bool TPackUdp::SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                       bool reliable, std::uint16_t* messageId) {
    if (!active_) return false;
    // Unreliable data goes out as it stands, with no header, acknowledgement or resend.
    if (!reliable) return endpoint_.SendBuf(ip, port, buf, len);
    if (len > kMaxMessage) {
        DebugMsg("reliable message refused: longer than 65535 bytes");
        return false;
    }
    const std::uint16_t id = NextMessageId();
    // Reported before the fragments exist, so the caller receives an id even if the pool then runs
    // out and the call returns false.
    if (messageId) *messageId = id;
    // An empty message uses up an id and succeeds without sending anything.
    if (len == 0) return true;
    PendingRecord* first = MakeFragments(ip, port, static_cast<const std::uint8_t*>(buf), len, id);
    if (!first) return false;
    const PeerAddress peer{ip, port};
    {
        std::lock_guard guard(pendingLock_);
        SendWindow& window = windows_[peer];
        // The fragments are already chained, so after the first step the link written equals the
        // one present; the walk counts them and moves the tail to the last one.
        for (PendingRecord* r = first; r; r = r->nextWaiting) {
            ++waiting_;
            if (window.tail)
                window.tail->nextWaiting = r;
            else
                window.head = r;
            window.tail = r;
        }
    }
    // Pump takes the pending lock itself, so it must run after the block above has released it.
    // The true that follows means queued, not delivered.
    Pump(peer);
    return true;
}

// The message's fragments as pending records, linked in order, not yet in any table.
TPackUdp::PendingRecord* TPackUdp::MakeFragments(std::uint32_t ip, std::uint16_t port,
                                                 const std::uint8_t* data, std::size_t len,
                                                 std::uint16_t messageId) {
    PendingRecord* first = nullptr;
    PendingRecord* last = nullptr;
    for (std::size_t sent = 0; sent < len;) {
        // If kMaxFragment were 1000, a message of 2500 bytes would become fragments at offsets 0,
        // 1000 and 2000 with lengths 1000, 1000 and 500.
        const auto fragment = static_cast<std::uint16_t>(std::min(len - sent, kMaxFragment));
        auto* record = static_cast<PendingRecord*>(pendingPool_.Alloc(sizeof(PendingRecord)));
        if (!record) {
            // When the pool is exhausted the fragments built so far go back, so a message is
            // queued whole or not at all. Sequence numbers already drawn are not reused.
            while (first) {
                PendingRecord* next = first->nextWaiting;
                pendingPool_.Release(first);
                first = next;
            }
            return nullptr;
        }
        *record = {ip,      port, static_cast<std::uint16_t>(kHeaderSize + fragment), 0, 0, false,
                   nullptr, {}};
        std::uint8_t* h = record->datagram;
        // HandleData reads these fields at the same offsets, so the layout has to change in both
        // places. The total fits 16 bits because SendBuf has refused longer messages.
        PutU32(h, kTag);
        PutU16(h + 4, kKindData);
        PutU32(h + 6, NextSequence());
        PutU16(h + 10, messageId);
        PutU16(h + 12, static_cast<std::uint16_t>(len));
        PutU16(h + 14, static_cast<std::uint16_t>(sent));
        PutU16(h + 16, fragment);
        std::memcpy(h + kHeaderSize, data + sent, fragment);
        (last ? last->nextWaiting : first) = record;
        last = record;
        sent += fragment;
    }
    return first;
}

bool TPackUdp::SendCopy(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                        std::uint16_t* messageId) {
    // The pending records are the private copy: nothing of `buf` is read after this call.
    return SendBuf(ip, port, buf, len, true, messageId);
}

void TPackUdp::Pump(const PeerAddress& peer) {
    OutBatch batch;
    do {
        // A full batch may have stopped at its own size with room left in the window, so the loop
        // goes round again; a partly filled one means the queue is empty or the window is full.
        batch.count = 0;
        TakeSendable(peer, batch);
        if (batch.count > 0) endpoint_.SendBatch(batch.items, batch.count);
    } while (batch.Full());
}

// Moves waiting fragments into flight while the window has room, copying them for sending.
std::size_t TPackUdp::TakeSendable(const PeerAddress& peer, OutBatch& batch) {
    std::lock_guard guard(pendingLock_);
    const auto it = windows_.find(peer);
    if (it == windows_.end()) return 0;
    SendWindow& window = it->second;
    const std::uint32_t now = clock_.Now();
    while (window.head && window.inFlight < kSendWindow && !batch.Full()) {
        PendingRecord* record = window.head;
        window.head = record->nextWaiting;
        // Without this, the next SendBuf would append to a record that has left the queue.
        if (!window.head) window.tail = nullptr;
        --waiting_;
        record->nextWaiting = nullptr;
        // Counted as sent before the datagram leaves; if that send fails, the resend timer picks
        // the record up like a lost one.
        record->sendCount = 1;
        record->lastSend = now;
        const std::uint32_t sequence = record->Sequence();
        // A sequence number reused after the counter wrapped replaces what it named before.
        PendingRecord* stale = nullptr;
        if (pending_.Find(sequence, stale)) {
            pending_.Remove(sequence);
            // ReleaseRecord lowers a window's count but does not erase the window, so `it` and
            // `window` stay valid even when the stale record went to this same peer.
            ReleaseRecord(stale);
        }
        pending_.Add(sequence, record);
        ++window.inFlight;
        // Copied now: once the lock is released an acknowledgement may free the record.
        batch.Add(*record);
    }
    // May erase the window, so neither `it` nor `window` can be used after this.
    EraseIfIdle(it);
    return batch.count;
}

// Returns an in-flight record to the pool and its place in the window (pending lock held).
void TPackUdp::ReleaseRecord(PendingRecord* record) {
    const auto it = windows_.find({record->ip, record->port});
    // The check for zero keeps the unsigned count from wrapping round.
    if (it != windows_.end() && it->second.inFlight > 0) --it->second.inFlight;
    pendingPool_.Release(record);
}

void TPackUdp::EraseIfIdle(std::map<PeerAddress, SendWindow>::iterator window) {
    if (window->second.inFlight == 0 && !window->second.head) windows_.erase(window);
}

// --- receiving ------------------------------------------------------------------------------

void TPackUdp::Dispatch(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                        std::size_t len) {
    Receive(ip, port, buf, len);
    // Handled as a batch of one, so its acknowledgement goes out at once.
    BatchDone();
}

void TPackUdp::Receive(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                       std::size_t len) {
    try {
        // Data that is too short or lacks the tag goes to the handler unchanged, while tagged data
        // of an unknown kind is dropped.
        if (len >= 6 && GetU32(buf) == kTag) {
            const std::uint16_t kind = GetU16(buf + 4);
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
    // A failing handler is only logged, so the rest of the receive path carries on.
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
    const std::uint32_t sequence = GetU32(buf + 6);
    const std::uint16_t messageId = GetU16(buf + 10);
    const std::uint16_t total = GetU16(buf + 12);
    const std::uint16_t offset = GetU16(buf + 14);
    const std::uint16_t fragment = GetU16(buf + 16);
    if (len != kHeaderSize + fragment) return;

    // Repeats are acknowledged too: the first acknowledgement may have been lost, and without
    // another the sender would resend until it gave up.
    QueueAck(ip, port, sequence);
    if (duplicates_.Seen(ip, port, sequence)) return;
    const std::uint8_t* data = buf + kHeaderSize;
    // A fragment as long as its message is the whole message, so it is delivered straight from the
    // receive buffer without a reassembly entry.
    if (fragment == total) {
        Deliver(ip, port, data, fragment);
        return;
    }
    auto done = Collect({ip, port}, messageId, total, offset, data, fragment);
    // Delivered outside the reassembly lock, still on the receive thread and so in order.
    if (done) Deliver(ip, port, done->buffer.data(), done->total);
}

void TPackUdp::QueueAck(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence) {
    AckBatch& b = *acks_;
    // Makes room by sending early; the slots can be overwritten once SendAcks returns.
    if (b.outCount == AckBatch::kMax) SendAcks();
    std::uint8_t* ack = b.bytes[b.outCount];
    PutU32(ack, kTag);
    PutU16(ack + 4, kKindAck);
    PutU32(ack + 6, sequence);
    b.out[b.outCount++] = {ack, kAckSize, ip, port};
}

void TPackUdp::SendAcks() {
    AckBatch& b = *acks_;
    if (b.outCount > 0) endpoint_.SendBatch(b.out, b.outCount);
    b.outCount = 0;
}

void TPackUdp::HandleAck(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                         std::size_t len) {
    if (len != kAckSize) return;
    AckBatch& b = *acks_;
    if (b.takenCount == AckBatch::kMax) TakeAcks();
    // Only noted here; TakeAcks frees the records later, so the pending lock is not taken for each
    // acknowledgement.
    b.taken[b.takenCount++] = {ip, port, GetU32(buf + 6)};
}

void TPackUdp::BatchDone() {
    // Acknowledgements owed leave first, before TakeAcks can send new fragments.
    SendAcks();
    TakeAcks();
}

// Frees the acknowledged fragments of a batch under one hold of the lock, then fills the
// windows they opened, once per peer.
void TPackUdp::TakeAcks() {
    AckBatch& b = *acks_;
    if (b.takenCount == 0) return;
    std::size_t peers = 0;
    {
        std::lock_guard guard(pendingLock_);
        for (std::size_t i = 0; i < b.takenCount; ++i) {
            const AckBatch::Taken& t = b.taken[i];
            PendingRecord* record = nullptr;
            // A repeated acknowledgement, or one for a fragment already given up, finds nothing
            // and is skipped.
            if (!pending_.Find(t.sequence, record)) continue;
            // Only the peer the fragment went to can acknowledge it.
            if (record->ip != t.ip || record->port != t.port) continue;
            pending_.Remove(t.sequence);
            ReleaseRecord(record);
            const PeerAddress peer{t.ip, t.port};
            const auto window = windows_.find(peer);
            if (window == windows_.end()) continue;
            // Notes a peer once, and only if it has fragments waiting: three acknowledgements from
            // one peer lead to a single Pump.
            if (window->second.head && std::find(b.more, b.more + peers, peer) == b.more + peers)
                b.more[peers++] = peer;
            EraseIfIdle(window);
        }
    }
    b.takenCount = 0;
    // Pump needs the pending lock, so it runs after the block that held it.
    for (std::size_t i = 0; i < peers; ++i) Pump(b.more[i]);
}

// --- reassembly -----------------------------------------------------------------------------

void TPackUdp::PinPeer(std::uint32_t ip, std::uint16_t port) {
    std::lock_guard guard(reassemblyLock_);
    const PeerAddress peer{ip, port};
    // Pinning twice stops here, as the share would otherwise be subtracted twice from the
    // strangers' totals.
    if (!pinned_.insert(peer).second) return;
    const auto it = reassembly_.find(peer);
    if (it == reassembly_.end()) return;
    it->second.pinned = true;
    // What the peer already holds leaves the strangers' totals: two open messages of 3000 bytes
    // together lower them by 2 and 3000. The overall totals stay.
    strangerEntries_ -= it->second.entries.size();
    strangerBytes_ -= it->second.bytes;
}

void TPackUdp::UnpinPeer(std::uint32_t ip, std::uint16_t port) {
    std::lock_guard guard(reassemblyLock_);
    const PeerAddress peer{ip, port};
    if (pinned_.erase(peer) == 0) return;
    const auto it = reassembly_.find(peer);
    if (it == reassembly_.end()) return;
    it->second.pinned = false;
    // No cap is checked here, so the strangers' totals may pass it; OpenEntry then refuses
    // strangers until they fall again.
    strangerEntries_ += it->second.entries.size();
    strangerBytes_ += it->second.bytes;
}

std::unique_ptr<TPackUdp::Reassembly> TPackUdp::Collect(const PeerAddress& peer,
                                                        std::uint16_t messageId,
                                                        std::uint16_t total, std::uint16_t offset,
                                                        const std::uint8_t* data,
                                                        std::uint16_t len) {
    // Fragments that do not fit their message are acknowledged above and dropped here.
    if (len == 0 || std::size_t{offset} + len > total) return nullptr;
    std::lock_guard guard(reassemblyLock_);
    // This may create an empty share, so the exits below erase it again if no message is left in
    // it.
    auto [source, fresh] = reassembly_.try_emplace(peer);
    SourceShare& share = source->second;
    if (fresh) share.pinned = pinned_.contains(peer);
    auto it = std::find_if(share.entries.begin(), share.entries.end(),
                           [&](const auto& e) { return e->messageId == messageId; });
    Reassembly* entry = it != share.entries.end() ? it->get() : OpenEntry(share, messageId, total);
    // Rejects a fragment whose total disagrees with the open message, and one that touches bytes
    // already written, such as a repeat that duplicates_ no longer remembers.
    if (!entry || entry->total != total || entry->Overlaps(offset, len)) {
        if (share.entries.empty()) reassembly_.erase(source);
        return nullptr;
    }
    entry->Add(offset, data, len);
    if (entry->received != entry->total) return nullptr;
    // Searched again because OpenEntry may have removed or added entries, which invalidates the
    // earlier iterator.
    it = std::find_if(share.entries.begin(), share.entries.end(),
                      [&](const auto& e) { return e.get() == entry; });
    auto done = TakeEntry(share, static_cast<std::size_t>(it - share.entries.begin()));
    if (share.entries.empty()) reassembly_.erase(source);
    return done;
}

TPackUdp::Reassembly* TPackUdp::OpenEntry(SourceShare& share, std::uint16_t messageId,
                                          std::uint16_t total) {
    // A full share makes room by dropping the same source's oldest incomplete message.
    while (!share.entries.empty() && (share.entries.size() >= kMaxOpenEntriesPerPeer ||
                                      share.bytes + total > kMaxOpenBytesPerPeer))
        TakeEntry(share, 0);
    // Strangers together stay within the global caps; pinned shares lie outside them.
    if (!share.pinned &&
        (strangerEntries_ >= kMaxOpenEntries || strangerBytes_ + total > kMaxOpenBytes))
        return nullptr;
    share.entries.push_back(std::make_unique<Reassembly>(messageId, total, clock_.Now()));
    // The announced total is charged, not the bytes received, since the whole buffer is allocated
    // at once; TakeEntry gives back the same amount.
    share.bytes += total;
    ++openEntries_;
    openBytes_ += total;
    if (!share.pinned) {
        ++strangerEntries_;
        strangerBytes_ += total;
    }
    // Each entry is allocated separately, so this pointer survives growth of the vector.
    return share.entries.back().get();
}

std::unique_ptr<TPackUdp::Reassembly> TPackUdp::TakeEntry(SourceShare& share, std::size_t index) {
    auto entry = std::move(share.entries[index]);
    // Erasing keeps the others in opening order, so index 0 remains the oldest. An emptied share
    // stays in the map until the caller erases it.
    share.entries.erase(share.entries.begin() + static_cast<std::ptrdiff_t>(index));
    share.bytes -= entry->total;
    --openEntries_;
    openBytes_ -= entry->total;
    if (!share.pinned) {
        --strangerEntries_;
        strangerBytes_ -= entry->total;
    }
    return entry;
}

void TPackUdp::PurgeIncomplete(std::uint32_t now) {
    std::lock_guard guard(reassemblyLock_);
    for (auto source = reassembly_.begin(); source != reassembly_.end();) {
        SourceShare& share = source->second;
        for (std::size_t i = 0; i < share.entries.size();) {
            // After a removal the next entry slides into position i, so the index advances only
            // when the entry is kept.
            if (TickDiff(now, share.entries[i]->created) > kIncompleteLifetime)
                TakeEntry(share, i);
            else
                ++i;
        }
        source = share.entries.empty() ? reassembly_.erase(source) : std::next(source);
    }
}

// --- resending ------------------------------------------------------------------------------

void TPackUdp::OnResendTimer(std::uint32_t now) {
    // A tick that arrives while another is still running returns at once instead of waiting.
    if (!active_ || inTimer_.exchange(true)) return;
    ResendDue(now);
    if (++timerTicks_ % kPurgeEveryTicks == 0) PurgeIncomplete(now);
    inTimer_ = false;
}

void TPackUdp::ResendDue(std::uint32_t now) {
    constexpr std::size_t kSlot = kHeaderSize + kMaxFragment;
    std::vector<GiveUp> events;
    std::set<PeerAddress> freed;
    std::size_t count = 0;
    {
        std::lock_guard guard(pendingLock_);
        // Both buffers get their full size before the loop, because growing resendBytes_ later
        // would leave the pointers in resendItems_ dangling.
        resendItems_.resize(pending_.Count());
        if (resendBytes_.size() < pending_.Count() * kSlot)
            resendBytes_.resize(pending_.Count() * kSlot);
        for (auto* node = pending_.First(); node;) {
            // Read first, since removing the record below deletes its node.
            auto* next = node->Next;
            PendingRecord* record = node->Value;
            // The wait grows with each send. With maxSends_ = 3 a fragment is resent after more
            // than 700 and then 900 ticks, and given up after more than 1100.
            const auto due = static_cast<std::int32_t>(record->sendCount * 200 + 500);
            if (TickDiff(now, record->lastSend) > due) {
                if (record->sendCount >= static_cast<std::uint32_t>(maxSends_)) {
                    // Its last send went unanswered too: the message cannot arrive whole.
                    if (!record->announced) AbandonMessage(*record, events);
                    // Remembered for a Pump after the lock is released, which fills the freed
                    // place or erases the window if it is idle.
                    freed.insert({record->ip, record->port});
                    pending_.Remove(node->Key);
                    ReleaseRecord(record);
                } else {
                    std::uint8_t* copy = resendBytes_.data() + count * kSlot;
                    std::memcpy(copy, record->datagram, record->length);
                    resendItems_[count++] = {copy, record->length, record->ip, record->port};
                    record->lastSend = now;
                    ++record->sendCount;
                }
            }
            node = next;
        }
    }
    // Spread out, and never under the lock: acknowledgements keep flowing meanwhile.
    for (std::size_t i = 0; i < count; ++i) {
        // These are private copies, so an acknowledgement that frees the record meanwhile does no
        // harm.
        const TDatagram& d = resendItems_[i];
        endpoint_.SendBuf(d.ip, d.port, d.data, d.len);
        sched_yield();
    }
    for (const auto& peer : freed) Pump(peer);
    if (!OnGiveUp) return;
    for (const auto& e : events) {
        // Handlers run with none of the three locks held, so they may send again; a standard
        // exception from one does not keep the others from being called.
        try {
            OnGiveUp(*this, e.peer.ip, e.peer.port, e.messageId);
        } catch (const std::exception& ex) {
            DebugMsg(std::string("give-up handler failed: ") + ex.what());
        }
    }
}

// Announces a message once: its other fragments in flight are marked, and those still waiting
// for the window are dropped, as they could no longer complete it (pending lock held).
void TPackUdp::AbandonMessage(const PendingRecord& given, std::vector<GiveUp>& events) {
    events.push_back({{given.ip, given.port}, given.MessageId()});
    // The mark keeps a sibling fragment that later runs out of sends from raising the event again;
    // until then it stays in flight and is resent as usual.
    for (auto* node = pending_.First(); node; node = node->Next)
        if (node->Value->SameMessage(given)) node->Value->announced = true;
    const auto it = windows_.find({given.ip, given.port});
    if (it == windows_.end()) return;
    SendWindow& window = it->second;
    PendingRecord** link = &window.head;
    // Rebuilt during the walk to end at the last record kept. Abandoning A in the queue A1, B1, A2
    // leaves B1 as both head and tail.
    window.tail = nullptr;
    while (*link) {
        PendingRecord* record = *link;
        if (record->SameMessage(given)) {
            *link = record->nextWaiting;
            --waiting_;
            pendingPool_.Release(record);
        } else {
            window.tail = record;
            link = &record->nextWaiting;
        }
    }
}

// --- state ----------------------------------------------------------------------------------

void TPackUdp::ClearAll() {
    {
        std::lock_guard guard(counterLock_);
        sequence_ = 0;
        messageCounter_ = 0;
    }
    duplicates_.Clear();
    acks_->outCount = acks_->takenCount = 0;
    {
        std::lock_guard guard(pendingLock_);
        // The table owns its nodes but not the records, so the blocks return to the pool before it
        // is cleared.
        for (auto* node = pending_.First(); node; node = node->Next)
            pendingPool_.Release(node->Value);
        pending_.Clear();
        for (auto& [peer, window] : windows_) {
            // Waiting records are in no table yet; this queue is the only way to reach them.
            while (window.head) {
                PendingRecord* next = window.head->nextWaiting;
                pendingPool_.Release(window.head);
                window.head = next;
            }
        }
        windows_.clear();
        waiting_ = 0;
    }
    std::lock_guard guard(reassemblyLock_);
    // pinned_ is left alone, so pinned peers keep that standing when the channel is activated
    // again.
    reassembly_.clear();
    openEntries_ = openBytes_ = strangerEntries_ = strangerBytes_ = 0;
}

std::size_t TPackUdp::PendingCount() const {
    std::lock_guard guard(pendingLock_);
    // Counts fragments in flight only; those still queued for a window are in WaitingCount.
    return pending_.Count();
}

std::size_t TPackUdp::WaitingCount() const {
    std::lock_guard guard(pendingLock_);
    return waiting_;
}

std::size_t TPackUdp::ReassemblyCount() const {
    std::lock_guard guard(reassemblyLock_);
    return openEntries_;
}

std::size_t TPackUdp::ReassemblyBytes() const {
    std::lock_guard guard(reassemblyLock_);
    // The sum of announced totals of open messages, pinned peers included, not of bytes that have
    // arrived.
    return openBytes_;
}

}  // namespace kal
