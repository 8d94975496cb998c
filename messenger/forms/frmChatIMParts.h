#pragma once

#include <QUrl>

// What the files of the main window (frmChatIM*.cpp) share.
namespace kal::chatim {

// Heights of the server-test panel, open and folded away.
constexpr int kServerTestOpen = 90;
constexpr int kServerTestClosed = 1;

inline bool IsHttpUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

}  // namespace kal::chatim
