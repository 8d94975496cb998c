// Number registration as a new user meets it: the form reached through the login window, the
// request to each hall server in turn every 2000 ms on a fake clock, and the answers that count.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "chatroom/hall/Login.h"
#include "chatroom/hall/login/LoginFixture.h"
#include "chatroom/hall/uRegister.h"
#include "kalVCL/kalUdp/Crypt.h"
#include "peers/HallServer.h"
#include "platform/ui/QtText.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal::room::test {
namespace {

using namespace std::chrono_literals;
using kal::test::HallLoopback;
using kal::test::HallPort;
using kal::test::HallServer;
using kal::test::HallWorld;

// Adds a clock set by hand to the login fixture. The tests open the real registration window
// through the login window and drive its exchange themselves.
class RegisterTest : public LoginFixture {
protected:
    // Runs `body` on the registration window that "申请号码" opens, inside its modal loop; the
    // body ends by leaving the window closed.
    void InRegisterWindow(TfrmLogin& login, std::function<void(TfrmRegister&)> body) {
        bool ran = false;
        // Has to be queued before the click below, because that call blocks in the window's modal
        // loop and returns when the window closes. The timer fires inside that loop, where the
        // window is the active modal one.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TfrmRegister*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            ran = true;
            form->PumpTimer()->stop();  // the test pumps, on its own clock
            body(*form);
            // A failed ASSERT in the body leaves just the body, so this line still closes the
            // window. Without it the click would not return.
            if (form->isVisible()) form->reject();
        });
        login.llbRegisterClick();
        // Catches the case where no registration window came up, as the body and its checks would
        // then be skipped silently.
        EXPECT_TRUE(ran);
    }
    static void FillIn(TfrmRegister& form, const QString& nick = "新人",
                       const QString& pwd = "pw1234", const QString& again = "pw1234") {
        form.edt_NickName->setText(nick);
        form.edt_Pwd->setText(pwd);
        form.edt_Pwds->setText(again);
    }
    // Moves the clock to `at` and runs the pump once, as its 100 ms timer would.
    void PumpAt(TfrmRegister& form, std::uint32_t at) {
        clock_.Set(at);
        form.Pump();
    }
    // Pumps until `done` holds (packets arrive on the channel's own thread).
    template <class Pred>
    bool PumpUntil(TfrmRegister& form, Pred done) {
        // The clock stands still while this waits, so no further server gets its turn however long
        // the packet takes.
        return kal::test::WaitFor([&] {
            form.Pump();
            return done();
        });
    }

    kal::test::FakeClock clock_{0};
};

TEST_F(RegisterTest, ThreeSilentServersAreAskedTwoSecondsApartThenItFails) {
    HallServer first;
    const std::uint16_t port = first.Port(HallPort::Hall);
    // The configuration has one hall port for all servers, so the second and third take the port
    // that the first got, each on its own loopback address.
    HallServer second({}, {port}, HallLoopback(2));
    HallServer third({}, {port}, HallLoopback(3));
    for (HallServer* s : {&first, &second, &third}) s->SetSilent(true);
    SetHallServers({HallLoopback(1), HallLoopback(2), HallLoopback(3)}, port);

    // The login window hands this clock on to the registration window it opens.
    TfrmLogin login(nullptr, clock_);
    InRegisterWindow(login, [&](TfrmRegister& form) {
        FillIn(form);
        form.edt_Age->setValue(30);
        form.cbb_Sex->setCurrentIndex(1);
        form.btn_Register->click();
        EXPECT_FALSE(form.btn_Register->isEnabled());
        PumpAt(form, 1999);
        EXPECT_TRUE(form.Exchange().Sends().empty());
        // Sends are due at 2000, 4000 and 6000. The ticks just before each must add none, and at
        // 7999 the last server still has a millisecond left to answer, so failure is reported at
        // 8000.
        for (std::uint32_t t : {2000u, 3999u, 4000u, 5999u, 6000u, 7999u}) PumpAt(form, t);
        EXPECT_TRUE(messages_.isEmpty());
        PumpAt(form, 8000);
        EXPECT_EQ(messages_, QStringList{"注册失败！"});
        EXPECT_TRUE(form.btn_Register->isEnabled());

        const auto& sends = form.Exchange().Sends();
        ASSERT_EQ(sends.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(sends[i].tick, 2000u * (i + 1));
            EXPECT_EQ(sends[i].ip, HallLoopback(static_cast<std::uint8_t>(i + 1)));
            EXPECT_EQ(sends[i].port, port);
        }
    });
    for (HallServer* s : {&first, &second, &third}) {
        // The datagrams arrive on the servers' side in their own time, hence the wait. The number
        // picks the request to wait for; it is no user id here.
        ASSERT_TRUE(s->WaitForRequest(10001, 1, 10s));
        // The text after << is evaluated when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(s->Violations().empty()) << s->Violations().front();
    }
    // The request as the form was filled in: sex "女" is 1, the age as set.
    const auto bytes = first.RequestsOf(10001).front().bytes;
    EXPECT_EQ(kal::test::hallcheck::U16(bytes, 20 + 70), 1);
    EXPECT_EQ(kal::test::hallcheck::U16(bytes, 20 + 72), 30);
    // The digest is 32 hex characters from byte 56 on. The length is given because the field is
    // compared without relying on a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[20 + 36]), 32),
              TCrypt::MD5Hex("pw1234"));
}

