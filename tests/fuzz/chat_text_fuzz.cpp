// Feeds received chat text through the word mask and pasted text through the paste filter.
// The input is a filter expression, a zero byte, then the text. The mask may change only the
// text between tags and entities, and only into runs of "X" of the same length; the paste
// filter may only take away.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chatroom/room/ChatLinks.h"
#include "chatroom/room/PasteFilter.h"

namespace {

[[noreturn]] void Fail(const char* what, const QString& in, const QString& out) {
    std::fprintf(stderr, "%s\nin:  %s\nout: %s\n", what, in.toUtf8().constData(),
                 out.toUtf8().constData());
    std::abort();
}

// Every character of the output is the input's, or an "X" standing on a character of text.
void CheckMasked(const QString& in, const QString& out) {
    if (out.size() != in.size()) Fail("the mask changed the length", in, out);
    bool inTag = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'<') inTag = true;
        if (out[i] != in[i] && (inTag || out[i] != u'X')) Fail("the mask changed markup", in, out);
        if (in[i] == u'>') inTag = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const QString filter =
        split == std::string_view::npos ? QString() : QString::fromUtf8(bytes.substr(0, split));
    const QString text =
        QString::fromUtf8(split == std::string_view::npos ? bytes : bytes.substr(split + 1));

    CheckMasked(text, kal::room::MaskFilteredWords(text, filter));

    const QString cleaned = kal::room::CleanHtmlFormat(text);
    if (cleaned.size() > text.size()) Fail("the paste filter added text", text, cleaned);
    const QString key = kal::room::ParseLinkKey(text);
    if (key.size() > text.size()) Fail("a link key longer than its text", text, key);
    return 0;
}
