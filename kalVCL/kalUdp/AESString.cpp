/*
 * Turns text into hex-written AES-ECB blocks with the text's length in front, and back again.
 * Encrypting fills the text up to whole blocks, runs them through RunEcb and writes length and
 * cipher as hex; decrypting parses the hex, steps over the length and sends the rest through
 * RunEcb the other way. As that length is not used, the fill stays in the result until
 * UpToFirstZero cuts it off. Errors are thrown, and nothing is kept between calls.
 */
#include "kalVCL/kalUdp/AESString.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/ByteIO.h"

namespace kal {

namespace {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kLengthSize = 8;

// Lets the context be freed on each of RunEcb's throws as well as on its normal return.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const EVP_CIPHER* CipherFor(int selector) {
    switch (selector) {
        case 0:
            return EVP_aes_128_ecb();
        case 1:
            return EVP_aes_192_ecb();
        case 2:
            return EVP_aes_256_ecb();
        default:
            throw std::invalid_argument("AES key size selector must be 0, 1 or 2");
    }
}

std::vector<std::uint8_t> KeyBytes(std::string_view keyText, const EVP_CIPHER* cipher) {
    std::vector<std::uint8_t> key(static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)), 0);
    // The smaller size keeps the copy inside both buffers. For a 16-byte key, 5 characters leave
    // 11 zero bytes, and of 20 characters the last 4 have no effect.
    std::copy_n(keyText.begin(), std::min(keyText.size(), key.size()), key.begin());
    return key;
}

// Runs whole blocks through AES-ECB without padding.
std::vector<std::uint8_t> RunEcb(std::span<const std::uint8_t> in, std::string_view keyText,
                                 int selector, bool encrypt) {
    const EVP_CIPHER* cipher = CipherFor(selector);
    const std::vector<std::uint8_t> key = KeyBytes(keyText, cipher);
    std::vector<std::uint8_t> out(in.size());
    if (in.empty()) return out;
    // EVP_CipherUpdate takes its length as an int, so a larger size would not survive the cast.
    if (in.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw AesError("Text too long for the AES text cipher");
    }

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw AesError("Cannot create the AES context");
    // ECB takes no initialization vector, hence the null. With padding left on, decryption would
    // hold back the last block and the size check below would fail; without it no final call is
    // needed.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        throw AesError("Cannot set up the AES cipher");
    }
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) !=
            1 ||
        static_cast<std::size_t>(written) != in.size()) {
        throw AesError("AES cipher failed");
    }
    return out;
}

std::string ToUpperHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

// Two digits a byte; a trailing single digit is a byte of its own.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve((hex.size() + 1) / 2);
    // substr stops at the end of the text: "ABC" is read as "AB" and "C", which makes two bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(HexDigitsToByte(hex.substr(i, 2)));
    return bytes;
}

}  // namespace

std::string AESEncryptHex(std::string_view text, std::string_view keyText, int selector) {
    // Rounds up to whole blocks: 17 bytes become 32, 16 stay 16 and 0 stay 0. With the length in
    // front, 17 bytes of text thus give 40 bytes, or 80 hex digits.
    const std::size_t blocksSize = (text.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    std::vector<std::uint8_t> plain(blocksSize, 0);
    std::copy(text.begin(), text.end(), plain.begin());

    ByteWriter out;
    out.U64(static_cast<std::uint64_t>(static_cast<std::int64_t>(text.size())));
    out.Bytes(RunEcb(plain, keyText, selector, true));
    return ToUpperHex(out.Data());
}

std::string AESDecryptHex(std::string_view hex, std::string_view keyText, int selector) {
    CipherFor(selector);  // a bad selector is an error even when there is nothing to decipher
    const std::vector<std::uint8_t> bytes = FromHex(hex);
    // Eight bytes exactly is what an empty text enciphers to, so it comes back empty here.
    if (bytes.size() <= kLengthSize) return {};

    const std::span<const std::uint8_t> blocks = std::span(bytes).subspan(kLengthSize);
    if (blocks.size() % kBlockSize != 0) throw AesError("Invalid buffer size for decryption");
    const std::vector<std::uint8_t> plain = RunEcb(blocks, keyText, selector, false);
    return std::string(plain.begin(), plain.end());
}

// Without a zero byte find gives npos and the whole text is kept. A zero within the original text
// cuts it there too.
std::string UpToFirstZero(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace kal
