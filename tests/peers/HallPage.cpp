#include "tests/peers/HallPage.h"

#include <QEventLoop>
#include <QMetaObject>
#include <future>
#include <stdexcept>

#include "tests/peers/HttpResponder.h"

namespace kal::test {

QByteArray HallPageHtml() {
    return R"(<html><body style="margin:0">
<a id="enter" href="kalroomid:205,1" style="display:block;height:30px">房间205</a>
<a id="nocomma" href="kalroomid:205" style="display:block;height:30px">无逗号</a>
<a id="delete" href="delroomid:205" style="display:block;height:30px">删除205</a>
<a id="delzero" href="delroomid:0" style="display:block;height:30px">删除0</a>
<script>
function SetRoomName(id, name, flag) {
  document.body.setAttribute('data-room', JSON.stringify([id, name, flag]));
}
</script></body></html>)";
}

// The responder is made, served from and destroyed on this thread: its sockets belong to the
// thread's event loop.
class HallPage::Thread : public QThread {
public:
    void run() override {
        HttpResponder web;
        web.ServeAnyQuery(QString::fromLatin1(kHallPagePath), "text/html; charset=utf-8",
                          HallPageHtml());
        web.Serve(QString::fromLatin1(kCommunityPagePath), "text/html; charset=utf-8",
                  "<html><head><title>交友社区</title></head><body><h3 id=\"page\">交友社区</h3>"
                  "<p>这是测试服务器的交友社区页面。</p></body></html>");
        web.Serve(QString::fromLatin1(kRegisterPagePath), "text/html; charset=utf-8",
                  "<html><head><title>用户注册</title></head><body><h3 id=\"page\">用户注册</h3>"
                  "<p>这是测试服务器的注册页面。</p></body></html>");
        web_ = &web;
        // An empty address when no port could be had.
        ready_.set_value(
            web.Port() == 0 ? std::string()
                            : web.Url(QString::fromLatin1(kHallPagePath)).toString().toStdString());
        exec();
        web_ = nullptr;
    }
    std::string WaitReady() { return ready_.get_future().get(); }
    HttpResponder* Web() const { return web_; }

private:
    std::promise<std::string> ready_;
    HttpResponder* web_ = nullptr;
};

HallPage::HallPage() : thread_(std::make_unique<Thread>()) {
    thread_->start();
    address_ = thread_->WaitReady();
    if (address_.empty()) {
        thread_->quit();
        thread_->wait();
        throw std::runtime_error("the hall page's web server found no port");
    }
}

std::string HallPage::PageAddress(const char* path) const {
    return address_.substr(0, address_.size() - std::string(kHallPagePath).size()) + path;
}

HallPage::~HallPage() {
    thread_->quit();
    thread_->wait();
}

QList<QByteArray> HallPage::RequestLines() const {
    QList<QByteArray> lines;
    HttpResponder* web = thread_->Web();
    QMetaObject::invokeMethod(
        web, [&] { lines = web->RequestLines(); }, Qt::BlockingQueuedConnection);
    return lines;
}

}  // namespace kal::test
