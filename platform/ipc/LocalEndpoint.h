#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>
#include <string>

class QLocalSocket;

namespace kal {

class LocalListener;

// One window message between our programs: what the other side would have posted to a window
// (message, wParam, lParam), plus the copied bytes of a data message.
struct LocalMessage {
    quint32 message = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    QByteArray bytes;

    friend bool operator==(const LocalMessage&, const LocalMessage&) = default;
};

// The wire form between the programs: a 4-byte little-endian body length, then the body
// {message u32, wParam u64, lParam i64, bytes}. Everything is sized by the length field.
namespace LocalFrame {
inline constexpr quint32 kHeaderSize = 4;
inline constexpr quint32 kFixedBodySize = 4 + 8 + 8;
inline constexpr quint32 kMaxBodySize = 1024 * 1024;

// The frame for msg, or nothing when its body would exceed kMaxBodySize.
std::optional<QByteArray> Encode(const LocalMessage& msg);

// The body length announced by a frame's first kHeaderSize bytes (head must hold them).
quint32 BodyLength(const QByteArray& head);
// Whether a stream that announced this body length can be read on; a frame too short or over
// kMaxBodySize loses the stream.
bool AcceptableBodyLength(quint32 length);
// The message of one frame body, or nothing when the body is too short.
std::optional<LocalMessage> Decode(const QByteArray& body);
}  // namespace LocalFrame

// What stands in for a window that another of our programs finds by (window class, key) and
// posts messages to: a local socket named after the pair, in a folder only this user can enter.
// "The window exists" = a live endpoint accepts connections under that name. The listening side
// takes messages only from processes of the same user.
class LocalEndpoint : public QObject {
    Q_OBJECT
public:
    LocalEndpoint(QString windowClass, QString key, QObject* parent = nullptr);
    ~LocalEndpoint() override;

    // False when a live endpoint already holds (class, key) or the folder cannot be made safe.
    // A socket file that nobody listens on any more is replaced.
    bool Listen();
    // Moves a listening endpoint to a new key (the window's caption changed). On failure the
    // endpoint keeps its old key and goes on listening.
    bool Rekey(const QString& key);
    void Close();
    bool IsListening() const;

    // Whose connections are taken: our own user's unless set otherwise before Listen. Every
    // other user's connection is closed unread.
    void SetAllowedUid(uid_t uid) { allowedUid_ = uid; }

    QString WindowClass() const;
    QString Key() const;

    static bool Exists(const QString& windowClass, const QString& key);
    // Connects, writes one frame and disconnects; true once the whole frame was handed over.
    static bool Send(const QString& windowClass, const QString& key, const LocalMessage& msg,
                     int timeoutMs = 1000);

    // $XDG_RUNTIME_DIR/kal, else /tmp/kal-<uid>-<display tag> (/tmp/kal-<uid> without a
    // display); created 0700 and checked to be ours. Empty when it cannot be made safe.
    static QString Folder();
    // The display's name as a file name part, one per desktop session ("_1" for ":1.0").
    static std::string DisplayTag(const std::string& display);
    // Where the endpoint of (class, key) lives; empty when Folder() is.
    static QString SocketPath(const QString& windowClass, const QString& key);

signals:
    void MessageReceived(const kal::LocalMessage& msg);

private:
    LocalListener* StartServer(const QString& key);
    void OnAccepted(QLocalSocket* socket);
    void OnReadyRead(QLocalSocket* socket);

    QString windowClass_;
    QString key_;
    uid_t allowedUid_;
    LocalListener* server_ = nullptr;
};

}  // namespace kal

Q_DECLARE_METATYPE(kal::LocalMessage)
