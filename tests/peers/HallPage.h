#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace kal::test {

class HttpResponder;

// The hall page's path, served whatever query the hall adds (UserID, password, IsHide).
inline constexpr char kHallPagePath[] = "/hall/index.aspx";
// The web site's other pages, which the messaging client opens: the community ([URL] AdLink)
// and the registration ([URL] Regist).
inline constexpr char kCommunityPagePath[] = "/community.html";
inline constexpr char kRegisterPagePath[] = "/register.html";

// The hall page as the hall server's web site serves it: a list of rooms (names, lines, members)
// whose links the hall claims ("kalroomid:" to enter, "delroomid:" to drop a favourite), room
// 205's entry link with id "enter" and its favourite's delete link with id "delete"; `extra`
// HTML goes below the lists. Its SetRoomName shows the room the user is in and keeps its
// arguments on the body's "data-room" attribute as a JSON array, where a test can read them
// (the page's own script world is out of the host's reach, the document is not).
QByteArray HallPageHtml(const QByteArray& extra = {});

// The hall page's web server on its own thread and event loop, so that a program without one
// (hall_server) or a test that blocks its own thread can serve the page. Every call is safe
// from any thread.
class HallPage {
public:
    // Serves `html` (the hall page above unless told otherwise).
    explicit HallPage(QByteArray html = HallPageHtml());
    ~HallPage();
    HallPage(const HallPage&) = delete;
    HallPage& operator=(const HallPage&) = delete;

    // The page's address without a query ("http://127.0.0.1:<port>/hall/index.aspx").
    std::string Address() const { return address_; }
    // The address of another page of the site ("http://127.0.0.1:<port>/community.html").
    std::string PageAddress(const char* path) const;
    // Every request line that came, in order ("GET /hall/index.aspx?UserID=... HTTP/1.1").
    QList<QByteArray> RequestLines() const;

private:
    class Thread;
    std::unique_ptr<Thread> thread_;
    std::string address_;
};

}  // namespace kal::test
