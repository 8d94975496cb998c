// Feeds a plain message text through TextToHtml and then the sanitizer, as a transcript does.
// TextToHtml may only write the markup it makes itself (links, their colour, the picture
// placeholder, line breaks): everything else from the text must arrive escaped.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SanitizerInvariants.h"
#include "messenger/core/MessageHtml.h"

namespace {

bool IsOwnTag(std::string_view at) {
    for (std::string_view tag :
         {"<a href=", "</a>", "<font color=", "</font>", "<img id=", "<br>"}) {
        if (at.starts_with(tag)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string html = kal::TextToHtml(text);
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        if (!IsOwnTag(std::string_view(html).substr(at))) {
            std::fprintf(stderr, "TextToHtml let markup through: %s\n", html.c_str());
            std::abort();
        }
    }
    kal::fuzz::CheckSanitized(QString::fromStdString(html));
    return 0;
}
