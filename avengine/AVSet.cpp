/*
 * Picks the AVSet.ini to use and loads its device indexes into a struct, reading the file afresh
 * on each call, so a changed choice shows at the next read.
 */
#include "avengine/AVSet.h"

#include <string_view>
#include <system_error>

#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal {
namespace {

constexpr std::string_view kFileName = "AVSet.ini";
constexpr std::string_view kSection = "AVSet";

}  // namespace

std::filesystem::path AVSetPath() {
    try {
        const std::filesystem::path data = Folders::DataDir() / kFileName;
        std::error_code ec;
        // With an error code a failed check counts as absent instead of throwing, so the lookup
        // goes on to the program folder.
        if (std::filesystem::exists(data, ec)) return data;
    } catch (const std::filesystem::filesystem_error& e) {
        // Without a data folder the wizard cannot have written one; the installed copy serves.
        DebugMsg(std::string("AVSet.ini: no data folder: ") + e.what());
    }
    return Folders::ProgramDir() / kFileName;
}

AVSetValues ReadAVSet(const std::filesystem::path& file) {
    const IniFile ini(file);
    AVSetValues v;
    // The field's own initial value is the fallback, so a missing VideoDrvIndex stays 0 while a
    // missing Rec_MicIndex stays -1.
    const auto read = [&](std::string_view key, int& value) {
        value = ini.ReadInteger(kSection, key, value);
    };
    read("VideoDrvIndex", v.VideoDrvIndex);
    read("AudioInDrvIndex", v.AudioInDrvIndex);
    read("AudioOutDrvIndex", v.AudioOutDrvIndex);
    read("AudioInMixerID", v.AudioInMixerID);
    read("AudioOutMixerID", v.AudioOutMixerID);
    read("Rec_MicIndex", v.Rec_MicIndex);
    read("Rec_MixIndex", v.Rec_MixIndex);
    read("Out_WaveIndex", v.Out_WaveIndex);
    read("Out_MicIndex", v.Out_MicIndex);
    return v;
}

AVSetValues ReadAVSet() { return ReadAVSet(AVSetPath()); }

int ReadVideoDrvIndex() { return ReadAVSet().VideoDrvIndex; }

}  // namespace kal
