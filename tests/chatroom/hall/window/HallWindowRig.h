#pragma once

// The hall window against a scripted hall and room server on 127.0.0.1, its page from a local
// web server, on a fake clock that the test moves.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "messenger/forms/frmShowMessage.h"
#include "peers/HallAnswers.h"
#include "peers/HttpResponder.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "support/FakeClock.h"

namespace kal::room::test {

inline constexpr char kWindowTestKey[] = "hall-window-test-key-0123456789";
inline constexpr int kWaitMs = 20000;

struct Heard {
    std::uint16_t FromPort = 0;
    hall::Bytes Plain;
    std::uint32_t Code() const { return hall::CodeOf(Plain); }
};

// One server port: records what arrives (deciphered) and answers to the sender's port.
class ServerPort {
public:
    explicit ServerPort(TEncrypt& cipher) : cipher_(cipher), udp_(TPackUdp::kChatRoomSends) {
        udp_.OnRecv = [this](TPackUdp&, std::uint32_t, std::uint16_t port, const std::uint8_t* data,
                             std::size_t length) {
            hall::Bytes plain(data, data + length);
            try {
                cipher_.Decrypt(plain);
            } catch (const std::exception&) {
                return;
            }
            std::lock_guard lock(lock_);
            heard_.push_back({port, std::move(plain)});
        };
        udp_.SetActive(true);
    }
    std::uint16_t Port() const { return udp_.BoundPort(); }
    void Answer(std::uint16_t toPort, hall::Bytes plain) {
        const auto sealed = hall::Seal(cipher_, std::move(plain));
        udp_.SendCopy(::inet_addr("127.0.0.1"), toPort, sealed.data(), sealed.size());
    }
    std::vector<Heard> Take() {
        std::lock_guard lock(lock_);
        return std::exchange(heard_, {});
    }
    // The first packet of `code` that came, dropping what came before it.
    std::optional<Heard> TakeCode(std::uint32_t code) {
        std::lock_guard lock(lock_);
        for (auto it = heard_.begin(); it != heard_.end(); ++it) {
            if (it->Code() == code) {
                Heard found = std::move(*it);
                heard_.erase(heard_.begin(), it + 1);
                return found;
            }
        }
        return std::nullopt;
    }
    // Waits (the clock standing still) for the next packet of `code`.
    std::optional<Heard> WaitFor(std::uint32_t code) {
        std::optional<Heard> found;
        QTest::qWaitFor([&] { return (found = TakeCode(code)).has_value(); }, kWaitMs);
        return found;
    }

private:
    TEncrypt& cipher_;
    TPackUdp udp_;
    std::mutex lock_;
    std::vector<Heard> heard_;
};

// A room window that records what the panel hands it.
class RecordingRoomWindow : public TRoomWindow {
public:
    RecordingRoomWindow() { ++Alive; }
    ~RecordingRoomWindow() override { --Alive; }
    void EnterRoom(const hall::RoomUserRecord& self, const hall::RoomRecord& room) override {
        ++Entries;
        Self = self;
        Room = room;
    }
    static inline int Alive = 0;
    int Entries = 0;
    hall::RoomUserRecord Self{};
    hall::RoomRecord Room{};
};

class HallWindowRig : public RoomFolders {
protected:
    void SetUp() override {
        RoomFolders::SetUp();
        config_.ServerCount = 1;
        config_.HallServers = {::inet_addr("127.0.0.1")};
        config_.PortHall = hall_.Port();
        config_.PortRoom1 = room_.Port();
        config_.PortRoom2 = room_.Port();
        config_.PortRoom3 = room_.Port();
        user_.SetUserID(10001);
        user_.SetPasswordDigest("0123456789abcdef0123456789abcdef");
        SetMessageBoxSink([this](const QString& text) { boxes_.push_back(S(text)); });
        TfrmShowMessage::SetSink(
            [this](const QString& text, bool) { notices_.push_back(S(text)); });
        TfrmRoomHall::SetQuestionSink([this](const QString& text, const QString&) {
            questions_.push_back(S(text));
            return answer_;
        });
        TChatPnl::SetRoomWindowFactory([this] {
            auto* window = new RecordingRoomWindow;
            windows_.push_back(window);
            return window;
        });
    }
    void TearDown() override {
        form_.reset();
        TChatPnl::SetRoomWindowFactory({});
        TfrmRoomHall::SetQuestionSink({});
        TfrmShowMessage::SetSink({});
        SetMessageBoxSink({});
        RoomFolders::TearDown();
    }

    void MakeHall() {
        form_ = std::make_unique<TfrmRoomHall>(
            TfrmRoomHall::Options{cipher_, config_, user_, [this] { Restart(); }, clock_});
    }

    // The program's restart ends its event loop, which first asks every window to close; with
    // closeOnRestart_ the hall is asked the same way, from the event loop.
    void Restart() {
        ++restarts_;
        if (closeOnRestart_) QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
    }

    // Moves the fake clock while the event loop turns, until cond holds.
    bool RunUntil(const std::function<bool()>& cond, std::uint32_t step = 50) {
        return QTest::qWaitFor(
            [&] {
                clock_.Advance(step);
                form_->TimerTick();
                return cond();
            },
            kWaitMs);
    }

    // Waits for the next packet of `code` at `port` while the clock moves (the hall's queue is
    // pumped on its timer).
    std::optional<Heard> Await(ServerPort& port, std::uint32_t code) {
        std::optional<Heard> found;
        RunUntil([&] { return (found = port.TakeCode(code)).has_value(); });
        return found;
    }

    // Shown, probed and answered: the hall's login has reached the hall server, which has not
    // answered it yet (hallClientPort_ is the hall's port).
    void Probed() {
        MakeHall();
        form_->show();
        clock_.Advance(3000);
        form_->TimerTick();
        auto probe = hall_.WaitFor(hall::kProbe);
        ASSERT_TRUE(probe);
        hall_.Answer(probe->FromPort, hall::answers::ProbeAnswer());
        ASSERT_TRUE(RunUntil([&] { return form_->Core().HallAnswered(); }));
        auto login = hall_.WaitFor(hall::kLogin);
        ASSERT_TRUE(login);
        hallClientPort_ = login->FromPort;
    }

    // The clock moves on by `seconds`, a second a tick, without waiting for anything.
    void Idle(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock_.Advance(1000);
            form_->TimerTick();
        }
    }

    // Shown, probed, answered and logged in with the page at `pagePath` of the web server.
    void LogIn(const QString& pagePath) {
        ASSERT_NO_FATAL_FAILURE(Probed());
        THallUserInfo record = user_;
        record.SetNickName("小明");
        hall_.Answer(hallClientPort_, hall::answers::LoginAnswer(
                                          "", 9, S(web_.Url(pagePath).toString()), record, ""));
        ASSERT_TRUE(RunUntil([&] { return form_->Core().LoggedIn(); }));
    }

    kal::test::FakeClock clock_{1000};
    TEncrypt cipher_{kWindowTestKey};
    ServerPort hall_{cipher_};
    ServerPort room_{cipher_};
    kal::test::HttpResponder web_;
    TkalChatCFG config_;
    THallUserInfo user_;
    std::unique_ptr<TfrmRoomHall> form_;
    std::uint16_t hallClientPort_ = 0;
    int restarts_ = 0;
    bool closeOnRestart_ = false;
    bool answer_ = true;
    std::vector<std::string> boxes_, notices_, questions_;
    std::vector<RecordingRoomWindow*> windows_;
};

}  // namespace kal::room::test
