#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/PackManage.h"
#include "messenger/core/SessionAnswers.h"

namespace kal {

class TChatIMCore;
class TChatIMView;

// Texts that the session handlers show.
namespace sessiontext {
inline constexpr const char* kLoggedInElsewhere = "你的号在别处登录,你被迫下线";
inline constexpr const char* kAddSucceeded = "添加成功";
inline constexpr const char* kAddFailed = "添加失败";
inline constexpr const char* kPasswordChanged = "密码修改成功";
inline constexpr const char* kLimitLoginDone = "限制本机登陆设置成功！";
inline constexpr const char* kLimitLoginNoCoins = "金币不够设置限制本机登陆！";
inline constexpr const char* kDetailsSaved = "你的资料已经被服务器接收";
inline constexpr const char* kRequestSent = "发送成功";
// Followed by the AdLink setting.
inline constexpr const char* kServerClosed = "服务器关闭！\rSevrin主页: ";

// The friend-request notices' texts for a user.
std::string AddedYou(const std::string& nickname, std::uint32_t userId);
std::string AsksToAdd(const std::string& nickname, std::uint32_t userId);
std::string RefusedYou(const std::string& nickname, std::uint32_t userId);
}  // namespace sessiontext

// The dispatcher's handlers of the session, contact, settings, notice and room-list commands
// (the Session codes of kCommandCodes). They update the engine's stores and globals, write offline
// messages into the history store and reach the windows through TChatIMView. Main thread
// only; each lock is held around one store operation and never while the view is called.
class TSessionCommands {
public:
    TSessionCommands(TChatIMCore& core, TChatIMView& view);
    TSessionCommands(const TSessionCommands&) = delete;
    TSessionCommands& operator=(const TSessionCommands&) = delete;

    // Registers every handler, and the known codes that do nothing, with the smallest packet
    // of its layout.
    void Register(TPackManage& dispatcher);

    // The logged-in set-up: the new session's friend list is still to come. Offline messages
    // that arrive before it are held, so that a friend the cached list lacks loses none. Held
    // messages of another account (a session that ended before its friend list came) go.
    void BeginSession();
    bool FriendListHandled() const { return friendListHandled_; }
    std::size_t HeldOfflineMessages() const { return held_.size(); }

private:
    using Packet = TPackManage::Packet;

    void OnOwnStatus(Packet p);
    void OnFriendStatus(Packet p);
    void OnFriendGroups(Packet p);
    void OnFriendList(Packet p);
    void OnFindUser(Packet p);
    void OnAddFriend(Packet p);
    void OnPasswordChanged(Packet p);
    void OnLimitLogin(Packet p);
    void OnUserDetails(Packet p);
    void OnOwnDetails(Packet p);
    void OnRegistered(Packet p);
    void OnFriendRequestSent(Packet p);
    void OnStoredMessage(Packet p);
    void OnEmotions(Packet p);
    void OnEmotion3DPrices(Packet p);
    void OnFriendNotice(Packet p);
    void OnServerClosed(Packet p);
    void OnServerNotice(Packet p);
    void OnRelayAddress(Packet p);
    void OnRoomCategories(Packet p);
    void OnRooms(Packet p);
    void OnFavouriteRooms(Packet p);
    void OnRoomInvitation(Packet p);

    // A friend's offline message goes unread into the history store and the sender joins the
    // pending senders; anyone else's is dropped.
    void StoreOfflineMessage(const TStoredMessage& message);
    bool IsFriend(std::uint32_t userId);

    TChatIMCore& core_;
    TChatIMView& view_;
    bool friendListHandled_ = false;
    struct HeldMessage {
        std::uint32_t OwnID;  // the account it was stored for
        TStoredMessage Message;
    };
    std::vector<HeldMessage> held_;
};

}  // namespace kal
