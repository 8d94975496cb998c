#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace kal {

// 128-bit TEA key as four 32-bit words k0..k3.
using TeaKey = std::array<std::uint32_t, 4>;

// Session keys are one 32-bit value repeated four times.
constexpr TeaKey TeaKeyFromSession(std::uint32_t key) { return {key, key, key, key}; }

class TeaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The code paths that cipher a stream's blocks; all give the same bytes. Scalar runs anywhere;
// Sse2 and Avx2 cipher four and eight blocks per instruction on processors that have them.
enum class TeaImpl { Scalar, Sse2, Avx2 };

// The paths this processor runs, Scalar first and the widest last. The stream functions use the
// widest; the overloads that take a TeaImpl force one (tests and benchmarks compare them).
std::span<const TeaImpl> TeaAvailableImpls();
const char* TeaImplName(TeaImpl impl);

// One 64-bit block, reference TEA (32 cycles, delta 0x9E3779B9).
void TEAEncryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k);
void TEADecryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k);

// Turns the whole buffer into the stream format: the data zero-filled to a multiple of 8 bytes,
// every 8-byte block enciphered on its own, then the plain length as a 4-byte little-endian
// trailer in clear.
void TEAEncryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key);

// Reverses TEAEncryptStream in place. Throws TeaError("Invalid data size!") when the stream is
// not blocks plus a trailer, or when the trailer claims more bytes than the blocks hold; the
// stream is left untouched then.
void TEADecryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key);

// The same with a chosen path; throws std::invalid_argument for one this processor cannot run.
void TEAEncryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key, TeaImpl impl);
void TEADecryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key, TeaImpl impl);

// Reads 16 key bytes as four little-endian words.
TeaKey TeaKeyFromBytes(std::span<const std::uint8_t, 16> bytes);

}  // namespace kal
