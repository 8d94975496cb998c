/*
 * Sends numbered media datagrams per channel and repairs losses in both directions. Sent datagrams
 * stay in a ring per channel, from which a nack is answered; gaps in the received numbers are
 * listed and asked for again. Incoming data runs through DoRecv to ReceiveMedia or AnswerNack,
 * while Step drives ScanMissing. The channel state is guarded by lock_, and where activeLock_ is
 * needed too, it is taken first.
 */
#include "avengine/BufferUDP.h"

#include <cstring>
#include <thread>

#include "platform/base/ByteIO.h"

namespace kal {

namespace {

// Assembled byte by byte, so the buffer needs no alignment and the host's byte order does not
// matter.
std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The magic is at +0, the number at +4, the payload length at +8 and the channel at +10; GetData
// and SlotHolds read the same offsets.
void StoreHeader(std::uint8_t* p, std::uint32_t seq, std::uint16_t len, std::uint8_t channel) {
    ByteWriter w(kMediaHeaderSize);
    w.U32(kMediaMagic).U32(seq).U16(len).U8(channel);
    std::memcpy(p, w.Data().data(), kMediaHeaderSize);
}

}  // namespace

// The length must match the header exactly, so both cut and overlong datagrams are refused. The
// result points into the caller's buffer and must not outlive it.
std::optional<TMediaDatagram> GetData(const std::uint8_t* data, std::size_t len) {
    if (len < kMediaHeaderSize || LoadU32(data) != kMediaMagic) return std::nullopt;
    const std::size_t payloadLen = LoadU16(data + 8);
    if (len != kMediaHeaderSize + payloadLen) return std::nullopt;
    return TMediaDatagram{LoadU32(data + 4), data[10], data + kMediaHeaderSize, payloadLen};
}

std::optional<TMediaNack> GetNack(const std::uint8_t* data, std::size_t len) {
    if (len != kNackSize || LoadU32(data) != kNackMagic) return std::nullopt;
    return TMediaNack{LoadU32(data + 4), data[8]};
}

std::vector<std::uint8_t> MakeMediaDatagram(std::uint8_t channel, std::uint32_t seq,
                                            const std::uint8_t* payload, std::size_t len) {
    std::vector<std::uint8_t> out(kMediaHeaderSize + len);
    // The length field has 16 bits, so the caller must keep len within 65535.
    StoreHeader(out.data(), seq, static_cast<std::uint16_t>(len), channel);
    if (len > 0) std::memcpy(out.data() + kMediaHeaderSize, payload, len);
    return out;
}

std::vector<std::uint8_t> MakeNack(std::uint8_t channel, std::uint32_t seq) {
    return ByteWriter(kNackSize).U32(kNackMagic).U32(seq).U8(channel).Take();
}

TBufferUDP::TBufferUDP(std::uint32_t slotCount, std::uint32_t slotSize, const Clock& clock)
    : clock_(clock), slotCount_(slotCount), slotSize_(slotSize) {
    for (Channel& ch : channels_) ch.Missing.resize(kMissingEntries);
}

// Deactivates the base while this class's members still exist; by the time the base destructor
// runs they are gone.
TBufferUDP::~TBufferUDP() { TUDP::SetActive(false); }

void TBufferUDP::SetPeer(std::uint32_t ip, std::uint16_t port) {
    peerIP_ = ip;
    peerPort_ = port;
}

bool TBufferUDP::FromPeer(std::uint32_t ip, std::uint16_t port) const {
    const std::uint32_t peerIP = peerIP_.load();
    const std::uint16_t peerPort = peerPort_.load();
    // With no peer set, datagrams from any address are accepted, although SendData refuses to
    // send.
    if (peerIP == 0 && peerPort == 0) return true;
    return ip == peerIP && port == peerPort;
}

void TBufferUDP::SetActive(bool value) {
    // Only a real change restarts the numbering; a repeated call with the same value just restarts
    // or stops the scan timer and clears the hit count. Holding activeLock_ keeps SendData and
    // SendRaw out during the change.
    if (value != GetActive()) {
        std::lock_guard active(activeLock_);
        TUDP::SetActive(value);
        std::lock_guard guard(lock_);
        ClearSequenceState();
    }
    std::lock_guard guard(lock_);
    ringHits_ = 0;
    if (GetActive())
        scan_.Start(clock_.Now());
    else
        scan_.Stop();
}

void TBufferUDP::ClearSequenceState() {
    for (Channel& ch : channels_) {
        ch.NextSendSeq = 0;
        ch.LastRecvSeq = 0;
        ch.LastRecvTime = 0;
        std::fill(ch.Missing.begin(), ch.Missing.end(), MissingEntry{});
    }
}

// Numbers that differ by slotCount_ share a slot: with 100 slots, 205 overwrites 105 in slot 5.
std::uint8_t* TBufferUDP::Slot(Channel& ch, std::uint32_t seq) const {
    return ch.Ring.get() + static_cast<std::size_t>(seq % slotCount_) * slotSize_;
}

// Because slots are reused, the stored number must be compared as well; a datagram already
// overwritten counts as not held.
bool TBufferUDP::SlotHolds(Channel& ch, std::uint32_t seq) const {
    if (!ch.Ring) return false;
    const std::uint8_t* slot = Slot(ch, seq);
    return LoadU32(slot) == kMediaMagic && LoadU32(slot + 4) == seq;
}

bool TBufferUDP::SendData(std::uint8_t channel, const std::uint8_t* payload, std::size_t len) {
    if (!ValidChannel(channel) || len > MaxPayload()) return false;
    const std::uint32_t ip = peerIP_.load();
    const std::uint16_t port = peerPort_.load();
    if (ip == 0) return false;
    std::lock_guard active(activeLock_);
    std::lock_guard guard(lock_);
    Channel& ch = ChannelOf(channel);
    // The ring is made on a channel's first send, so a channel that only receives has none and
    // skips the loop check in ReceiveMedia.
    if (!ch.Ring) ch.Ring = std::make_unique<std::uint8_t[]>(std::size_t{slotCount_} * slotSize_);
    // The datagram is built in its slot and sent from there, so the copy for a later nack is in
    // place before the peer can ask for it.
    std::uint8_t* slot = Slot(ch, ch.NextSendSeq);
    StoreHeader(slot, ch.NextSendSeq, static_cast<std::uint16_t>(len), channel);
    if (len > 0) std::memcpy(slot + kMediaHeaderSize, payload, len);
    ch.NextSendSeq += 1;
    if (ch.NextSendSeq > kLastSeq) ch.NextSendSeq = 0;
    // A failed send is a lost datagram like any other: the receiver asks for it again.
    SendBuf(ip, port, slot, kMediaHeaderSize + len);
    return true;
}

bool TBufferUDP::SendRaw(const void* data, std::size_t len) {
    const std::uint32_t ip = peerIP_.load();
    if (ip == 0) return false;
    std::lock_guard active(activeLock_);
    return SendBuf(ip, peerPort_.load(), data, len);
}

void TBufferUDP::DoRecv(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                        std::size_t len) {
    if (!FromPeer(ip, port)) return;
    // A well-formed datagram for an unknown channel is dropped, while one that is neither valid
    // media nor a valid nack goes on to the base class.
    if (len >= 4 && LoadU32(buf) == kMediaMagic) {
        if (const auto media = GetData(buf, len)) {
            if (ValidChannel(media->channel)) ReceiveMedia(ip, port, buf, len, *media);
            return;
        }
    } else if (const auto nack = GetNack(buf, len)) {
        if (ValidChannel(nack->channel)) AnswerNack(ip, port, *nack);
        return;
    }
    TUDP::DoRecv(ip, port, buf, len);
}

// Starts the receiving side afresh at seq, so no gap is recorded up to it. Clearing the ring also
// means that datagrams sent earlier can no longer be repeated; NextSendSeq goes on unchanged.
void TBufferUDP::ResetChannel(Channel& ch, std::uint32_t seq) {
    ch.LastRecvSeq = seq;
    std::fill(ch.Missing.begin(), ch.Missing.end(), MissingEntry{});
    if (ch.Ring) std::memset(ch.Ring.get(), 0, std::size_t{slotCount_} * slotSize_);
}

std::uint32_t TBufferUDP::SeqDistance(std::uint32_t from, std::uint32_t to) {
    // Numbers run 0..kLastSeq and then start over, so distances are taken modulo kLastSeq + 1.
    return to >= from ? to - from : to + (kLastSeq - from) + 1;
}

void TBufferUDP::ReceiveMedia(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                              std::size_t len, const TMediaDatagram& media) {
    const std::uint32_t seq = media.seq;
    // No sender ever numbers a datagram past the wrap: such a number is forged or corrupt.
    if (seq > kLastSeq) return;
    {
        std::lock_guard guard(lock_);
        Channel& ch = ChannelOf(media.channel);
        ch.LastRecvTime = clock_.Now();
        // Too far in both directions means neither a small gap nor a late datagram, so the
        // numbering is taken to have started anew.
        if (SeqDistance(ch.LastRecvSeq, seq) > kWindow &&
            SeqDistance(seq, ch.LastRecvSeq) > kWindow)
            ResetChannel(ch, seq);
        if (ch.Ring) {
            if (SlotHolds(ch, seq)) {
                // Our own datagram coming back (a relay that loops a sender to itself): drop
                // a run of them, but a long run means the numbers really are someone else's.
                if (++ringHits_ <= kRingHitLimit) return;
                ringHits_ = 0;
                ResetChannel(ch, seq);
            } else {
                ringHits_ = 0;
            }
        }
        // A late or repeated datagram ends the requests for its number and is still handed to
        // OnData below.
        MissingEntry& filled = ch.Missing[seq % kMissingEntries];
        if (filled.Seq == seq) filled.Seq = 0;
        // Ahead within the window (the reset above saw to that), so a gap is under kWindow.
        const std::uint32_t ahead = SeqDistance(ch.LastRecvSeq, seq);
        // A larger distance means that seq lies behind the newest number, which must not move
        // back.
        if (ahead <= kWindow) {
            // With 10 as the last number and 13 arriving, ahead is 3 and 11 and 12 are listed. An
            // entry already listed keeps its count of tries; another number in the same place is
            // replaced.
            for (std::uint32_t i = 1; i < ahead; ++i) {
                const std::uint32_t s = Advance(ch.LastRecvSeq, i);
                MissingEntry& entry = ch.Missing[s % kMissingEntries];
                if (entry.Seq != s) entry = MissingEntry{s, ip, port, 0, 0};
            }
            ch.LastRecvSeq = seq;
        }
    }
    // Called after lock_ is released, so a handler that calls SendData still takes activeLock_
    // before lock_.
    if (OnData) OnData(media.channel, buf + kMediaHeaderSize, len - kMediaHeaderSize);
}

void TBufferUDP::AnswerNack(std::uint32_t ip, std::uint16_t port, const TMediaNack& nack) {
    std::lock_guard guard(lock_);
    Channel& ch = ChannelOf(nack.channel);
    // A number that was overwritten, cleared or never sent gets no answer; the asking side gives
    // up after its own tries.
    if (!SlotHolds(ch, nack.seq)) return;
    const std::uint8_t* slot = Slot(ch, nack.seq);
    // The size comes from the stored header, as slots are all equally large and may hold old bytes
    // behind a shorter payload.
    SendBuf(ip, port, slot, kMediaHeaderSize + LoadU16(slot + 8));
}

void TBufferUDP::Step(std::uint32_t now) {
    std::lock_guard guard(lock_);
    if (scan_.Due(now)) ScanMissing(now);
}

void TBufferUDP::ScanMissing(std::uint32_t now) {
    for (std::uint8_t c = 1; c <= kMediaChannels; ++c) {
        Channel& ch = ChannelOf(c);
        // A channel that has gone quiet is not asked for anything, but its entries stay and are
        // taken up again if data returns.
        if (now - ch.LastRecvTime >= kChannelIdleMs) continue;
        for (MissingEntry& entry : ch.Missing) {
            if (entry.Seq == 0 || now - entry.Time <= kResendDelayMs) continue;
            if (entry.Tries < kTries) {
                entry.Tries += 1;
                const auto nack = MakeNack(c, entry.Seq);
                SendBuf(entry.SenderIP, entry.SenderPort, nack.data(), nack.size());
            }
            // The entry is freed in the same pass that sends its last request, so a number that
            // never arrives does not hold its place.
            if (entry.Tries >= kTries) entry.Seq = 0;
        }
    }
}

std::uint32_t TBufferUDP::NextSendSeq(std::uint8_t channel) const {
    std::lock_guard guard(lock_);
    return ValidChannel(channel) ? ChannelOf(channel).NextSendSeq : 0;
}

std::uint32_t TBufferUDP::LastRecvSeq(std::uint8_t channel) const {
    std::lock_guard guard(lock_);
    // An unknown channel gives 0, the same as one that has received nothing yet.
    return ValidChannel(channel) ? ChannelOf(channel).LastRecvSeq : 0;
}

std::size_t TBufferUDP::MissingCount(std::uint8_t channel) const {
    std::lock_guard guard(lock_);
    if (!ValidChannel(channel)) return 0;
    std::size_t n = 0;
    for (const MissingEntry& entry : ChannelOf(channel).Missing) n += entry.Seq != 0;
    return n;
}

bool TBufferUDP::HasRing(std::uint8_t channel) const {
    std::lock_guard guard(lock_);
    return ValidChannel(channel) && ChannelOf(channel).Ring != nullptr;
}

int TBufferUDP::RingHits() const {
    std::lock_guard guard(lock_);
    // One count serves all channels; a datagram that is not a hit clears it if its channel has a
    // ring.
    return ringHits_;
}

void TBufferUDP::SetNextSendSeq(std::uint8_t channel, std::uint32_t seq) {
    std::lock_guard guard(lock_);
    // The number is taken as it is; a receiver drops those above kLastSeq, so stay within that
    // range.
    if (ValidChannel(channel)) ChannelOf(channel).NextSendSeq = seq;
}

}  // namespace kal
