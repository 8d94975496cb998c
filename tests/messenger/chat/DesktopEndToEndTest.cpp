// Two ChatKAL processes and the scripted servers in this test: A (10001) shows its screen, an Xvfb
// of 320 × 240 × 24 whose root the test paints with a known picture; B (10002) watches it. Each
// is driven as its user would through the program's test control: A's "远程桌面", B's card
// with 接受/拒绝, B closing the viewer window. The transfer server between them loses or doubles
// chunks of the frame stream as a test asks and counts chunks and resend requests per frame. A
// stranger's invitation, pictures on X servers for a person to look at, and the two scripted
// servers' own desktop checks and knobs complete the file.
#include <arpa/inet.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "ChatKalProcess.h"
#include "DesktopTestScreen.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/Udp.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/peer/PobbleXvid.h"
#include "peers/TransServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "support/UdpCapture.h"
#include "support/VideoQuality.h"
#include "support/WaitFor.h"
#include "support/XRootPainter.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr std::uint8_t kSessionData = 0xB7, kSessionHeader = 0xB8, kPunchAnswer = 0xAF;

// An X server of the test's own on a free display: Xvfb writes the display number it took to
// its standard output (-displayfd 1). Display() is empty when Xvfb is not installed or did not
// start; the server ends with this object.
class XvfbServer {
public:
    XvfbServer(int width, int height) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        installed_ = !xvfb.isEmpty();
        if (!installed_) return;
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(xvfb,
                       {"-displayfd", "1", "-screen", "0",
                        QStringLiteral("%1x%2x24").arg(width).arg(height), "-nolisten", "tcp"});
        if (!process_.waitForStarted(kAnswerMs)) return;
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && process_.state() == QProcess::Running &&
               timer.elapsed() < kColdStartMs)
            process_.waitForReadyRead(100);
        const QByteArray number = process_.readLine().trimmed();
        if (!number.isEmpty()) display_ = ":" + QString::fromLatin1(number);
    }
    ~XvfbServer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Installed() const { return installed_; }
    const QString& Display() const { return display_; }

private:
    bool installed_ = false;
    QProcess process_;
    QString display_;
};

// The sharer's screen (0x00RRGGBB): a desktop in soft waves of colour, a window with a title
// bar, coloured bars and lines of grey "text", a task bar. Rich enough that a key frame takes
// several chunks, so that lost chunks are asked for again. Each later `phase` writes other text
// and moves the waves, so that the next frame is a P-frame of several chunks.
std::uint32_t ScenePixel(int x, int y, int phase) {
    const auto rgb = [](double r, double g, double b) {
        const auto c = [](double v) {
            return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
        };
        return c(r) << 16 | c(g) << 8 | c(b);
    };
    if (y >= 224) return rgb(200, 200, 200);
    if (x >= 32 && x < 288 && y >= 16 && y < 208) {
        if (y < 32) return rgb(30, 30, 120);
        if (y >= 48 && y < 112 && x >= 48 && x < 272) {
            static constexpr std::uint32_t kBars[] = {0xD03C34, 0x2EAA54, 0x2F7BD0, 0xF0AA1E};
            const int bar = (y - 48) / 16;
            return x < 48 + 56 * (bar + 1) ? kBars[bar] : rgb(255, 255, 255);
        }
        // Text lines: words of grey strokes, 8 pixels a line of which 5 are inked.
        const int line = (y - 120) / 8, row = (y - 120) % 8;
        if (y >= 120 && y < 200 && row < 5 && x >= 48 && x < 272) {
            const unsigned glyph = static_cast<unsigned>((x - 48) / 6 + line * 37 + phase * 101);
            const bool space = glyph * 2654435761u >> 29 == 0;
            const bool ink = ((glyph * 40503u >> (row * 3 + (x - 48) % 6)) & 1) != 0;
            return !space && ink ? rgb(90, 90, 90) : rgb(255, 255, 255);
        }
        return rgb(255, 255, 255);
    }
    x += 7 * phase;
    return rgb(110 + 60 * std::sin(x / 17.0) + 30 * std::sin((x + y) / 29.0),
               120 + 50 * std::sin(y / 13.0), 160 + 60 * std::cos((x - y) / 23.0));
}

std::uint32_t SharedPixel(int x, int y) { return ScenePixel(x, y, 0); }

// The painted screen as 8-bit R, G, B samples, rows top-down.
std::vector<std::uint8_t> SceneRgb(int phase) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t{kScreenWidth} * kScreenHeight * 3);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            const std::uint32_t p = ScenePixel(x, y, phase);
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                        static_cast<std::uint8_t>(p)});
        }
    return rgb;
}

// PSNR of a saved picture against the screen painted in `phase`; -1 when it is not 320 × 240.
double PsnrAgainstScreen(const QString& path, int phase = 0) {
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB888);
    if (image.width() != kScreenWidth || image.height() != kScreenHeight) return -1;
    std::vector<std::uint8_t> seen;
    for (int y = 0; y < kScreenHeight; ++y) {
        const auto* row = image.constScanLine(y);
        seen.insert(seen.end(), row, row + kScreenWidth * 3);
    }
    const std::vector<std::uint8_t> painted = SceneRgb(phase);
    return Psnr(seen.data(), painted.data(), seen.size());
}

