/*
 * Computes MD5 digests through OpenSSL's EVP interface and renders them as hex. A context has to
 * pass through MD5Init, any number of MD5Update calls and one MD5Final, in that order; the
 * non-null pointer inside it marks it as started. MD5String runs the whole sequence on a local
 * context.
 */
#include "kalVCL/kalUdp/MD5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace kal {

void MD5Context::Free::operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }

void MD5Init(MD5Context& ctx) {
    ctx.md.reset(EVP_MD_CTX_new());
    if (!ctx.md) throw std::runtime_error("Cannot create the MD5 context");
    if (EVP_DigestInit_ex(ctx.md.get(), EVP_md5(), nullptr) != 1) {
        // Dropping the half-made context makes it count as not started, so later updates are
        // refused.
        ctx.md.reset();
        throw std::runtime_error("MD5 is not available");
    }
}

void MD5Update(MD5Context& ctx, const void* data, std::size_t len) {
    if (!ctx.md) throw std::logic_error("MD5Update on a context that was not started");
    // An empty view may carry a null pointer, which thus never reaches the library.
    if (len == 0) return;
    if (EVP_DigestUpdate(ctx.md.get(), data, len) != 1) throw std::runtime_error("MD5 failed");
}

void MD5Final(MD5Context& ctx, MD5Digest& digest) {
    if (!ctx.md) throw std::logic_error("MD5Final on a context that was not started");
    unsigned int size = 0;
    const int ok = EVP_DigestFinal_ex(ctx.md.get(), digest.data(), &size);
    // Released before the result is checked, so the context has ended even when this call throws.
    ctx.md.reset();
    if (ok != 1 || size != digest.size()) throw std::runtime_error("MD5 failed");
}

MD5Digest MD5String(std::string_view bytes) {
    MD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, bytes.data(), bytes.size());
    MD5Digest digest{};
    MD5Final(ctx, digest);
    return digest;
}

std::string MD5DigestToHex(const MD5Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

bool MD5DigestsEqual(const MD5Digest& a, const MD5Digest& b) { return a == b; }

}  // namespace kal
