/*
 * Drives one TRoomHallCore with no real window, socket or waiting. What the core sends is
 * deciphered and kept by the channel, and most of what it asks of its window becomes a line of
 * text in the view. Answers travel the other way: they are sealed with the same cipher, handed to
 * the core and taken up as the timer runs. A test calls Start, then Run and Receive, or LogIn for
 * the whole opening, and afterwards compares what was recorded.
 */
#pragma once

// The hall's logic on a fake clock, with a recording window and a recording channel; the test
// plays the servers by handing enciphered answers to the receive path.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomFolders.h"
#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/LoginInfo.h"
#include "chatroom/hall/RoomHallCore.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "tests/peers/HallAnswers.h"
#include "tests/support/FakeClock.h"

namespace kal::room::test {

inline constexpr char kTestRoomKey[] = "hall-test-packet-key-0123456789";

// The address comes back in network byte order, the form in which the rig's server addresses are
// compared and passed on. Text that is no address gives 0xFFFFFFFF, not an error.
inline std::uint32_t Ip(const char* dotted) { return ::inet_addr(dotted); }

// Every call of the hall on its window, as one line each.
class RecordingHallView : public TRoomHallView {
public:
    // Status and caption are kept as current state and not logged, so they never turn up among the
    // lines a test compares with Take.
    void ShowStatus(const std::string& text) override { Status = text, StatusShown = true; }
    void HideStatus() override { StatusShown = false; }
    void SetCaption(const std::string& caption) override { Caption = caption; }
    void ShowSystemMessage(const std::string& text) override { Log("box " + text); }
    void ShowWarning(const std::string& text, const std::string& caption) override {
        Log("warning " + caption + " " + text);
    }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        Log("ask " + caption + " " + text);
        // The user's reply is fixed in advance: a test that wants Cancel sets Answer to false
        // before the hall asks.
        return Answer;
    }
    void ShowNotice(const std::string& text) override { Log("notice " + text); }
    bool HasVideoDevice() override { return Camera; }
    void LoadHallPage(const std::string& url) override { Log("page " + url); }
    void SetRoomName(std::uint32_t roomId, const std::string& name) override {
        Log("roomname " + std::to_string(roomId) + " " + name);
    }
    // The hall's questions about the open room are answered from these fields, so a test can also
    // set them directly instead of going through OpenRoom.
    bool IsRoomOpen() const override { return RoomOpen; }
    std::uint32_t OpenRoomID() const override { return RoomID; }
    std::string OpenRoomName() const override { return RoomName; }
    void ShowRoomPanel() override { Log("show room"); }
    void OpenRoom(std::uint32_t roomId, const hall::RoomUserRecord& self,
                  const hall::RoomRecord& room) override {
        RoomOpen = true;
        RoomID = roomId;
        RoomName = hall::RoomRecordName(room);
        Self = self;
        Room = room;
        Log("open " + std::to_string(roomId));
    }
    void CloseRoom() override {
        // Only the open flag and the id are reset; RoomName, Self and Room still hold the last
        // room after closing.
        RoomOpen = false;
        RoomID = 0;
        Log("close room");
    }
    void OpenRoomPassword(std::uint32_t roomId) override {
        Log("password " + std::to_string(roomId));
    }
    void ShowLevelTooLow(std::uint32_t roomId) override { Log("level " + std::to_string(roomId)); }
    void SelfInfoResult(std::uint32_t result) override {
        Log("selfinfo " + std::to_string(result));
    }

    void Log(std::string line) { Lines.push_back(std::move(line)); }
    // Hands over the lines and leaves the list empty, so the next call shows just what happened in
    // between.
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }

    std::vector<std::string> Lines;
    std::string Status, Caption, RoomName;
    bool StatusShown = false;
    bool Answer = true;
    bool Camera = true;
    bool RoomOpen = false;
    std::uint32_t RoomID = 0;
    hall::RoomUserRecord Self{};
    hall::RoomRecord Room{};
};

struct SentPacket {
    std::uint32_t Address = 0;
    std::uint16_t Port = 0;
    hall::Bytes Plain;
    std::uint32_t Code() const { return hall::CodeOf(Plain); }
};

