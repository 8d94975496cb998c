// ChatKAL, the messaging client.
#include <QApplication>
#include <QLoggingCategory>
#include <cstdlib>
#include <string>

#include "messenger/forms/frmChatIM.h"
#include "platform/base/DebugMsg.h"
#include "platform/secret/KeychainSecretStore.h"

namespace {

// Trace lines are debug messages of this category: on with KAL_DEBUG set, or by the usual
// QT_LOGGING_RULES ("kal.trace.debug=true").
const QLoggingCategory& TraceCategory() {
    static const QLoggingCategory category("kal.trace",
                                           std::getenv("KAL_DEBUG") ? QtDebugMsg : QtInfoMsg);
    return category;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ChatKAL");
    // The window goes into the tray; only closing it (or "退出") ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    kal::SetDebugSink([](std::string_view line) {
        qCDebug(TraceCategory).noquote() << QString::fromUtf8(line.data(), qsizetype(line.size()));
    });

    int status = 0;
    {
        kal::KeychainSecretStore secrets("ChatKAL");
        kal::TfrmChatIM::Options options;
        options.Post = kal::PostToMainThread;
        kal::TfrmChatIM window(secrets, options);
        QObject::connect(&window, &kal::TfrmChatIM::Closing, &app, &QApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        status = QApplication::exec();
    }
    kal::SetDebugSink({});
    return status;
}
