#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ipc/LocalEndpoint.h"

namespace kal {
namespace {

// Connects to path and writes bytes with plain system calls; the descriptor, or -1.
int RawSend(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::write(fd, bytes.constData(), bytes.size()) != bytes.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes every free descriptor of this process but one (under a lowered limit, so that this
// stays quick), and gives them all back when it goes.
class DescriptorFamine {
public:
    DescriptorFamine() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (lowestFree < 0) return;
        ::close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree) + 32;
        if (lowered.rlim_cur > saved_.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        if (errno != EMFILE || taken_.empty()) return;
        ::close(taken_.back());
        taken_.pop_back();
        started_ = true;
    }
    ~DescriptorFamine() {
        for (const int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorFamine(const DescriptorFamine&) = delete;
    DescriptorFamine& operator=(const DescriptorFamine&) = delete;

    bool Started() const { return started_; }
    // True when not one descriptor is left.
    static bool Exhausted() {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return errno == EMFILE;
        ::close(fd);
        return false;
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool started_ = false;
};

// Every test gets its own runtime folder, so that tests running side by side never meet.
class LocalEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    static LocalMessage Received(const QSignalSpy& spy, int i) {
        return spy.at(i).at(0).value<LocalMessage>();
    }
    // A connected socket that writes raw bytes, the way a broken or hostile sender would.
    static bool RawConnect(QLocalSocket& socket, const QString& cls, const QString& key) {
        socket.connectToServer(LocalEndpoint::SocketPath(cls, key));
        return socket.waitForConnected(1000);
    }
    static QByteArray Frame(const LocalMessage& msg) { return LocalFrame::Encode(msg).value(); }

    QTemporaryDir runtime_;
    QByteArray saved_;
};

TEST_F(LocalEndpointTest, MessagesArriveWithEveryField) {
    LocalEndpoint endpoint("TfrmChatIM", "12345");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);

    const QList<LocalMessage> cases = {
        {1135, 777, 1, {}},
        {74, 0xFFFFFFFFFFFFFFFFull, -1, QByteArray("nick\0name\0", 10)},
        {1512, 42, std::numeric_limits<qint64>::min(), QByteArray(70000, 'x')},
        {0xFFFFFFFFu, 0, std::numeric_limits<qint64>::max(), QByteArray("\xE5\xA5\xBD", 3)},
    };
    for (const auto& msg : cases) ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "12345", msg));
    for (int i = 0; i < 50 && spy.count() < cases.size(); ++i) QTest::qWait(20);
    ASSERT_EQ(spy.count(), cases.size());
    for (int i = 0; i < cases.size(); ++i) EXPECT_EQ(Received(spy, i), cases[i]) << "case " << i;
}

TEST_F(LocalEndpointTest, SendToNobodyFails) {
    EXPECT_FALSE(LocalEndpoint::Send("TfrmChatIM", "12345", {1490, 0, 0, {}}, 200));
}

TEST_F(LocalEndpointTest, ExistsFollowsTheListener) {
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatHall", "社区号码[5]"));
    {
        LocalEndpoint endpoint("TfrmChatHall", "社区号码[5]");
        ASSERT_TRUE(endpoint.Listen());
        EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatHall", "社区号码[5]"));
        EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatHall", "社区号码[6]"));
        EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "社区号码[5]"));
        endpoint.Close();
        EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatHall", "社区号码[5]"));
        EXPECT_FALSE(QFileInfo::exists(LocalEndpoint::SocketPath("TfrmChatHall", "社区号码[5]")));
        ASSERT_TRUE(endpoint.Listen());
    }
    // Destroying the endpoint closes it too.
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatHall", "社区号码[5]"));
}

TEST_F(LocalEndpointTest, ALiveNameIsNotTakenTwice) {
    LocalEndpoint first("TfrmChatIM", "12345");
    LocalEndpoint second("TfrmChatIM", "12345");
    LocalEndpoint other("TfrmChatIM", "12346");
    ASSERT_TRUE(first.Listen());
    EXPECT_FALSE(second.Listen());
    EXPECT_FALSE(second.IsListening());
    EXPECT_TRUE(other.Listen());

    QSignalSpy spy(&first, &LocalEndpoint::MessageReceived);
    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "12345", {1490, 0, 0, {}}));
    EXPECT_TRUE(spy.wait(1000));
}