QJsonObject DeskState(ChatKalProcess& c) {
    return QJsonDocument::fromJson(c.Ask("deskstate").toUtf8()).object();
}

std::string Text(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

class DesktopEndToEnd : public ChatKalProcesses {
protected:
    void SetUp() override {
        sharerScreen_.emplace(kScreenWidth, kScreenHeight);
        if (!sharerScreen_->Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(sharerScreen_->Display().isEmpty()) << "Xvfb did not start";
        // The painter's connection is to the sharer's screen; it stays open while A grabs.
        const QByteArray ownDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", sharerScreen_->Display().toLatin1());
        painter_.emplace();
        if (ownDisplay.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", ownDisplay);
        ASSERT_TRUE(painter_->Connected());
        painter_->Paint(SharedPixel);

        // The channels stay relayed (no punch answer is forwarded), so that every chunk and
        // request passes the transfer server, where the test loses and counts them.
        TransServerKnobs knobs;
        knobs.seed = 20261217;
        knobs.dropRule = [](std::uint8_t type, const TransPacket&) { return type == kPunchAnswer; };
        trans_.emplace(knobs);
        ChatKalProcesses::SetUp();
        if (IsSkipped()) return;
        config_ += "[ServerTrans]\nPort=" + std::to_string(trans_->Port()) + "\n";
        server_->ExpectDesktopScreen(kUserA, kScreenWidth, kScreenHeight);
        a_ = &Client("a");
        b_ = &Client("b");
        // A's windows stay offscreen; its screen is the Xvfb that the test painted.
        a_->SetEnvironment("DISPLAY", sharerScreen_->Display());
        if (!viewerDisplay_.isEmpty()) {
            b_->SetEnvironment("QT_QPA_PLATFORM", "xcb");
            b_->SetEnvironment("DISPLAY", viewerDisplay_);
        }
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(*a_, kUserA));
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(*b_, kUserB));
        ASSERT_EQ(a_->AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
    }

    void TearDown() override {
        if (HasFailure() && server_) {
            for (const auto& line : server_->Violations()) std::cerr << "server: " << line << "\n";
            for (const auto& relay : server_->Relays())
                std::cerr << "relayed " << relay.code << " " << relay.from << " -> " << relay.to
                          << "\n";
        }
        if (HasFailure() && trans_) {
            const TransServerStats st = trans_->Stats();
            std::cerr << "transfer server: " << st.registrations << " registrations, " << st.dropped
                      << " dropped; chunks/requests by frame:";
            for (const auto& [frame, n] : st.chunksByFrame)
                std::cerr << " " << frame << ":" << n << "/"
                          << (st.requestsByFrame.contains(frame) ? st.requestsByFrame.at(frame)
                                                                 : 0);
            std::cerr << "\n";
            for (const auto& line : trans_->Violations())
                std::cerr << "transfer server: " << line << "\n";
        }
        ChatKalProcesses::TearDown();
        trans_.reset();
        painter_.reset();
        sharerScreen_.reset();
    }

    static bool TranscriptHas(ChatKalProcess& c, std::uint32_t partner, const QString& text) {
        return QTest::qWaitFor(
            [&] { return c.Transcript(partner).value("text").toString().contains(text); },
            kColdStartMs);
    }

    static bool StateBecomes(ChatKalProcess& c, const std::function<bool(const QJsonObject&)>& is) {
        return QTest::qWaitFor([&] { return is(DeskState(c)); }, kColdStartMs);
    }

    // "远程桌面" on A; B's window opens on the invitation with its card.
    void Invite() {
        ASSERT_EQ(a_->AskUntil("deskstart 10002", [](const QString& s) { return s == "OK"; })
                      .toStdString(),
                  "OK");
        ASSERT_TRUE(TranscriptHas(*b_, kUserA, "邀请您开始观看桌面")) << b_->Output().toStdString();
        const QString html = b_->Transcript(kUserA).value("html").toString();
        EXPECT_TRUE(html.contains(">接受</a>")) << html.toStdString();
        EXPECT_TRUE(html.contains(">拒绝</a>")) << html.toStdString();
        ASSERT_TRUE(TranscriptHas(*a_, kUserB, "开始观看桌面，请等待回应"))
            << a_->Output().toStdString();
    }

    // "接受" on B's card: B's viewer window opens at A's screen size, A's capture runs.
    void Accept() {
        ASSERT_EQ(
            b_->AskUntil("fileclick 10001 RHAccept_", [](const QString& s) { return s == "OK"; })
                .toStdString(),
            "OK");
        ASSERT_TRUE(StateBecomes(*b_, [](const QJsonObject& s) { return s["viewer"].toBool(); }))
            << Text(DeskState(*b_));
        const QJsonObject viewer = DeskState(*b_);
        EXPECT_EQ(viewer["stream"].toString(), "viewer");
        EXPECT_EQ(viewer["width"].toInt(), kScreenWidth);
        EXPECT_EQ(viewer["height"].toInt(), kScreenHeight);
        EXPECT_EQ(viewer["count"].toInt(), 1);
        const QJsonObject session = viewer["sessions"].toArray().at(0).toObject();
        EXPECT_EQ(session["direction"].toInt(), 1);
        EXPECT_EQ(session["peer"].toInteger(), kUserA);
        EXPECT_TRUE(session["running"].toBool());
        ASSERT_TRUE(StateBecomes(*a_, [](const QJsonObject& s) {
            return s["stream"].toString() == "sharer" && s["framesSent"].toInt() > 0;
        })) << Text(DeskState(*a_));
        const QJsonObject sharer = DeskState(*a_)["sessions"].toArray().at(0).toObject();
        EXPECT_EQ(sharer["direction"].toInt(), 0);
        EXPECT_EQ(sharer["peer"].toInteger(), kUserB);
        EXPECT_TRUE(sharer["running"].toBool());
    }

    // B's next decoded picture, saved; its PSNR against the painted screen.
    double ViewerPicture(const QString& name) {
        const QString path = QString::fromStdString((root_ / name.toStdString()).string());
        const QString answer =
            b_->AskUntil("deskpicture " + path, [](const QString& s) { return s == "OK"; });
        return answer == "OK" ? PsnrAgainstScreen(path) : -1;
    }

    // B closes the viewer window as its user does: one 50018 from B, A's capture joined, both
    // cards "（已结束）", both lists empty, both main windows close.
    void CloseViewerAndExpectBothEnded() {
        ASSERT_EQ(b_->Ask("deskclose").toStdString(), "OK");
        ASSERT_TRUE(TranscriptHas(*b_, kUserA, "（已结束）")) << b_->Output().toStdString();
        ASSERT_TRUE(TranscriptHas(*a_, kUserB, "（已结束）")) << a_->Output().toStdString();
        // A learns it from B: the notice; B ended it itself: none.
        EXPECT_TRUE(TranscriptHas(*a_, kUserB, "结束了观看桌面。"));
        EXPECT_FALSE(b_->Transcript(kUserA).value("text").toString().contains("结束了观看桌面。"));
        for (ChatKalProcess* c : {a_, b_})
            EXPECT_TRUE(StateBecomes(*c,
                                     [](const QJsonObject& s) {
                                         return s["count"].toInt() == 0 &&
                                                s["stream"].toString() == "none" &&
                                                !s["viewer"].toBool();
                                     }))
                << c->Name() << ": " << Text(DeskState(*c));
        // Both main windows close: neither refuses while a session is listed.
        EXPECT_TRUE(a_->Quit()) << a_->Output().toStdString();
        EXPECT_TRUE(b_->Quit()) << b_->Output().toStdString();
        const std::vector<ImRequest> stops = server_->RequestsOf(cmd::DesktopStop);
        ASSERT_EQ(stops.size(), 1u);
        ByteReader r(stops[0].bytes);
        EXPECT_EQ(r.At(18).U32(), kUserB);
        EXPECT_EQ(r.At(26).U32(), kUserA);
        EXPECT_EQ(r.At(30).U32(), kUserB);
        EXPECT_EQ(server_->RelayCount(cmd::DesktopStop), 1u);
        EXPECT_EQ(server_->RequestCount(cmd::DesktopInvite), 1u);
        EXPECT_EQ(server_->RequestCount(cmd::DesktopAnswer), 1u);
        EXPECT_EQ(server_->RequestCount(cmd::DesktopCancel), 0u);
        EXPECT_TRUE(server_->Violations().empty());
        EXPECT_TRUE(trans_->Violations().empty());
    }

    // Moves the painted screen through phases 1..6; after each, B's first picture that no
    // longer shows the phase before (the frame that captured the move, decoded once on the
    // frame before it) shows the new one. `beforeEach` runs before each move.
    void ExpectEachMoveShown(const std::function<void()>& beforeEach = {}) {
        const QString path = QString::fromStdString((root_ / "moving.png").string());
        for (int phase = 1; phase <= 6; ++phase) {
            SCOPED_TRACE(phase);
            if (beforeEach) beforeEach();
            painter_->Paint([phase](int x, int y) { return ScenePixel(x, y, phase); });
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return b_->Ask("deskpicture " + path) == "OK" &&
                           PsnrAgainstScreen(path, phase - 1) < 28.0;
                },
                kColdStartMs));
            EXPECT_GE(PsnrAgainstScreen(path, phase), 30.0);
        }
    }

    // The first chunk (index 1, full length) of the latest frame that A sent through the
    // transfer server, as the server forwards it (without its brand), with its frame number
    // moved `ahead`; and B's address, which the chunk names.
    std::pair<TransPacket, std::pair<std::uint32_t, std::uint16_t>> ForgedFirstChunk(
        std::uint32_t ahead) {
        constexpr std::size_t kBrand = 5, kHeader = 1, kIndex = 12, kLength = 16, kFrame = 32,
                              kTarget = 36, kTargetPort = 52;
        TransPacket latest;
        for (const TransArrival& a : trans_->Arrivals()) {
            const auto& b = a.bytes;
            if (b.size() < kBrand + kHeader + 56 || b[kBrand] != kSessionData) continue;
            ByteReader r(b.data() + kBrand + kHeader, 56);
            if (r.At(kIndex).U32() == 1 && r.At(kLength).U32() > 0)
                latest.assign(b.begin() + kBrand, b.end());
        }
        if (latest.empty()) return {};
        ByteReader r(latest.data() + kHeader, 56);
        const std::uint32_t frame = r.At(kFrame).U32();
        ByteWriter w;
        w.Bytes(latest);
        w.At(kHeader + kFrame).U32(frame + ahead);
        const std::string to(reinterpret_cast<const char*>(latest.data() + kHeader + kTarget));
        const std::uint32_t port = r.At(kTargetPort).U32();
        return {w.Take(), {inet_addr(to.c_str()), static_cast<std::uint16_t>(port)}};
    }

    std::optional<XvfbServer> sharerScreen_;
    std::optional<XRootPainter> painter_;
    std::optional<TransServer> trans_;
    // The X server that B draws on (xcb); empty: B runs offscreen.
    QString viewerDisplay_;
    ChatKalProcess* a_ = nullptr;
    ChatKalProcess* b_ = nullptr;
};

