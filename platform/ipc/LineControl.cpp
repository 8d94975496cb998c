/*
 * Incoming bytes wake Read, which passes each complete line to the handler with a guarded socket
 * pointer, so Reply may come later, even after the client has gone.
 */
#include "platform/ipc/LineControl.h"

#include <QLocalSocket>
#include <utility>

#include "platform/base/DebugMsg.h"

namespace kal {

LineControl::LineControl(const QString& path, Handler handler) : handler_(std::move(handler)) {
    QLocalServer::removeServer(path);
    // Must precede listen, which applies the option as it creates the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path)) {
        DebugMsg("test control: cannot listen");
        return;
    }
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] { Read(s); });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void LineControl::Read(QLocalSocket* socket) {
    // The handler may get the socket deleted, so the guard is tested before every line; an
    // unfinished line stays buffered until its newline arrives.
    const QPointer<QLocalSocket> s(socket);
    while (s && s->canReadLine()) handler_(QString::fromUtf8(s->readLine()).chopped(1), s);
}

void LineControl::Reply(const QPointer<QLocalSocket>& socket, const QString& answer) {
    if (!socket) return;
    socket->write(answer.toUtf8() + '\n');
    socket->flush();
}

}  // namespace kal