TEST_F(LocalEndpointTest, AStaleSocketFileIsReplaced) {
    const QString path = LocalEndpoint::SocketPath("TfrmChatIM", "12345");
    ASSERT_FALSE(path.isEmpty());
    // What a crashed program leaves: a bound socket file with nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = path.toLocal8Bit();
    std::memcpy(addr.sun_path, native.constData(), native.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "12345"));

    LocalEndpoint endpoint("TfrmChatIM", "12345");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);
    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "12345", {1490, 1, 2, "x"}));
    ASSERT_TRUE(spy.wait(1000));
    EXPECT_EQ(Received(spy, 0), (LocalMessage{1490, 1, 2, "x"}));
}

TEST_F(LocalEndpointTest, BadLengthsDropTheConnectionButNotTheEndpoint) {
    LocalEndpoint endpoint("TfrmChatIM", "1");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);

    const quint32 lengths[] = {LocalFrame::kMaxBodySize + 1, 0xFFFFFFFFu, 0, 19};
    for (const quint32 length : lengths) {
        QLocalSocket raw;
        ASSERT_TRUE(RawConnect(raw, "TfrmChatIM", "1"));
        QByteArray frame = Frame({1135, 1, 1, {}});
        for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(length >> (8 * i));
        frame.append(QByteArray(64, 'z'));
        raw.write(frame);
        raw.flush();
        for (int i = 0; i < 50 && raw.state() != QLocalSocket::UnconnectedState; ++i)
            QTest::qWait(20);
        EXPECT_EQ(raw.state(), QLocalSocket::UnconnectedState) << "length " << length;
    }
    EXPECT_EQ(spy.count(), 0);

    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "1", {1490, 0, 0, {}}));
    ASSERT_TRUE(spy.wait(1000));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(LocalEndpointTest, TheLargestFrameArrivesAndOneByteMoreIsRefused) {
    LocalEndpoint endpoint("TfrmChatIM", "1");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);

    const qsizetype most = LocalFrame::kMaxBodySize - LocalFrame::kFixedBodySize;
    EXPECT_FALSE(LocalFrame::Encode({74, 0, 0, QByteArray(most + 1, 'a')}).has_value());
    EXPECT_FALSE(LocalEndpoint::Send("TfrmChatIM", "1", {74, 0, 0, QByteArray(most + 1, 'a')}));

    // Written without blocking: the receiving end is this very thread.
    QLocalSocket raw;
    ASSERT_TRUE(RawConnect(raw, "TfrmChatIM", "1"));
    const LocalMessage big{74, 9, 9, QByteArray(most, 'a')};
    raw.write(Frame(big));
    for (int i = 0; i < 100 && spy.count() == 0; ++i) QTest::qWait(20);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Received(spy, 0), big);
}

TEST_F(LocalEndpointTest, FramesAreCutByTheirLengthsNotByWrites) {
    LocalEndpoint endpoint("TfrmChatIM", "1");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);
    const LocalMessage a{1135, 1, 0, "first"};
    const LocalMessage b{1136, 2, 0, {}};
    const LocalMessage c{74, 3, 0, QByteArray("a\0b", 3)};

    QLocalSocket raw;
    ASSERT_TRUE(RawConnect(raw, "TfrmChatIM", "1"));
    raw.write(Frame(a) + Frame(b));  // two frames in one write
    raw.flush();
    const QByteArray split = Frame(c);  // one frame in three writes
    raw.write(split.left(2));
    raw.flush();
    QTest::qWait(50);
    raw.write(split.mid(2, 10));
    raw.flush();
    QTest::qWait(50);
    EXPECT_EQ(spy.count(), 2);
    raw.write(split.mid(12));
    raw.flush();
    for (int i = 0; i < 50 && spy.count() < 3; ++i) QTest::qWait(20);

    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(Received(spy, 0), a);
    EXPECT_EQ(Received(spy, 1), b);
    EXPECT_EQ(Received(spy, 2), c);
}

TEST_F(LocalEndpointTest, RekeyMovesTheEndpoint) {
    LocalEndpoint endpoint("TfrmChatIM", "12345");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);

    ASSERT_TRUE(endpoint.Rekey("88vox-昵称"));
    EXPECT_EQ(endpoint.Key(), "88vox-昵称");
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "12345"));
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "88vox-昵称"));
    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "88vox-昵称", {1490, 0, 0, {}}));
    EXPECT_TRUE(spy.wait(1000));

    // A key held by another live endpoint is refused; the old one keeps working.
    LocalEndpoint holder("TfrmChatIM", "taken");
    ASSERT_TRUE(holder.Listen());
    EXPECT_FALSE(endpoint.Rekey("taken"));
    EXPECT_EQ(endpoint.Key(), "88vox-昵称");
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "88vox-昵称"));

    // Not listening: the key is only remembered for the next Listen.
    LocalEndpoint idle("TfrmChatIM", "a");
    EXPECT_TRUE(idle.Rekey("b"));
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "b"));
    ASSERT_TRUE(idle.Listen());
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "b"));
}

