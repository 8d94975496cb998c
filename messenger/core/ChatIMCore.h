#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/ChatCommands.h"
#include "messenger/core/ChatIMView.h"
#include "messenger/core/ChatRequests.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/CrowdManage.h"
#include "messenger/core/DeliveryTracker.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/LoginExchange.h"
#include "messenger/core/PackDriveThread.h"
#include "messenger/core/PackManage.h"
#include "messenger/core/PackQueue.h"
#include "messenger/core/PendingSenders.h"
#include "messenger/core/RecentContactTree.h"
#include "messenger/core/RoomTree.h"
#include "messenger/core/ServerList.h"
#include "messenger/core/SessionAnswers.h"
#include "messenger/core/SessionCommands.h"
#include "messenger/core/ShakeHandThread.h"
#include "messenger/core/UserConfig.h"
#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserManage.h"
#include "messenger/core/UserRecord.h"
#include "messenger/core/UserStore.h"
#include "messenger/core/datChatIM.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/SecretStore.h"
#include "platform/base/Tick.h"

namespace kal {

// The messaging client's engine: the global objects of the main window, the receive path, the
// login, the heartbeat, the session's commands (SessionCommands) and the conversations'
// (ChatCommands). The main window owns one,
// shows its state through TChatIMView and turns clicks into calls; tests drive it headless.
class TChatIMCore {
public:
    using PostToMain = std::function<void(std::function<void()>)>;

    struct Options {
        TChatIMView& View;
        SecretStore& Secrets;
        const Clock& clock = SystemClock::Instance();
        // Runs a function later on the main thread (a queued call); must not block.
        PostToMain Post;
        HotKeyHost* HotKeys = nullptr;
    };

    explicit TChatIMCore(Options options);
    // Stops the threads, then the channels, then closes the history store.
    ~TChatIMCore();
    TChatIMCore(const TChatIMCore&) = delete;
    TChatIMCore& operator=(const TChatIMCore&) = delete;

    // Creation: configuration, channels, the receive path and the drive thread, the recent
    // login ids and the machine code.
    void Create();
    // The program's timer, called often (every 50 ms) with the current tick.
    void OnTimer(std::uint32_t now);

    // The automatic login of the first show: with a saved password for the first recent id,
    // starts the token step and returns true.
    bool TryAutoLogin();
    // Logging in again from the state menu after going offline.
    void LoginFromStateMenu(std::uint8_t loginStatus);

    // Sends one command to the session server on the enciphered channel.
    void SendCommand(const IMPacket& packet);
    // The same, and `onGiveUp` runs on the main thread when the channel gives the command up
    // (the server never took it).
    void SendCommand(const IMPacket& packet, std::function<void()> onGiveUp);

    // Going offline by the user's choice (sends state 3 first), after a lost connection (the
    // heartbeat's report) and the common part of both.
    void OfflineAction();
    void ConnectionLost();
    void GoOffline();

    // The local lists kept in the history store between runs.
    void LoadLocalLists();
    // Fills the recent-contact tree anew from the history store. A contact shows only once it
    // is a friend, so this runs again when the server's friend list arrives: after an exit
    // that never saved the cached friend list, that is when the contacts can show.
    void ReloadRecentContacts();
    void SaveLocalLists();
    void SaveOwnUserInfo();

    // Globals of the main window.
    TUserRecord OwnUser;
    TServerList ServerList;
    TkalChatCFG ChatCFG{ServerList};
    TUserConfig UserCFG;
    // Users, Friends and Groups are read and changed through UserStore, under its own lock.
    // The store comes first so that Users can be given that lock for its details walk.
    TUserStore UserStore{Users, Friends, Groups};
    TUserManage Users;
    TCrowdManage Crowds;
    TUserFriendManage Friends;
    TUserGroup Groups;
    TdatChatIM History;
    RecentContactTree Recent;
    TRoomTree Rooms;
    std::vector<std::string> LoginIds;
    TkalUDP CmdUdp;
    TkalUDP TokenUdp;
    TPackQueue PackQueue;
    TPendingSenders PendingSenders;
    TPackManage PackManage;
    TLoginExchange Login;
    std::uint32_t OnlineUsers = 0;
    // The emoticon catalogue (10132) and the 3D-emoticon price list (10137), in packet order.
    std::vector<TEmotionItem> Emotions;
    std::vector<TEmotion3DPrice> Emotion3DPrices;

private:
    UdpCommandChannel commandChannel_{CmdUdp};
    DatChatIMHistorySink historySink_{History};

public:
    TCommandSender Sender{OwnUser, ChatCFG, commandChannel_, historySink_};

    TPackDriveThread& DriveThread() { return drive_; }
    TShakeHandThread& ShakeHand() { return shakeHand_; }
    TSessionCommands& SessionCommands() { return commands_; }
    TChatCommands& ChatCommands() { return chat_; }
    TChatRequests& Requests() { return requests_; }

    // Asks the server for a user's details (10061) while logged in.
    void RequestUserInfo(std::uint32_t userId);

    // Sends an own one-to-one message (10086) to the partner, records the partner as a recent
    // contact and stores the message as read. `lineKey` names the transcript line that shows
    // it: when the channel gives the message up, that line is marked as not delivered.
    void SendChatMessage(std::uint32_t partnerId, std::string_view partnerName,
                         std::string_view html, std::uint32_t price, std::uint64_t lineKey = 0);
    // Own messages on their way, and those given up while their window was closed.
    DeliveryTracker& Deliveries() { return deliveries_; }

private:
    void RegisterHandlers();
    void OnLoginAnswer(TPackManage::Packet packet);
    void LoggedIn();
    void SendPostLoginRequests();
    void OnShakeHandAnswer(TPackManage::Packet packet);
    void OnCrowd(TPackManage::Packet packet);
    // The heartbeat thread's copy of the request header, refreshed on the main thread.
    void PublishHeader();
    void SendCmdShakeHand();
    // A posted call that does nothing once the engine is gone.
    void PostSafely(std::function<void()> fn);
    // The channel gave a command up; a chat message among them is marked as not delivered.
    void OnCommandGiveUp(std::uint32_t ip, std::uint16_t port, std::uint16_t messageId);
    void MessageNotDelivered(TSentChatMessage message);

    Options o_;
    TSessionCommands commands_{*this, o_.View};
    TChatCommands chat_{*this, o_.View};
    TChatRequests requests_{*this, o_.View};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TCommandReceiver receiver_{ChatCFG, PackQueue};
    TPackDriveThread drive_;
    TShakeHandThread shakeHand_;
    IntervalTimer resendTimer_{packudp::kTimerInterval};
    std::mutex headerLock_;
    TIMRequestHeader shakeHandHeader_;
    DeliveryTracker deliveries_;
};

}  // namespace kal
