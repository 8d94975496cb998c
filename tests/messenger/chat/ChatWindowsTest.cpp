// The conversation windows inside real main windows, each logged in to the scripted server in
// this process: routing, the send path and its 10086, receiving through the tray, the
// temporary window of a stranger, blacklisted senders, hostile message HTML, the link table,
// the close query and the history viewer.
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatHistory.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/DateTime.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/html/HtmlEdit.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

// Forwards to a main window but records what the windows ask of it.
class RecordingHost : public TChatHost {
public:
    explicit RecordingHost(TfrmChatIM& main) : main_(main) {}
    TChatIMCore& Core() override { return main_.Core(); }
    QWidget* OwnerWindow() override { return &main_; }
    TTransmitFileManage& Transfers() override { return main_.Transfers(); }
    TReostHandShakeManage& RemoteDesktops() override { return main_.RemoteDesktops(); }
    void PeerLink(TPeerLinkAction action, const QString& key) override {
        links.emplace_back(action, key);
    }
    void ShowAddFriend(std::uint32_t userId, const QString& nickname) override {
        addFriend.emplace_back(userId, nickname);
    }
    std::vector<std::pair<TPeerLinkAction, QString>> links;
    std::vector<std::pair<std::uint32_t, QString>> addFriend;

private:
    TfrmChatIM& main_;
};

class FileSession : public TTransmitFileSession {
public:
    FileSession(std::string key, std::uint32_t window, std::uint32_t partner)
        : TTransmitFileSession(Direction::Received, Kind::File, std::move(key), window, partner) {}
};

class DesktopSession : public TReostHandShakeSession {
public:
    DesktopSession(std::uint32_t peer, std::string key)
        : TReostHandShakeSession(Direction::Received, peer, std::move(key), 0) {}
};

// Receives what the program would hand to the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST_F(ChatWindowsTest, RoutingOpensOneWindowPerPartnerAndOneHistoryViewer) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* first = GetChatSingleForm(a, kUserB);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "与 用户二 聊天中");
    EXPECT_EQ(GetChatSingleForm(a, kUserB), first);
    EXPECT_EQ(FindChatSingleForm(kUserB), first);
    // No friend of that id: nothing opens, nothing is found.
    EXPECT_EQ(GetChatSingleForm(a, 4242), nullptr);
    Settle();
    EXPECT_EQ(FindChatSingleForm(4242), nullptr);

    TUserRecord stranger;
    stranger.UserID = kStranger;
    stranger.NickName = "<i>路人甲</i>";
    stranger.GroupID = -2;
    TfrmChatTemp* temp = GetChatTempForm(a, stranger);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->windowTitle(), "与 路人甲 临时聊天中");
    EXPECT_EQ(GetChatTempForm(a, stranger), temp);
    EXPECT_EQ(FindChatTempForm(kStranger), temp);
    EXPECT_EQ(FindChatSingleForm(kStranger), nullptr);

    TfrmChatHistory* viewer = ShowChatHistory(a, kUserB, "用户二");
    ASSERT_NE(viewer, nullptr);
    // A second partner brings up the open viewer unchanged.
    EXPECT_EQ(ShowChatHistory(a, kStranger, "路人甲"), viewer);
    EXPECT_EQ(viewer->PartnerID(), kUserB);
    EXPECT_EQ(FindChatHistory(), viewer);

    // The main window's signals reach the same windows.
    emit a.OpenChatRequested(kUserB);
    EXPECT_EQ(FindChatSingleForm(kUserB), first);
    emit a.HistoryRequested();
    EXPECT_EQ(FindChatHistory(), viewer);

    first->close();
    Settle();
    EXPECT_EQ(FindChatSingleForm(kUserB), nullptr);
}

