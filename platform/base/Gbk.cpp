/*
 * Converts text between UTF-8 and GBK through iconv and stores GBK text in fixed-size fields.
 * FromUtf8 and ToUtf8 each keep one Converter per thread and differ in what they put in place of
 * bad input and how far they skip. The short-string writers cut with CutLength, which walks from
 * the start because a GBK trail byte can look like a lead byte. The UTF-8 variants only add a
 * conversion before writing or after reading.
 */
#include "platform/base/Gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace kal::Gbk {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One iconv descriptor. iconv keeps shift state per descriptor, so each thread owns its own.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`. At input that iconv refuses, `onBad(rest, out)` appends a
    // replacement and returns how many bytes to skip (at least one, so this always ends).
    template <class OnBad>
    std::string Run(std::string_view in, OnBad onBad) {
        Reset();
        std::string out;
        out.reserve(in.size() + in.size() / 2);
        char* src = const_cast<char*>(in.data());  // iconv's signature; it does not write there
        std::size_t left = in.size();
        while (left > 0) {
            char buf[1024];
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t rc = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            // E2BIG only means that buf is full. iconv has already advanced src and left, so the
            // next round continues with an empty buffer. Other errors, including an unfinished
            // character at the end, go to onBad.
            if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
            const std::size_t skip = std::clamp<std::size_t>(onBad({src, left}, out), 1, left);
            src += skip;
            left -= skip;
            // Starts afresh after the skipped bytes, so no state from the refused input affects
            // what follows.
            Reset();
        }
        return out;
    }

private:
    // Calling iconv with null buffers returns the descriptor to its initial state.
    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    iconv_t cd_;
};

bool IsLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 if there is none.
std::size_t Utf8SequenceLength(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // C0 and C1 are left out because they could only start overlong forms. For C3 A9, cp starts as
    // 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!IsContinuation(b)) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point that needs each length, indexed by len. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    constexpr std::uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

}  // namespace

std::string FromUtf8(std::string_view utf8) {
    thread_local Converter toGbk("GBK", "UTF-8");
    return toGbk.Run(utf8, [](std::string_view rest, std::string& out) {
        out += '?';
        // A well-formed character that GBK lacks is skipped whole and gives one '?'; malformed
        // input gives one '?' per byte.
        return std::max<std::size_t>(Utf8SequenceLength(rest), 1);
    });
}

std::string ToUtf8(std::string_view gbk) {
    thread_local Converter toUtf8("UTF-8", "GBK");
    return toUtf8.Run(gbk, [](std::string_view, std::string& out) {
        out += kReplacement;
        // Skips a single byte, so a valid character right after a stray lead byte is still
        // converted.
        return std::size_t{1};
    });
}

std::size_t CutLength(std::string_view gbk, std::size_t maxBytes) {
    const std::size_t limit = std::min(maxBytes, gbk.size());
    std::size_t pos = 0;
    while (pos < limit) {
        const std::size_t step = IsLead(static_cast<unsigned char>(gbk[pos])) ? 2 : 1;
        // For the bytes 41 D6 D0 and a limit of 2, pos reaches 1, the next step would end at 3,
        // and the result is 1.
        if (pos + step > limit) break;
        pos += step;
    }
    return pos;
}

std::string Cut(std::string_view gbk, std::size_t maxBytes) {
    return std::string(gbk.substr(0, CutLength(gbk, maxBytes)));
}

void WriteShort(ByteWriter& w, std::string_view gbk, std::size_t capacity) {
    // The length byte holds at most 255, so a capacity of 300 stores up to 255 bytes of text and
    // fills the rest with zeros.
    const std::size_t n = CutLength(gbk, std::min<std::size_t>(capacity, 255));
    w.U8(static_cast<std::uint8_t>(n));
    w.Bytes(gbk.substr(0, n));
    // Real zeros, not a skip: the writer may be rewriting a field that already held text.
    w.Bytes(std::string(capacity - n, '\0'));
}

std::string ReadShort(ByteReader& r, std::size_t capacity) {
    const std::size_t claimed = r.U8();
    // Takes the whole field whatever the length says, which leaves the cursor at the next field of
    // the record.
    const auto field = r.Bytes(capacity);
    const std::size_t n = std::min(claimed, capacity);
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

void WriteShortUtf8(ByteWriter& w, std::string_view utf8, std::size_t capacity) {
    WriteShort(w, FromUtf8(utf8), capacity);
}

std::string ReadShortUtf8(ByteReader& r, std::size_t capacity) {
    return ToUtf8(ReadShort(r, capacity));
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t len = Utf8SequenceLength(text);
        if (len == 0) return false;
        text.remove_prefix(len);
    }
    return true;
}

}  // namespace kal::Gbk
