/*
 * Hands an address to a replaceable opener or else to the desktop, after a check of scheme and
 * host, so a replacement opener also sees web addresses only.
 */
#include "platform/html/WebLinks.h"

#include <QDesktopServices>

namespace kal::WebLinks {

namespace {

Opener& CurrentOpener() {
    static Opener opener;
    return opener;
}

}  // namespace

bool IsWebUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenOutside(const QUrl& url) {
    if (!IsWebUrl(url)) return false;
    if (const Opener& opener = CurrentOpener()) {
        opener(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

Opener SetOpener(Opener opener) {
    // A moved-from std::function holds an unspecified value, so the slot is assigned anew at once.
    Opener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

}  // namespace kal::WebLinks
