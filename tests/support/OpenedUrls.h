#pragma once

// Captures what would have gone to the browser: while it lives, the web links open nothing
// outside and land in `urls`; the opener before it comes back when it goes.
#include <QUrl>
#include <utility>
#include <vector>

#include "platform/html/WebLinks.h"

namespace kal::test {

class OpenedUrls {
public:
    OpenedUrls() {
        previous_ = WebLinks::SetOpener([this](const QUrl& url) { urls.push_back(url); });
    }
    ~OpenedUrls() { WebLinks::SetOpener(std::move(previous_)); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;

    std::vector<QUrl> urls;

private:
    WebLinks::Opener previous_;
};

}  // namespace kal::test
