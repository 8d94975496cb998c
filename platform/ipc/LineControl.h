#pragma once

#include <QLocalServer>
#include <QPointer>
#include <QString>
#include <functional>

class QLocalSocket;

namespace kal {

// A local socket (owner-only) that takes one command per line and hands each to a handler,
// which answers with Reply. The programs' test hooks speak through it.
class LineControl {
public:
    using Handler = std::function<void(const QString& line, const QPointer<QLocalSocket>& socket)>;

    // Listens on `path` (a socket left there is replaced); a path that cannot be taken leaves
    // it deaf and says so in the trace.
    LineControl(const QString& path, Handler handler);

    // One line of answer; nothing when the socket has gone.
    static void Reply(const QPointer<QLocalSocket>& socket, const QString& answer);

private:
    void Read(QLocalSocket* socket);

    Handler handler_;
    QLocalServer server_;
};

}  // namespace kal
