// Another program of the suite as far as a window message goes: posts one window message to
// the endpoint of (window class, key) and exits 0 once it was handed over, 1 otherwise.
//
//   local_message <window class> <key> <message> <wParam> <lParam> [hex bytes]
//
// The runtime folder comes from XDG_RUNTIME_DIR, as for the program that listens.
#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "platform/ipc/LocalEndpoint.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6 || args.size() > 7) {
        std::fprintf(stderr,
                     "usage: local_message <class> <key> <message> <wParam> <lParam> [hex]\n");
        return 2;
    }
    kal::LocalMessage msg;
    bool ok[3] = {};
    msg.message = args[3].toUInt(&ok[0]);
    msg.wParam = args[4].toULongLong(&ok[1]);
    msg.lParam = args[5].toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2]) return 2;
    if (args.size() == 7) msg.bytes = QByteArray::fromHex(args[6].toLatin1());
    return kal::LocalEndpoint::Send(args[1], args[2], msg, 5000) ? 0 : 1;
}
