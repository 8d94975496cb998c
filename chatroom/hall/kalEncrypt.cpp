/*
 * Enciphers and deciphers whole packet buffers in place under a key fixed at construction. The key
 * text comes from the installed keys or from the caller, and both ways end in the same conversion.
 * Each direction copies the buffer into the shared work stream under the lock, transforms it there
 * and copies the result back.
 */
#include "chatroom/hall/kalEncrypt.h"

#include <span>
#include <stdexcept>
#include <string>

#include "platform/base/Keys.h"

namespace kal::room {
namespace {

constexpr std::string_view kKeyName = "RoomPacket";

TeaKey KeyFromText(std::string_view keyText) {
    // The fixed-extent span below requires 16 readable bytes, so the length is checked first.
    if (keyText.size() < TEncrypt::kKeyBytes)
        throw std::invalid_argument("the room packet key needs 16 bytes");
    return TeaKeyFromBytes(std::span<const std::uint8_t, TEncrypt::kKeyBytes>(
        reinterpret_cast<const std::uint8_t*>(keyText.data()), TEncrypt::kKeyBytes));
}

std::string InstalledKeyText() {
    std::string text = Keys::Value(kKeyName);
    if (text.size() < TEncrypt::kKeyBytes)
        throw KeyMissing("installation key \"" + std::string(kKeyName) +
                         "\" is shorter than 16 bytes");
    return text;
}

}  // namespace

TEncrypt::TEncrypt() : TEncrypt(InstalledKeyText()) {}

TEncrypt::TEncrypt(std::string_view keyText) : key_(KeyFromText(keyText)) {}

std::size_t TEncrypt::Encrypt(std::vector<std::uint8_t>& Buf) {
    std::lock_guard guard(lock_);
    work_.assign(Buf.begin(), Buf.end());
    TEAEncryptStream(work_, key_);
    Buf.assign(work_.begin(), work_.end());
    work_.clear();
    // Ten plain bytes come back as 20: two blocks of 8 and the 4-byte trailer.
    return Buf.size();
}

std::size_t TEncrypt::Decrypt(std::vector<std::uint8_t>& Buf) {
    std::lock_guard guard(lock_);
    work_.assign(Buf.begin(), Buf.end());
    try {
        TEADecryptStream(work_, key_);
    } catch (...) {
        // Buf is still unwritten here; only the half-processed copy is dropped.
        work_.clear();
        throw;
    }
    Buf.assign(work_.begin(), work_.end());
    work_.clear();
    return Buf.size();
}

}  // namespace kal::room
