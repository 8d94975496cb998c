#pragma once

namespace kal {

// Sends the programs' trace lines (DebugMsg) to Qt's log as debug messages of the category
// "kal.trace": on with KAL_DEBUG set, or by the usual QT_LOGGING_RULES ("kal.trace.debug=true").
void InstallTraceLog();

}  // namespace kal
