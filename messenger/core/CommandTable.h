/*
 * Holds one constant table that pairs each command code with a smallest packet size, the party
 * that deals with it and a readable meaning, together with the lookups over it. The lookups differ
 * in how they meet a code without a row: FindCommandCode hands back an empty optional, LayoutSize
 * stops the build and CommandMinSize throws at run time. IsDispatched works on a row already found
 * and sorts it by its Handling value. Many sizes come from constants of the layout headers, while
 * others are plain numbers that have to be kept in step with their layouts by hand. The table is
 * constant data, so the lookups share no changing state and can be called in any order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "messenger/core/ChatMessage.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/core/ContactAnswers.h"
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/Crowd.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/SessionAnswers.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"

namespace kal {

// Who handles a code that arrives.
enum class CommandHandling {
    // IsDispatched gives true for this value, so the login answer counts as a dispatched code
    // although it belongs to the login exchange.
    Login,         // the login answer (the login exchange)
    // The crowd row has the record offset plus the record size as its minimum, the same sum that
    // ParseCrowdAnswer tests, so a packet that passes the table's minimum is also long enough to
    // parse. The two must change together.
    Engine,        // the heartbeat answer and the own crowd list, read by the engine itself
    // The friend group and friend list rows take kEntriesOffset, 26, as their minimum, which
    // covers the count but no entry. An answer with a count of 0 therefore passes and is parsed
    // into an empty list instead of being dropped as too short.
    Session,       // session, contact, settings, notice and room-list commands (SessionCommands)
    // The chat, crowd and multi-person messages have the offset of their text as the minimum, so a
    // message with an empty text passes. The table says nothing about how long the text is; that
    // has to be checked against the packet by whoever reads it.
    Conversation,  // chat, crowd, multi-person and peer commands (ChatCommands)
    // IsDispatched gives false for this value. A token answer or server test answer that turns up
    // on the command channel is therefore not passed to a handler there.
    TokenChannel,  // plain answers on the token channel, read by the login exchange
    // Unlike Sent, this value counts as dispatched in IsDispatched. The rows that carry it ask
    // only for kBareCommandSize, since nothing behind the code is read. Kept50008 also has no
    // action, but it is listed under Conversation and keeps a minimum of 117.
    Ignored,       // known, and deliberately without any action
    // A code may carry this value only if it is not expected to arrive, because IsDispatched gives
    // false for it. That is why a request and its answer have separate codes and rows, such as
    // FindUser and FindUserAnswer.
    Sent,          // only ever sent by the client; one that arrives is ignored
};

// One row of kCommandCodes. The rows are braced lists in the order of these fields, so moving a
// field or adding one in the middle shifts the values of every row. It has no constructor and owns
// no memory, which lets the rows be built and copied in constant expressions.
struct TCommandCode {
    // The search key. The lookups walk from the first row down and stop at the first match, so
    // each code needs a single row: of two rows with the same code, the lower one would have no
    // effect.
    std::uint32_t Code;
    // The smallest packet of the layout: a received one shorter than this reaches no handler;
    // a sent one of a fixed layout has exactly this size.
    std::size_t MinSize;
    // Names a party, not a function to call. Within this header only IsDispatched reads it; the
    // lookups return a row or a size whatever the value is, so finding a code does not yet mean
    // that it may be dispatched.
    CommandHandling Handling;
    // Points to a string literal in each row, so it stays valid for the whole run, also in the
    // copies that FindCommandCode returns, and must not be freed.
    const char* Meaning;
};

// A packet of a known code that needs nothing beyond its code.
inline constexpr std::size_t kBareCommandSize = 8;

// Every command code of the messaging client. Any other code that arrives is ignored.
inline constexpr TCommandCode kCommandCodes[] = {
    // login and session
    {cmd::Login, 111, CommandHandling::Sent, "login"},
    {cmd::LoginAnswer, TLoginAnswer::kSize, CommandHandling::Login, "login answer"},
    {cmd::OwnStatus, 27, CommandHandling::Sent, "own status after the login"},
    {cmd::State, 27, CommandHandling::Sent, "own status changed"},
    {cmd::OwnStatusNotice, TOwnStatusNotice::kSize, CommandHandling::Session,
     "own status set by the server"},
    {cmd::FriendStatus, TFriendStatusNotice::kSize, CommandHandling::Session,
     "a friend's status changed"},
    {cmd::ShakeHand, TIMRequestHeader::kSize, CommandHandling::Sent, "heartbeat"},
    {cmd::ShakeHandAnswer, TIMRequestHeader::kSize, CommandHandling::Engine, "heartbeat answer"},
    {cmd::ServerClosed, kBareCommandSize, CommandHandling::Session, "server closed"},
    {cmd::ServerNotice, TServerNotice::kSize, CommandHandling::Session,
     "server notice (text or web page)"},
    {cmd::ServerTest, 22, CommandHandling::Sent, "server test"},
    {cmd::ServerTestAnswer, kBareCommandSize, CommandHandling::TokenChannel, "server test answer"},
    {cmd::Token, 18, CommandHandling::Sent, "token request"},
    {cmd::TokenAnswer, 22, CommandHandling::TokenChannel, "token answer"},

    // friends, groups and details
    {cmd::FriendGroups, TIMRequestHeader::kSize, CommandHandling::Sent, "friend groups request"},
    {cmd::FriendGroupsAnswer, ContactAnswerLayout::kEntriesOffset, CommandHandling::Session,
     "friend groups"},
    {cmd::FriendList, TIMRequestHeader::kSize, CommandHandling::Sent, "friend list request"},
    {cmd::FriendListAnswer, ContactAnswerLayout::kEntriesOffset, CommandHandling::Session,
     "friend list"},
    {cmd::FindUser, 85, CommandHandling::Sent, "user search"},
    {cmd::FindUserAnswer, TFindUserAnswer::kSize, CommandHandling::Session, "user search result"},
    {cmd::AddFriend, 65, CommandHandling::Sent, "add a friend"},
    {cmd::AddFriendAnswer, TAddFriendAnswer::kSize, CommandHandling::Session, "add-friend answer"},
    {cmd::DeleteFriend, TIMRequestHeader::kSize + 4, CommandHandling::Sent, "delete a friend"},
    {cmd::DeleteGroup, TIMRequestHeader::kSize + TGroupEntry::kSize, CommandHandling::Sent,
     "delete a group"},
    {cmd::RenameGroup, TIMRequestHeader::kSize + TGroupEntry::kSize, CommandHandling::Sent,
     "rename a group"},
    {cmd::AddGroup, TIMRequestHeader::kSize + TGroupEntry::kSize, CommandHandling::Sent,
     "add a group"},
    {cmd::PasswordAnswer, TPasswordAnswer::kSize, CommandHandling::Session,
     "password change answer"},
    {cmd::LimitLogin, 78, CommandHandling::Sent, "limit login to this machine"},
    {cmd::LimitLoginAnswer, TLimitLoginAnswer::kSize, CommandHandling::Session,
     "limit-login-to-this-machine answer"},
    {cmd::UserDetails, 34, CommandHandling::Sent, "user details request"},
    {cmd::UserDetailsAnswer, TUserDetailsAnswer::kSize, CommandHandling::Session, "user details"},
    {cmd::MoveFriend, TIMRequestHeader::kSize + 6, CommandHandling::Sent,
     "move a friend to a group"},
    {cmd::OwnDetails, TIMRequestHeader::kSize + TUserRecord::kSize, CommandHandling::Sent,
     "own details"},
    {cmd::OwnDetailsAnswer, TOwnDetailsAnswer::kSize, CommandHandling::Session,
     "own details saved"},
    {cmd::RegisterAnswer, TRegisterAnswer::kSize, CommandHandling::Session, "registration answer"},
    {cmd::FriendRequest, 112, CommandHandling::Sent, "friend request with a text"},
    {cmd::FriendRequestAnswer, TFriendRequestAnswer::kSize, CommandHandling::Session,
     "friend request sent"},
    {cmd::FriendNotice, TFriendNotice::kSize, CommandHandling::Session, "friend-request notices"},
    {cmd::FriendRequestReply, 81, CommandHandling::Sent, "agree to or refuse a friend request"},

    // messages and emoticons
    {cmd::SingleChat, TChatMessage::kTextOffset, CommandHandling::Conversation,
     "one-to-one message"},
    {cmd::OfflineMessages, TIMRequestHeader::kSize, CommandHandling::Sent,
     "stored messages request"},
    {cmd::OfflineMessagesAnswer, TStoredMessage::kSize, CommandHandling::Session,
     "stored (offline) message or system message"},
    {cmd::EmotionCatalogue, TIMRequestHeader::kSize, CommandHandling::Sent,
     "emoticon catalogue request"},
    {cmd::EmotionCatalogueAnswer, kEmotionAnswerSize, CommandHandling::Session,
     "emoticon catalogue"},
    {cmd::Emotion3DPrices, TIMRequestHeader::kSize, CommandHandling::Sent,
     "3D-emoticon prices request"},
    {cmd::Emotion3DPricesAnswer, kEmotion3DPriceAnswerSize, CommandHandling::Session,
     "3D-emoticon prices"},
    {cmd::MagicEmotion, TMagicEmotionNotice::kSize, CommandHandling::Conversation,
     "magic emoticon received"},
    {cmd::MagicEmotionResult, TMagicEmotionResult::kSize, CommandHandling::Conversation,
     "result of an own magic emoticon"},

    // crowds
    {cmd::CreateCrowd, 262, CommandHandling::Sent, "create a crowd"},
    {cmd::CrowdCreated, TCrowdCreatedAnswer::kSize, CommandHandling::Conversation, "crowd created"},
    {cmd::AddCrowdAdmin, 38, CommandHandling::Sent, "set a crowd admin"},
    {cmd::CrowdAdminSet, TCrowdMemberAnswer::kSize, CommandHandling::Conversation,
     "crowd admin set"},
    {cmd::DelCrowdAdmin, 38, CommandHandling::Sent, "remove a crowd admin"},
    {cmd::CrowdAdminRemoved, TCrowdMemberAnswer::kSize, CommandHandling::Conversation,
     "crowd admin removed"},
    {cmd::SetCrowdInfo, 258, CommandHandling::Sent, "change a crowd's info"},
    {cmd::CrowdInfoChanged, TCrowdMemberAnswer::kInfoSize, CommandHandling::Conversation,
     "crowd info changed"},
    {cmd::AddCrowdMember, 38, CommandHandling::Sent, "add a crowd member"},
    {cmd::CrowdMemberAdded, TCrowdMemberAnswer::kSize, CommandHandling::Conversation,
     "crowd member added"},
    {cmd::DelCrowdMember, 38, CommandHandling::Sent, "remove a crowd member"},
    {cmd::CrowdMemberRemoved, TCrowdMemberAnswer::kSize, CommandHandling::Conversation,
     "crowd member removed"},
    {cmd::Crowds, TIMRequestHeader::kSize, CommandHandling::Sent, "own crowd list request"},
    {cmd::CrowdAnswer, ContactAnswerLayout::kCrowdRecordOffset + TCrowdRecord::kSize,
     CommandHandling::Engine, "one crowd of the own crowd list"},
    {cmd::ExitCrowd, 38, CommandHandling::Sent, "leave a crowd"},
    {cmd::CrowdLeft, TCrowdMemberAnswer::kSize, CommandHandling::Conversation, "leaving a crowd"},
    {cmd::CrowdMessage, TCrowdMessage::kTextOffset, CommandHandling::Conversation, "crowd message"},

    // multi-person chats
    {cmd::MultiMessage, TMultiChatMessage::kTextOffset, CommandHandling::Conversation,
     "multi-person message"},
    {cmd::MultiJoin, TMultiJoinNotice::kSize, CommandHandling::Conversation, "multi-person join"},
    {cmd::MultiLeave, TMultiLeaveNotice::kSize, CommandHandling::Conversation,
     "multi-person leave"},
    {cmd::MultiMagicEmotion, TMagicEmotionResult::kSize, CommandHandling::Conversation,
     "own multi-person magic emoticon result"},
    {cmd::MultiMagicEmotionReceived, TMultiMagicEmotion::kSize, CommandHandling::Conversation,
     "multi-person magic emoticon received"},

    // rooms
    {cmd::RoomList1, TIMRequestHeader::kSize, CommandHandling::Sent,
     "rooms of the categories request"},
    {cmd::Rooms, kRoomAnswerSize, CommandHandling::Session, "rooms of the categories"},
    {cmd::RoomList2, TIMRequestHeader::kSize, CommandHandling::Sent, "favourite rooms request"},
    {cmd::FavouriteRooms, kRoomAnswerSize, CommandHandling::Session, "favourite rooms"},
    {cmd::RoomList3, TIMRequestHeader::kSize, CommandHandling::Sent, "room categories request"},
    {cmd::RoomCategories, kRoomAnswerSize, CommandHandling::Session, "room categories"},
    {cmd::RoomInvitation, TRoomInvitation::kSize, CommandHandling::Session, "room invitation"},

    // the media relay and the peer negotiations
    {cmd::GetAVServer, 22, CommandHandling::Sent, "media relay request"},
    {cmd::GetAVServerAnswer, TRelayAddressAnswer::kSize, CommandHandling::Session,
     "media relay address"},
    {cmd::ReleaseAVServer, 18, CommandHandling::Sent, "media relay released"},
    {cmd::FileOffer, 302, CommandHandling::Conversation, "file transfer offer"},
    {cmd::FileAnswer, 152, CommandHandling::Conversation, "file transfer answer"},
    {cmd::FileCancel, 111, CommandHandling::Conversation, "file transfer cancel"},
    {cmd::FileStop, 115, CommandHandling::Conversation, "file transfer interrupt"},
    {cmd::FileDone, 115, CommandHandling::Conversation, "file transfer done"},
    {cmd::AVAddress, 120, CommandHandling::Conversation, "audio request with the relay address"},
    {cmd::Kept50008, 117, CommandHandling::Conversation, "kept, no action"},
    {cmd::AVRequest, 160, CommandHandling::Conversation, "video request"},
    {cmd::AVCancel, 80, CommandHandling::Conversation, "audio/video cancel"},
    {cmd::AVResponse, 157, CommandHandling::Conversation, "audio/video answer"},
    {cmd::AVStop, 77, CommandHandling::Conversation, "audio/video stop"},
    {cmd::DesktopInvite, 86, CommandHandling::Conversation, "remote desktop invitation"},
    {cmd::DesktopCancel, 34, CommandHandling::Conversation, "remote desktop cancel"},
    {cmd::DesktopAnswer, 75, CommandHandling::Conversation, "remote desktop answer"},
    {cmd::DesktopStop, 34, CommandHandling::Conversation, "remote desktop stop"},
    {cmd::MultiAVRequest, 160, CommandHandling::Conversation, "multi-person audio/video request"},
    {cmd::MultiAVCancel, 80, CommandHandling::Conversation, "multi-person audio/video cancel"},
    {cmd::MultiAVResponse, 157, CommandHandling::Conversation, "multi-person audio/video answer"},
    {cmd::MultiAVStop, 77, CommandHandling::Conversation, "multi-person audio/video stop"},

    // known, and deliberately without any action
    {cmd::Idle19901, kBareCommandSize, CommandHandling::Ignored, "no action"},
    {cmd::Idle19906, kBareCommandSize, CommandHandling::Ignored, "no action"},
    {cmd::Idle19908, kBareCommandSize, CommandHandling::Ignored, "no action"},
    {cmd::Idle50009, kBareCommandSize, CommandHandling::Ignored, "no action"},
    {cmd::Idle50010, kBareCommandSize, CommandHandling::Ignored, "no action"},
    {cmd::Idle50019, kBareCommandSize, CommandHandling::Ignored, "no action"},
    {cmd::Idle50020, kBareCommandSize, CommandHandling::Ignored, "no action"},
};

// The table's entry of a code, or nothing for a code the client does not know.
constexpr std::optional<TCommandCode> FindCommandCode(std::uint32_t code) {
    // The rows are grouped by subject and not kept in order of code, so the search has to look at
    // them one by one. The match is copied into the optional, and the caller holds no reference
    // into the table.
    for (const auto& entry : kCommandCodes)
        if (entry.Code == code) return entry;
    // An empty result is an ordinary outcome and not an error, since a code that arrives can have
    // any 32-bit value. The caller has to test the optional before it reads MinSize or Handling.
    return std::nullopt;
}

// The layout size of a code of the table; a code that the table lacks does not compile.
consteval std::size_t LayoutSize(std::uint32_t code) {
    // The same walk as in FindCommandCode, but done while compiling. The code must be a constant
    // expression: LayoutSize(cmd::AddCrowdMember) becomes 38, while a code read from a packet
    // cannot be passed here and needs FindCommandCode or CommandMinSize.
    for (const auto& entry : kCommandCodes)
        if (entry.Code == code) return entry.MinSize;
    // This is not an exception at run time. A constant evaluation that reaches a throw is an
    // error, so the build stops at the call that asked for the code, and the text serves only to
    // explain why.
    throw "a command code that kCommandCodes lacks";
}

// The smallest packet of a code of the table. A handler registered under a code that the table
// lacks is a fault of the program, found when the handlers are registered.
inline std::size_t CommandMinSize(std::uint32_t code) {
    // The condition unwraps the optional and tests it at once, so the row is read only when there
    // is one. For cmd::ServerClosed the result is kBareCommandSize, 8.
    if (const auto entry = FindCommandCode(code)) return entry->MinSize;
    // The number is put into the text so that the row to add can be found at once: code 12345
    // would give "command 12345 is missing from kCommandCodes".
    throw std::logic_error("command " + std::to_string(code) + " is missing from kCommandCodes");
}

// Whether a code that arrives on the command channel reaches a handler of the dispatcher.
constexpr bool IsDispatched(const TCommandCode& entry) {
    // The test works by exclusion, so the other five values give true, and a value added to
    // CommandHandling later counts as dispatched unless it is named here. The packet's length
    // plays no part: comparing it with MinSize is a separate step.
    return entry.Handling != CommandHandling::Sent &&
           entry.Handling != CommandHandling::TokenChannel;
}

}  // namespace kal
