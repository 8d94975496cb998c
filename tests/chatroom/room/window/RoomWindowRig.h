#pragma once

// The room window over its real channel against a scripted room line on 127.0.0.1 (which the
// test answers), on a fake clock that only the test moves; the hall is a plain object that
// records the messages it hears.
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/window/HallWindowRig.h"
#include "chatroom/room/RoomRig.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace kal::room::test {

// The body of a pane as its page holds it now.
inline QString PaneBody(TKalRoomChatEdit& pane) {
    QString body;
    bool done = false;
    pane.View()->RunInPage(QStringLiteral("document.body ? document.body.innerHTML : ''"),
                           [&](const QVariant& html) {
                               body = html.toString();
                               done = true;
                           });
    QTest::qWaitFor([&] { return done; }, kWaitMs);
    return body;
}

inline constexpr std::uint32_t kOwnID = 10001;
inline constexpr std::uint32_t kRoomID = 205;

inline hall::RoomUserRecord RawUser(const TUserInfo_Chat& user) {
    hall::RoomUserRecord raw;
    std::copy(user.Bytes.begin(), user.Bytes.end(), raw.begin());
    return raw;
}

inline hall::RoomRecord RawRoom(const TRoomInfo_Chat& room) {
    hall::RoomRecord raw;
    std::copy(room.Bytes.begin(), room.Bytes.end(), raw.begin());
    return raw;
}

// The member list 20121 of the room server.
inline RoomPacket MemberList(const std::vector<TUserInfo_Chat>& members) {
    RoomPacketWriter w = Incoming(20121, 24 + members.size() * TUserInfo_Chat::kSize);
    w.U32(20, static_cast<std::uint32_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i)
        w.Bytes(24 + i * TUserInfo_Chat::kSize, members[i].Bytes);
    return w.Take();
}

inline std::vector<std::uint32_t> Ids(const std::vector<TfrmChatMulti::TreeNode>& nodes) {
    std::vector<std::uint32_t> ids;
    for (const auto& node : nodes) ids.push_back(node.UserID);
    return ids;
}

// The room server's usual member list: the own user, 小红 (5002) and 老王 (5001), who sits in
// the microphone queue.
inline std::vector<TUserInfo_Chat> UsualMembers() {
    TUserInfo_Chat queued = MakeUser(5001, "老王");
    queued.SetMicType(6);
    return {MakeUser(kOwnID, "小明"), MakeUser(5002, "小红"), queued};
}

// The room window, with the lines its (not yet built) chat panes would show kept as text:
// "<kind> <pane> <prefix><text>".
class LoggedRoomWindow : public TfrmChatMulti {
public:
    using TfrmChatMulti::TfrmChatMulti;
    void AddSystemLine(int kind, int pane, const std::string& text,
                       const std::string& prefix) override {
        Lines.push_back(std::to_string(kind) + " " + std::to_string(pane) + " " + prefix + text);
    }
    bool HasLine(const std::string& part) const {
        return std::any_of(Lines.begin(), Lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }
    std::vector<std::string> Lines;
};

class RoomWindowRig : public RoomFolders {
protected:
    void SetUp() override {
        RoomFolders::SetUp();
        // Selector 2 picks the room server's line; the other two lead to a port that must
        // hear nothing.
        config_.PortRoom1 = elsewhere_.Port();
        config_.PortRoom2 = room_.Port();
        config_.PortRoom3 = elsewhere_.Port();
        SetMessageBoxSink([this](const QString& text) { boxes_.push_back(S(text)); });
        TfrmShowMessage::SetSink(
            [this](const QString& text, bool) { notices_.push_back(S(text)); });
    }
    void TearDown() override {
        window_.reset();
        SetQuestionSink({});
        TfrmShowMessage::SetSink({});
        SetMessageBoxSink({});
        RoomFolders::TearDown();
    }

