#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ConfigFolders.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/FakeSecretStore.h"
#include "messenger/core/UserStoreCounts.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmShowMessage.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

// Accounts of the chat tests' world: two friends (10001 and 10002, each other's friends), a
// stranger to both (10003) and a user whom 10002 has blacklisted (10004).
inline constexpr std::uint32_t kUserA = 10001;
inline constexpr std::uint32_t kUserB = 10002;
inline constexpr std::uint32_t kStranger = 10003;
inline constexpr std::uint32_t kBlacklisted = 10004;

inline ImWorld ChatWorld() {
    ImWorld world = TwoAccountImWorld();
    const auto add = [&](std::uint32_t id, const char* nick, const char* password) {
        ImAccount a;
        a.record.UserID = id;
        a.record.NickName = nick;
        a.record.HeadID = static_cast<std::uint16_t>(id % 10);
        a.record.Age = 30;
        a.record.CoinBalance = 100;
        a.record.Status = kStatusOnline;
        a.password = password;
        world.accounts.push_back(a);
    };
    add(kStranger, "路人甲", "pass3");
    add(kBlacklisted, "黑名单", "pass4");
    for (ImAccount& a : world.accounts) {
        if (a.record.UserID == kUserB) a.friends.push_back({kBlacklisted, -3});
    }
    return world;
}

// Checks a 10086 field by field against its layout: the 26-byte header with the sender, the
// nickname as a GBK short string of 30 (zeros after it), the send time as a TDateTime taken
// between `before` and now, the receiver, the 3D price, the reserved zero byte, the text
// length and exactly that many bytes after +78.
inline void ExpectChatMessageLayout(const std::vector<std::uint8_t>& p, std::uint32_t sender,
                                    const std::string& nickUtf8, std::uint32_t receiver,
                                    std::uint32_t price, TDateTime before) {
    ASSERT_GE(p.size(), 78u);
    ByteReader r(p);
    EXPECT_EQ(r.At(0).U32(), 56u);
    EXPECT_EQ(r.At(4).U32(), 10086u);
    EXPECT_EQ(r.At(18).U32(), sender);
    const std::string nick = Gbk::FromUtf8(nickUtf8);
    ASSERT_LE(nick.size(), 30u);
    EXPECT_EQ(p[26], static_cast<std::uint8_t>(nick.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[27]), nick.size()), nick);
    for (std::size_t i = 27 + nick.size(); i < 57; ++i) EXPECT_EQ(p[i], 0) << "byte " << i;
    const double sendTime = r.At(57).F64();
    EXPECT_GE(sendTime, before - 2.0 / 86400);
    EXPECT_LE(sendTime, NowDateTime() + 2.0 / 86400);
    EXPECT_EQ(r.At(65).U32(), receiver);
    EXPECT_EQ(r.At(69).U32(), price);
    EXPECT_EQ(p[73], 0);
    EXPECT_EQ(r.At(74).U32() + 78u, p.size());
}

// The price that the scripted server lists for a 3D emoticon (0 when it lists none).
inline std::uint32_t Price3D(std::uint32_t id) {
    for (const ImEmotionPrice& p : ImDefaultEmotion3DPrices())
        if (p.id == id) return p.price;
    return 0;
}

// How often `part` shows in `text`.
inline int Occurrences(const QString& text, const QString& part) {
    return static_cast<int>(text.count(part));
}

inline std::string Password(std::uint32_t id) { return "pass" + std::to_string(id - 10000); }

// Main windows logged in to the scripted server in this process, each one a client of its own
// (engine, channels, history store), sharing one program folder and one data folder.
class ChatWindowsTest : public ConfigFolders {
protected:
    void SetUp() override {
        ConfigFolders::SetUp();
        LinkInstalledData();
        UseOwnRuntimeDir();
        previousSink_ = TfrmShowMessage::SetSink(
            [this](const QString& text, bool) { boxes.push_back(text.toStdString()); });
        SetChatNoticeSink([this](const QString& text) { notices.push_back(text.toStdString()); });
        SetChatQuestionSink([this](const QString& text) {
            questions.push_back(text.toStdString());
            if (answers.empty()) return false;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        });
        server_.emplace(ChatWorld());
        WriteConfig();
    }

