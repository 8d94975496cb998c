#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/uGlobal.h"
#include "messenger/core/FakeSecretStore.h"
#include "platform/ui/MessageBox.h"

namespace kal::room::test {

// Fresh program and data folders, the shared objects loaded from them with an in-memory
// keyring, and every message box caught instead of shown.
class LoginFixture : public RoomFolders {
protected:
    void SetUp() override {
        RoomFolders::SetUp();
        Reload();
        SetMessageBoxSink([this](const QString& text) { messages_ << text; });
    }
    void TearDown() override {
        SetMessageBoxSink({});
        RoomConfig().SetSecretStore(nullptr);
        RoomFolders::TearDown();
    }
    // The shared objects as a fresh start of the program makes them.
    void Reload() {
        RoomConfig().SetSecretStore(&secrets_);
        RoomConfig().Load();
        RoomConfig().LoadLoginSet();
        RoomConfig().RememberPwd = false;
        RoomConfig().TypedPwd.clear();
        HallUser() = THallUserInfo{};
    }
    // The hall servers of the configuration, as the key library would have named them.
    static void SetHallServers(const std::vector<std::uint32_t>& servers, std::uint16_t port) {
        TkalChatCFG& config = RoomConfig();
        config.ServerCount = static_cast<int>(servers.size());
        config.HallServers = {};
        std::copy(servers.begin(), servers.end(), config.HallServers.begin());
        config.PortHall = port;
    }

    kal::test::FakeSecretStore secrets_;
    QStringList messages_;
};

}  // namespace kal::room::test
