#include "platform/ipc/LocalEndpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/ByteIO.h"
#include "platform/ipc/LocalListener.h"

namespace kal {

namespace LocalFrame {

std::optional<QByteArray> Encode(const LocalMessage& msg) {
    const auto extra = static_cast<std::size_t>(msg.bytes.size());
    if (extra > kMaxBodySize - kFixedBodySize) return std::nullopt;
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(kFixedBodySize + extra))
        .U32(msg.message)
        .U64(msg.wParam)
        .U64(static_cast<std::uint64_t>(msg.lParam))
        .Bytes(std::string_view(msg.bytes.constData(), extra));
    const auto& data = w.Data();
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

quint32 BodyLength(const QByteArray& head) {
    return ByteReader(head.constData(), static_cast<std::size_t>(head.size())).U32();
}

bool AcceptableBodyLength(quint32 length) {
    return length >= kFixedBodySize && length <= kMaxBodySize;
}

std::optional<LocalMessage> Decode(const QByteArray& body) {
    if (static_cast<std::size_t>(body.size()) < kFixedBodySize) return std::nullopt;
    ByteReader r(body.constData(), static_cast<std::size_t>(body.size()));
    LocalMessage msg;
    msg.message = r.U32();
    msg.wParam = r.U64();
    msg.lParam = static_cast<qint64>(r.U64());
    msg.bytes = body.mid(static_cast<qsizetype>(r.Pos()));
    return msg;
}

}  // namespace LocalFrame

namespace {

// sun_path holds 108 bytes with its terminating zero.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// Names longer than this are replaced by a digest so that the path stays within sun_path.
constexpr qsizetype kMaxReadableName = 64;
constexpr int kProbeTimeoutMs = 500;

// Our own folder: a directory owned by us and closed to everyone else. Anything else at that
// path (another user's directory in /tmp, a symbolic link) is refused, not used.
bool MakePrivateFolder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// Hex keeps every key, however hostile ("../x", "a/b"), to one harmless path component, and
// different (class, key) pairs to different names.
QString SocketName(const QString& windowClass, const QString& key) {
    const QByteArray cls = windowClass.toUtf8();
    const QByteArray k = key.toUtf8();
    const QByteArray readable = cls.toHex() + '.' + k.toHex();
    if (readable.size() <= kMaxReadableName) return QString::fromLatin1(readable);
    QByteArray both = cls;
    both.append('\0').append(k);
    const QByteArray digest = QCryptographicHash::hash(both, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("h") + QString::fromLatin1(digest.left(40));
}

std::optional<uid_t> PeerUid(qintptr fd) {
    if (fd < 0) return std::nullopt;
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    if (len != sizeof(cred)) return std::nullopt;
    return cred.uid;
}

bool PeerIsUs(const QLocalSocket& socket) {
    const auto uid = PeerUid(socket.socketDescriptor());
    return uid && *uid == ::geteuid();
}

// Connected to a live endpoint of our own user at path; the socket is left connected.
bool ConnectTo(QLocalSocket& socket, const QString& path, int timeoutMs) {
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (PeerIsUs(socket)) return true;
    socket.abort();
    return false;
}

bool LiveEndpointAt(const QString& path) {
    QLocalSocket probe;
    const bool live = ConnectTo(probe, path, kProbeTimeoutMs);
    probe.abort();
    return live;
}

// Two programs starting at once must not both find a socket file stale and take turns removing
// each other's fresh one: the check, the removal and the bind happen under this lock.
class NameLock {
public:
    explicit NameLock(const QString& socketPath)
        : fd_(::open((socketPath + ".lock").toLocal8Bit().constData(),
                     O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NameLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

void RemoveStaleFile(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return;
    ::unlink(native.constData());
}

}  // namespace

LocalEndpoint::LocalEndpoint(QString windowClass, QString key, QObject* parent)
    : QObject(parent),
      windowClass_(std::move(windowClass)),
      key_(std::move(key)),
      allowedUid_(::geteuid()) {
    qRegisterMetaType<kal::LocalMessage>();
}

LocalEndpoint::~LocalEndpoint() { Close(); }

std::string LocalEndpoint::DisplayTag(const std::string& display) {
    // "host:7.1" and ":7" are one desktop session: the screen number is dropped.
    std::string session = display;
    const auto colon = session.rfind(':');
    if (colon != std::string::npos) {
        const auto dot = session.find('.', colon);
        if (dot != std::string::npos) session.erase(dot);
    }
    std::string tag;
    for (const char c : session) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
        tag += plain ? c : '_';
    }
    return tag;
}

QString LocalEndpoint::Folder() {
    std::vector<std::string> candidates;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) candidates.push_back(runtime.toStdString() + "/kal");
    // Without a runtime folder (which is one per login session) the folder is one per user and
    // desktop session, so that two displays of one account never see each other's windows.
    std::string fallback = "/tmp/kal-" + std::to_string(::geteuid());
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) display = qgetenv("WAYLAND_DISPLAY");
    if (!display.isEmpty()) fallback += "-" + DisplayTag(display.toStdString());
    candidates.push_back(fallback);
    for (const auto& dir : candidates)
        if (MakePrivateFolder(dir)) return QString::fromStdString(dir);
    return {};
}

QString LocalEndpoint::SocketPath(const QString& windowClass, const QString& key) {
    const QString folder = Folder();
    if (folder.isEmpty()) return {};
    const QString path = folder + QLatin1Char('/') + SocketName(windowClass, key);
    if (static_cast<std::size_t>(path.toLocal8Bit().size()) > kMaxSocketPath) return {};
    return path;
}

bool LocalEndpoint::Listen() {
    if (server_) return true;
    server_ = StartServer(key_);
    return server_ != nullptr;
}

bool LocalEndpoint::Rekey(const QString& key) {
    if (key == key_) return true;
    if (!server_) {
        key_ = key;
        return true;
    }
    LocalListener* next = StartServer(key);
    if (!next) return false;
    Close();
    server_ = next;
    key_ = key;
    return true;
}

void LocalEndpoint::Close() {
    if (!server_) return;
    // A slot of MessageReceived may close or delete us while a connection is inside its own
    // readyRead, so the server and its connections go later, detached from us now.
    server_->disconnect(this);
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) socket->disconnect(this);
    server_->Close();
    server_->setParent(nullptr);
    server_->deleteLater();
    server_ = nullptr;
}

bool LocalEndpoint::IsListening() const { return server_ != nullptr; }

QString LocalEndpoint::WindowClass() const { return windowClass_; }

QString LocalEndpoint::Key() const { return key_; }

bool LocalEndpoint::Exists(const QString& windowClass, const QString& key) {
    const QString path = SocketPath(windowClass, key);
    return !path.isEmpty() && LiveEndpointAt(path);
}

bool LocalEndpoint::Send(const QString& windowClass, const QString& key, const LocalMessage& msg,
                         int timeoutMs) {
    const auto frame = LocalFrame::Encode(msg);
    if (!frame) return false;
    const QString path = SocketPath(windowClass, key);
    if (path.isEmpty()) return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!ConnectTo(socket, path, timeoutMs)) return false;
    if (socket.write(*frame) != frame->size()) {
        socket.abort();
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() ||
            !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            socket.abort();
            return false;
        }
    }
    socket.disconnectFromServer();
    return true;
}