TEST_F(DesktopEndToEnd, TheViewerSeesTheScreenThroughTenPercentLossAndClosingEndsBothSides) {
    trans_->UpdateKnobs([](TransServerKnobs& k) { k.dropChunkShare = 0.10; });
    ASSERT_NO_FATAL_FAILURE(Invite());
    ASSERT_NO_FATAL_FAILURE(Accept());
    // The first picture is the first key frame reassembled whole, lost chunks asked again.
    const double first = ViewerPicture("first.png");
    EXPECT_GE(first, 30.0);
    // A later picture, after losses: the P-frames decode on the right reference.
    ASSERT_TRUE(trans_->WaitUntil([](const TransServerStats& s) { return s.chunksDropped >= 8; },
                                  std::chrono::milliseconds(kColdStartMs)));
    const double later = ViewerPicture("later.png");
    EXPECT_GE(later, 30.0);
    const TransServerStats stats = trans_->Stats();
    int chunks = 0, requests = 0;
    for (const auto& [frame, n] : stats.chunksByFrame) chunks += n;
    for (const auto& [frame, n] : stats.requestsByFrame) requests += n;
    std::cout << "PSNR first " << first << " dB, later " << later << " dB; " << chunks
              << " chunks of " << stats.chunksByFrame.size() << " frames ("
              << stats.chunksByFrame.begin()->second << " of frame "
              << stats.chunksByFrame.begin()->first << "), " << stats.chunksDropped << " lost, "
              << requests << " resend requests\n";
    // The seed loses chunks of the key frame (frame 0) past its first: they were asked again.
    EXPECT_GE(stats.requestsByFrame.count(0), 1u);
    const QString caption = DeskState(*b_)["caption"].toString();
    EXPECT_TRUE(caption.contains("FPS，") && caption.endsWith("K/S")) << caption.toStdString();
    ASSERT_NO_FATAL_FAILURE(CloseViewerAndExpectBothEnded());
}

