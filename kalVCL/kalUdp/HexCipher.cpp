/*
 * Enciphers bytes as a chain: each one is added to the previous cipher byte modulo 255, then xored
 * with a key byte that repeats every 13 positions. The start byte stands in for the missing first
 * predecessor and travels as the first hex pair, which is how deciphering can start the same
 * chain.
 */
#include "kalVCL/kalUdp/HexCipher.h"

#include <random>
#include <stdexcept>

namespace kal {

namespace {

constexpr unsigned kModulus = 255;

void CheckKey(std::string_view key) {
    if (key.size() != kHexCipherKeySize) {
        throw std::invalid_argument("The hex cipher key must have 13 bytes");
    }
}

std::uint8_t KeyByte(std::string_view key, std::size_t textIndex) {
    return static_cast<std::uint8_t>(key[textIndex % kHexCipherKeySize]);
}

void AppendUpperHex(std::string& out, std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
}

std::uint8_t RandomStartByte() {
    // One engine per thread, seeded on that thread's first use, so concurrent calls share no
    // generator state.
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint8_t>(std::uniform_int_distribution<unsigned>(0, 255)(engine));
}

}  // namespace

std::string EncipherHexText(std::string_view text, std::string_view key) {
    CheckKey(key);
    return EncipherHexText(text, key, RandomStartByte());
}

std::string EncipherHexText(std::string_view text, std::string_view key, std::uint8_t startByte) {
    CheckKey(key);
    std::string out;
    out.reserve(2 + 2 * text.size());
    AppendUpperHex(out, startByte);
    unsigned prev = startByte;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned c = static_cast<std::uint8_t>(text[i]);
        // With start byte 0x10, text byte 0x41 and key byte 0x31: 65 + 16 = 81 = 0x51, xor 0x31
        // gives 0x60.
        const auto v = static_cast<std::uint8_t>(((c + prev) % kModulus) ^ KeyByte(key, i));
        AppendUpperHex(out, v);
        prev = v;
    }
    return out;
}

std::string DecipherHexText(std::string_view cipher, std::string_view key) {
    CheckKey(key);
    // Cipher texts always come in whole pairs, the start byte first.
    if (cipher.empty() || cipher.size() % 2 != 0) {
        // The message quotes the unpaired last digit, or an empty string when the whole input is
        // empty.
        const std::string_view lone = cipher.substr(cipher.size() - cipher.size() % 2);
        throw ConvertError("'" + std::string(lone) + "' is not a valid integer value");
    }
    unsigned prev = HexDigitsToByte(cipher.substr(0, 2));
    std::string out;
    out.reserve(cipher.size() / 2 - 1);
    for (std::size_t pos = 2, i = 0; pos < cipher.size(); pos += 2, ++i) {
        const unsigned b = HexDigitsToByte(cipher.substr(pos, 2));
        const unsigned v = KeyByte(key, i) ^ b;
        // Undoes the modular sum: v = 45 after prev = 100 gives 45 + 255 - 100 = 200.
        const unsigned plain = v > prev ? v - prev : v + kModulus - prev;
        out.push_back(static_cast<char>(plain));
        prev = b;
    }
    return out;
}

}  // namespace kal
