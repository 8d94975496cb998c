// Reads a welcome style as the room record brings it (any text from the server) into the font
// dialog's choices. The shape is one of the four, the size a count of points, and a style that
// was UTF-8 gives a font name that is UTF-8; the style built from what was read reads back to
// the same shape, size and colour.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chatroom/room/WelcomeStyle.h"
#include "platform/base/Gbk.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view in) {
    std::fprintf(stderr, "%s\nin: %.*s\n", what, static_cast<int>(in.size()), in.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kal::room;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TWelcomeStyle style = ParseWelcomeStyle(text);
    const int shape = static_cast<int>(style.Shape);
    if (shape < 0 || shape > 3) Fail("a shape outside the list", text);
    if (style.Size < 0) Fail("a negative size", text);
    if (style.Color > 0xFFFFFF) Fail("a colour beyond 24 bits", text);
    if (kal::Gbk::IsValidUtf8(text) && !kal::Gbk::IsValidUtf8(style.Font))
        Fail("a font name cut inside a character", text);

    // What the dialog writes back reads as what it showed, whatever the font name holds.
    TWelcomeStyle plain = style;
    plain.Font = "宋体";
    const TWelcomeStyle again = ParseWelcomeStyle(BuildWelcomeStyle(plain));
    if (again.Shape != style.Shape || again.Size != style.Size || again.Color != style.Color)
        Fail("the built style reads back differently", text);
    return 0;
}