TEST_F(DesktopEndToEnd, LosingChunkOneOfFrameZeroShowsNothingUntilTheNextKeyFrame) {
    trans_->UpdateKnobs([](TransServerKnobs& k) { k.dropChunk = std::pair{0u, 1u}; });
    ASSERT_NO_FATAL_FAILURE(Invite());
    ASSERT_NO_FATAL_FAILURE(Accept());
    const double psnr = ViewerPicture("first.png");
    // The first picture came once the next key frame had been sent, not from frame 0 or a
    // P-frame without its reference.
    const TransServerStats stats = trans_->Stats();
    ASSERT_FALSE(stats.chunksByFrame.empty());
    EXPECT_GE(stats.chunksByFrame.rbegin()->first,
              static_cast<std::uint32_t>(TPobbleXVIDReostClass::kMaxKeyInterval));
    EXPECT_GE(psnr, 30.0);
    // Frame 0 came apart from its first chunk: the viewer never asked for any of it.
    EXPECT_GE(stats.chunksByFrame.count(0), 1u);
    EXPECT_EQ(stats.requestsByFrame.count(0), 0u);
    ASSERT_NO_FATAL_FAILURE(CloseViewerAndExpectBothEnded());
}

TEST_F(DesktopEndToEnd, AMovingScreenStaysRightFromFrameToFrame) {
    // Nothing is lost, but every chunk comes twice: the copy that completes a frame again must
    // not decode it again (a P-frame decoded twice is wrong until the next key frame).
    trans_->UpdateKnobs([](TransServerKnobs& k) { k.duplicateChunks = true; });
    ASSERT_NO_FATAL_FAILURE(Invite());
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_GE(ViewerPicture("phase0.png"), 30.0);
    ASSERT_NO_FATAL_FAILURE(ExpectEachMoveShown());
    // The moves went out as frames of three chunks or more, each followed by its end-of-frame
    // marker.
    const TransServerStats stats = trans_->Stats();
    const auto large = std::count_if(stats.chunksByFrame.begin(), stats.chunksByFrame.end(),
                                     [](const auto& f) { return f.first > 0 && f.second >= 3; });
    EXPECT_GE(large, 6);
    EXPECT_EQ(stats.chunksDropped, 0);
    ASSERT_NO_FATAL_FAILURE(CloseViewerAndExpectBothEnded());
}

