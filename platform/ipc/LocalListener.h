#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;

namespace kal {

// A listening local socket that keeps accepting whatever happens to one connection. (The Qt
// server closes itself for good after one failed accept, so that running out of descriptors
// once made the endpoint deaf until the program restarted.) Connections from a user other than
// the allowed one are closed before anything is read from them.
class LocalListener : public QObject {
    Q_OBJECT
public:
    explicit LocalListener(uid_t allowedUid, QObject* parent = nullptr);
    ~LocalListener() override;

    // Binds and listens at path (owner-only); false when that fails.
    bool Listen(const QString& path);
    // Stops listening and removes the socket file, unless another listener has taken the name
    // meanwhile. Open connections are left to their owners.
    void Close();

signals:
    // A connection of the allowed user; it is a child of this listener.
    void Accepted(QLocalSocket* socket);

private:
    void AcceptPending();
    void Adopt(int fd);
    void PauseAccepting();

    uid_t allowedUid_;
    int fd_ = -1;
    QString path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kal
