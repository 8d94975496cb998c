#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FormsTestApp.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/ConfigFolders.h"
#include "messenger/core/FakeSecretStore.h"
#include "messenger/core/SavedLogins.h"
#include "messenger/core/UserStoreCounts.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmShowMessage.h"
#include "peers/ImServer.h"
#include "support/FakeClock.h"
#include "tests/avengine/MediaFakes.h"

namespace kal::test {

// The main window against the scripted server: a program folder of the test's own with its
// Config.ini (the build's pictures, skin and sounds linked in), a data folder, a runtime folder
// for the local endpoints, a fake keyring and a fake clock.
class MainWindowTest : public ConfigFolders {
protected:
    void SetUp() override {
        FormsApp();
        ConfigFolders::SetUp();
        LinkInstalledData();
        UseOwnRuntimeDir();
        previousSink_ = TfrmShowMessage::SetSink(
            [this](const QString& text, bool) { boxes.push_back(text.toStdString()); });
    }

    void TearDown() override {
        window_.reset();
        server_.reset();
        Settle();
        TfrmShowMessage::SetSink(previousSink_);
        ConfigFolders::TearDown();
    }

    // The scripted account is 10000; the groups and friends are the test's own.
    static ImWorld World() {
        ImWorld world = DefaultImWorld();
        world.groups = {{0, "我的好友"}, {1, "同学"}, {2, "同事"}};
        world.friends.clear();
        const auto add = [&](std::uint32_t id, const char* nick, std::int32_t group,
                             std::uint8_t status) {
            TNetUserRecord f;
            f.UserID = id;
            f.NickName = nick;
            f.HeadID = static_cast<std::uint16_t>(id % 50);
            f.UserType = 1;
            f.GroupID = group;
            f.Status = status;
            world.friends.push_back(f);
        };
        // In list order the online friends come last, so the tree must move them up.
        add(100003, "阿强", 0, kStatusOffline);
        add(100004, "小丽", 0, kStatusAway);
        add(100001, "小明", 0, kStatusOnline);
        add(100002, "小红", 1, kStatusOffline);
        add(100005, "老王", 1, kStatusOnline);
        return world;
    }

    void StartServer(ImWorld world = World()) { server_.emplace(std::move(world)); }

    // Config.ini in the program folder, naming the scripted server; `set` adds keys of [Set].
    void WriteConfig(const std::string& set = {}) {
        std::string text = "[ServerIM]\nPort=" + std::to_string(server_->TokenPort()) +
                           "\nCount=1\nIP0=" + EncipherHexText("127.0.0.1", kHexKey) + "\n";
        text += "[Set]\nSiteName=88vox\n" + set;
        text += "[StateMessage]\nMsg0=我去吃饭了\nMsg1=\nMsg2=有事外出\n";
        Write(ProgramDir() / "Config.ini", text);
    }

    // The remembered login of the scripted account: Login.dat, User.dat and the keyring.
    void RememberLogin(const std::string& password) {
        Write(DataDir() / "Login.dat", "10000\r\n");
        Write(DataDir() / "10000" / "User.dat", "[Login]\r\nSavePWD=1\r\nHideLogin=0\r\n");
        secrets_.secrets[SavedPasswordKey(10000)] = password;
    }

    TfrmChatIM& MakeWindow() {
        TfrmChatIM::Options options;
        options.clock = &clock_;
        options.Media = devices_.Backends();
        window_ = std::make_unique<TfrmChatIM>(secrets_, options);
        return *window_;
    }

    TfrmChatIM& ShowWindow() {
        TfrmChatIM& w = window_ ? *window_ : MakeWindow();
        w.show();
        Settle();
        return w;
    }

    template <typename T>
    T* Find(const char* name) const {
        T* found = window_->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
        return QTest::qWaitFor(done, ms);
    }

    static void Settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    bool ChatPanelShown() const {
        const QWidget* chat = window_->findChild<QWidget*>("PanelChat");
        return chat && chat->isVisible();
    }

    // Types into the login panel and presses the login button, as a user would.
    void TypeAndLogIn(const QString& id, const QString& password) {
        auto* idBox = Find<QComboBox>("cmbBoxID");
        auto* pwdBox = Find<QLineEdit>("edtPWD");
        idBox->setEditText(QString());
        QTest::keyClicks(idBox, id);
        pwdBox->clear();
        QTest::keyClicks(pwdBox, password);
        QTest::mouseClick(Find<QPushButton>("btnLogin"), Qt::LeftButton);
    }

    // Waits until the login answer and the friend list of the scripted world have arrived.
    bool WaitForFriends(std::size_t count) {
        return WaitFor([&] {
            const TUserStore& store = window_->Core().UserStore;
            return ChatPanelShown() && test::FriendCount(store) == count &&
                   test::GroupCount(store) == server_->World().groups.size();
        });
    }

    FakeClock clock_{50000};
    FakeSecretStore secrets_;
    // The devices of the window's own audio/video sending.
    FakeDevices devices_;
    std::optional<ImServer> server_;
    std::unique_ptr<TfrmChatIM> window_;
    std::vector<std::string> boxes;

private:
    TfrmShowMessage::Sink previousSink_;
};

}  // namespace kal::test