TEST_F(RegisterTest, WithoutServersItFailsAtTheFirstTurnAndSendsNothing) {
    SetHallServers({}, 23456);
    TfrmLogin login(nullptr, clock_);
    InRegisterWindow(login, [&](TfrmRegister& form) {
        FillIn(form);
        form.btn_Register->click();
        PumpAt(form, 1999);
        EXPECT_TRUE(messages_.isEmpty());
        // Even with an empty list the failure waits for the first turn at 2000 instead of coming
        // with the click.
        PumpAt(form, 2000);
        EXPECT_EQ(messages_, QStringList{"注册失败！"});
        EXPECT_TRUE(form.Exchange().Sends().empty());
    });
}

TEST_F(RegisterTest, AnAnswerCountsOnlyFromAServerAskedOnTheHallPort) {
    HallServer asked;
    const std::uint16_t port = asked.Port(HallPort::Hall);
    HallServer stranger({}, {port}, HallLoopback(2));
    asked.UpdateWorld([](HallWorld& w) { w.newUserId = 31234; });
    // The real answer is held back so that the two false ones arrive first, while the exchange is
    // still open.
    asked.Hold(10001);
    SetHallServers({0, HallLoopback(1)}, port);  // the first slot did not resolve

    TfrmLogin login(nullptr, clock_);
    InRegisterWindow(login, [&](TfrmRegister& form) {
        FillIn(form, "新人", "pw1234", "pw1234");
        form.btn_Register->click();
        PumpAt(form, 2000);  // slot 1 has no address: its turn passes unsent
        EXPECT_TRUE(form.Exchange().Sends().empty());
        PumpAt(form, 4000);
        ASSERT_TRUE(asked.WaitForRequest(10001, 1, 10s));
        // The false answers have to be aimed at the port from which the request went out, so it is
        // read after the send.
        const std::uint16_t client = form.Exchange().LocalPort();

        // A server not asked says "registered", from the hall port of its own address.
        stranger.PushTo(HallLoopback(1), client, kal::test::HallRegisterAnswer(0, 666));
        // Waiting for the counter proves that the packet arrived and was dropped. Checking for no
        // message alone would also pass while it was still under way.
        ASSERT_TRUE(PumpUntil(form, [&] { return form.Exchange().Ignored() == 1; }));
        // The server asked, answering from another port.
        asked.SetAnswerFromWrongPort(true);
        asked.PushTo(HallLoopback(1), client, kal::test::HallRegisterAnswer(0, 667));
        ASSERT_TRUE(PumpUntil(form, [&] { return form.Exchange().Ignored() == 2; }));
        EXPECT_TRUE(messages_.isEmpty());
        EXPECT_TRUE(form.isVisible());

        // This has to come before Release, or the held answer would leave from the wrong port too
        // and be ignored.
        asked.SetAnswerFromWrongPort(false);
        asked.Release(10001);
        ASSERT_TRUE(PumpUntil(form, [&] { return !form.isVisible(); }));
    });
    // 31234 is the id from the held answer. 666 or 667 would show that one of the false ones had
    // counted.
    EXPECT_EQ(messages_, QStringList{"您的ID是：31234"});
    EXPECT_EQ(login.edtUserID->currentText(), "31234");
    EXPECT_EQ(login.edtUserPwd->text(), "pw1234");
    EXPECT_TRUE(asked.Violations().empty()) << asked.Violations().front();
}