// A first chunk whose frame number lies 2^30 ahead, sent once by the transfer server's relay
// and once from a spare port of the peer's address, before the first picture and before each
// move: the sharer's frames keep coming, each picture matched with its capture.
TEST_F(DesktopEndToEnd, AFirstChunkFarAheadFromTheRelayOrASparePortHoldsNoPicture) {
    ASSERT_NO_FATAL_FAILURE(Invite());
    ASSERT_NO_FATAL_FAILURE(Accept());
    UdpCapture spare;
    auto forge = [&] {
        const auto [relayed, viewer] = ForgedFirstChunk(1u << 30);
        ASSERT_FALSE(relayed.empty()) << "no first chunk of A's passed the transfer server";
        trans_->SendFrom(viewer.first, viewer.second, relayed);
        // Straight from the peer's host, as a datagram of the peer's own channel would come.
        spare.SendTo(viewer.second, ForgedFirstChunk((1u << 30) + 1).first);
    };
    ASSERT_NO_FATAL_FAILURE(forge());
    EXPECT_GE(ViewerPicture("after-forgery.png"), 30.0);
    ASSERT_NO_FATAL_FAILURE(ExpectEachMoveShown(forge));
    EXPECT_TRUE(trans_->Violations().empty());
}

TEST_F(DesktopEndToEnd, AStrangersInvitationOpensNothingAndReachesNoServer) {
    // What the stranger's invitation names as the sharer's addresses: punching it would show.
    std::atomic<int> punched{0};
    TUDP stranger;
    stranger.SetOnRecv(
        [&](std::uint32_t, std::uint16_t, const std::uint8_t*, std::size_t) { ++punched; });
    stranger.Socket().BindIP = TransServer::Loopback();
    stranger.SetActive(true);
    ImServer::ScriptedDesktopInvitation invitation;
    invitation.sharerId = kStranger;
    invitation.viewerId = kUserB;
    invitation.lanPort = stranger.BoundPort();
    ASSERT_TRUE(server_->SendDesktopInvitation(invitation));
    // Then A's, through the same server: once B lists it, B has taken the stranger's first.
    invitation.sharerId = kUserA;
    invitation.lanPort = 9;
    ASSERT_TRUE(server_->SendDesktopInvitation(invitation));
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "邀请您开始观看桌面")) << b_->Output().toStdString();
    const QJsonObject state = DeskState(*b_);
    ASSERT_EQ(state["count"].toInt(), 1) << Text(state);
    EXPECT_EQ(state["sessions"].toArray().at(0).toObject()["peer"].toInteger(), kUserA);
    EXPECT_FALSE(state["viewer"].toBool());
    EXPECT_FALSE(b_->Ask("windows").contains(QString::number(kStranger)))
        << b_->Ask("windows").toStdString();
    // One channel of B reached the transfer server (A's session), and no record names the
    // stranger.
    std::set<std::uint16_t> ports;
    for (const TransArrival& a : trans_->Arrivals()) {
        ports.insert(a.port);
        if (a.bytes.size() >= 10) {
            ByteReader r(a.bytes);
            EXPECT_NE(r.At(6).U32(), kStranger) << "type " << int(a.bytes[5]);
        }
    }
    EXPECT_LE(ports.size(), 1u);
    EXPECT_EQ(punched.load(), 0);
    // B declines A's: nothing is left that keeps the main windows open.
    ASSERT_EQ(b_->Ask("fileclick 10001 RHdecline_").toStdString(), "OK");
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "（已拒绝）"));
    EXPECT_EQ(DeskState(*b_)["count"].toInt(), 0);
    stranger.SetActive(false);
    EXPECT_EQ(punched.load(), 0);
    EXPECT_TRUE(server_->Violations().empty());
    EXPECT_TRUE(b_->Quit());
}

// On X servers (the viewer draws on an Xvfb of its own): pictures of the viewer window and of
// B's card offered and ended, for a person to look at in build/screenshots.
class DesktopOnScreen : public DesktopEndToEnd {
protected:
    void SetUp() override {
        viewerScreen_.emplace(1024, 768);
        viewerDisplay_ = viewerScreen_->Display();
        if (!viewerScreen_->Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(viewerDisplay_.isEmpty()) << "Xvfb did not start";
        DesktopEndToEnd::SetUp();
    }
    void TearDown() override {
        DesktopEndToEnd::TearDown();
        viewerScreen_.reset();
    }

    // B's chat window with A once the web view has painted.
    void CardPicture(const char* name) {
        QTest::qWait(1500);  // the web view paints on its own schedule
        const QString path = ScreenshotDir() + "/" + name;
        ASSERT_EQ(b_->Ask("filepicture 10001 " + path).toStdString(), "OK");
        EXPECT_GE(QImage(path).width(), 400) << name;
    }

    std::optional<XvfbServer> viewerScreen_;
};

TEST_F(DesktopOnScreen, TheViewerWindowAndTheCardBeforeAndAfterItsEnd) {
    QDir().mkpath(ScreenshotDir());
    ASSERT_NO_FATAL_FAILURE(Invite());
    ASSERT_NO_FATAL_FAILURE(CardPicture("desktop-card-offered.png"));
    ASSERT_NO_FATAL_FAILURE(Accept());
    EXPECT_GE(ViewerPicture("first.png"), 30.0);
    QTest::qWait(1000);  // a caption with the rates, and a paint of the last picture
    const QString window = ScreenshotDir() + "/desktop-viewer-window.png";
    ASSERT_EQ(b_->Ask("deskgrab " + window).toStdString(), "OK");
    EXPECT_GE(QImage(window).width(), 200);
    ASSERT_EQ(b_->Ask("deskclose").toStdString(), "OK");
    ASSERT_TRUE(TranscriptHas(*b_, kUserA, "（已结束）"));
    CardPicture("desktop-card-ended.png");
    EXPECT_TRUE(server_->Violations().empty());
}

// The messaging server's checks of 50015-50018, each fault named, from a client made of nothing
// but the two channels: a sound record passes without a fault line, a wrong one shows its
// fault first.
// The header fields that the server handed out to the client.
struct Own {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::uint32_t userId = 0;
    std::uint32_t sessionId = 0;
};

class ImServerDesktopChecks : public ::testing::Test {
protected:
    void SetUp() override {
        const auto take = [this](std::vector<std::uint8_t>& box) {
            return [this, &box](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* b,
                                std::size_t n) {
                std::lock_guard guard(lock_);
                box.assign(b, b + n);
            };
        };
        token_.OnRecv = take(tokenAnswer_);
        command_.OnRecv = take(commandAnswer_);
        token_.SetActive(true);
        command_.SetActive(true);
    }