// Enter in A's window sends one 10086 whose every field sits where the layout puts it; B
// learns of it through the tray, opens it from there and sees it once with its pictures; the
// answer shows at once in A's open window.
TEST_F(ChatWindowsTest, MessageTravelsThroughTheServerAndTheTray) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);
    HtmlEdit* editor = wa->ChatPanel()->Editor();
    editor->setFocus();
    (editor)->insertPlainText(QString::fromUtf8("你好 <b>"));
    editor->InsertEmotion(3);
    editor->InsertEmotion3D(11);
    const TDateTime before = NowDateTime();
    QTest::keyClick(editor, Qt::Key_Return);

    ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, 1, 10s));
    const std::vector<ImRequest> sent = server_->RequestsOf(cmd::SingleChat);
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<std::uint8_t>& p = sent[0].bytes;
    ASSERT_GT(Price3D(11), 0u);  // the price must show in the record
    ExpectChatMessageLayout(p, kUserA, "用户一", kUserB, Price3D(11), before);
    const std::uint32_t n = ByteReader(p).At(74).U32();
    const QString text = QString::fromStdString(
        Gbk::ToUtf8(std::string_view(reinterpret_cast<const char*>(&p[78]), n)));
    EXPECT_TRUE(text.startsWith("<FONT STYLE=\"font:10pt 宋体; color:#000000\">  "))
        << text.toStdString();
    EXPECT_TRUE(text.contains("你好")) << text.toStdString();
    EXPECT_TRUE(text.contains("\\e0003")) << text.toStdString();
    EXPECT_TRUE(text.contains("\\E0011")) << text.toStdString();
    EXPECT_TRUE(server_->Violations().empty());

    // A's own side: shown once, stored read.
    EXPECT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("你好"); }));
    const ChatMsgList ownRows = a.Core().History.GetChatHistory(kUserB);
    ASSERT_EQ(ownRows.size(), 1u);
    EXPECT_EQ(ownRows[0].Record.UserID, kUserA);
    EXPECT_TRUE(a.Core().History.GetChatMessages(kUserB, false).empty());

    // B: nothing open, so the tray blinks with the friend's icon.
    ASSERT_TRUE(WaitFor([&] { return b.Core().PendingSenders.Contains(kUserA); }));
    EXPECT_TRUE(WaitFor([&] { return b.TipTimerActive() && b.TrayIconIndex() == 5; }));
    EXPECT_EQ(FindChatSingleForm(kUserA), nullptr);

    b.TrayIconDblClick();
    TfrmChatSingle* wb = FindChatSingleForm(kUserA);
    ASSERT_NE(wb, nullptr);
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wb->Transcript()).contains("你好"); }));
    QTest::qWait(800);  // the window's one load is long done; nothing may come twice
    const QString html = BodyHtml(*wb->Transcript());
    EXPECT_EQ(Occurrences(BodyText(*wb->Transcript()), "你好"), 1);
    EXPECT_TRUE(html.contains("Emotion/0003.gif")) << html.toStdString();
    EXPECT_TRUE(html.contains("Emotion3D/0011.gif")) << html.toStdString();
    // What A typed as markup is text.
    EXPECT_TRUE(BodyText(*wb->Transcript()).contains("<b>"));
    EXPECT_FALSE(b.Core().PendingSenders.Contains(kUserA));
    EXPECT_TRUE(b.Core().History.GetChatMessages(kUserA, false).empty());
    ASSERT_EQ(b.Core().History.GetChatHistory(kUserA).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return !b.TipTimerActive(); }));

    // B answers; A's open window shows it at once.
    HtmlEdit* answer = wb->ChatPanel()->Editor();
    answer->setFocus();
    (answer)->insertPlainText(QString::fromUtf8("收到了"));
    QTest::keyClick(answer, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("收到了"); }));
    EXPECT_FALSE(a.Core().PendingSenders.Contains(kUserB));
    EXPECT_TRUE(a.Core().History.GetChatMessages(kUserB, false).empty());
}

TEST_F(ChatWindowsTest, SendButtonAndLoggedOutAndEmptyInput) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = GetChatSingleForm(a, kUserB);
    ASSERT_NE(w, nullptr);
    auto* send = w->findChild<QPushButton*>("btnSend");
    // Nothing typed: nothing shown, nothing sent.
    QTest::mouseClick(send, Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_EQ(server_->RequestCount(cmd::SingleChat), 0u);

    (w->ChatPanel()->Editor())->insertPlainText(QString::fromUtf8("按钮发送"));
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, 1, 10s));
    const auto parsed = ParseChatMessage(server_->RequestsOf(cmd::SingleChat)[0].bytes);
    ASSERT_TRUE(parsed);
    // The button's message has no blanks before the text.
    EXPECT_TRUE(QString::fromStdString(parsed->Text).contains("\">按钮发送"));

    // A nickname past 30 GBK bytes goes out without its tags, cut on a character boundary.
    std::string longNick = "a";
    for (int i = 0; i < 16; ++i) longNick += "长";
    a.Core().OwnUser.NickName = "<b>" + longNick + "</b>";
    (w->ChatPanel()->Editor())->insertPlainText(QString::fromUtf8("长名字"));
    const TDateTime before = NowDateTime();
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, 2, 10s));
    std::string cut = "a";
    for (int i = 0; i < 14; ++i) cut += "长";  // 29 bytes: the 15th character would make 31
    ExpectChatMessageLayout(server_->RequestsOf(cmd::SingleChat)[1].bytes, kUserA, cut, kUserB, 0,
                            before);

    // Logged out: shown with the notice, neither sent nor stored.
    a.Core().OwnUser.LoginState = kLoginStateLoggedOut;
    (w->ChatPanel()->Editor())->insertPlainText(QString::fromUtf8("离线消息"));
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*w->Transcript()).contains("提示: 你没有登录无法发送消息"); }));
    (w->ChatPanel()->Editor())->insertPlainText(QString::fromUtf8("回车离线"));
    QTest::keyClick(w->ChatPanel()->Editor(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*w->Transcript()).contains("提示: 你没有登录无法发送信息"); }));
    QTest::qWait(300);
    EXPECT_EQ(server_->RequestCount(cmd::SingleChat), 2u);
    a.Core().OwnUser.LoginState = kLoginStateLoggedIn;
    EXPECT_EQ(a.Core().History.GetChatHistory(kUserB).size(), 2u);
}