    void TearDown() override {
        windows_.clear();
        Settle();
        server_.reset();
        SetChatNoticeSink({});
        SetChatQuestionSink({});
        TfrmShowMessage::SetSink(previousSink_);
        ConfigFolders::TearDown();
    }

    // The program's Config.ini naming the scripted server, followed by `more` sections.
    void WriteConfig(const std::string& more = {}) {
        std::string text = "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) +
                           "\nCount=1\nIP0=" + EncipherHexText("127.0.0.1", kHexKey) + "\n";
        text += "[Set]\nSiteName=88vox\n" + more;
        Write(ProgramDir() / "Config.ini", text);
    }

    // A main window of its own, logged in as the account (with "记住密码" ticked when asked);
    // waits for its friend list.
    TfrmChatIM& LogIn(std::uint32_t id, bool savePassword = false) {
        TfrmChatIM::Options options;
        options.listen = false;
        options.Media = media;
        auto& secrets = secrets_[id];
        windows_[id] = std::make_unique<TfrmChatIM>(secrets, options);
        TfrmChatIM& w = *windows_[id];
        w.show();
        Settle();
        auto* idBox = w.findChild<QComboBox*>("cmbBoxID");
        auto* pwdBox = w.findChild<QLineEdit*>("edtPWD");
        idBox->setEditText(QString::number(id));
        pwdBox->setText(QString::fromStdString(Password(id)));
        if (savePassword) w.findChild<QCheckBox*>("chkBoxSavePWD")->click();
        QTest::mouseClick(w.findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
        EXPECT_TRUE(WaitFor(
            [&] {
                TChatIMCore& core = w.Core();
                return core.OwnUser.IsLoggedIn() && !core.Emotions.empty() &&
                       (!HasFriends(id) || test::FriendCount(core.UserStore) > 0);
            },
            45000))
            << "login of " << id;
        return w;
    }

    // Whether the account's friend list has anyone in it (that the login waits for).
    bool HasFriends(std::uint32_t id) const {
        for (const ImAccount& a : server_->World().accounts)
            if (a.record.UserID == id) return !a.friends.empty();
        return false;
    }

    // Generous: on a loaded machine the web engine's first page can take many seconds, and a
    // wait ends as soon as its condition holds.
    static bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
        return QTest::qWaitFor(done, ms);
    }

    static void Settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Runs a script in a view's isolated world and waits for its result.
    static QVariant Eval(HtmlView& view, const QString& js, int ms = 30000) {
        // Shared with the callback, which may come after a time-out has ended this call.
        auto result = std::make_shared<std::optional<QVariant>>();
        view.RunInPage(js, [result](const QVariant& v) { *result = v; });
        static_cast<void>(QTest::qWaitFor([&] { return result->has_value(); }, ms));
        return result->value_or(QVariant());
    }

    static QString BodyHtml(HtmlView& view) {
        return Eval(view, "document.body ? document.body.innerHTML : ''").toString();
    }
    static QString BodyText(HtmlView& view) {
        return Eval(view, "document.body ? document.body.innerText : ''").toString();
    }

    std::optional<ImServer> server_;
    std::map<std::uint32_t, FakeSecretStore> secrets_;
    std::map<std::uint32_t, std::unique_ptr<TfrmChatIM>> windows_;
    std::vector<std::string> boxes;
    std::vector<std::string> notices;
    std::vector<std::string> questions;
    std::deque<bool> answers;
    // The devices of the own audio/video sending of the main windows logged in next (empty: the
    // program's own).
    MediaBackends media;

private:
    TfrmShowMessage::Sink previousSink_;
};

}  // namespace kal::test
