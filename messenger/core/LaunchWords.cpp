/*
 * Makes and reads the one-line text that carries a user id and a password digest as two enciphered
 * words. MakeLaunchWords enciphers each under its own key and Line joins them; ReadLaunchWords
 * splits and deciphers such a line, and ReadLaunchWordsWaiting first takes it from a descriptor
 * without blocking. GameLobbyLine writes a different line, the decimal id and the trimmed
 * password.
 */
#include "messenger/core/LaunchWords.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "kalVCL/kalUdp/AESString.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"

namespace kal {
namespace {

constexpr std::size_t kDigestSize = 32;
// Two words for the longest id and the digest are 130 bytes; anything much longer is not ours.
constexpr std::size_t kMaxLineSize = 512;

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int n;
    // The zero timeout makes poll answer at once; only a signal's interruption repeats it.
    while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n == 1 && (p.revents & POLLIN);
}

// The bytes waiting on fd up to the first line end; what is there now and no more.
std::optional<std::string> WaitingLine(int fd) {
    std::string line;
    char buf[kMaxLineSize];
    while (line.find('\n') == std::string::npos && line.size() <= kMaxLineSize && Readable(fd)) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    // The limit covers everything read, including bytes after the line end, which are consumed and
    // dropped. Without a line end, the text that had arrived is the line.
    if (line.size() > kMaxLineSize) return std::nullopt;
    return line.substr(0, line.find('\n'));
}

// The cast keeps bytes above 127 from turning negative where char is signed and so counting as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The words are views into the line, so its storage must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (true) {
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (line.empty()) return words;
        std::size_t n = 0;
        while (n < line.size() && !IsBlank(line[n])) ++n;
        words.push_back(line.substr(0, n));
        line.remove_prefix(n);
    }
}

// The deciphered text without its block fill; empty when the word is not cipher text.
std::string Decipher(std::string_view word, std::string_view key) {
    try {
        return UpToFirstZero(AESDecryptHex(word, key));
    } catch (const ConvertError&) {
    } catch (const AesError&) {
    }
    return {};
}

std::uint32_t UserIdOf(std::string_view text) {
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Empty text, trailing characters ("12x") or an overflowing number give 0.
    return ec == std::errc() && end == text.data() + text.size() ? id : 0;
}

}  // namespace

std::string TLaunchWords::Line() const { return IdWord + " " + PwdWord + "\n"; }

TLaunchWords MakeLaunchWords(std::uint32_t userId, std::string_view password) {
    // The digest is taken over the password's GBK bytes, so a password with Chinese characters
    // would digest differently as UTF-8.
    const std::string digest(Trim(TCrypt::MD5Hex(Gbk::FromUtf8(password))));
    return {AESEncryptHex(std::to_string(userId), Keys::LaunchIdWordKey()),
            AESEncryptHex(digest, Keys::LaunchPwdWordKey())};
}

std::string GameLobbyLine(std::uint32_t userId, std::string_view password) {
    return std::to_string(userId) + " " + std::string(Trim(password)) + "\n";
}

std::optional<TLaunchIdentity> ReadLaunchWords(std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    // Only the word count decides between an identity and none: a word that fails to decipher
    // still yields one, with id 0 or an empty digest.
    if (words.size() != 2) return std::nullopt;
    TLaunchIdentity identity;
    identity.UserID = UserIdOf(Decipher(words[0], Keys::LaunchIdWordKey()));
    identity.PasswordDigest = Decipher(words[1], Keys::LaunchPwdWordKey()).substr(0, kDigestSize);
    return identity;
}

std::optional<TLaunchIdentity> ReadLaunchWordsWaiting(int fd) {
    // A terminal is left unread, so typed input is not taken for launch words.
    if (::isatty(fd)) return std::nullopt;
    const std::optional<std::string> line = WaitingLine(fd);
    if (!line) return std::nullopt;
    return ReadLaunchWords(*line);
}

}  // namespace kal
