#include "platform/ipc/LocalListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <optional>

namespace kal {
namespace {

constexpr int kBacklog = 64;
// While the process has no descriptor to spare the connection waits in the kernel's queue;
// accepting is tried again after this pause instead of spinning on a socket that stays ready.
constexpr int kRetryAfterMs = 100;

std::optional<uid_t> PeerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    if (len != sizeof(cred)) return std::nullopt;
    return cred.uid;
}

bool OutOfResources(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

}  // namespace

LocalListener::LocalListener(uid_t allowedUid, QObject* parent)
    : QObject(parent), allowedUid_(allowedUid) {}

LocalListener::~LocalListener() { Close(); }

bool LocalListener::Listen(const QString& path) {
    Close();
    const QByteArray native = path.toLocal8Bit();
    sockaddr_un addr{};
    if (static_cast<std::size_t>(native.size()) >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), static_cast<std::size_t>(native.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat st {};
    // Nobody can connect between bind and listen, so the mode is set before anyone could.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    if (::chmod(native.constData(), 0600) != 0 || ::lstat(native.constData(), &st) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::unlink(native.constData());
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LocalListener::AcceptPending);
    return true;
}

void LocalListener::Close() {
    if (fd_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    // Only our own socket file goes: a listener that took the name over keeps its file.
    const QByteArray native = path_.toLocal8Bit();
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(native.constData());
    ::close(fd_);
    fd_ = -1;
}

void LocalListener::AcceptPending() {
    while (fd_ >= 0) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            Adopt(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (OutOfResources(errno)) PauseAccepting();
        return;  // EAGAIN: nothing more waits
    }
}

void LocalListener::Adopt(int fd) {
    const auto uid = PeerUid(fd);
    if (!uid || *uid != allowedUid_) {
        ::close(fd);
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete socket;
        ::close(fd);
        return;
    }
    emit Accepted(socket);
}

void LocalListener::PauseAccepting() {
    notifier_->setEnabled(false);
    QTimer::singleShot(kRetryAfterMs, notifier_, [this] {
        notifier_->setEnabled(true);
        AcceptPending();
    });
}

}  // namespace kal
