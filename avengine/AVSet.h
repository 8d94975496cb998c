#pragma once

#include <filesystem>

namespace kal {

// The device choice in AVSet.ini, section AVSet. The setup wizard writes the three driver
// indexes (its list index minus 1, so -1 is "no device"); the mixer and line keys keep these
// defaults unless something else wrote them.
struct AVSetValues {
    int VideoDrvIndex = 0;
    int AudioInDrvIndex = 0;
    int AudioOutDrvIndex = 0;
    int AudioInMixerID = 0;
    int AudioOutMixerID = 0;
    int Rec_MicIndex = -1;
    int Rec_MixIndex = -1;
    int Out_WaveIndex = -1;
    int Out_MicIndex = -1;
};

// AVSet.ini as the programs read it: the data folder's copy (the wizard writes there), else the
// copy installed in the program folder. The path returned need not exist.
std::filesystem::path AVSetPath();

// The values of the file; a missing file, key or a non-numeric value gives the defaults.
AVSetValues ReadAVSet(const std::filesystem::path& file);
AVSetValues ReadAVSet();

// The capture device index that the senders start with (VideoDrvIndex, default 0).
int ReadVideoDrvIndex();

}  // namespace kal
