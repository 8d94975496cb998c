/*
 * Routes debug lines through a sink into a Qt logging category.
 */
#include "platform/ui/TraceLog.h"

#include <QLoggingCategory>
#include <QString>
#include <cstdlib>
#include <string_view>

#include "platform/base/DebugMsg.h"

namespace kal {
namespace {

const QLoggingCategory& TraceCategory() {
    // Built once, when first used: changing KAL_DEBUG after that has no effect on the default
    // level.
    static const QLoggingCategory category("kal.trace",
                                           std::getenv("KAL_DEBUG") ? QtDebugMsg : QtInfoMsg);
    return category;
}

}  // namespace

void InstallTraceLog() {
    SetDebugSink([](std::string_view line) {
        qCDebug(TraceCategory).noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
    });
}

}  // namespace kal
