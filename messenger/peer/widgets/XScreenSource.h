#pragma once

#include <memory>
#include <string>

#include "messenger/peer/ReostThread.h"

namespace kal {

// The X screen for the capture thread (the grabber's own connection, MIT-SHM where offered);
// null when the display cannot be opened (a Wayland session without X gives no picture).
std::unique_ptr<DesktopScreen> OpenXScreen(const std::string& display = {});

}  // namespace kal
