#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kal {

// Dotted text of an IPv4 address held as network-order bytes (what inet_addr yields).
std::string IntToIP(std::uint32_t address);

// The first IPv4 address that name resolution gives for the name (a dotted text gives itself),
// as network-order bytes; 0 when the name cannot be resolved. May block on the resolver.
std::uint32_t HostToIP(std::string_view name);

// "男" for 0, "女" for 1, else empty.
std::string SexText(int code);

// Display text of a user type code; an unknown code gives a single blank.
std::string UserLevelText(int code);

// One line of plain text from a nickname or a note: trimmed, every complete <...> removed,
// cut before the first CR LF.
std::string StripTags(std::string_view text);

// The marker that the message editor leaves at the end of a text.
inline constexpr std::string_view kTrailingBreak = "<BR><!--  -->";

// Trims the text and every trailing kTrailingBreak (with the blanks between them).
std::string TrimTrailingBreaks(std::string_view text);

// Turns every pixel (0xAARRGGBB, the layout of 32-bit images) into its grey value
// (77 R + 151 G + 28 B) / 256 in all three channels; alpha is kept. Head pictures of offline
// contacts are drawn this way.
void GreyBitmap(std::span<std::uint32_t> pixels);

// True when the sound system has at least one playback device.
bool WaveOutPresent();
// The same, from the text of /proc/asound/pcm.
bool AsoundListsPlayback(std::string_view procAsoundPcm);

// True when at least one video device can capture.
bool VideoCapturePresent();

// The hex cipher under the installation's key (Keys::HexStringKey()). Throws KeyMissing when
// the installation has no key and ConvertError when the text is not a cipher text.
std::string DecipherHexText(std::string_view cipher);

// Trace lines beside DebugMsg: an error, and a mark that separates stretches of the trace.
void DebugError(std::string_view text);
void DebugMark();

}  // namespace kal