    // Token, then login: the header fields the server handed out.
    Own LogIn() {
        ByteWriter token;
        token.U32(56).U32(19106).At(14).U32(ImLoopback());
        const auto request = token.Take();
        EXPECT_TRUE(token_.SendBuf(ImLoopback(), server_.TokenPort(), request.data(),
                                   request.size(), true));
        std::vector<std::uint8_t> answer = Answer(tokenAnswer_);
        if (answer.size() < 22) return {};
        key_ = ByteReader(answer).At(8).U32();
        ByteWriter login;
        login.U32(56).U32(10001).At(14).U32(server_.World().account.UserID).U32(0).At(26);
        Gbk::WriteShort(login, ImPasswordDigest("any"), 32);
        login.At(59).U8(0);
        Gbk::WriteShort(login, "0123456789abcdef0123456789abcdef", 50);
        Send(login.Take());
        answer = Answer(commandAnswer_);
        TEADecryptStream(answer, TeaKeyFromSession(key_));
        if (answer.size() < 47 + TUserRecord::kSize) return {};
        ByteReader r(answer);
        const TUserRecord record = TUserRecord::Read(r.At(47));
        return {record.PublicAddress, record.PublicPort, record.UserID, record.SessionID};
    }

    void Send(const std::vector<std::uint8_t>& p) {
        EXPECT_TRUE(
            command_.SendEnc(ImLoopback(), server_.CommandPort(), p.data(), p.size(), key_));
    }

    std::vector<std::uint8_t> Answer(std::vector<std::uint8_t>& box) {
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard guard(lock_);
            return !box.empty();
        }));
        std::lock_guard guard(lock_);
        return std::exchange(box, {});
    }

    ImServer server_{DefaultImWorld()};
    std::mutex lock_;
    std::vector<std::uint8_t> tokenAnswer_, commandAnswer_;
    TkalUDP token_, command_;
    std::uint32_t key_ = 0;
};

ByteWriter DesktopHeader(std::uint32_t code, std::size_t size, const Own& own) {
    ByteWriter w(size);
    w.U32(56).U32(code).U32(own.address).U16(own.port).U32(0).U32(own.userId).U32(own.sessionId);
    return w;
}

void PutAddresses(ByteWriter& w, std::size_t at, const std::string& lan, std::uint32_t lanPort,
                  const std::string& pub, std::uint32_t pubPort) {
    Gbk::WriteShortUtf8(w.At(at), lan, 15);
    w.At(at + 16).U32(lanPort);
    Gbk::WriteShortUtf8(w.At(at + 20), pub, 15);
    w.At(at + 36).U32(pubPort);
}

struct InviteFields {
    std::uint32_t server = ImLoopback();
    std::uint32_t sharer = 0;  // 0: the own id
    std::uint32_t width = 320, height = 240;
    std::string lan = "192.0.2.7";
    std::uint32_t lanPort = 6000;
    std::string pub = "198.51.100.9";
    std::uint32_t pubPort = 6001;
};

std::vector<std::uint8_t> DesktopInvite(const Own& own, std::uint32_t to,
                                        const InviteFields& f = {}) {
    ByteWriter w = DesktopHeader(50015, 86, own);
    w.At(26).U32(f.server).U32(to).U32(f.sharer ? f.sharer : own.userId).U32(f.width).U32(f.height);
    PutAddresses(w, 46, f.lan, f.lanPort, f.pub, f.pubPort);
    return w.Take();
}

std::vector<std::uint8_t> DesktopAnswer(const Own& own, std::uint32_t sharer, std::uint8_t accept,
                                        bool addresses) {
    ByteWriter w = DesktopHeader(50017, 75, own);
    w.At(26).U32(sharer).U32(own.userId).U8(accept);
    if (addresses) PutAddresses(w, 35, "192.0.2.8", 7000, "203.0.113.4", 7001);
    return w.Take();
}

// 50016 (cancel) and 50018 (stop).
std::vector<std::uint8_t> DesktopEnd(std::uint32_t code, const Own& own, std::uint32_t to,
                                     std::uint32_t sender = 0) {
    ByteWriter w = DesktopHeader(code, 34, own);
    w.At(26).U32(to).U32(sender ? sender : own.userId);
    return w.Take();
}