TEST_F(RegisterTest, ARefusalShowsFailureAndLetsTheUserTryAgain) {
    HallServer server;
    // The accepted answers in these tests carry result 0; 2 stands for a refusal.
    server.UpdateWorld([](HallWorld& w) { w.registerResult = 2; });
    SetHallServers({HallLoopback(1)}, server.Port(HallPort::Hall));
    // Three head pictures side by side.
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(Qt::darkCyan);
    std::filesystem::create_directories(ProgramFolder() / "Picture");
    // The picture file must be in place before the registration window opens, since its menu gets
    // one entry per 16-pixel picture: 48 / 16 = 3.
    ASSERT_TRUE(strip.save(QPath(ProgramFolder() / "Picture" / "ImgsHead16.bmp"), "BMP"));
    TfrmLogin login(nullptr, clock_);
    login.edtUserID->setEditText("10001");
    InRegisterWindow(login, [&](TfrmRegister& form) {
        FillIn(form);
        ASSERT_EQ(form.bsknmgsmn1->actions().size(), 3);
        form.bsknmgsmn1->actions().at(2)->trigger();  // the third picture
        form.btn_Register->click();
        PumpAt(form, 2000);
        ASSERT_TRUE(PumpUntil(form, [&] { return !messages_.isEmpty(); }));
        EXPECT_EQ(messages_, QStringList{"注册失败！"});
        EXPECT_TRUE(form.btn_Register->isEnabled());
        EXPECT_TRUE(form.isVisible());
        PumpAt(form, 4000);  // the answer stopped the schedule: nothing more goes out
        EXPECT_EQ(form.Exchange().Sends().size(), 1u);
    });
    // A refusal hands no id back, so what stood in the login window stays.
    EXPECT_EQ(login.edtUserID->currentText(), "10001");
    // The picture is sent as a zero-based index, so the third one arrives as 2.
    EXPECT_EQ(kal::test::hallcheck::U16(server.RequestsOf(10001).front().bytes, 20 + 68), 2);
}

TEST_F(RegisterTest, AnIncompleteFormIsRefusedBeforeAnythingIsSent) {
    SetHallServers({HallLoopback(1)}, 23456);
    struct Case {
        const char* nick;
        const char* pwd;
        const char* again;
        const char* message;
    };
    // The last case differs in one capital letter, so the two passwords are compared with regard
    // to case.
    const Case cases[] = {
        {"", "pw", "pw", "资料没有填写完整！"},
        {"新人", "", "pw", "资料没有填写完整！"},
        {"新人", "pw", "", "资料没有填写完整！"},
        {"新人", "pw", "pW", "两次输入密码不相同！"},
    };
    TfrmLogin login(nullptr, clock_);
    InRegisterWindow(login, [&](TfrmRegister& form) {
        // All cases go through the same open window, which shows that a refused entry leaves the
        // form usable for the next.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.message);
            messages_.clear();
            FillIn(form, c.nick, c.pwd, c.again);
            form.btn_Register->click();
            EXPECT_EQ(messages_, QStringList{QString::fromUtf8(c.message)});
            EXPECT_TRUE(form.btn_Register->isEnabled());
            EXPECT_FALSE(form.Exchange().Running());
        }
        // Cancel closes the window by itself, so the reject in InRegisterWindow has nothing left
        // to do.
        form.btn_Cancel->click();
        EXPECT_FALSE(form.isVisible());
    });
}

}  // namespace
}  // namespace kal::room::test
