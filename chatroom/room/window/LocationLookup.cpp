/*
 * Asks a web service where an IPv4 address lies and hands the answer to a callback. LookupUrl
 * turns the two texts into a URL or refuses them; Lookup then answers at once with an empty text,
 * or sends the request and answers when the reply finishes. Destroying the lookup first drops the
 * connection, and the callback is not called.
 */
#include "chatroom/room/window/LocationLookup.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

// http://host[:port]/getip?ip=address, or an invalid URL when the host is not a bare host and
// port or the address not a dotted IPv4 address (the text comes from the room server).
QUrl LookupUrl(const std::string& host, const std::string& address) {
    const QString text = Q(host);
    const qsizetype colon = text.lastIndexOf(':');
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(colon < 0 ? text : text.left(colon), QUrl::StrictMode);
    if (colon >= 0) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        // "geo:8080" gives port 8080; "geo:", "geo:0" and "geo:70000" are refused.
        if (!ok || port == 0 || port > 65535) return {};
        url.setPort(static_cast<int>(port));
    }
    if (!url.isValid() || url.host().isEmpty()) return {};
    QHostAddress ip;
    if (!ip.setAddress(Q(address)) || ip.protocol() != QAbstractSocket::IPv4Protocol) return {};
    url.setPath(QStringLiteral("/getip"));
    QUrlQuery query;
    // The parsed address is written back, not the text that came in.
    query.addQueryItem(QStringLiteral("ip"), ip.toString());
    url.setQuery(query);
    return url;
}

}  // namespace

TLocationLookup::TLocationLookup(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {}

void TLocationLookup::Lookup(const std::string& host, const std::string& address, Done done) {
    const QUrl url = host.empty() ? QUrl() : LookupUrl(host, address);
    if (!url.isValid()) {
        done({});
        return;
    }
    QNetworkRequest request(url);
    // A stalled transfer is aborted as an error, so the callback still gets its empty text.
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are not followed; their status is not 200, so they count as failures.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            done({});
            return;
        }
        done(QString::fromUtf8(reply->read(kMaxAnswer)).toStdString());
    });
}

}  // namespace kal::room
