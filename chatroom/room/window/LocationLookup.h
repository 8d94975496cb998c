#pragma once

#include <QObject>
#include <functional>
#include <string>

class QNetworkAccessManager;

namespace kal::room {

// The address-location web service: GET http://<host>/getip?ip=<address>, the answer read as
// UTF-8 text. Asynchronous: the call returns at once and the answer comes later on the main
// thread, so the room's pump never waits for the network.
class TLocationLookup : public QObject {
public:
    // The longest answer taken; a location is a short line.
    static constexpr qint64 kMaxAnswer = 4096;
    static constexpr int kTimeoutMs = 10000;

    using Done = std::function<void(const std::string& location)>;

    explicit TLocationLookup(QObject* parent = nullptr);

    // `host` is "name" or "name:port" from the configuration. Without a host, or when the host
    // is not a bare host[:port] or the address not a dotted IPv4 address, `done` gets the empty
    // text at once. A failed request or an error status gives the empty text too.
    void Lookup(const std::string& host, const std::string& address, Done done);

private:
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace kal::room
