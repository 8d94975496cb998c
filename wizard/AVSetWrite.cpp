/*
 * Stores a device number by changing one key of the settings file in the data folder. The exported
 * writers differ only in the key they pass to WriteKey, which loads the settings, sets the integer
 * and saves them. A missing data folder is logged and reported as false, not thrown.
 */
#include "wizard/AVSetWrite.h"

#include <string_view>
#include <system_error>

#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal {
namespace {

constexpr std::string_view kFileName = "AVSet.ini";
constexpr std::string_view kSection = "AVSet";

bool WriteKey(std::string_view key, int value) {
    std::filesystem::path file;
    try {
        file = WizardAVSetFile();
    } catch (const std::filesystem::filesystem_error& e) {
        DebugMsg(std::string("AVSet.ini: no data folder: ") + e.what());
        return false;
    }
    std::error_code ec;
    const std::filesystem::path installed = Folders::ProgramDir() / kFileName;
    // Once a copy exists in the data folder this branch is skipped. Before that, the installed
    // text is changed in memory and written to the new place, so the installed file stays as it
    // was.
    if (!std::filesystem::exists(file, ec) && std::filesystem::exists(installed, ec)) {
        IniFile ini = IniFile::FromText(IniFile(installed).ToText());
        ini.WriteInteger(kSection, key, value);
        return Folders::ReplaceFile(file, ini.ToText());
    }
    IniFile ini(file);
    ini.WriteInteger(kSection, key, value);
    return ini.Save();
}

}  // namespace

std::filesystem::path WizardAVSetFile() { return Folders::DataDir() / kFileName; }

bool WriteVideoDrvIndex(int value) { return WriteKey("VideoDrvIndex", value); }
bool WriteAudioInDrvIndex(int value) { return WriteKey("AudioInDrvIndex", value); }
bool WriteAudioOutDrvIndex(int value) { return WriteKey("AudioOutDrvIndex", value); }

}  // namespace kal
