#pragma once

#include <filesystem>

#include "avengine/AVSet.h"

namespace kal {

// The audio/video device choice of the setup wizard, as the messaging client keeps it: the nine
// values of AVSet.ini (mixer ids, driver indexes and line indexes), read once.
class TGuideCFG : public AVSetValues {
public:
    // Every value at its default, no file read.
    TGuideCFG() = default;
    // The values of FileName (see AVSetPath() for the file the programs use).
    explicit TGuideCFG(const std::filesystem::path& FileName) : AVSetValues(ReadAVSet(FileName)) {}
};

}  // namespace kal