    LoggedRoomWindow& MakeWindow() {
        window_ = std::make_unique<LoggedRoomWindow>(TfrmChatMulti::Options{
            .Cipher = cipher_,
            .Config = config_,
            .Levels = levels_,
            .Hall = &hall_,
            .HallMessage = [this](quint32 message) { hallMessages_.push_back(message); },
            .OpenSelfInfo = [this]() -> QWidget* {
                auto* details = new QWidget(window_.get(), Qt::Window);
                details->show();
                selfInfos_.push_back(details);
                return details;
            },
            .clock = clock_,
            .Media = media_});
        window_->resize(900, 600);
        window_->show();
        return *window_;
    }
    LoggedRoomWindow& Enter(std::uint16_t selector = 2) {
        LoggedRoomWindow& w = window_ ? *window_ : MakeWindow();
        w.EnterRoom(RawUser(MakeUser(kOwnID, "小明")),
                    RawRoom(MakeRoom(kRoomID, "测试房间", selector, Ip("127.0.0.1"))));
        return w;
    }
    // Entered and joined, the room server's member list shown in the trees.
    LoggedRoomWindow& Joined(std::uint32_t micSlots = 0x55,
                             const std::vector<TUserInfo_Chat>& members = UsualMembers()) {
        TRoomInfo_Chat room = MakeRoom(kRoomID, "测试房间", 2, Ip("127.0.0.1"));
        room.SetMicSlots(micSlots);
        return JoinedIn(room, members);
    }
    // Entered and joined in this room, the room server's member list shown in the trees.
    LoggedRoomWindow& JoinedIn(const TRoomInfo_Chat& room,
                               const std::vector<TUserInfo_Chat>& members) {
        LoggedRoomWindow& w = window_ ? *window_ : MakeWindow();
        w.EnterRoom(RawUser(MakeUser(kOwnID, "小明")), RawRoom(room));
        const auto join = room_.WaitFor(20013);
        EXPECT_TRUE(join);
        if (!join) return w;
        clientPort_ = join->FromPort;
        room_.Answer(join->FromPort, Incoming(20111, 34).U32(20, 7).U16(24, 8));
        room_.Answer(join->FromPort, MemberList(members));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return w.TreeNodes(TfrmChatMulti::Tree::User).size() == members.size(); },
            kWaitMs));
        return w;
    }
    // Entered as `self` (his rights, his microphone) and joined in this room, the room server's
    // member list shown in the trees.
    LoggedRoomWindow& JoinedAs(const TUserInfo_Chat& self, const TRoomInfo_Chat& room,
                               const std::vector<TUserInfo_Chat>& members) {
        LoggedRoomWindow& w = window_ ? *window_ : MakeWindow();
        w.EnterRoom(RawUser(self), RawRoom(room));
        const auto join = room_.WaitFor(20013);
        EXPECT_TRUE(join);
        if (!join) return w;
        clientPort_ = join->FromPort;
        room_.Answer(join->FromPort, Incoming(20111, 34).U32(20, 7).U16(24, 8));
        room_.Answer(join->FromPort, MemberList(members));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return w.TreeNodes(TfrmChatMulti::Tree::User).size() == members.size(); },
            kWaitMs));
        return w;
    }
    // Turns the event loop until the hall has heard `count` messages.
    bool HallHeard(std::size_t count) {
        return QTest::qWaitFor([&] { return hallMessages_.size() >= count; }, kWaitMs);
    }

    kal::test::FakeClock clock_{1000};
    // The own sender's and the panels' devices; empty: the system's.
    MediaBackends media_;
    TEncrypt cipher_{kWindowTestKey};
    ServerPort room_{cipher_};
    ServerPort elsewhere_{cipher_};
    TkalChatCFG config_;
    TkalTypeCFG levels_;
    QObject hall_;
    std::vector<quint32> hallMessages_;
    std::vector<QPointer<QWidget>> selfInfos_;  // the own-details windows the hall opened
    std::vector<std::string> boxes_, notices_;
    std::unique_ptr<LoggedRoomWindow> window_;
    std::uint16_t clientPort_ = 0;  // the window's channel, once joined
};

}  // namespace kal::room::test