// Deciphers what the hall sends and keeps it.
class RecordingChannel : public THallChannel {
public:
    // The cipher is held by reference, so it must outlive the channel, and it must have the key
    // the hall seals with.
    explicit RecordingChannel(TEncrypt& cipher) : cipher_(cipher) {}
    void Send(std::uint32_t address, std::uint16_t port, const hall::Bytes& sealed) override {
        // Decrypt works in place and the sealed packet is const, hence the copy.
        hall::Bytes plain = sealed;
        cipher_.Decrypt(plain);
        Sent.push_back({address, port, std::move(plain)});
    }
    std::vector<SentPacket> Take() { return std::exchange(Sent, {}); }
    std::vector<SentPacket> Sent;

private:
    TEncrypt& cipher_;
};

class HallRig : public RoomFolders {
protected:
    static constexpr std::uint16_t kHallPort = 23456;
    const std::uint32_t kServerA = Ip("127.0.0.2");
    const std::uint32_t kServerB = Ip("127.0.0.3");

    void SetUp() override {
        RoomFolders::SetUp();
        config_.ServerCount = 2;
        config_.HallServers = {kServerA, kServerB};
        config_.PortHall = kHallPort;
        config_.PortRoom1 = 20011;
        config_.PortRoom2 = 20022;
        config_.PortRoom3 = 20033;
        config_.HallURLID = 7;
        user_.SetUserID(10001);
        user_.SetPasswordDigest("0123456789abcdef0123456789abcdef");
    }

    // Kept apart from SetUp so that a test can still change config_, user_ or view_ before the
    // hall is created.
    void Start() {
        core_.Create();
        core_.Show();
    }

    // Moves the clock in 50 ms steps, as the program's timer does.
    void Run(std::uint32_t ms) {
        // Time moves in whole steps, so Run(120) advances 150 ms and Run(0) does not call the
        // timer at all. The clock is advanced first, so the timer sees the new time.
        for (std::uint32_t t = 0; t < ms; t += 50) {
            clock_.Advance(50);
            core_.OnTimer(clock_.Now());
        }
    }

    // One datagram from a server, then the pump takes it.
    void Receive(std::uint32_t from, std::uint16_t port, hall::Bytes plain) {
        const auto sealed = hall::Seal(cipher_, std::move(plain));
        core_.OnHallUdpReceive(from, port, sealed.data(), sealed.size());
        // The receive call does not finish the work; the timer does. Each answer therefore costs
        // 100 ms of fake time, which counts in tests that measure delays.
        Run(100);
    }
    void FromHall(hall::Bytes plain) {
        // Uses the server the hall has settled on, so a probe answer must have been received
        // before.
        Receive(core_.HallServerAddr(), kHallPort, std::move(plain));
    }

    // A hall user record as the login answer delivers it.
    THallUserInfo AnsweredUser(std::uint32_t id) {
        // A copy, so the answered id and nickname do not touch user_ until the hall itself takes
        // them over.
        THallUserInfo record = user_;
        record.SetUserID(id);
        record.SetNickName("小明");
        return record;
    }

    // Probes answered by server A, login accepted with a page address.
    void LogIn(std::string_view page = "http://127.0.0.1:8080/hall/index.aspx") {
        // The order matters: the probes go out while the clock runs, the probe answer picks the
        // server, and just then does FromHall have an address to answer from.
        Start();
        Run(3000);
        Receive(kServerA, kHallPort, hall::answers::ProbeAnswer());
        FromHall(hall::answers::LoginAnswer("", 77, page, AnsweredUser(user_.UserID()), "bad"));
        // A failed assertion leaves LogIn alone; the calling test goes on unless it checks for a
        // fatal failure itself.
        ASSERT_TRUE(core_.LoggedIn());
        // Drops the packets and window lines of the login, so the test sees only what it causes
        // afterwards.
        channel_.Take();
        view_.Take();
    }

    // Reads the codes without emptying the list, unlike Take, so repeated calls show the earlier
    // packets again.
    std::vector<std::uint32_t> Codes() {
        std::vector<std::uint32_t> codes;
        for (const auto& p : channel_.Sent) codes.push_back(p.Code());
        return codes;
    }

    kal::test::FakeClock clock_{1000};
    TEncrypt cipher_{kTestRoomKey};
    TkalChatCFG config_;
    THallUserInfo user_;
    RecordingHallView view_;
    RecordingChannel channel_{cipher_};
    int restarts_ = 0;
    // Declared last because it is built from the members above; they exist before it and are
    // destroyed after it. A restart is merely counted.
    TRoomHallCore core_{
        {view_, channel_, cipher_, config_, user_, {}, [this] { ++restarts_; }, clock_}};
};

}  // namespace kal::room::test