TEST_F(ImServerDesktopChecks, EachRecordIsCheckedAgainstTheSendingSessionAndItsInvitations) {
    const Own own = LogIn();
    ASSERT_NE(own.userId, 0u);
    const std::uint32_t me = own.userId, viewer = 555, sharer = 556, nobody = 777;
    server_.ExpectDesktopScreen(me, 320, 240);
    // 556 invites this user, as if relayed: this user may answer it.
    ImServer::ScriptedDesktopInvitation received;
    received.sharerId = sharer;
    received.viewerId = me;
    ASSERT_TRUE(server_.SendDesktopInvitation(received));
    Own forged = own;
    forged.userId = 999;
    Own elsewhere = own;
    elsewhere.port = static_cast<std::uint16_t>(own.port + 1);
    auto longInvite = DesktopInvite(own, viewer);
    longInvite.push_back(0);
    auto withLogin = DesktopEnd(50016, own, viewer);
    withLogin[14] = 1;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        const char* fault;  // nullptr: sound
    };
    const Case cases[] = {
        {"invitation", DesktopInvite(own, viewer), nullptr},
        {"invitation without a public address",
         DesktopInvite(own, viewer, {.pub = "", .pubPort = 0}), nullptr},
        {"cancel", DesktopEnd(50016, own, viewer), nullptr},
        {"accepting answer", DesktopAnswer(own, sharer, 1, true), nullptr},
        {"declining answer", DesktopAnswer(own, sharer, 0, false), nullptr},
        {"stop by the sharer", DesktopEnd(50018, own, viewer), nullptr},
        {"stop by the viewer", DesktopEnd(50018, own, sharer), nullptr},
        {"a byte too many", longInvite, "87 bytes"},
        {"a login value", withLogin, "login value"},
        {"another public address", DesktopEnd(50018, elsewhere, viewer), "public address"},
        {"a forged own id", DesktopEnd(50018, forged, viewer), "user id at +18"},
        {"another sharer", DesktopInvite(own, viewer, {.sharer = nobody}), "sender at +34"},
        {"another transfer server", DesktopInvite(own, viewer, {.server = 0x0200007F}),
         "transfer server"},
        {"no screen", DesktopInvite(own, viewer, {.width = 0}), "screen 0 x 240"},
        {"another screen", DesktopInvite(own, viewer, {.width = 640, .height = 480}),
         "the sharer's is 320 x 240"},
        {"a LAN text that is no address", DesktopInvite(own, viewer, {.lan = "lan"}), "dotted"},
        {"a LAN port 0", DesktopInvite(own, viewer, {.lanPort = 0}), "dotted"},
        {"a public port beyond 16 bits", DesktopInvite(own, viewer, {.pubPort = 70000}), "dotted"},
        {"to oneself", DesktopInvite(own, me), "peer at +30"},
        {"a cancel of no invitation", DesktopEnd(50016, own, nobody), "no invitation"},
        {"a cancel of the peer's invitation", DesktopEnd(50016, own, sharer), "no invitation"},
        {"an answer to no invitation", DesktopAnswer(own, nobody, 1, true), "no invitation"},
        {"an answer to the own invitation", DesktopAnswer(own, viewer, 1, true), "no invitation"},
        {"declining with addresses", DesktopAnswer(own, sharer, 0, true), "declining"},
        {"accept flag 2", DesktopAnswer(own, sharer, 2, true), "accept flag"},
        {"a stop with a stranger", DesktopEnd(50018, own, nobody), "no desktop session"},
        {"a stop for someone else", DesktopEnd(50018, own, viewer, nobody), "sender at +30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearRecords();
        Send(c.packet);
        ASSERT_TRUE(server_.WaitForRequest(ByteReader(c.packet).At(4).U32(), 1,
                                           std::chrono::milliseconds(kAnswerMs)));
        const std::vector<std::string> faults = server_.Violations();
        if (!c.fault) {
            EXPECT_TRUE(faults.empty()) << faults.front();
            continue;
        }
        ASSERT_FALSE(faults.empty());
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
    // Each record went on unchanged to the user it names.
    const auto relays = server_.Relays();
    ASSERT_FALSE(relays.empty());
    EXPECT_EQ(relays.front().code, 50015u);
    EXPECT_EQ(relays.front().to, viewer);
}

// The transfer server's desktop knobs and counts, on raw datagrams: one chunk (frame, index)
// lost once, a seeded share of chunks lost the same way for the same seed, chunks sent twice,
// end-of-frame markers and requests never lost or doubled, every chunk and request counted by
// its frame.
class TransServerDesktopKnobs : public ::testing::Test {
protected:
    void SetUp() override {
        viewer_.SetOnRecv(
            [this](std::uint32_t, std::uint16_t, const std::uint8_t* b, std::size_t n) {
                std::lock_guard guard(lock_);
                // The record as forwarded: type byte, then the 56-byte header.
                if (n < 57 || b[0] != kSessionData) return;
                ByteReader r(std::span<const std::uint8_t>(b, n));
                const std::uint32_t frame = r.At(1 + 32).U32();
                got_.push_back({frame, r.At(1 + 12).U32()});
            });
        viewer_.Socket().BindIP = TransServer::Loopback();
        viewer_.SetActive(true);
        sharer_.Socket().BindIP = TransServer::Loopback();
        sharer_.SetActive(true);
    }

    // A relayed 0xB7 (with `length` bytes of data; 0: an end-of-frame marker) or 0xB8.
    TransPacket Datagram(std::uint8_t type, std::uint32_t frame, std::uint32_t index,
                         std::uint32_t length) const {
        ByteWriter w(6 + 56 + (type == kSessionData ? length + 1 : 0));
        w.At(0).Bytes("kalvo").U8(type);
        w.At(6 + 8).U32(4).U32(index).U32(length).U32(4096);
        w.At(6 + 32).U32(frame).U8(9);
        w.Bytes("127.0.0.1");
        w.At(6 + 52).U32(viewer_.BoundPort());
        return w.Take();
    }

    // Sends each datagram in turn to `server`; true once it has taken them all.
    bool Send(TransServer& server, const std::vector<TransPacket>& datagrams) {
        const int before = server.Stats().arrivals;
        for (const TransPacket& d : datagrams)
            sharer_.SendBuf(TransServer::Loopback(), server.Port(), d.data(), d.size());
        return server.WaitUntil([&](const TransServerStats& s) {
            return s.arrivals == before + static_cast<int>(datagrams.size());
        });
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> Got() {
        std::lock_guard guard(lock_);
        return got_;
    }

    TUDP viewer_;
    TUDP sharer_;
    std::mutex lock_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got_;
};

TEST_F(TransServerDesktopKnobs, OneChunkIsLostOnceAndEveryFrameIsCounted) {
    TransServerKnobs knobs;
    knobs.dropChunk = std::pair{2u, 1u};
    TransServer server(knobs);
    ASSERT_TRUE(
        Send(server, {Datagram(kSessionData, 2, 1, 1024), Datagram(kSessionData, 2, 2, 1024),
                      Datagram(kSessionData, 2, 3, 100), Datagram(kSessionData, 2, 3, 0),
                      Datagram(kSessionHeader, 2, 1, 0), Datagram(kSessionData, 2, 1, 1024),
                      Datagram(kSessionData, 3, 1, 50), Datagram(kSessionHeader, 3, 1, 0),
                      Datagram(kSessionHeader, 3, 1, 0)}));
    const TransServerStats s = server.Stats();
    EXPECT_TRUE(server.Violations().empty());
    EXPECT_EQ(s.dropped, 1);
    EXPECT_EQ(s.chunksDropped, 1);
    // Markers carry no data and are no chunk; the lost first copy and its resent one count.
    EXPECT_EQ(s.chunksByFrame, (std::map<std::uint32_t, int>{{2, 4}, {3, 1}}));
    EXPECT_EQ(s.requestsByFrame, (std::map<std::uint32_t, int>{{2, 1}, {3, 2}}));
    ASSERT_TRUE(WaitFor([&] { return Got().size() == 5; }));
    const auto got = Got();
    EXPECT_EQ(got.front(), (std::pair{2u, 2u}));
    EXPECT_EQ(std::count(got.begin(), got.end(), std::pair{2u, 1u}), 1);
}

TEST_F(TransServerDesktopKnobs, DuplicatedChunksComeTwiceMarkersAndRequestsOnce) {
    TransServerKnobs knobs;
    knobs.duplicateChunks = true;
    TransServer server(knobs);
    ASSERT_TRUE(Send(server, {Datagram(kSessionData, 4, 1, 1024), Datagram(kSessionData, 4, 2, 9),
                              Datagram(kSessionData, 4, 2, 0), Datagram(kSessionHeader, 4, 2, 0)}));
    EXPECT_EQ(server.Stats().chunksDuplicated, 2);
    EXPECT_EQ(server.Stats().chunksByFrame.at(4), 2);
    ASSERT_TRUE(WaitFor([&] { return Got().size() == 5; }));
    EXPECT_EQ(Got(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {4, 1}, {4, 1}, {4, 2}, {4, 2}, {4, 2}}));
}

TEST_F(TransServerDesktopKnobs, ASeededShareOfChunksIsLostAlikeForTheSameSeed) {
    std::vector<TransPacket> chunks;
    for (std::uint32_t i = 1; i <= 200; ++i) chunks.push_back(Datagram(kSessionData, 5, i, 10));
    // Markers and requests pass whatever the share.
    chunks.push_back(Datagram(kSessionData, 5, 200, 0));
    chunks.push_back(Datagram(kSessionHeader, 5, 7, 0));
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> runs;
    for (int run = 0; run < 2; ++run) {
        TransServerKnobs knobs;
        knobs.seed = 77;
        knobs.dropChunkShare = 0.25;
        TransServer server(knobs);
        ASSERT_TRUE(Send(server, chunks));
        const TransServerStats s = server.Stats();
        EXPECT_GT(s.dropped, 25);
        EXPECT_LT(s.dropped, 75);
        EXPECT_EQ(s.chunksDropped, s.dropped);
        EXPECT_EQ(s.forwarded.at(kSessionData) + s.dropped, 201);
        EXPECT_EQ(s.forwarded.at(kSessionHeader), 1);
        EXPECT_EQ(s.chunksByFrame.at(5), 200);
        ASSERT_TRUE(WaitFor([&] { return Got().size() == 201u - s.dropped; }));
        std::lock_guard guard(lock_);
        runs.push_back(std::move(got_));
        got_.clear();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0].back(), (std::pair{5u, 200u}));  // the marker
}

}  // namespace
}  // namespace kal::test
