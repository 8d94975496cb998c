#pragma once

#include <QUrl>
#include <functional>

namespace kal {

// Addresses that leave the program: only http and https ever reach the user's browser.
namespace WebLinks {
// True for an http or https address with a host.
bool IsWebUrl(const QUrl& url);
// Opens a web address in the user's browser; anything else is dropped. True when opened.
bool OpenOutside(const QUrl& url);
// Replaces the browser call (tests capture here instead of starting a browser); an empty
// function restores it. Returns the previous one.
using Opener = std::function<void(const QUrl&)>;
Opener SetOpener(Opener opener);
}  // namespace WebLinks

}  // namespace kal
