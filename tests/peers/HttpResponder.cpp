#include "tests/peers/HttpResponder.h"

#include <QFile>
#include <QTcpSocket>
#include <utility>

namespace kal::test {

namespace {

// A request head larger than this is not ours: the connection is dropped.
constexpr qsizetype kMaxHead = 16 * 1024;

}  // namespace

HttpResponder::HttpResponder() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    server_.listen(QHostAddress::LocalHost);
}

void HttpResponder::Serve(const QString& path, const QByteArray& contentType,
                          const QByteArray& body) {
    resources_.insert(path, {contentType, body});
}

void HttpResponder::ServeAnyQuery(const QString& path, const QByteArray& contentType,
                                  const QByteArray& body) {
    anyQuery_.insert(path, {contentType, body});
}

void HttpResponder::ServePicture(const QString& path, const QString& name) {
    Serve(path, "image/gif", Picture(name));
}

QByteArray HttpResponder::Picture(const QString& name) {
    QFile file(QStringLiteral(KAL_PEER_PICTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QUrl HttpResponder::Url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

int HttpResponder::RequestsFor(const QString& path) const {
    int count = 0;
    for (const QByteArray& line : requestLines_) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && QString::fromUtf8(parts[1]) == path) ++count;
    }
    return count;
}

const HttpResponder::Resource* HttpResponder::Find(const QString& path) const {
    if (const auto exact = resources_.constFind(path); exact != resources_.constEnd())
        return &*exact;
    const auto any = anyQuery_.constFind(path.section(u'?', 0, 0));
    return any != anyQuery_.constEnd() ? &*any : nullptr;
}

// Answers once the whole head is in; the socket keeps what came so far until then.
void HttpResponder::Answer(QTcpSocket* socket) {
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (head.size() > kMaxHead) {
        socket->abort();
        return;
    }
    if (!head.contains("\r\n\r\n")) {
        socket->setProperty("head", head);
        return;
    }
    const QByteArray line = head.left(head.indexOf("\r\n"));
    requestLines_ << line;
    if (held_) {
        waiting_.append({socket, line});
        return;
    }
    Reply(socket, line);
}

void HttpResponder::Release() {
    held_ = false;
    for (const auto& [socket, line] : std::exchange(waiting_, {}))
        if (socket) Reply(socket, line);
}

void HttpResponder::Reply(QTcpSocket* socket, const QByteArray& line) {
    const QList<QByteArray> parts = line.split(' ');
    const QString path = parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString();
    const Resource* found = Find(path);
    const bool ok = parts.value(0) == "GET" && found != nullptr;
    const QByteArray body = ok ? found->body : QByteArray("not here");
    socket->write((ok ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                  QByteArray("Content-Type: ") + (ok ? found->contentType : "text/plain") +
                  "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

}  // namespace kal::test