// A message that the channel gives up (the server is gone: no send of it is acknowledged) ends
// marked in the sender's window, while the one that arrived stays as it was. One given up after
// its window closed blinks the tray and shows, marked, when the conversation opens again.
TEST_F(ChatWindowsTest, UndeliveredMessagesAreMarkedInTheirConversation) {
    TfrmChatIM& a = LogIn(kUserA);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);
    const auto type = [](TfrmChatSingle* w, const char* text) {
        HtmlEdit* editor = w->ChatPanel()->Editor();
        editor->setFocus();
        editor->insertPlainText(QString::fromUtf8(text));
        QTest::keyClick(editor, Qt::Key_Return);
    };
    const QString undelivered = QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('.undelivered'),"
        "  function (b) { return b.innerText; }).join('|')");

    type(wa, "送到了");
    ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, 1, 10s));
    server_.reset();
    type(wa, "丢了");
    ASSERT_TRUE(
        WaitFor([&] { return BodyText(*wa->Transcript()).contains("消息发送失败"); }, 30000))
        << BodyHtml(*wa->Transcript()).toStdString();
    const QString marked = Eval(*wa->Transcript(), undelivered).toString();
    EXPECT_TRUE(marked.contains("丢了")) << marked.toStdString();
    EXPECT_FALSE(marked.contains("送到了")) << marked.toStdString();
    EXPECT_EQ(Occurrences(BodyText(*wa->Transcript()), "消息发送失败"), 1);
    EXPECT_FALSE(a.Core().PendingSenders.Contains(kUserB));

    type(wa, "关窗之后");
    wa->close();
    Settle();
    ASSERT_EQ(FindChatSingleForm(kUserB), nullptr);
    ASSERT_TRUE(WaitFor([&] { return a.Core().PendingSenders.Contains(kUserB); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return a.TipTimerActive(); }));
    a.TrayIconDblClick();
    TfrmChatSingle* again = FindChatSingleForm(kUserB);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(WaitFor([&] { return BodyText(*again->Transcript()).contains("消息发送失败"); }))
        << BodyHtml(*again->Transcript()).toStdString();
    const QString shown = Eval(*again->Transcript(), undelivered).toString();
    EXPECT_TRUE(shown.contains("关窗之后")) << shown.toStdString();
    EXPECT_FALSE(a.Core().PendingSenders.Contains(kUserB));
}

// The server stops in the middle of a long conversation: the failed message's mark, which comes
// seconds after the line, is inside the visible part of the transcript (its rectangle read
// against the view), as the line itself was.
TEST_F(ChatWindowsTest, AFailureMarkBelowTheFoldIsBroughtIntoView) {
    TfrmChatIM& a = LogIn(kUserA);
    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);
    for (int i = 0; i < 60; ++i) wa->Transcript()->AddTip(2, QStringLiteral("早先的话 %1").arg(i));
    server_.reset();
    HtmlEdit* editor = wa->ChatPanel()->Editor();
    editor->setFocus();
    editor->insertPlainText(QStringLiteral("丢了"));
    QTest::keyClick(editor, Qt::Key_Return);
    const QString mark = QStringLiteral(
        "(function () { const m = document.querySelector('.undelivered font[color=red]');"
        "  if (!m) return 'none';"
        "  const r = m.getBoundingClientRect();"
        "  return r.top >= 0 && r.bottom <= window.innerHeight ? 'in' :"
        "    'out ' + r.top + '-' + r.bottom + ' of ' + window.innerHeight; })()");
    ASSERT_TRUE(WaitFor([&] { return Eval(*wa->Transcript(), mark).toString() != "none"; }, 30000))
        << BodyHtml(*wa->Transcript()).toStdString();
    EXPECT_TRUE(WaitFor([&] { return Eval(*wa->Transcript(), mark).toString() == "in"; }))
        << Eval(*wa->Transcript(), mark).toString().toStdString();
    EXPECT_GT(
        Eval(*wa->Transcript(), QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);
}

