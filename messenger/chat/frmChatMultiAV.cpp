// The multi-person window's audio and video: the six received-stream panels, the own video on
// the shared sender, and the sound controls.
#include "messenger/chat/frmChatMulti.h"

namespace kal {}  // namespace kal