TEST_F(LocalEndpointTest, HostileKeysStayInsideTheFolder) {
    const QString folder = LocalEndpoint::Folder();
    ASSERT_FALSE(folder.isEmpty());
    const QString keys[] = {"../x", "a/b",         "..",
                            ".",    "/etc/passwd", "",
                            "a\nb", "\\..\\x",     QString(200, QChar(0x4E2D))};
    QStringList paths;
    for (const auto& key : keys) {
        const QString path = LocalEndpoint::SocketPath("TfrmChatIM", key);
        ASSERT_FALSE(path.isEmpty()) << key.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << key.toStdString();
        EXPECT_FALSE(paths.contains(path));
        paths << path;
    }
    LocalEndpoint endpoint("TfrmChatIM", "../x");
    ASSERT_TRUE(endpoint.Listen());
    EXPECT_FALSE(QFileInfo::exists(runtime_.filePath("x")));
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);
    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "../x", {1, 0, 0, {}}));
    EXPECT_TRUE(spy.wait(1000));
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "x"));
    EXPECT_EQ(QDir(runtime_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"kal"});
}

TEST_F(LocalEndpointTest, TheFolderIsPrivate) {
    const QString kal = runtime_.filePath("kal");
    ASSERT_TRUE(QDir().mkdir(kal));
    ASSERT_EQ(::chmod(kal.toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(LocalEndpoint::Folder(), kal);
    struct stat st {};
    ASSERT_EQ(::stat(kal.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(LocalEndpointTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(),
                        runtime_.filePath("kal").toLocal8Bit().constData()),
              0);
    const QString folder = LocalEndpoint::Folder();
    EXPECT_NE(folder, runtime_.filePath("kal"));
    EXPECT_FALSE(folder.startsWith(elsewhere.path()));
}

// Without a runtime folder, two desktop sessions of one account (two displays) each have their
// own endpoints: a window on one display is not found from the other. With the runtime folder
// set, the display changes nothing.
TEST_F(LocalEndpointTest, WithoutARuntimeFolderEachDisplayHasItsOwnEndpoints) {
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    // Displays of this process's own: /tmp is shared with every other test.
    const QByteArray first = ":" + QByteArray::number(::getpid()) + "1.0";
    const QByteArray second = ":" + QByteArray::number(::getpid()) + "2";
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("DISPLAY", first);
    const QString firstFolder = LocalEndpoint::Folder();
    auto endpoint = std::make_unique<LocalEndpoint>("TfrmChatIM", "1");
    ASSERT_TRUE(endpoint->Listen());
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "1"));
    qputenv("DISPLAY", first.chopped(2));  // the same display without its screen number
    EXPECT_EQ(LocalEndpoint::Folder(), firstFolder);
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "1"));
    qputenv("DISPLAY", second);
    const QString secondFolder = LocalEndpoint::Folder();
    EXPECT_NE(secondFolder, firstFolder);
    EXPECT_FALSE(LocalEndpoint::Exists("TfrmChatIM", "1"));
    LocalEndpoint other("TfrmChatIM", "1");
    EXPECT_TRUE(other.Listen()) << "the name is free on the second display";
    other.Close();

    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    EXPECT_EQ(LocalEndpoint::Folder(), runtime_.filePath("kal"));
    qputenv("DISPLAY", first);
    EXPECT_EQ(LocalEndpoint::Folder(), runtime_.filePath("kal"));

    qunsetenv("XDG_RUNTIME_DIR");
    endpoint.reset();
    qputenv("DISPLAY", savedDisplay);
    QDir(firstFolder).removeRecursively();
    QDir(secondFolder).removeRecursively();
}

TEST(LocalEndpointFolderTest, TheDisplayTagIsOnePerDesktopSessionAndAPlainFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", "_0"},
        {":1.0", "_1"},
        {":1.1", "_1"},
        {"localhost:10.0", "localhost_10"},
        {"wayland-0", "wayland-0"},
        {"../x/:3", ".._x__3"},
        {"host.example:2", "host.example_2"},
    };
    for (const auto& [display, tag] : cases) {
        EXPECT_EQ(LocalEndpoint::DisplayTag(display), tag) << display;
    }
}

