#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kal::test {

// A small web server on 127.0.0.1 (a free port) that stands in for the configured web
// servers: it answers GET for the pages and pictures it was given (fixed bytes, one status
// line, Content-Length, connection closed) and 404 for anything else, and records every
// request line. It runs on the thread that made it, so tests drive it by waiting on
// conditions (QTest::qWaitFor), which turns the event loop.
class HttpResponder : public QObject {
public:
    HttpResponder();

    // Serves the body at the path ("/select.html"); the path is matched exactly.
    void Serve(const QString& path, const QByteArray& contentType, const QByteArray& body);
    // Serves the body at the path whatever query follows it ("/hall/index.aspx?UserID=..."),
    // where no exact path of Serve matches; the request line keeps the query for the test.
    void ServeAnyQuery(const QString& path, const QByteArray& contentType, const QByteArray& body);
    // Serves a picture of tests/peers/pictures (name like "loop.gif") at the path.
    void ServePicture(const QString& path, const QString& name);
    static QByteArray Picture(const QString& name);

    // While held, requests are taken and recorded but answered only by Release, in order: a
    // slow web server, for tests of callers that must not wait for it.
    void Hold() { held_ = true; }
    void Release();

    QUrl Url(const QString& path) const;
    quint16 Port() const { return server_.serverPort(); }
    // Every request line ("GET /select.html HTTP/1.1"), in the order they came.
    QList<QByteArray> RequestLines() const { return requestLines_; }
    int RequestsFor(const QString& path) const;

private:
    struct Resource {
        QByteArray contentType;
        QByteArray body;
    };
    void Answer(class QTcpSocket* socket);
    void Reply(class QTcpSocket* socket, const QByteArray& line);
    const Resource* Find(const QString& path) const;

    QTcpServer server_;
    QHash<QString, Resource> resources_;
    QHash<QString, Resource> anyQuery_;
    QList<QByteArray> requestLines_;
    bool held_ = false;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> waiting_;
};

}  // namespace kal::test