// A stranger's message waits in the tray; opening it gives a temporary window with "加为好友"
// that asks the add-friend dialog for a stranger and refuses a friend. A blacklisted user's
// message is stored but announced nowhere.
TEST_F(ChatWindowsTest, StrangerOpensTemporaryWindowAndBlacklistedStaysQuiet) {
    TfrmChatIM& b = LogIn(kUserB);
    TfrmChatIM& s = LogIn(kStranger);
    TfrmChatIM& x = LogIn(kBlacklisted);
    s.Core().SendCommand(
        BuildChatMessage(s.Core().OwnUser, kUserB, "<FONT>陌生人来信</FONT>", 0, NowDateTime()));
    x.Core().SendCommand(
        BuildChatMessage(x.Core().OwnUser, kUserB, "<FONT>黑名单来信</FONT>", 0, NowDateTime()));
    ASSERT_TRUE(WaitFor([&] { return b.Core().PendingSenders.Contains(kStranger); }));
    ASSERT_TRUE(WaitFor([&] {
        try {
            return b.Core().History.GetChatHistory(kBlacklisted).size() == 1;
        } catch (const HistoryError&) {
            return false;
        }
    }));
    EXPECT_FALSE(b.Core().PendingSenders.Contains(kBlacklisted));
    EXPECT_EQ(FindChatTempForm(kStranger), nullptr);
    EXPECT_EQ(FindChatSingleForm(kBlacklisted), nullptr);
    EXPECT_EQ(FindChatTempForm(kBlacklisted), nullptr);

    b.TrayIconDblClick();
    TfrmChatTemp* temp = FindChatTempForm(kStranger);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->windowTitle(), "与 路人甲 临时聊天中");
    auto* add = temp->findChild<QPushButton*>("btnAddFriend");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "加为好友");
    ASSERT_TRUE(WaitFor([&] { return BodyText(*temp->Transcript()).contains("陌生人来信"); }));
    EXPECT_FALSE(b.Core().PendingSenders.Contains(kStranger));
    // The blacklisted message never reaches a window or the pending list.
    EXPECT_EQ(FindChatSingleForm(kBlacklisted), nullptr);
    EXPECT_EQ(FindChatTempForm(kBlacklisted), nullptr);
    EXPECT_FALSE(b.Core().PendingSenders.Contains(kBlacklisted));

    // "加为好友" of a stranger opens the add-friend dialog; the same window for a friend
    // refuses with its notice.
    RecordingHost host(b);
    auto* own = new TfrmChatTemp(host, &b);
    TUserRecord record = *b.Core().UserStore.FindFriend(kStranger);
    record.UserID = kStranger;
    own->InitChat(record);
    own->btnAddFriendClick();
    ASSERT_EQ(host.addFriend.size(), 1u);
    EXPECT_EQ(host.addFriend[0].first, kStranger);
    EXPECT_EQ(host.addFriend[0].second, "路人甲");
    own->close();
    auto* friendTemp = new TfrmChatTemp(host, &b);
    friendTemp->InitChat(*b.Core().UserStore.FindFriend(kUserA));
    friendTemp->show();
    friendTemp->btnAddFriendClick();
    EXPECT_EQ(host.addFriend.size(), 1u);
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*friendTemp->Transcript()).contains("对方已经是您的好友，不可重复添加！");
    }));
    friendTemp->close();
}

