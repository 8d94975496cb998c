// Two ChatKAL processes move files through the scripted messaging server and a scripted transfer
// server in this test, each driven as its user would through the program's test control: A's
// "发送文件", B's card with 接受/拒绝, B's save dialog answered by the test; a B killed at about
// 40 % that resumes from its persisted point; a window closed on an unanswered offer.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <atomic>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "ChatKalProcess.h"
#include "messenger/core/CommandCodes.h"
#include "peers/TransServer.h"
#include "support/XRootPainter.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kFileData = 0x98;
constexpr std::uint8_t kFileRequest = 0x99;
// Where a relayed request (brand stripped, type byte first) holds its position: +88 of the
// request record.
constexpr std::size_t kRequestPosition = 1 + 88;

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// The file position (+96) of a data record relayed with its type byte first.
std::int64_t BlockPosition(const TransPacket& body) {
    constexpr std::size_t at = 1 + 96;
    if (body.size() < at + 8) return 0;
    std::int64_t p = 0;
    for (int i = 7; i >= 0; --i) p = p << 8 | body[at + i];
    return p;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Same(const QString& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a.toStdString(), b, ec);
}

class FilesEndToEnd : public ChatKalProcesses {
protected:
    void SetUp() override {
        // The channels stay relayed (no punch answer is forwarded), so that every request and
        // block passes the transfer server, where the test reads them.
        TransServerKnobs knobs;
        knobs.dropRule = [this](std::uint8_t type, const TransPacket& body) {
            if (type == 0xAF) return true;
            if (type == 0xAC) ++exchanges_;
            if (type != kFileData) return false;
            // Held until both ends' exchanges (three each) have passed the server's check.
            if (holdForExchanges_ && exchanges_ < 6) return true;
            ++blocks_;
            return stallAt_ >= 0 && BlockPosition(body) >= stallAt_;
        };
        trans_.emplace(knobs);
        ChatKalProcesses::SetUp();
        if (IsSkipped()) return;
        config_ += "[ServerTrans]\nPort=" + std::to_string(trans_->Port()) + "\n";
        a_ = &Client("a");
        b_ = &Client("b");
        if (onScreen_) {
            for (ChatKalProcess* c : {a_, b_}) c->SetEnvironment("QT_QPA_PLATFORM", "xcb");
        }
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(*a_, kUserA));
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(*b_, kUserB));
        ASSERT_EQ(a_->AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
    }

    void TearDown() override {
        if (HasFailure() && server_) {
            for (const auto& line : server_->Violations()) std::cerr << "server: " << line << "\n";
            // The addresses the two ends gave each other.
            for (const auto& [code, at] : {std::pair{cmd::FileOffer, 262}, {cmd::FileAnswer, 112}})
                for (const ImRequest& r : server_->RequestsOf(code))
                    std::cerr << code << " from " << ByteReader(r.bytes).At(18).U32() << ": LAN "
                              << ImShortText(r.bytes, at, 15).value_or("?") << ":"
                              << ByteReader(r.bytes).At(at + 16).U32() << " public "
                              << ImShortText(r.bytes, at + 20, 15).value_or("?") << ":"
                              << ByteReader(r.bytes).At(at + 36).U32() << "\n";
            if (trans_) {
                const TransServerStats st = trans_->Stats();
                std::cerr << "transfer server: " << st.registrations << " registrations, "
                          << st.dropped << " dropped\n";
            }
            if (trans_)
                for (const auto& line : trans_->Violations())
                    std::cerr << "transfer server: " << line << "\n";
        }
        ChatKalProcesses::TearDown();
        trans_.reset();
    }

    static QJsonObject State(ChatKalProcess& c) {
        return QJsonDocument::fromJson(c.Ask("filestate").toUtf8()).object();
    }
    static QJsonObject Session(ChatKalProcess& c) {
        return State(c).value("sessions").toArray().at(0).toObject();
    }

    static bool TranscriptHas(ChatKalProcess& c, std::uint32_t partner, const QString& text) {
        return QTest::qWaitFor(
            [&] { return c.Transcript(partner).value("text").toString().contains(text); },
            kColdStartMs);
    }

    // A offers the file; B's window opens on the offer with its card; B's save dialog will
    // answer `dest`. The chat window takes one "发送文件" click in 3 s, a rule of the program's:
    // a second offer waits until that much has passed since the first click.
    void Offer(const std::filesystem::path& file, const std::filesystem::path& dest) {
        if (lastOffer_) std::this_thread::sleep_until(*lastOffer_ + kSendFileGuard);
        ASSERT_EQ(a_->Ask("filesend 10002 " + QString::fromStdString(file.string())), "OK");
        lastOffer_ = std::chrono::steady_clock::now();
        ASSERT_EQ(b_->AskUntil("filesaveas 10001 " + QString::fromStdString(dest.string()),
                               [](const QString& s) { return s == "OK"; }),
                  "OK");
        ASSERT_TRUE(TranscriptHas(*b_, kUserA, "要给您发送文件")) << b_->Output().toStdString();
        const QString html = b_->Transcript(kUserA).value("html").toString();
        EXPECT_TRUE(html.contains(">接受</a>")) << html.toStdString();
        EXPECT_TRUE(html.contains(">拒绝</a>")) << html.toStdString();
    }

    void Accept() {
        ASSERT_EQ(
            b_->AskUntil("fileclick 10001 TFAccept_", [](const QString& s) { return s == "OK"; }),
            "OK");
    }

    // The positions of the requests B sent through the transfer server, in arrival order.
    std::vector<std::int64_t> RequestPositions() const {
        std::vector<std::int64_t> positions;
        for (const TransArrival& a : trans_->Arrivals()) {
            // The brand, then the type byte and the record.
            const std::size_t brand = 5;
            if (a.bytes.size() < brand + kRequestPosition + 8 || a.bytes[brand] != kFileRequest)
                continue;
            std::int64_t p = 0;
            for (int i = 7; i >= 0; --i) p = p << 8 | a.bytes[brand + kRequestPosition + i];
            positions.push_back(p);
        }
        return positions;
    }

    // The chat window's guard on "发送文件", and when the test last clicked it.
    static constexpr auto kSendFileGuard = 3050ms;
    std::optional<std::chrono::steady_clock::time_point> lastOffer_;
    std::optional<TransServer> trans_;
    // Data blocks that reached the transfer server so far, and the file position from which
    // blocks are dropped (-1: all pass). Blocks before it pass also when sent again, so that a
    // block lost on its way never stalls the transfer before that point.
    std::atomic<int> blocks_{0};
    std::atomic<std::int64_t> stallAt_{-1};
    std::atomic<int> exchanges_{0};
    std::atomic<bool> holdForExchanges_{false};
    ChatKalProcess* a_ = nullptr;
    ChatKalProcess* b_ = nullptr;
    // The programs draw on the X server that the test runs under.
    bool onScreen_ = false;
};

