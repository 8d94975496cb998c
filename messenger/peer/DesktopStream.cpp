#include "messenger/peer/DesktopStream.h"

#include <algorithm>
#include <cstring>

#include "messenger/peer/PeerRecords.h"

namespace kal::desktop {

using peer::ReadU32;
using peer::WriteU32;

std::array<std::uint8_t, FrameHeader::kSize> FrameHeader::Pack() const {
    std::array<std::uint8_t, kSize> out{};
    WriteU32(out.data(), kFirstId, firstId);
    WriteU32(out.data(), kSecondId, secondId);
    WriteU32(out.data(), kCount, count);
    WriteU32(out.data(), kIndex, index);
    WriteU32(out.data(), kLength, length);
    WriteU32(out.data(), kTotal, total);
    WriteU32(out.data(), kWidth, width);
    WriteU32(out.data(), kHeight, height);
    WriteU32(out.data(), kFrame, frame);
    return out;
}

FrameHeader FrameHeader::Parse(const std::uint8_t* header) {
    FrameHeader h;
    h.firstId = ReadU32(header, kFirstId);
    h.secondId = ReadU32(header, kSecondId);
    h.count = ReadU32(header, kCount);
    h.index = ReadU32(header, kIndex);
    h.length = ReadU32(header, kLength);
    h.total = ReadU32(header, kTotal);
    h.width = ReadU32(header, kWidth);
    h.height = ReadU32(header, kHeight);
    h.frame = ReadU32(header, kFrame);
    return h;
}

FrameHeader FrameHeader::Swapped() const {
    FrameHeader h = *this;
    std::swap(h.firstId, h.secondId);
    return h;
}

// ---- sharer ----

void TSavedFrame::Save(const std::uint8_t* data, std::size_t length, std::uint32_t number) {
    std::lock_guard guard(lock_);
    bytes_.assign(data, data + length);
    number_ = number;
}

std::optional<std::uint32_t> TSavedFrame::Number() const {
    std::lock_guard guard(lock_);
    return number_;
}

std::size_t TSavedFrame::Length() const {
    std::lock_guard guard(lock_);
    return bytes_.size();
}

void TSavedFrame::HandleResendRequest(const std::uint8_t* header, std::uint32_t ownId,
                                      const SendData& send) const {
    if (header == nullptr || !send) return;
    const FrameHeader request = FrameHeader::Parse(header);
    if (request.firstId != ownId || request.index == 0 || request.index > kMaxChunks) return;
    std::array<std::uint8_t, FrameHeader::kSize> answer{};
    std::vector<std::uint8_t> chunk;
    {
        std::lock_guard guard(lock_);
        if (!number_ || request.frame != *number_) return;
        const std::size_t offset = static_cast<std::size_t>(request.index - 1) * kChunkSize;
        if (offset >= bytes_.size()) return;
        const std::size_t length = std::min(kChunkSize, bytes_.size() - offset);
        FrameHeader out = request.Swapped();
        out.total = static_cast<std::uint32_t>(bytes_.size());
        out.length = static_cast<std::uint32_t>(length);
        answer = out.Pack();
        // The relay target stays as the request carried it; the channel rewrites it.
        std::memcpy(answer.data() + FrameHeader::kRelayTarget, header + FrameHeader::kRelayTarget,
                    FrameHeader::kSize - FrameHeader::kRelayTarget);
        chunk.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    send(answer.data(), chunk.data());
}

// ---- viewer ----

std::string CaptionText(std::int64_t chunks, std::int64_t bytes, std::int64_t elapsedMs) {
    if (elapsedMs <= 0) elapsedMs = 1;
    const std::int64_t perSecond = chunks * 1000 / elapsedMs;
    const std::int64_t bytesPerSecond = bytes * 1000 / elapsedMs;
    const std::string rate =
        bytesPerSecond > 1024 ? std::to_string(bytesPerSecond / 1024) + "K/S" : "1K/S";
    return std::to_string(perSecond) + "FPS，" + rate;
}

bool IsKeyFrame(const std::uint8_t* data, std::size_t length) {
    // A VOP start code (00 00 01 B6) whose next two bits give the coding type, 0 for intra.
    for (std::size_t i = 0; data != nullptr && i + 4 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
            return (data[i + 4] >> 6) == 0;
    }
    return false;
}

TFrameAssembler::TFrameAssembler(std::uint32_t sharerId, const Clock& clock,
                                 SendHeader requestResend)
    : sharerId_(sharerId), clock_(clock), requestResend_(std::move(requestResend)) {}

bool TFrameAssembler::Acceptable(const FrameHeader& h) const {
    if (h.secondId != sharerId_) return false;
    if (h.count == 0 || h.count > kMaxChunks || h.index == 0 || h.index > h.count) return false;
    if (h.length > kChunkSize || h.total == 0 || h.total > kMaxFrameBytes) return false;
    if (static_cast<std::uint64_t>(h.index - 1) * kChunkSize + h.length > h.total) return false;
    // The count follows from the total; a header that disagrees with itself is not a chunk.
    if (h.count != (h.total + kChunkSize - 1) / kChunkSize) return false;
    // Only the last chunk may be short (or empty, as the end marker).
    if (h.index < h.count && h.length != 0 && h.length != kChunkSize) return false;
    return h.width > 0 && h.height > 0 && h.width <= kMaxSide && h.height <= kMaxSide;
}

void TFrameAssembler::HandleFrameChunk(const std::uint8_t* header, const std::uint8_t* payload) {
    if (header == nullptr) return;
    const FrameHeader h = FrameHeader::Parse(header);
    if (!Acceptable(h) || (h.length > 0 && payload == nullptr)) return;
    const std::uint32_t now = clock_.Now();
    if (h.index == 1 && h.length > 0 && StartsFrame(h.frame, now)) StartFrame(h);
    if (!current_ || h.frame != *current_) return;
    lastTaken_ = now;
    // Within a frame every chunk must agree on its shape.
    if (h.count != count_ || h.total != total_) return;
    AskForGaps(h, now);
    if (h.length == 0) {
        if (h.index != h.count) return;
        ticks_[h.index] = now;
        // The end marker always asks for the last chunk once more (with the total, so that the
        // sharer sends only the rest); a copy of a chunk already here is stored again, and a
        // frame is handed on only once.
        Request(h, h.index, h.total);
        return;
    }
    Store(h, payload, now);
    CountStatistics(h.length, now);
}

bool TFrameAssembler::StartsFrame(std::uint32_t frame, std::uint32_t now) const {
    if (!current_) return true;
    // A first chunk starts a frame when it is a little newer than the current one: a late
    // first chunk of an older frame does not, and neither does one far ahead, which no sharer
    // sends but would hold the stream until its number came round. Only after the current
    // frame has had nothing for a while does any first chunk start over.
    const std::int32_t ahead = TickDiff(frame, *current_);
    if (ahead > 0 && ahead <= static_cast<std::int32_t>(kMaxFramesAhead)) return true;
    return TickDiff(now, lastTaken_) > static_cast<std::int32_t>(kStallMs);
}

void TFrameAssembler::StartFrame(const FrameHeader& h) {
    current_ = h.frame;
    count_ = h.count;
    total_ = h.total;
    stored_ = 0;
    handedOn_ = false;
    marks_.fill(false);
    buffer_.assign(h.total, 0);
}

void TFrameAssembler::AskForGaps(const FrameHeader& h, std::uint32_t now) {
    for (std::uint32_t i = 1; i < h.index; ++i) {
        if (marks_[i] || TickDiff(now, ticks_[i]) <= static_cast<std::int32_t>(kResendSpacingMs))
            continue;
        ticks_[i] = now;
        Request(h, i, 0);
    }
}

void TFrameAssembler::Request(const FrameHeader& h, std::uint32_t index, std::uint32_t total) {
    if (!requestResend_) return;
    FrameHeader request = h.Swapped();
    request.index = index;
    request.length = 0;
    request.total = total;
    const auto bytes = request.Pack();
    requestResend_(bytes.data());
}

void TFrameAssembler::Store(const FrameHeader& h, const std::uint8_t* payload, std::uint32_t now) {
    const std::size_t offset = static_cast<std::size_t>(h.index - 1) * kChunkSize;
    std::memcpy(buffer_.data() + offset, payload, h.length);
    ticks_[h.index] = now;
    if (!marks_[h.index]) {
        marks_[h.index] = true;
        ++stored_;
    }
    if (stored_ == count_ && !handedOn_) Complete(h);
}

void TFrameAssembler::Complete(const FrameHeader& h) {
    handedOn_ = true;
    if (!sawKeyFrame_ && !IsKeyFrame(buffer_.data(), buffer_.size())) return;
    sawKeyFrame_ = true;
    if (OnFrame) OnFrame({buffer_.data(), buffer_.size(), h.width, h.height, h.frame});
}

void TFrameAssembler::CountStatistics(std::uint32_t length, std::uint32_t now) {
    statBytes_ += length;
    statChunks_ += 1;
    const std::int64_t elapsed = static_cast<std::uint32_t>(now - statTick_);
    if (elapsed <= 1000) return;
    if (OnCaption) OnCaption(CaptionText(statChunks_, statBytes_, elapsed));
    statTick_ = now;
    statBytes_ = 0;
    statChunks_ = 0;
}

}  // namespace kal::desktop
