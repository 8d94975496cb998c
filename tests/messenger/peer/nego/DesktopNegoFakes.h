#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/ReostHandShake.h"
#include "messenger/peer/ReostHandShakeManage.h"
#include "platform/base/ByteIO.h"
#include "tests/support/FakeClock.h"

namespace kal::test {

// A chat transcript that records what a session did to it.
class RecordingCardView final : public DesktopCardView {
public:
    void AppendHtml(const std::string& html) override { appended.push_back(html); }
    void SetInnerHtml(const std::string& id, const std::string& html) override { inner[id] = html; }
    void SetStyle(const std::string&, const std::string&, const std::string&) override {}
    void SetAttribute(const std::string& id, const std::string& name,
                      const std::string& value) override {
        attributes[{id, name}] = value;
    }
    void MarkText(const std::string& id, const std::string& html) override {
        marks.emplace_back(id, html);
    }

    std::vector<std::string> appended;
    std::map<std::string, std::string> inner;
    std::map<std::pair<std::string, std::string>, std::string> attributes;
    std::vector<std::pair<std::string, std::string>> marks;
};

// A channel's socket that counts how many went away (the channels' ends).
class CountingTransport final : public PeerTransport {
public:
    explicit CountingTransport(int& freed) : freed_(freed) {}
    ~CountingTransport() override { ++freed_; }
    bool SendTo(std::uint32_t, std::uint16_t, const std::uint8_t*, std::size_t) override {
        return true;
    }
    std::uint16_t LocalPort() const override { return 5000; }
    std::uint32_t LocalAddressToward(std::uint32_t, std::uint16_t) const override {
        return 0x0A000001u;
    }

private:
    int& freed_;
};

// The program's stream as a log of calls.
class RecordingStream final : public DesktopStreamControl {
public:
    ScreenSize OwnScreen() const override { return screen; }
    void StartSharing(TMySocket&) override {
        ++sharing;
        running = true;
    }
    void StartViewing(TMySocket&, std::uint32_t window, ScreenSize peer) override {
        ++viewing;
        viewWindow = window;
        viewSize = peer;
        running = true;
    }
    void Stop() override {
        ++stops;
        channelsFreedAtStop = channelsFreed;
        running = false;
    }
    bool Running() const override { return running; }

    ScreenSize screen{1366, 768};
    int sharing = 0, viewing = 0, stops = 0;
    std::uint32_t viewWindow = 0;
    ScreenSize viewSize;
    bool running = false;
    int channelsFreed = 0;
    int channelsFreedAtStop = -1;
};

inline std::uint32_t CodeOf(const std::vector<std::uint8_t>& r) {
    return ByteReader(r).At(4).U32();
}

// One messaging client's side of desktop sessions: its user, transcript, stream, commands sent
// and session list.
struct DesktopSide {
    DesktopSide(std::uint32_t id, std::uint32_t window, std::string peerNick)
        : window(window), peerNick(std::move(peerNick)) {
        own.UserID = id;
        own.PublicAddress = 0x0100007F;
        own.PublicPort = 4000;
        env.OwnUser = &own;
        env.ProgramDir = "/opt/kal";
        env.MessagingServer = 0x0200A8C0;  // 192.168.0.2
        env.TransferPort = 8001;
        env.SendCommand = [this](const std::vector<std::uint8_t>& r) { sent.push_back(r); };
        env.Stream = &stream;
        env.Time = &clock;
        env.MakeTransport = [this] {
            return std::make_unique<CountingTransport>(stream.channelsFreed);
        };
        manage.SetEnvironment(&env);
    }

    std::uint32_t Id() const { return own.UserID; }
    TReostHandShake* Session(std::size_t i = 0) const {
        return dynamic_cast<TReostHandShake*>(manage.GetItem(i));
    }

    // What the dispatcher does with a command from `from` (a friend).
    void Receive(const std::vector<std::uint8_t>& r) {
        switch (CodeOf(r)) {
            case cmd::DesktopInvite:
                manage.Add(TReostHandShakeSession::Direction::Received, ByteReader(r).At(34).U32(),
                           peerNick, view, window, r, ByteReader(r).At(26).U32());
                break;
            case cmd::DesktopCancel:
                manage.CancelReceived(r);
                break;
            case cmd::DesktopAnswer:
                manage.AnswerReceived(r);
                break;
            case cmd::DesktopStop:
                manage.StopReceived(r);
                break;
        }
    }

    TUserRecord own;
    std::uint32_t window;
    std::string peerNick;
    FakeClock clock{5000};
    RecordingCardView view;
    RecordingStream stream;
    std::vector<std::vector<std::uint8_t>> sent;
    TDesktopEnvironment env;
    TReostHandShakeManage manage;
};

// Everything `from` sent since `seen` goes to `to`; returns how many.
inline std::size_t Relay(DesktopSide& from, std::size_t& seen, DesktopSide& to) {
    std::size_t n = 0;
    for (; seen < from.sent.size(); ++seen, ++n) to.Receive(from.sent[seen]);
    return n;
}

inline constexpr std::uint32_t kSharerId = 100001, kViewerId = 100002;

// A sharer (Alice) and a viewer (Bob) with the sharer's invitation delivered.
struct Pair {
    DesktopSide sharer{kSharerId, 11, "Bob"};
    DesktopSide viewer{kViewerId, 22, "Alice"};
    std::size_t sharerSeen = 0, viewerSeen = 0;

    Pair() {
        sharer.manage.Add(TReostHandShakeSession::Direction::OwnInvitation, kViewerId, "Bob",
                          sharer.view, sharer.window, {}, 0);
        EXPECT_EQ(Relay(sharer, sharerSeen, viewer), 1u);
        EXPECT_EQ(viewer.manage.Count(), 1u);
    }
    void Accept() {
        viewer.manage.AcceptByKey(viewer.Session()->SessionKey());
        EXPECT_EQ(Relay(viewer, viewerSeen, sharer), 1u);
        EXPECT_TRUE(sharer.Session()->Running());
        EXPECT_TRUE(viewer.Session()->Running());
    }
};

}  // namespace kal::test
