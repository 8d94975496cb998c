#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/peers/HeadlessTransferEnd.h"

namespace kal::test {

// Two transfer ends in one process whose commands reach each other as the messaging server
// would relay them. The route is cut before either end goes, so that neither hands a command
// to an end already gone. The ends make their channels with the given factories, or as the
// program does.
class TransferPair {
public:
    TransferPair(std::uint32_t serverIp, std::uint16_t transPort, const std::filesystem::path& dir,
                 TFileChannelFactory makeA = nullptr, TFileChannelFactory makeB = nullptr) {
        a = std::make_unique<HeadlessTransferEnd>(
            HeadlessTransferEnd::Options{1001, "甲", 1002, "乙", serverIp, transPort, dir / "a",
                                         dir / "a" / "saved", std::move(makeA)},
            [this](const std::vector<std::uint8_t>& r) { Route(1, r); });
        b = std::make_unique<HeadlessTransferEnd>(
            HeadlessTransferEnd::Options{1002, "乙", 1001, "甲", serverIp, transPort, dir / "b",
                                         dir / "b" / "saved", std::move(makeB)},
            [this](const std::vector<std::uint8_t>& r) { Route(0, r); });
        std::lock_guard guard(lock_);
        open_ = true;
    }
    ~TransferPair() {
        {
            std::lock_guard guard(lock_);
            open_ = false;
        }
        a.reset();
        b.reset();
    }

    std::unique_ptr<HeadlessTransferEnd> a, b;

private:
    void Route(int to, const std::vector<std::uint8_t>& record) {
        std::lock_guard guard(lock_);
        if (!open_) return;
        (to == 0 ? a : b)->Deliver(record);
    }

    std::mutex lock_;
    bool open_ = false;
};

// A file of `size` seeded random bytes.
inline void WriteRandomFile(const std::filesystem::path& path, std::size_t size,
                            std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<char> bytes(size);
    for (auto& b : bytes) b = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

inline std::vector<char> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kal::test