// Whatever a message holds, the transcript shows harmless text: no script, no event handler,
// no script link, no action link of ours.
TEST_F(ChatWindowsTest, HostileMessageShowsAsHarmlessText) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    TfrmChatSingle* wb = GetChatSingleForm(b, kUserA);
    ASSERT_NE(wb, nullptr);
    const std::string hostile =
        "<FONT STYLE=\"font:10pt 宋体\">before<script>document.title='owned'</script>"
        "<img src=x onerror=\"document.title='owned'\">"
        "<a href=\"javascript:document.title='owned'\">js-link</a>"
        "<a href=\"TFAccept_deadbeef\">fake-accept</a>"
        "<a href=\"File://_/etc/passwd\">fake-file</a>"
        "<iframe src=\"http://127.0.0.1/\"></iframe>"
        "<div onclick=\"x()\" style=\"background:url(javascript:x)\">after</div></FONT>";
    a.Core().SendCommand(BuildChatMessage(a.Core().OwnUser, kUserB, hostile, 0, NowDateTime()));
    HtmlView& view = *wb->Transcript();
    ASSERT_TRUE(WaitFor([&] { return BodyText(view).contains("after"); }));
    const QString check = Eval(view, R"JS(
        (function () {
          var bad = [];
          if (document.querySelectorAll('script,iframe,object,embed').length) bad.push('element');
          document.querySelectorAll('*').forEach(function (e) {
            for (var i = 0; i < e.attributes.length; ++i) {
              var n = e.attributes[i].name.toLowerCase(), v = e.attributes[i].value.toLowerCase();
              if (n.indexOf('on') === 0) bad.push('handler ' + n);
              if (v.indexOf('javascript:') >= 0) bad.push('script url in ' + n);
            }
          });
          document.querySelectorAll('a[href]').forEach(function (a) {
            var h = a.getAttribute('href');
            if (!/^https?:/i.test(h)) bad.push('link ' + h);
          });
          if (document.title === 'owned') bad.push('title');
          return bad.length ? bad.join(';') : 'clean';
        })()
    )JS")
                              .toString();
    EXPECT_EQ(check, "clean") << check.toStdString();
    const QString text = BodyText(view);
    EXPECT_TRUE(text.contains("before"));
    EXPECT_TRUE(text.contains("js-link"));
    EXPECT_TRUE(text.contains("fake-accept"));
}

// The link table: action links act only on what our own code recorded; a web link goes to the
// browser and the transcript stays.
TEST_F(ChatWindowsTest, LinksActOnlyOnWhatWasRecorded) {
    TfrmChatIM& a = LogIn(kUserA);
    RecordingHost host(a);
    auto* w = new TfrmChatSingle(host, &a);
    ASSERT_TRUE(w->InitChat(kUserB));
    w->show();
    std::vector<QString> opened;
    w->OpenFile = [&](const QString& path) {
        opened.push_back(path);
        return true;
    };
    std::vector<QString> saveAsked;
    QString saveTarget;
    w->ChooseSaveFile = [&](const QString& proposed) {
        saveAsked.push_back(proposed);
        return saveTarget;
    };

    // The table itself: prefixes without regard to case, "about:" parts removed, the key after
    // the first underscore.
    struct Case {
        const char* raw;
        TChatLinkKind kind;
        const char* key;
    };
    const Case cases[] = {
        {"about:blankTFCancel_k1", TChatLinkKind::FileCancel, "k1"},
        {"tfcancel_k2", TChatLinkKind::FileCancel, "k2"},
        {"TFileSav_10001_R1.jpg", TChatLinkKind::SaveScreenshot, "10001_R1.jpg"},
        {"TFAccept_a_b", TChatLinkKind::FileAccept, "a_b"},
        {"TFdecline_k", TChatLinkKind::FileDecline, "k"},
        {"TFStop_k", TChatLinkKind::FileStop, "k"},
        {"File://_/tmp/x%20y", TChatLinkKind::OpenFile, "/tmp/x%20y"},
        {"AHAccept_1", TChatLinkKind::AudioCard, "1"},
        {"VHAccept_77", TChatLinkKind::VideoAccept, "77"},
        {"RHdecline_k", TChatLinkKind::DesktopDecline, "k"},
        {" about:RHStop_k ", TChatLinkKind::DesktopStop, "k"},
        {"http://example.com/", TChatLinkKind::None, "http://example.com/"},
    };
    for (const Case& c : cases) {
        const TChatLink link = TfrmChatSingle::ParseLink(QString::fromUtf8(c.raw));
        EXPECT_EQ(link.Kind, c.kind) << c.raw;
        if (c.kind != TChatLinkKind::None) {
            EXPECT_EQ(link.Key, QString::fromUtf8(c.key)) << c.raw;
        }
    }
    EXPECT_EQ(TfrmChatSingle::LinkKey("nokey"), "nokey");

    // Session keys: only a session of this window (files) or of this friend (desktop) acts.
    const quint32 token = w->WindowToken();
    a.Transfers().Add(std::make_unique<FileSession>("ownkey", token, kUserB));
    a.Transfers().Add(std::make_unique<FileSession>("otherkey", token + 1, kUserB));
    a.RemoteDesktops().Add(std::make_unique<DesktopSession>(kUserB, "deskkey"));
    w->kalWBView1BeforeNavigate2("TFAccept_unknown");
    w->kalWBView1BeforeNavigate2("TFAccept_otherkey");
    w->kalWBView1BeforeNavigate2("RHAccept_nokey");
    EXPECT_TRUE(host.links.empty());
    w->kalWBView1BeforeNavigate2("tfaccept_OWNKEY");
    w->kalWBView1BeforeNavigate2("RHStop_deskkey");
    ASSERT_EQ(host.links.size(), 2u);
    EXPECT_EQ(host.links[0].first, TPeerLinkAction::FileAccept);
    EXPECT_EQ(host.links[0].second, "OWNKEY");
    EXPECT_EQ(host.links[1].first, TPeerLinkAction::DesktopStop);

    // Files: a path in a page opens nothing; what we recorded opens.
    const std::filesystem::path file = root_ / "received file.txt";
    Write(file, "content");
    w->kalWBView1BeforeNavigate2("File://_" + QString::fromStdString(file.string()));
    w->kalWBView1BeforeNavigate2("File://_/etc/passwd");
    EXPECT_TRUE(opened.empty());
    const QString openLink = w->RecordOpenFileLink(QString::fromStdString(file.string()));
    w->kalWBView1BeforeNavigate2(openLink);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QString::fromStdString(file.string()));

    // Saving a screenshot: only a recorded picture; onto its own path nothing is copied.
    const std::filesystem::path shot = root_ / "shot.jpg";
    Write(shot, "picture");
    w->kalWBView1BeforeNavigate2("TFileSav_10001_shot.jpg");
    EXPECT_TRUE(saveAsked.empty());
    const QString saveLink = w->RecordSaveFileLink(QString::fromStdString(shot.string()));
    saveTarget = QString::fromStdString(shot.string());
    w->kalWBView1BeforeNavigate2(saveLink);
    ASSERT_EQ(saveAsked.size(), 1u);
    EXPECT_EQ(saveAsked[0], "截屏图.bmp");
    EXPECT_EQ(Read(shot), "picture");
    const std::filesystem::path copy = root_ / "copy.bmp";
    Write(copy, "old");
    saveTarget = QString::fromStdString(copy.string());
    w->kalWBView1BeforeNavigate2(saveLink);
    EXPECT_EQ(Read(copy), "picture");

    // A web link in the transcript goes to the browser; the transcript stays as it was.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    w->Transcript()->AddHtml("<a id=\"web\" href=\"http://example.com/page\">网页</a> 还在");
    ASSERT_TRUE(WaitFor([&] { return BodyText(*w->Transcript()).contains("还在"); }));
    Eval(*w->Transcript(), "document.getElementById('web').click(); true");
    EXPECT_TRUE(WaitFor([&] { return catcher.urls.size() == 1; }));
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl("http://example.com/page"));
    QTest::qWait(300);
    EXPECT_TRUE(BodyText(*w->Transcript()).contains("还在"));
    w->close();
}

