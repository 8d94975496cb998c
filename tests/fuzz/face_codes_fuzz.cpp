// Feeds a received chat text through the face conversions as the room does: codes of known
// faces become picture tags (FaceCodesToHtml), and an input's picture tags go back to codes
// (HtmlToFaceCodes). Neither may crash; a text without '<' comes back unchanged from the
// round trip, and after FaceCodesToHtml no code of a known face is left.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "chatroom/room/Emotion.h"
#include "platform/base/Gbk.h"

namespace {

namespace fs = std::filesystem;

const char* const kIds[] = {"A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"};

// A face folder of two faces with both pictures, made once for the run.
const kal::room::TEmotion& Catalogue() {
    static const kal::room::TEmotion catalogue = [] {
        const fs::path folder =
            fs::temp_directory_path() / ("face_codes_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::string xml = "<FACESETTING><CUSTOMFACEGROUP name=\"g\">";
        for (const char* id : kIds) {
            xml += std::string("<FACE id=\"") + id + "\" tip=\"t\"><FILEORG>" + id +
                   ".gif</FILEORG><FILEFIXED>" + id + ".bmp</FILEFIXED></FACE>";
            std::ofstream(folder / (std::string(id) + ".gif")) << "GIF89a";
            std::ofstream(folder / (std::string(id) + ".bmp")) << "BM";
        }
        std::ofstream(folder / "Face.xml") << xml << "</CUSTOMFACEGROUP></FACESETTING>";
        static const fs::path made = folder;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return kal::room::TEmotion(folder.string() + "/");
    }();
    return catalogue;
}

[[noreturn]] void Fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kal::room::TEmotion& catalogue = Catalogue();
    if (catalogue.ImageCount() != 2) Fail("the catalogue did not load", "");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string html = kal::room::FaceCodesToHtml(text, catalogue);
    const std::string back = kal::room::HtmlToFaceCodes(html, catalogue);
    kal::room::HtmlToFaceCodes(text, catalogue);
    // Text that is not UTF-8 is read with replacement characters: no byte-exact promise then.
    if (!kal::Gbk::IsValidUtf8(text)) return 0;
    for (const char* id : kIds) {
        if (html.find(std::string("{") + id + "}") != std::string::npos) {
            Fail("a known face's code was left", html);
        }
    }
    if (text.find('<') == std::string::npos && back != text) Fail("the round trip changed", text);
    return 0;
}
