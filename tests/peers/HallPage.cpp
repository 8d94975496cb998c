/*
 * Runs a small web site for tests on a thread of its own. The constructor starts the thread and
 * blocks until run() has set up the responder and handed over the page's address through a
 * promise. Later reads of the request log are queued to that thread's event loop, and the
 * destructor ends the loop and joins the thread.
 */
#include "tests/peers/HallPage.h"

#include <QEventLoop>
#include <QMetaObject>
#include <future>
#include <stdexcept>

#include "tests/peers/HttpResponder.h"

namespace kal::test {

QByteArray HallPageHtml(const QByteArray& extra) {
    QByteArray page = R"(<html><head><meta charset="utf-8"><title>88vox 社区大厅</title>
<style>
body { margin: 0; font: 13px sans-serif; color: #16466e; background: #a3ddeb; }
#top { background: #1b6fa8; color: #fff; padding: 10px 18px; }
#top h1 { margin: 0; font-size: 20px; display: inline; }
#top span { margin-left: 16px; }
#here { float: right; }
.box { margin: 14px 18px; background: #fff; border: 1px solid #6fb4d6; }
.box h2 { margin: 0; padding: 6px 10px; font-size: 14px; background: #d8eef7; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 6px 10px; text-align: left; border-top: 1px solid #e2eff5; }
a { color: #0b62a4; }
</style></head><body>
<div id="top"><h1>88vox 社区大厅</h1><span>文明聊天，快乐交友</span><span id="here"></span></div>
<div class="box"><h2>房间列表</h2><table>
<tr><th>房间号</th><th>房间名称</th><th>线路</th><th>在线人数</th><th></th></tr>
<tr><td>205</td><td>测试房间</td><td>线路二</td><td>2 / 200</td>
<td><a id="enter" href="kalroomid:205,1">进入房间</a></td></tr>
<tr><td>206</td><td>音乐之声</td><td>线路三</td><td>0 / 200</td>
<td><a id="enter206" href="kalroomid:206,1">进入房间</a></td></tr>
</table></div>
<div class="box"><h2>我的收藏</h2><table>
<tr><td>205</td><td>测试房间</td><td><a id="enterfav" href="kalroomid:205,1">进入房间</a></td>
<td><a id="delete" href="delroomid:205">删除收藏</a></td></tr>
</table></div>
)";
    // The body is still open here; the last piece closes it after the script.
    page += extra;
    page += R"(<script>
function SetRoomName(id, name, flag) {
  document.body.setAttribute('data-room', JSON.stringify([id, name, flag]));
  document.getElementById('here').textContent = id ? '您在：' + name + '(' + id + ')' : '';
}
</script></body></html>)";
    return page;
}

// The responder is made, served from and destroyed on this thread: its sockets belong to the
// thread's event loop.
class HallPage::Thread : public QThread {
public:
    explicit Thread(QByteArray html) : html_(std::move(html)) {}
    void run() override {
        HttpResponder web;
        web.ServeAnyQuery(QString::fromLatin1(kHallPagePath), "text/html; charset=utf-8", html_);
        web.Serve(QString::fromLatin1(kCommunityPagePath), "text/html; charset=utf-8",
                  "<html><head><title>交友社区</title></head><body><h3 id=\"page\">交友社区</h3>"
                  "<p>这是测试服务器的交友社区页面。</p></body></html>");
        web.Serve(QString::fromLatin1(kRegisterPagePath), "text/html; charset=utf-8",
                  "<html><head><title>用户注册</title></head><body><h3 id=\"page\">用户注册</h3>"
                  "<p>这是测试服务器的注册页面。</p></body></html>");
        // Must be set before the promise: whoever returns from WaitReady() can then rely on seeing
        // the pointer.
        web_ = &web;
        // An empty address when no port could be had.
        ready_.set_value(
            web.Port() == 0 ? std::string()
                            : web.Url(QString::fromLatin1(kHallPagePath)).toString().toStdString());
        // Serves until quit(); the responder is destroyed when run() returns.
        exec();
        web_ = nullptr;
    }
    // Works once only, since a second get_future() on the same promise throws. The constructor
    // makes that one call.
    std::string WaitReady() { return ready_.get_future().get(); }
    HttpResponder* Web() const { return web_; }

private:
    QByteArray html_;
    std::promise<std::string> ready_;
    HttpResponder* web_ = nullptr;
};

HallPage::HallPage(QByteArray html) : thread_(std::make_unique<Thread>(std::move(html))) {
    thread_->start();
    address_ = thread_->WaitReady();
    if (address_.empty()) {
        // A constructor that throws gets no destructor call, so the thread is ended here;
        // destroying a QThread that still runs aborts the program.
        thread_->quit();
        thread_->wait();
        throw std::runtime_error("the hall page's web server found no port");
    }
}

// Cuts the hall path off the end of the address, which leaves scheme, host and port, and appends
// `path`, which must start with a slash.
std::string HallPage::PageAddress(const char* path) const {
    return address_.substr(0, address_.size() - std::string(kHallPagePath).size()) + path;
}

HallPage::~HallPage() {
    thread_->quit();
    thread_->wait();
}

// The lambda runs on the responder's thread while the caller waits, so it can fill the local list
// by reference. A call from the responder's own thread would wait for itself forever.
QList<QByteArray> HallPage::RequestLines() const {
    QList<QByteArray> lines;
    HttpResponder* web = thread_->Web();
    QMetaObject::invokeMethod(
        web, [&] { lines = web->RequestLines(); }, Qt::BlockingQueuedConnection);
    return lines;
}

}  // namespace kal::test
