#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kal {

// The dispatcher: one handler per command code, each with the smallest packet its layout
// allows. Packets shorter than that never reach the handler; codes without a handler are
// ignored. Runs on the main thread.
class TPackManage {
public:
    using Packet = std::span<const std::uint8_t>;
    using Handler = std::function<void(Packet)>;

    explicit TPackManage(std::string musicFolder = {}) : musicFolder_(std::move(musicFolder)) {}

    void Register(std::uint32_t code, std::size_t minSize, Handler handler);
    bool Handles(std::uint32_t code) const { return handlers_.count(code) != 0; }
    // The smallest packet registered for a code; nothing for a code without a handler.
    std::optional<std::size_t> MinSize(std::uint32_t code) const;
    // Every code with a handler, in ascending order.
    std::vector<std::uint32_t> Codes() const;

    // Returns true when a handler ran to its end.
    bool Dispatch(Packet packet);

    const std::string& MusicFolder() const { return musicFolder_; }

private:
    struct Entry {
        std::size_t minSize;
        Handler handler;
    };
    std::string musicFolder_;
    std::unordered_map<std::uint32_t, Entry> handlers_;
};

}  // namespace kal
