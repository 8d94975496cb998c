#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "avengine/VideoPackage.h"
#include "chatroom/media/VideoCompress.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "support/FakeClock.h"

namespace kal::room::test {

using Chunk = std::vector<std::uint8_t>;

// The room's picture size (vm320), as its compressor sends it.
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

// A raw pattern frame behind its header, as capture hands it to a compressor.
inline std::vector<std::uint8_t> RawPatternFrame(std::uint32_t pattern, int width, int height) {
    std::vector<std::uint8_t> raw(TVideoPackHeader::kSize + BgrFrameBytes(width, height));
    TVideoPackHeader h;
    h.SizeIndex =
        static_cast<std::uint32_t>(VideoDispModeOf(width, height).value_or(TVideoDispMode::vm320));
    h.Width = static_cast<std::uint32_t>(width);
    h.Height = static_cast<std::uint32_t>(height);
    h.FrameLen = static_cast<std::uint32_t>(BgrFrameBytes(width, height));
    h.Write(raw.data());
    DrawPatternFrame(pattern, width, height, raw.data() + TVideoPackHeader::kSize);
    return raw;
}

// A member's stream as the relay hands it to a panel: pattern frames compressed to H.264 at 8
// per second on a fake clock and cut into chunks stamped with strictly increasing ticks.
class PatternSender {
public:
    explicit PatternSender(kal::test::FakeClock& clock) : clock_(clock), compress_(clock) {
        compress_.Start();
    }

    // The chunks of frame `pattern` made now (none when the compressor's rate drops it).
    std::vector<Chunk> Frame(std::uint32_t pattern, int width, int height, bool* key = nullptr) {
        const auto raw = RawPatternFrame(pattern, width, height);
        std::size_t len = 0;
        const std::uint8_t* frame = nullptr;
        if (compress_.Compress(raw.data(), raw.size(), len, frame) != 0) return {};
        if (key) *key = TVideoPackHeader::Read(frame).IsKey();
        std::vector<Chunk> chunks;
        bool more = true;
        for (std::size_t i = 0; more; ++i) {
            std::size_t chunkLen = 0;
            const std::uint8_t* chunk = nullptr;
            if (!split_.Split(frame, len, more, chunkLen, chunk, i)) break;
            Chunk c(chunk, chunk + chunkLen);
            tick_ = std::max(tick_ + 1, clock_.Now());
            video_header::Put32(c.data() + video_header::kTick, tick_);
            chunks.push_back(std::move(c));
        }
        return chunks;
    }

private:
    kal::test::FakeClock& clock_;
    TVideoCompress compress_;
    TVideoSplitPackage split_;
    std::uint32_t tick_ = 0;
};

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const char* name) {
        std::string tmpl = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kal::room::test