// The close query keeps the window open while a transfer or a desktop session of it runs.
TEST_F(ChatWindowsTest, CloseQueryAsksWhileSessionsRun) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = GetChatSingleForm(a, kUserB);
    ASSERT_NE(w, nullptr);
    a.Transfers().Add(std::make_unique<FileSession>("f1", w->WindowToken(), kUserB));

    answers = {false};
    w->close();
    Settle();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "你有一个传送文件任务尚未结束, 是否现在结束?");
    EXPECT_EQ(FindChatSingleForm(kUserB), w);
    EXPECT_EQ(a.Transfers().Count(), 1u);

    a.RemoteDesktops().Add(std::make_unique<DesktopSession>(kUserB, "d1"));
    answers = {true, false};
    w->close();
    // "Yes" stops the transfer; the second close finds the desktop session and asks again.
    ASSERT_TRUE(WaitFor([&] { return questions.size() == 3; }));
    EXPECT_EQ(questions[2], "你有一个观看桌面任务尚未结束, 是否现在结束?");
    EXPECT_EQ(a.Transfers().Count(), 0u);
    EXPECT_EQ(FindChatSingleForm(kUserB), w);

    answers = {true};
    w->close();
    EXPECT_EQ(a.RemoteDesktops().Count(), 0u);
    EXPECT_EQ(FindChatSingleForm(kUserB), w);  // refused either way: the user closes again
    w->close();
    Settle();
    EXPECT_EQ(FindChatSingleForm(kUserB), nullptr);
}