TEST_F(FilesEndToEnd, AFileArrivesAtTheChosenPathAndBothSidesEndClean) {
    holdForExchanges_ = true;
    const std::filesystem::path file = root_ / "源 文件.bin";
    const std::string bytes = RandomBytes(300001, 7);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::filesystem::path dest = root_ / "收到的 文件.bin";
    ASSERT_NO_FATAL_FAILURE(Offer(file, dest));
    ASSERT_NO_FATAL_FAILURE(Accept());

    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(dest) == bytes; }, kColdStartMs))
        << b_->Output().toStdString();
    ASSERT_TRUE(TranscriptHas(*a_, kUserB, "文件发送完毕")) << a_->Output().toStdString();
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "已完成")) << b_->Output().toStdString();
    // The open-folder link of B's card opens the folder the file went to.
    ASSERT_EQ(b_->Ask("fileclick 10001 about:blankFile://_"), "OK");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b_->Ask("fileopened 10001").isEmpty(); }, kAnswerMs));
    EXPECT_TRUE(Same(b_->Ask("fileopened 10001").section('|', 0, 0), dest.parent_path()))
        << b_->Ask("fileopened 10001").toStdString();
    // Both lists empty, their timers off.
    for (ChatKalProcess* c : {a_, b_}) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QJsonObject s = State(*c);
                return s.value("count").toInt() == 0 && !s.value("timer").toBool();
            },
            kAnswerMs))
            << c->Name() << ": " << c->Ask("filestate").toStdString();
    }
    EXPECT_EQ(server_->RequestCount(cmd::FileOffer), 1u);
    EXPECT_EQ(server_->RequestCount(cmd::FileDone), 1u);
    EXPECT_TRUE(server_->Violations().empty());
    // Both ends exchanged addresses, and the server found in each the public address its
    // register answer gave.
    std::set<std::uint16_t> exchangedFrom;
    for (const TransArrival& a : trans_->Arrivals())
        if (a.bytes.size() > 5 && a.bytes[5] == 0xAC) exchangedFrom.insert(a.port);
    EXPECT_EQ(exchangedFrom.size(), 2u);
    EXPECT_TRUE(trans_->Violations().empty()) << trans_->Violations().front();
    // Both main windows close.
    EXPECT_TRUE(a_->Quit());
    EXPECT_TRUE(b_->Quit());
}

