#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kal {

using MD5Digest = std::array<std::uint8_t, 16>;

// State of one running digest. MD5Init starts it, MD5Final ends and clears it; MD5Update on a
// context that is not started throws std::logic_error.
struct MD5Context {
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const noexcept;
    };
    std::unique_ptr<EVP_MD_CTX, Free> md;
};

void MD5Init(MD5Context& ctx);
void MD5Update(MD5Context& ctx, const void* data, std::size_t len);
void MD5Final(MD5Context& ctx, MD5Digest& digest);

// Digest of the bytes as given (callers pass GBK bytes for text).
MD5Digest MD5String(std::string_view bytes);

// 32 lower-case hex digits, two per byte in digest order.
std::string MD5DigestToHex(const MD5Digest& digest);

bool MD5DigestsEqual(const MD5Digest& a, const MD5Digest& b);

}  // namespace kal