LocalListener* LocalEndpoint::StartServer(const QString& key) {
    const QString path = SocketPath(windowClass_, key);
    if (path.isEmpty()) return nullptr;
    const NameLock lock(path);
    if (!lock.Held() || LiveEndpointAt(path)) return nullptr;
    RemoveStaleFile(path);
    auto* server = new LocalListener(allowedUid_, this);
    if (!server->Listen(path)) {
        delete server;
        return nullptr;
    }
    connect(server, &LocalListener::Accepted, this, &LocalEndpoint::OnAccepted);
    return server;
}

void LocalEndpoint::OnAccepted(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
}

void LocalEndpoint::OnReadyRead(QLocalSocket* socket) {
    QPointer<LocalEndpoint> self(this);
    QPointer<QLocalSocket> alive(socket);
    while (self && alive && socket->bytesAvailable() >= LocalFrame::kHeaderSize) {
        const quint32 length = LocalFrame::BodyLength(socket->peek(LocalFrame::kHeaderSize));
        if (!LocalFrame::AcceptableBodyLength(length)) {
            socket->disconnect(this);
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < static_cast<qint64>(LocalFrame::kHeaderSize) + length)
            return;
        socket->skip(LocalFrame::kHeaderSize);
        const auto msg = LocalFrame::Decode(socket->read(length));
        if (msg) emit MessageReceived(*msg);
    }
}

}  // namespace kal