TEST_F(FilesEndToEnd, AReceiverKilledAtFortyPercentResumesFromItsPersistedPoint) {
    const std::size_t size = 1300 * 1000;
    const std::filesystem::path file = root_ / "big.bin";
    const std::string bytes = RandomBytes(size, 11);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::filesystem::path dest = root_ / "big-received.bin";
    stallAt_ = 400 * 1300;  // then the transfer stalls at 40 %
    ASSERT_NO_FATAL_FAILURE(Offer(file, dest));
    ASSERT_NO_FATAL_FAILURE(Accept());

    // Stalled: B's persisted point stands where its contiguous data ends, past a quarter once
    // every block before the stall has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocks_ > 450; }, kColdStartMs));
    QString partial;
    std::int64_t point = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject s = Session(*b_);
            partial = s.value("partial").toString();
            const std::string saved = ReadFile(partial.toStdString() + ".point");
            if (saved.empty()) return false;
            point = std::stoll(saved);
            return point > static_cast<std::int64_t>(size) / 4 &&
                   point == s.value("resume").toInteger();
        },
        kColdStartMs))
        << "point " << point << ": " << b_->Ask("filestate").toStdString();
    EXPECT_LE(point, static_cast<std::int64_t>(size) / 2);
    b_->Kill();

    const std::string kept = ReadFile(partial.toStdString());
    ASSERT_GE(kept.size(), static_cast<std::size_t>(point));
    EXPECT_EQ(kept.substr(0, static_cast<std::size_t>(point)),
              bytes.substr(0, static_cast<std::size_t>(point)));

    // B comes back; A offers the same file again; B resumes when asked.
    stallAt_ = -1;
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(*b_, kUserB));
    trans_->ClearRecords();
    ASSERT_NO_FATAL_FAILURE(Offer(file, dest));
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(dest) == bytes; }, kColdStartMs))
        << b_->Output().toStdString();
    EXPECT_TRUE(
        b_->Ask("fileasked").contains("此文件在上次传输时被中断，是否使用断点续传方式接收？"));
    const std::vector<std::int64_t> positions = RequestPositions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), point);
    EXPECT_EQ(*std::min_element(positions.begin(), positions.end()), point);
    EXPECT_TRUE(server_->Violations().empty());
}

TEST_F(FilesEndToEnd, ClosingTheWindowOnAnUnansweredOfferDeclinesIt) {
    const std::filesystem::path file = root_ / "unanswered.txt";
    std::ofstream(file, std::ios::binary) << "never sent";
    ASSERT_NO_FATAL_FAILURE(Offer(file, root_ / "never.txt"));
    EXPECT_EQ(b_->Ask("fileclose 10001 yes"), "你有一个传送文件任务尚未结束, 是否现在结束?");
    ASSERT_TRUE(TranscriptHas(*a_, kUserB, "对方拒绝接受此文件")) << a_->Output().toStdString();
    ASSERT_TRUE(server_->WaitForRequest(cmd::FileAnswer, 1, std::chrono::milliseconds(kAnswerMs)));
    const std::vector<ImRequest> answers = server_->RequestsOf(cmd::FileAnswer);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bytes.at(30), 0);  // declined
    EXPECT_TRUE(QTest::qWaitFor([&] { return State(*a_).value("count").toInt() == 0; }, kAnswerMs));
    EXPECT_EQ(State(*b_).value("count").toInt(), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ / "never.txt"));
    EXPECT_TRUE(server_->Violations().empty());
}

// On a real X server (the test runs itself again under xvfb-run): pictures of B's file card
// offered, in progress and done, for a person to look at in build/screenshots; A's "截屏"
// reaches B unasked and B's card shows the picture of A's screen with its save link.
constexpr const char* kFilesScreenChild = "KAL_FILES_SCREEN_CHILD";

class FilesOnScreen : public FilesEndToEnd {
protected:
    void SetUp() override {
        if (!IsXvfbChild(kFilesScreenChild)) return;  // the parent only starts the child
        onScreen_ = true;
        FilesEndToEnd::SetUp();
    }

    // The window's picture once the web view has painted.
    void Picture(ChatKalProcess& c, std::uint32_t partner, const char* name) {
        QTest::qWait(1500);  // the web view paints on its own schedule
        const QString path = ScreenshotDir() + "/" + name;
        ASSERT_EQ(c.Ask("filepicture " + QString::number(partner) + " " + path), "OK");
        const QImage picture(path);
        EXPECT_GE(picture.width(), 500) << name;
    }
};

