#pragma once

#include <filesystem>

namespace kal {

// The device choice as the wizard stores it: section AVSet of AVSet.ini in the data folder, the
// copy that the clients read first (the program folder may be read-only). Each call writes one
// key as a decimal integer and keeps every other section, key and comment in its place. When
// the data folder has no copy yet, the installed one is the starting point, so that keys
// written by the installation keep reaching the readers. False when the file cannot be written.
bool WriteVideoDrvIndex(int value);
bool WriteAudioInDrvIndex(int value);
bool WriteAudioOutDrvIndex(int value);

// Where the three functions write.
std::filesystem::path WizardAVSetFile();

}  // namespace kal
