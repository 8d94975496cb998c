/*
 * Stateless helpers for the client: IPv4 addresses to text and host names to addresses, display
 * texts for user codes, cleaning of names and message text, greying of pixels, and checks for
 * sound and camera devices. The text helpers trim blanks before they look for tags or breaks. The
 * device checks ask the system afresh on each call and answer false when it can't be read.
 */
#include "messenger/core/ClientUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "kalVCL/kalUdp/HexCipher.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Keys.h"

namespace kal {
namespace {

// Trims every byte up to the blank (control characters included), as the settings and the
// server texts were trimmed where they were made.
std::string_view TrimBlanks(std::string_view s) {
    // The cast matters where char is signed: the bytes of a UTF-8 character are 0x80 or more,
    // would compare as negative and be trimmed away as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Closes the descriptor on every return path of CanCapture; copying is deleted because two owners
// would close the same number twice.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool CanCapture(const std::filesystem::path& device) {
    const Fd f(::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (f.fd < 0) return false;
    v4l2_capability caps{};
    // A node that is not a V4L2 device fails this query and so counts as no camera.
    if (::ioctl(f.fd, VIDIOC_QUERYCAP, &caps) != 0) return false;
    // A node of a multi-node device reports its own abilities apart from the device's.
    const std::uint32_t own =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    return (own & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

}  // namespace

std::string IntToIP(std::uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET, &a, text.data(), text.size())) return {};
    return text.data();
}

std::uint32_t HostToIP(std::string_view name) {
    const std::string host(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // 0 stands for every failure, an empty name included, so a caller can't tell them apart.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return 0;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        return reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    }
    return 0;
}

std::string SexText(int code) {
    switch (code) {
        case 0:
            return "男";
        case 1:
            return "女";
        default:
            return {};
    }
}

std::string UserLevelText(int code) {
    switch (code) {
        case 1:
            return "注册用户";
        case 2:
            return "VIP用户";
        case 3:
            return "嘉宾";
        case 13:
            return "巡管";
        case 14:
            return "区管";
        case 17:
            return "分站站长";
        case 19:
            return "系统管理员";
        default:
            // An unknown level gives one blank, while an unknown code in SexText gives an empty
            // string.
            return " ";
    }
}

// Each pass erases from the first '<' to the first '>': "<b>Tom</b>" becomes "Tom</b>", then
// "Tom". A '>' that stands before the first '<' ends the loop and leaves the rest as it is.
std::string StripTags(std::string_view text) {
    std::string s(TrimBlanks(text));
    for (;;) {
        const auto open = s.find('<');
        const auto close = s.find('>');
        if (open == std::string::npos || close == std::string::npos || close < open) break;
        s.erase(open, close - open + 1);
    }
    // Cut after the tags are gone, so a line break inside a tag does not shorten the text. A lone
    // '\n' does not count as a break here.
    if (const auto eol = s.find("\r\n"); eol != std::string::npos) s.resize(eol);
    return s;
}

std::string TrimTrailingBreaks(std::string_view text) {
    text = TrimBlanks(text);
    while (text.ends_with(kTrailingBreak)) {
        text.remove_suffix(kTrailingBreak.size());
        // Blanks between two breaks would hide the earlier one from ends_with, so each removal is
        // followed by another trim.
        text = TrimBlanks(text);
    }
    return std::string(text);
}

void GreyBitmap(std::span<std::uint32_t> pixels) {
    for (std::uint32_t& p : pixels) {
        const std::uint32_t r = (p >> 16) & 0xFF;
        const std::uint32_t g = (p >> 8) & 0xFF;
        const std::uint32_t b = p & 0xFF;
        // The weights add up to 256, so white stays 255 and the result fits its byte; pure red
        // gives 77 * 255 / 256 = 76. The top byte is kept as it was.
        const std::uint32_t grey = (77 * r + 151 * g + 28 * b) / 256;
        p = (p & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
    }
}

bool AsoundListsPlayback(std::string_view procAsoundPcm) {
    // One line per device: "00-00: <id> : <name> : playback 1 : capture 1".
    while (!procAsoundPcm.empty()) {
        const auto eol = procAsoundPcm.find('\n');
        const std::string_view line = procAsoundPcm.substr(0, eol);
        // A last line without '\n' uses up all that remains, which ends the loop.
        procAsoundPcm.remove_prefix(eol == std::string_view::npos ? procAsoundPcm.size() : eol + 1);
        if (line.find(": playback ") != std::string_view::npos) return true;
    }
    return false;
}

bool WaveOutPresent() {
    std::ifstream in("/proc/asound/pcm");
    if (!in) return false;
    // Read through to the end because files under /proc do not report their real size.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return AsoundListsPlayback(text);
}

bool VideoCapturePresent() {
    try {
        for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
            // The name test comes first so that no other device under /dev is opened.
            if (!entry.path().filename().string().starts_with("video")) continue;
            if (CanCapture(entry.path())) return true;
        }
    } catch (const std::filesystem::filesystem_error&) {
        // An unreadable /dev lists no camera.
    }
    return false;
}

std::string DecipherHexText(std::string_view cipher) {
    // The second argument selects the overload that takes a key, so this is no recursion.
    return DecipherHexText(cipher, Keys::HexStringKey());
}

void DebugError(std::string_view text) { DebugMsg("[error] " + std::string(text)); }

void DebugMark() { DebugMsg("----------------"); }

}  // namespace kal
