#include "chatroom/media/MicPanelRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

constexpr int kStepWidth = 44;
constexpr int kStepHeight = 36;
// The frame and tool bar around the picture.
constexpr int kExtraWidth = 14;
constexpr int kExtraHeight = 54;
constexpr int kBorder = 5;
// Three digits: 001 to 999.
constexpr int kLastNumber = 999;

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

TMicPanelSize MicPanelSizeFor(int requestedWidth) {
    const int width = std::clamp(requestedWidth, kMicPanelMinWidth, kMicPanelMaxWidth);
    TMicPanelSize size;
    size.Steps = (width + 10) / kStepWidth;
    size.VideoWidth = size.Steps * kStepWidth;
    size.VideoHeight = size.Steps * kStepHeight;
    size.PanelWidth = size.VideoWidth + kExtraWidth;
    size.PanelHeight = size.VideoHeight + kExtraHeight;
    return size;
}

int GaugeValueFor(int volume) { return volume >= 1 && volume <= 29 ? volume + 10 : volume; }

TMicCursor MicCursorAt(int x, int y, int width, int height) {
    const bool left = x <= kBorder;
    const bool right = x >= width - 1 - kBorder;
    const bool top = y <= kBorder;
    const bool bottom = y >= height - 1 - kBorder;
    if (top && left) return TMicCursor::TopLeft;
    if (top && right) return TMicCursor::TopRight;
    if (bottom && left) return TMicCursor::BottomLeft;
    if (bottom && right) return TMicCursor::BottomRight;
    if (left) return TMicCursor::Left;
    if (right) return TMicCursor::Right;
    if (top) return TMicCursor::Top;
    if (bottom) return TMicCursor::Bottom;
    return TMicCursor::Inside;
}

std::string CutMicNickName(std::string_view utf8) {
    if (IsBlank(utf8)) return {};
    // The label counts bytes of the wire's code page, and a character is kept whole or not at
    // all: GBK lead bytes run from 0x81, so the cut follows them rather than a fixed 0xA0.
    return Gbk::ToUtf8(Gbk::Cut(Gbk::FromUtf8(utf8), kMicNameBytes));
}

std::string MicTimeText(std::int32_t ms) { return "麦时:" + std::to_string(ms / 1000) + "秒"; }

std::optional<std::filesystem::path> ClaimNumberedFile(const std::filesystem::path& folder,
                                                       std::string_view nickName, int& counter,
                                                       std::string_view extension) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    // The nickname comes from another member: one harmless name inside the folder.
    const std::string base = nickName.empty() ? std::string() : Folders::SafeBaseName(nickName);
    while (counter < kLastNumber) {
        ++counter;
        char number[16];
        std::snprintf(number, sizeof number, "%.3d", counter);
        const auto file = Folders::InsideFolder(folder, base + number + std::string(extension));
        if (!file) return std::nullopt;
        const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return file;
        }
        if (errno != EEXIST) return std::nullopt;  // the folder refuses: no number helps
    }
    return std::nullopt;
}

}  // namespace kal::room
