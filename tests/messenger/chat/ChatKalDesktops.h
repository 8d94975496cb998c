#pragma once

// ChatKAL processes each on a desktop of its own (Xvfb with openbox), as two people at two
// machines: the real mouse clicks at screen positions (xdotool), the program's test hook only
// says where things are and what the windows show. Pictures of each desktop go to
// build/screenshots, for a person to look at.
#include <QDir>
#include <algorithm>
#include <map>
#include <memory>

#include "ChatKalProcess.h"
#include "support/XDesktop.h"
#include "support/XvfbChild.h"

namespace kal::test {

inline QRect RectOfAnswer(const QString& answer) {
    const QStringList n = answer.split(' ');
    if (n.size() != 4) return {};
    return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
}

class ChatKalDesktops : public ChatKalProcesses {
protected:
    static constexpr QSize kDesktopSize{1600, 1000};
    // A wait for something that shows on the screen once the program has it.
    static constexpr int kShowMs = 30000;

    void SetUp() override {
        ChatKalProcesses::SetUp();
        if (IsSkipped()) return;
        QDir().mkpath(ScreenshotDir());
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const auto& [c, desk] : desks_) Shot(*c, "failed");
            if (server_)
                for (const auto& line : server_->Violations())
                    std::cerr << "server: " << line << "\n";
        }
        ChatKalProcesses::TearDown();
        desks_.clear();
    }

    // A client whose program draws on a desktop of its own; the desktop ends with the test.
    ChatKalProcess& SeatedClient(const std::string& name) {
        auto desk = std::make_unique<XDesktop>(kDesktopSize);
        ChatKalProcess& c = Client(name);
        if (desk->Ready()) {
            c.SetEnvironment("QT_QPA_PLATFORM", "xcb");
            c.SetEnvironment("DISPLAY", desk->Display());
        }
        desks_[&c] = std::move(desk);
        return c;
    }

    XDesktop& Desk(ChatKalProcess& c) { return *desks_.at(&c); }

    // Starts the program on its desktop and logs it in as `id` through the login panel. Its
    // questions and message boxes stay on its screen, where the user meets them.
    void SeatAndLogIn(ChatKalProcess& c, std::uint32_t id) {
        ASSERT_TRUE(Desk(c).Ready()) << Desk(c).Why().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(c, id, false));
    }

    // Where the hook says the thing is once it shows and stays (bounded): two answers in a row
    // agree, so that a window that is still moving or a page that is still laying out (a
    // picture that arrives pushes a link aside) is not clicked where it was. Empty when it
    // never showed.
    static QRect Where(ChatKalProcess& c, const QString& command, int ms = kShowMs) {
        QString last;
        const QString answer = c.AskUntil(
            command,
            [&](const QString& a) {
                if (RectOfAnswer(a).isEmpty()) return false;
                if (a == std::exchange(last, a)) return true;
                QTest::qWait(100);
                return false;
            },
            ms);
        return RectOfAnswer(answer);
    }

    // A real click at the middle of what `command` locates on the program's screen. What lies
    // off the screen (the main window slid away at the screen's edge) is first reached for
    // with the pointer, as a person does, until it shows.
    void ClickOn(ChatKalProcess& c, const QString& command) {
        const QRect screen(QPoint(0, 0), kDesktopSize);
        QRect r = Where(c, command);
        ASSERT_FALSE(r.isEmpty()) << c.Name() << ": nothing at " << command.toStdString();
        if (!screen.contains(r.center())) {
            const QPoint edge(std::clamp(r.center().x(), 0, screen.right()),
                              std::clamp(r.center().y(), 0, screen.bottom()));
            Desk(c).MoveTo(edge);
            QTest::qWaitFor([&] { return screen.contains((r = Where(c, command, 2000)).center()); },
                            kShowMs);
            ASSERT_TRUE(screen.contains(r.center()))
                << c.Name() << ": " << command.toStdString() << " stays off the screen at " << r.x()
                << "," << r.y();
        }
        Desk(c).Click(r.center());
    }

    // A tool button of the friend's window, then the item of the menu it drops down.
    void ChooseFromToolMenu(ChatKalProcess& c, const char* button, const char* item) {
        ASSERT_NO_FATAL_FAILURE(ClickOn(c, QStringLiteral("where ") + button));
        ASSERT_NO_FATAL_FAILURE(ClickOn(c, QStringLiteral("whereitem ") + item));
    }

    // The friend's window, opened with a double click on the friend's row of the main window
    // (a click on the friend's group first unfolds it).
    void OpenChatWindow(ChatKalProcess& c, std::uint32_t friendId) {
        const QString id = QString::number(friendId);
        ASSERT_FALSE(Where(c, "wheregroup " + id).isEmpty())
            << c.Name() << ": no friend " << friendId;
        if (RectOfAnswer(c.Ask("wherefriend " + id)).isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(ClickOn(c, "wheregroup " + id));
        }
        const QRect row = Where(c, "wherefriend " + id);
        ASSERT_FALSE(row.isEmpty()) << c.Name() << ": no row for " << friendId;
        Desk(c).DoubleClick(row.center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return c.Ask("windows").contains(QString::number(friendId)); }, kShowMs))
            << c.Name() << ": " << c.Ask("windows").toStdString();
        // Shown and framed: its tool bar is on the screen.
        ASSERT_FALSE(Where(c, "where xbtnFile").isEmpty());
    }

    // The text of the friend's window's transcript, once it contains `text` (bounded).
    static bool TranscriptShows(ChatKalProcess& c, std::uint32_t friendId, const QString& text,
                                int ms = kShowMs) {
        return QTest::qWaitFor(
            [&] { return c.Transcript(friendId).value("text").toString().contains(text); }, ms);
    }

    // The program's screen as it is now, in build/screenshots/<name>-<client>.png, once the
    // pointer is out of the way and two pictures in a row agree (bounded).
    void Shot(ChatKalProcess& c, const QString& name) {
        XDesktop& desk = Desk(c);
        if (!desk.Ready()) return;
        desk.MoveTo(QPoint(desk.Size().width() - 2, desk.Size().height() - 2));
        QImage last = desk.Grab();
        QImage now = last;
        // A picture that never settles is still worth saving.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                QTest::qWait(200);
                now = desk.Grab();
                return std::exchange(last, now) == now;
            },
            5000));
        now.save(QStringLiteral("%1/%2-%3.png")
                     .arg(ScreenshotDir(), name, QString::fromStdString(c.Name())));
    }

private:
    std::map<ChatKalProcess*, std::unique_ptr<XDesktop>> desks_;
};

}  // namespace kal::test
