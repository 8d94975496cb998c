#pragma once

#include "platform/codec/MediaStreams.h"

namespace kal {

// The devices of the programs: the default microphone (AudioInput) and speakers
// (AudioOutput), and as video source the camera at a position of MediaDevices' list (the test
// pattern where that list has it) or, with no position, a media file played in a loop.
// A position beyond the list, or neither a position nor a file, makes no source.
MediaBackends QtMediaBackends();

}  // namespace kal
