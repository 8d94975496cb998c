#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomRecords.h"

namespace kal {
struct TUserRecord;
}

namespace kal::room {

struct TChatLine;

// --- the member trees: order, drawing and which members they show ---

// Whether a member with these level and role numbers may be seen while hidden by a viewer whose
// level and role give these two "sees hidden members" sets: a level number (not 0) must be in
// their union, and failing that a role number (not 0).
bool CanSeeHiddenUser(const TRightSet& levelSet, const TRightSet& roleSet, std::uint8_t level,
                      std::uint8_t role);
// The same test for the viewer's own record and a member's.
bool CanSeeHiddenUser(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member);
// Shown to the viewer: not hidden, or hidden and seen.
bool ShowsToViewer(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member);

// TV_User's order: `added` goes before `node` when node's tree key is greater, or equal with
// a greater user id (both compared signed).
bool MemberTreeBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node);
// The queue tree's order: before the first node whose queue place is greater, or whose id is
// the same.
bool QueueTreeBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node);

// What a row draws: the trimmed nickname (UTF-8) cut to 16 bytes of GBK, on a character
// boundary, when it is longer; the name colour (0x00BBGGRR) of the level, or of a drawn role;
// the microphone picture (type + 1 on a microphone, else the status picture); the role
// picture's file name for roles 1 to 14 (empty otherwise).
std::string MemberTreeName(const TUserInfo_Chat& member);
std::uint32_t MemberNameColour(const TUserInfo_Chat& member);
int MemberMicPicture(const TUserInfo_Chat& member);
std::string MemberRolePictureName(const TUserInfo_Chat& member);

// The room window's answers to the trees' OnAddUser. A member matches the search when the text
// is empty, or his lower-cased nickname or decimal id contains it (lower-cased).
bool MatchesSearch(const TUserInfo_Chat& member, std::string_view searchText);
bool ShowsInUserTree(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member,
                     std::string_view searchText);
// Managers: a role other than 0 and 14 (temporary managers are not shown).
bool ShowsInManagerTree(const TUserInfo_Chat& viewer, const TUserInfo_Chat& member,
                        std::string_view searchText);
// The queue: microphone type 6.
bool ShowsInQueueTree(const TUserInfo_Chat& member);

// --- the members and chat handlers ---

// What the chat manager's OnSendChat hands over (TSendChatEvent).
struct TChatToSend {
    std::uint32_t SenderID = 0;
    std::uint32_t TargetID = 0;
    bool Whisper = false;
    std::string Html;  // UTF-8, with face codes
    std::uint32_t TotalPrice = 0;
    std::string FontName;
    std::uint32_t FontSize = 0;
    std::uint32_t FontColor = 0;
    std::uint8_t FontStyles = 0;
    bool AutoReply = false;
};

// The member list as the room server sends it, members coming and going, chat in both
// directions with the room's rules, fun words, profiles, and the local member actions of the
// chat manager and the microphone panels.
class TRoomMembers final : public TRoomArea {
public:
    static constexpr std::uint32_t kMemberList = 20121, kMicDataRequest = 20120,
                                   kMemberEntered = 8041, kMemberLeft = 8016, kChat = 9013,
                                   kPrivateChat = 19014, kChatRefused = 19015, kSendChat = 19012,
                                   kFunWord = 9084, kSendFunWord = 20022, kFunWordAnswer = 20023,
                                   kProfileRequest = 19001, kProfile = 19002;
    static constexpr std::size_t kMaxChatBytes = 1000;
    static constexpr std::uint32_t kFunWordSpacingMs = 2000;
    static constexpr std::int32_t kFirstFunWordLine = 4001;

    TRoomMembers(TRoomContext& context, TRoomView& view);

    void Register(TRoomDispatcher& dispatcher) override;
    void OnEnter() override;

    // --- the chat manager's and the microphone panels' events ---
    void OnSendChat(const TChatToSend& chat);
    // The chat manager's OnSelectFunWord (user id, nickname, fun-word number).
    void OnSelectFunWord(std::uint32_t userId, const std::string& nickName, std::int32_t number);
    // The chat manager's OnUserInfo: only for a listed member.
    void OnUserInfo(std::uint32_t userId);
    // 19001, registered with the time-outs (microphone panels' OnDispInfo, the member menu).
    void RequestUserInfo(std::uint32_t userId);
    // The chat manager's OnIsChat: only for a listed member.
    void OnIsChat(std::uint32_t userId);
    // A microphone panel's OnDisableChat: the member's chat shown or not.
    void ToggleTextBlocked(std::uint32_t userId);
    bool IsTextBlocked(std::uint32_t userId) const { return textBlocked_.contains(userId); }
    // The chat manager's OnPosition: the member's node in TV_User, or a tip naming him.
    void OnPosition(std::uint32_t userId, const std::string& nickName);
    void OnSelectAddUser(std::uint32_t userId);
    // The chat manager's OnSelectToGive: false (with a tip) when he left.
    bool OnSelectToGive(std::uint32_t userId);
    // The chat manager's OnValidatePrice: the answer it gets for a text with priced faces.
    bool OnValidatePrice(std::uint32_t totalPrice, bool current) const;

    // The clock-time text of chat lines and commands, "H:mm:ss" in local time; tests set it.
    std::function<std::string()> TimeText;

    // A member is out of the member list (he left, or was put out): the chat target box, the
    // blocked list, his private view, his queued gift lines and the gift-opened list forget
    // him, then the handlers below.
    void MemberGone(std::uint32_t userId);
    // Called by MemberGone with the member's id: the rest of the other areas' part (the
    // microphone panels showing him, the audio- and video-blocked lists) subscribes here.
    std::vector<std::function<void(std::uint32_t userId)>> MemberLeftHandlers;

private:
    void OnMemberList(RoomPacket& p);
    void OnMemberEntered(RoomPacket& p);
    void OnMemberLeftPacket(RoomPacket& p);
    void OnChat(RoomPacket& p);
    void OnPrivateChat(RoomPacket& p);
    void OnChatRefused(RoomPacket& p);
    void OnFunWordPacket(RoomPacket& p);
    void OnFunWordAnswer(RoomPacket& p);
    void OnProfile(RoomPacket& p);

    enum class Arrival { New, Listed };
    // The member's presence line (the welcome algorithm).
    void Welcome(const TUserInfo_Chat& member, Arrival arrival);
    std::string WelcomeLine(const TUserInfo_Chat& member, std::string* picturePart) const;
    // A record that came from the server gets its nickname cleaned.
    static void Clean(TUserInfo_Chat& member);
    // Into the list, or over the listed record of the same id (which the trees keep showing).
    TUserInfo_Chat* AddOrUpdate(std::unique_ptr<TUserInfo_Chat> member);
    void SendMicDataRequest(std::uint32_t userId);
    // False (with its line) when the room's rules for registered members refuse the message.
    bool RegisteredMayChat(bool whisper);
    // A private-pane line, flashing the taskbar button while the window is not active.
    void ShowPrivate(const TChatLine& line);
    std::string HeadOf(const TUserInfo_Chat* member) const;
    // The nicknames and head pictures of a line's sender and target; false when either of them
    // is not listed.
    bool NameBoth(TChatLine& line) const;

    std::unordered_set<std::uint32_t> textBlocked_;
    std::uint32_t chatTick_ = 0;
    std::uint32_t funWordTick_ = 0;
};

}  // namespace kal::room