// Once, a connection that came while the process had no descriptor to spare left the endpoint
// deaf for good. The waiting connection must be taken once descriptors are free again, and
// later ones too.
TEST_F(LocalEndpointTest, AcceptingGoesOnAfterRunningOutOfDescriptors) {
    LocalEndpoint endpoint("TfrmChatIM", "1");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);
    const QByteArray path = LocalEndpoint::SocketPath("TfrmChatIM", "1").toLocal8Bit();
    const LocalMessage waited{1135, 7, 7, "waited"};
    int sender = -1;
    // Connections of earlier tests still waiting to be deleted would free descriptors midway.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        const DescriptorFamine famine;
        ASSERT_TRUE(famine.Started());
        sender = RawSend(path, Frame(waited));  // takes the last free descriptor
        ASSERT_GE(sender, 0);
        ASSERT_TRUE(DescriptorFamine::Exhausted());
        // The connection is queued, so the listening socket is ready: each pass tries to
        // accept and fails for want of a descriptor.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(DescriptorFamine::Exhausted());
        EXPECT_EQ(spy.count(), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 10000));
    ::close(sender);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Received(spy, 0), waited);

    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "1", {1490, 0, 0, {}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 10000));
}

// Whoever runs the tests: an endpoint that takes only another user's connections must drop
// ours unread, as it drops another user's when we are the allowed one (below, as root).
TEST_F(LocalEndpointTest, AConnectionOfAUserOtherThanTheAllowedOneIsDropped) {
    LocalEndpoint endpoint("TfrmChatIM", "1");
    endpoint.SetAllowedUid(::geteuid() + 1);
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);
    EXPECT_TRUE(LocalEndpoint::Exists("TfrmChatIM", "1")) << "the endpoint itself is ours";

    QLocalSocket raw;
    ASSERT_TRUE(RawConnect(raw, "TfrmChatIM", "1"));
    raw.write(Frame({1135, 5, 1, {}}));
    raw.flush();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000))
        << "the endpoint hangs up";
    EXPECT_EQ(spy.count(), 0);

    // Our own again: taken.
    LocalEndpoint own("TfrmChatIM", "2");
    ASSERT_TRUE(own.Listen());
    QSignalSpy ownSpy(&own, &LocalEndpoint::MessageReceived);
    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "2", {1135, 5, 1, {}}));
    EXPECT_TRUE(ownSpy.wait(10000));
}

// Needs root to become another user; that user's connection must be dropped unread.
TEST_F(LocalEndpointTest, AnotherUsersConnectionIsDropped) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user; see "
                        "AConnectionOfAUserOtherThanTheAllowedOneIsDropped";
    LocalEndpoint endpoint("TfrmChatIM", "1");
    ASSERT_TRUE(endpoint.Listen());
    QSignalSpy spy(&endpoint, &LocalEndpoint::MessageReceived);
    const QString path = LocalEndpoint::SocketPath("TfrmChatIM", "1");
    // Open the way in, so that only the credentials check stands between them.
    ::chmod(runtime_.path().toLocal8Bit().constData(), 0755);
    ::chmod(LocalEndpoint::Folder().toLocal8Bit().constData(), 0755);
    ::chmod(path.toLocal8Bit().constData(), 0777);
    const QByteArray frame = Frame({1135, 5, 1, {}});
    const QByteArray native = path.toLocal8Bit();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, native.constData(), native.size());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            ::_exit(3);
        [[maybe_unused]] auto n = ::write(fd, frame.constData(), frame.size());
        pollfd p{fd, POLLIN, 0};
        char c;
        // Exit 0 when the endpoint hung up on us. The limit only keeps a broken endpoint from
        // leaving the child behind; the parent gives up first.
        ::_exit(::poll(&p, 1, 120000) == 1 && ::read(fd, &c, 1) <= 0 ? 0 : 4);
    }
    int status = 0;
    const bool ended = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                       60000);  // the endpoint runs while we wait
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the endpoint did not hang up on the other user";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Our own message after it is the first and only one taken: the other user's frame was
    // not delivered before the hang-up, and none can come after it.
    ASSERT_TRUE(LocalEndpoint::Send("TfrmChatIM", "1", {1490, 0, 0, {}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() > 0; }, 10000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Received(spy, 0), (LocalMessage{1490, 0, 0, {}}));
}

TEST(LocalFrameTest, LayoutIsLittleEndianLengthThenFields) {
    const QByteArray frame =
        LocalFrame::Encode({0x01020304u, 0x1112131415161718ull, -2, "ab"}).value();
    const QByteArray expected = QByteArray::fromHex(
        "16000000"
        "04030201"
        "1817161514131211"
        "feffffffffffffff"
        "6162");
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(LocalFrame::BodyLength(frame.left(4)), 22u);
    EXPECT_EQ(LocalFrame::Decode(frame.mid(4)).value(),
              (LocalMessage{0x01020304u, 0x1112131415161718ull, -2, "ab"}));
    EXPECT_FALSE(LocalFrame::Decode(frame.mid(4, 19)).has_value());
}

}  // namespace
}  // namespace kal

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
