#pragma once

namespace kal::room {

// Ends the program (its event loop stops after the current event) and, as it goes, starts its
// own file again without arguments and with empty standard input, so that the new instance
// opens the login window.
void RestartProgram();

}  // namespace kal::room
