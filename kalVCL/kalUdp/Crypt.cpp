/*
 * Wraps the AES, MD5 and TEA routines behind one set of static calls. The AES and MD5 calls only
 * forward their arguments. The TEA calls copy the wanted prefix, let the stream routine rewrite
 * that copy and move it into the caller's buffer last, so an exception on the way leaves the
 * buffer as it was.
 */
#include "kalVCL/kalUdp/Crypt.h"

#include <stdexcept>

#include "kalVCL/kalUdp/AESString.h"
#include "kalVCL/kalUdp/MD5.h"

namespace kal {

namespace {

std::vector<std::uint8_t> FirstBytes(const std::vector<std::uint8_t>& buf, std::size_t len) {
    if (len > buf.size()) throw std::out_of_range("TEA length exceeds the buffer");
    return {buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len)};
}

}  // namespace

std::string TCrypt::AESEncryptHex(std::string_view text, std::string_view keyText, int selector) {
    return kal::AESEncryptHex(text, keyText, selector);
}

std::string TCrypt::AESDecryptHex(std::string_view hex, std::string_view keyText, int selector) {
    return kal::AESDecryptHex(hex, keyText, selector);
}

std::string TCrypt::MD5Hex(std::string_view bytes) { return MD5DigestToHex(MD5String(bytes)); }

std::size_t TCrypt::TEAEncrypt(std::vector<std::uint8_t>& buf, std::size_t len, const TeaKey& key) {
    std::vector<std::uint8_t> work = FirstBytes(buf, len);
    TEAEncryptStream(work, key);
    // Bytes of buf beyond len are dropped here, because the result replaces the whole vector.
    buf = std::move(work);
    return buf.size();
}

std::size_t TCrypt::TEADecrypt(std::vector<std::uint8_t>& buf, std::size_t len, const TeaKey& key) {
    std::vector<std::uint8_t> work = FirstBytes(buf, len);
    TEADecryptStream(work, key);
    buf = std::move(work);
    return buf.size();
}

}  // namespace kal