// 45 stored messages page as three pages; export, then import into a fresh data folder, gives
// the same 45 rows; an emptied partner leaves every paging button unusable.
TEST_F(ChatWindowsTest, HistoryViewerPagesExportsAndImports) {
    TfrmChatIM& a = LogIn(kUserA);
    TdatChatIM& store = a.Core().History;
    for (int i = 0; i < 45; ++i) {
        const bool own = i % 2 == 0;
        store.AddChatMessage(own ? kUserA : kUserB, own ? "用户一" : "用户二",
                             own ? kUserB : kUserA, own ? "用户二" : "用户一",
                             "<FONT>第" + std::to_string(i) + "条 \\e0001</FONT>",
                             EncodeDateTime(2024, 5, 1, 10, i % 60, 0), true);
    }
    TfrmChatHistory* viewer = ShowChatHistory(a, 0, QString());
    ASSERT_NE(viewer, nullptr);
    // The own id and name over the friend tree stand whole: wide enough, and above the tree.
    {
        auto* panel = viewer->findChild<QGroupBox*>("FriendPanel");
        auto* tree = viewer->findChild<QTreeWidget*>("tvChoseFriend");
        ASSERT_TRUE(panel && tree);
        ASSERT_TRUE(WaitFor([&] { return panel->isVisible(); }));
        EXPECT_EQ(panel->title(), "10001(用户一)");
        const QFontMetrics metrics = panel->fontMetrics();
        EXPECT_GT(panel->width(), metrics.horizontalAdvance(panel->title()));
        EXPECT_GE(tree->mapTo(panel, QPoint(0, 0)).y(), metrics.height())
            << "the tree starts under the title";
    }
    auto* tip = viewer->findChild<QLabel*>("lblTip");
    auto* first = viewer->findChild<QPushButton*>("BtnFirst");
    auto* prev = viewer->findChild<QPushButton*>("BtnPrev");
    auto* next = viewer->findChild<QPushButton*>("BtnNext");
    auto* last = viewer->findChild<QPushButton*>("BtnLast");
    // Nothing chosen yet: only "首页".
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(prev->isEnabled() || next->isEnabled() || last->isEnabled());
    EXPECT_EQ(tip->text(), "第0页/共0页");

    ASSERT_TRUE(viewer->ChooseFriend(kUserB));
    EXPECT_EQ(tip->text(), "第3页/共3页");
    EXPECT_TRUE(first->isEnabled() && prev->isEnabled());
    EXPECT_FALSE(next->isEnabled() || last->isEnabled());
    EXPECT_TRUE(viewer->PageHtml().contains("第44条"));
    EXPECT_TRUE(viewer->PageHtml().contains("Emotion/0001.gif"));
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(tip->text(), "第2页/共3页");
    EXPECT_TRUE(next->isEnabled() && last->isEnabled());
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(tip->text(), "第1页/共3页");
    EXPECT_FALSE(prev->isEnabled() || first->isEnabled());
    // Moves stay within the pages.
    viewer->BtnPrevClick();
    EXPECT_EQ(tip->text(), "第1页/共3页");
    viewer->BtnLastClick();
    viewer->BtnNextClick();
    EXPECT_EQ(tip->text(), "第3页/共3页");

    // Search: an empty keyword is refused; a keyword finds across conversations.
    viewer->seachBtnClick();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "请输入搜索内容！");

    const std::filesystem::path exported = root_ / "history.txt";
    viewer->ChooseExportFile = [&](const QString& proposed) {
        EXPECT_EQ(proposed, QString::number(kUserB));
        return QString::fromStdString(exported.string());
    };
    viewer->outBtnClick();
    EXPECT_EQ(notices.back(), "保存聊天记录成功！");
    const ChatMsgList original = store.GetChatHistory(kUserB);
    ASSERT_EQ(original.size(), 45u);

    // Deleting empties the partner: an empty page and no usable paging button.
    viewer->delBtnClick();
    EXPECT_EQ(tip->text(), "第0页/共0页");
    EXPECT_FALSE(first->isEnabled() || prev->isEnabled() || next->isEnabled() || last->isEnabled());
    EXPECT_FALSE(viewer->PageHtml().contains("条"));
    viewer->close();
    windows_.clear();
    Settle();

    // A fresh data folder: the same user imports the file and has the same rows.
    const std::filesystem::path fresh = root_ / "fresh-data";
    ::setenv("KAL_DATA_DIR", fresh.c_str(), 1);
    TfrmChatIM& again = LogIn(kUserA);
    ASSERT_TRUE(again.Core().History.GetChatHistory(kUserB).empty());
    TfrmChatHistory* second = ShowChatHistory(again, 0, QString());
    second->ChooseImportFile = [&] { return QString::fromStdString(exported.string()); };
    second->inBtnClick();
    EXPECT_EQ(notices.back(), "导入聊天记录成功！");
    const ChatMsgList imported = again.Core().History.GetChatHistory(kUserB);
    ASSERT_EQ(imported.size(), original.size());
    for (std::size_t i = 0; i < imported.size(); ++i) {
        EXPECT_EQ(imported[i].Record, original[i].Record) << i;
        EXPECT_TRUE(QString::fromStdString(imported[i].Content).contains(QString("第%1条").arg(i)))
            << imported[i].Content;
    }
    ASSERT_TRUE(second->ChooseFriend(kUserB));
    EXPECT_EQ(second->findChild<QLabel*>("lblTip")->text(), "第3页/共3页");
}