// The colours of the screen's quarters in the screenshot case (0x00RRGGBB).
std::uint32_t QuarterColour(int qx, int qy) {
    static constexpr std::uint32_t kColours[2][2] = {{0xD03C34, 0x2EAA54}, {0x2F7BD0, 0xF0AA1E}};
    return kColours[qy][qx];
}

TEST_F(FilesOnScreen, CardsOfferedInProgressAndDoneAndAScreenshotThatArrivesUnasked) {
    if (!IsXvfbChild(kFilesScreenChild)) {
        const auto child = RunUnderXvfb(
            kFilesScreenChild,
            "FilesOnScreen.CardsOfferedInProgressAndDoneAndAScreenshotThatArrivesUnasked");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        EXPECT_EQ(child->exitCode, 0) << child->output;
        return;
    }
    QDir().mkpath(ScreenshotDir());
    const std::filesystem::path file = root_ / "报告.pdf";
    const std::string bytes = RandomBytes(1300 * 1000, 5);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::filesystem::path dest = root_ / "收到的报告.pdf";
    stallAt_ = 150 * 1300;
    ASSERT_NO_FATAL_FAILURE(Offer(file, dest));
    Picture(*b_, kUserA, "file-card-offered.png");
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "已传输")) << b_->Output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocks_ > 200; }, kColdStartMs));
    Picture(*b_, kUserA, "file-card-in-progress.png");
    stallAt_ = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(dest) == bytes; }, kColdStartMs));
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "已完成")) << b_->Output().toStdString();
    ASSERT_TRUE(TranscriptHas(*a_, kUserB, "文件发送完毕")) << a_->Output().toStdString();
    Picture(*b_, kUserA, "file-card-done.png");
    Picture(*a_, kUserB, "file-card-sent.png");

    // "截屏" on A: B's card shows A's screen (the X server's 1280 x 800) and its save link. The
    // screen shows four coloured quarters, so the picture that arrives can be told from a black
    // one.
    const XRootPainter painter;
    ASSERT_TRUE(painter.Connected());
    painter.Paint([](int x, int y) { return QuarterColour(x * 2 / 1280, y * 2 / 800); });
    ASSERT_EQ(a_->Ask("fileshot 10002"), "OK");
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "保存截屏图")) << b_->Output().toStdString();
    QString src;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject t = b_->Transcript(kUserA);
            const QString html = t.value("html").toString();
            const int at = html.lastIndexOf("/Screens/10001/R");
            if (at < 0 || !html.contains("display: block")) return false;
            const int start = html.lastIndexOf('"', at) + 1;
            src = html.mid(start, html.indexOf('"', at) - start);
            return true;
        },
        kColdStartMs))
        << b_->Transcript(kUserA).value("html").toString().toStdString();
    const QString path = src.startsWith("file://") ? QUrl(src).toLocalFile() : src;
    const QImage received(path);
    ASSERT_EQ(received.size(), QSize(1280, 800)) << path.toStdString();
    received.save(ScreenshotDir() + "/file-screenshot-received.png");
    // The programs' own windows stand across the middle and on the right, the main window at the
    // top right and the chat window beside it: the left quarters are read over their whole area,
    // the right ones in the strips above and below those windows, and most points of each
    // quarter show its colour.
    const auto point = [](int qx, int qy, int sx, int sy) {
        if (qx == 0) return QPoint(64 + sx * 128, qy * 400 + 40 + sy * 80);
        return qy == 0 ? QPoint(660 + sx * 60, 10 + sy * 20)
                       : QPoint(660 + sx * 120, 640 + sy * 30);
    };
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            const QColor want = QColor::fromRgb(QuarterColour(qx, qy));
            int matching = 0;
            for (int sy = 0; sy < 5; ++sy)
                for (int sx = 0; sx < 5; ++sx) {
                    const QColor seen = received.pixelColor(point(qx, qy, sx, sy));
                    matching += std::abs(seen.red() - want.red()) +
                                    std::abs(seen.green() - want.green()) +
                                    std::abs(seen.blue() - want.blue()) <=
                                30;
                }
            EXPECT_GE(matching, 13) << "quarter " << qx << "," << qy;
        }
    EXPECT_TRUE(std::filesystem::path(path.toStdString()).parent_path() ==
                b_->DataDir() / "Screens" / "10001");
    Picture(*b_, kUserA, "file-card-screenshot.png");
    EXPECT_TRUE(server_->Violations().empty());
}

}  // namespace
}  // namespace kal::test