// The one-to-one window's history panel: a toggle that widens the window and pages as the
// viewer does.
// A history that cannot be written loses no message: it is announced and shown when its window
// opens, and the user is told once that history is not being saved.
TEST_F(ChatWindowsTest, AnUnwritableHistoryStillShowsMessagesAndSaysSoOnce) {
    TfrmChatIM& a = LogIn(kUserA);
    // B's folder cannot hold a history: its place is taken by a file (root cannot write there
    // either).
    const std::filesystem::path folder = DataDir() / std::to_string(kUserB);
    std::filesystem::remove_all(folder);
    { std::ofstream(folder) << "in the way"; }
    TfrmChatIM& b = LogIn(kUserB);
    const auto notices = [&] {
        return std::count_if(boxes.begin(), boxes.end(), [](const std::string& box) {
            return box.find("不会被保存") != std::string::npos;
        });
    };
    EXPECT_EQ(notices(), 1);

    emit a.OpenChatRequested(kUserB);
    TfrmChatSingle* wa = FindChatSingleForm(kUserB);
    ASSERT_NE(wa, nullptr);
    for (const char* text : {"第一句", "第二句"}) {
        HtmlEdit* editor = wa->ChatPanel()->Editor();
        editor->setFocus();
        editor->insertPlainText(QString::fromUtf8(text));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    ASSERT_TRUE(server_->WaitForRequest(cmd::SingleChat, 2, 10s));
    ASSERT_TRUE(WaitFor([&] { return b.Core().PendingSenders.Contains(kUserA); }));
    EXPECT_TRUE(WaitFor([&] { return b.TipTimerActive(); }));

    b.TrayIconDblClick();
    TfrmChatSingle* wb = FindChatSingleForm(kUserA);
    ASSERT_NE(wb, nullptr);
    EXPECT_TRUE(WaitFor([&] {
        const QString shown = BodyText(*wb->Transcript());
        return shown.contains("第一句") && shown.contains("第二句");
    }));
    EXPECT_EQ(notices(), 1);
}

TEST_F(ChatWindowsTest, HistoryPanelTogglesAndPages) {
    TfrmChatIM& a = LogIn(kUserA);
    for (int i = 0; i < 21; ++i) {
        a.Core().History.AddChatMessage(kUserB, "用户二", kUserA, "用户一",
                                        "<FONT>历史" + std::to_string(i) + "</FONT>",
                                        EncodeDateTime(2024, 6, 1, 9, i, 0), true);
    }
    TfrmChatSingle* w = GetChatSingleForm(a, kUserB);
    ASSERT_NE(w, nullptr);
    auto* label = w->findChild<QLabel*>("lblPage");
    EXPECT_EQ(label->text(), "第0/0页");
    w->btnHistoryClick();
    EXPECT_TRUE(w->HistoryShown());
    EXPECT_EQ(w->width(), 675);
    EXPECT_EQ(w->findChild<QWidget*>("pnlRight")->width(), 250);
    EXPECT_EQ(label->text(), "第2/2页");
    EXPECT_TRUE(w->HistoryPageHtml().contains("历史20"));
    EXPECT_FALSE(w->HistoryPageHtml().contains("历史19"));
    // Two blanks before each entry, not the entity's text.
    EXPECT_TRUE(w->HistoryPageHtml().contains("&nbsp;&nbsp;<FONT>历史20"))
        << w->HistoryPageHtml().toStdString();
    EXPECT_FALSE(w->HistoryPageHtml().contains("&nbsp&nbsp"));
    w->btnPrevClick();
    EXPECT_EQ(label->text(), "第1/2页");
    EXPECT_TRUE(w->HistoryPageHtml().contains("历史0"));
    w->btnHistoryClick();
    EXPECT_FALSE(w->HistoryShown());
    EXPECT_EQ(w->width(), 595);
    EXPECT_EQ(w->findChild<QWidget*>("pnlRight")->width(), 170);
    EXPECT_EQ(w->History(), nullptr);
    // With the audio/video page shown, closing the history keeps the width.
    w->ShowAVPage(true);
    w->btnHistoryClick();
    w->btnHistoryClick();
    EXPECT_EQ(w->width(), 675);
    EXPECT_EQ(w->findChild<QWidget*>("pnlRight")->width(), 230);
}

}  // namespace
}  // namespace kal::test

#include "ChatWindowsTest.moc"
