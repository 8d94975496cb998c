#pragma once

#include <cstdint>

// The names of the messaging commands, the only place where their numbers are written. An
// answer carries the code of its request plus one. What each code's layout needs and who
// handles it is in CommandTable.h; the senders, the dispatcher's handlers and the tests use
// these names.
namespace kal::cmd {

// --- login and session ---------------------------------------------------------------------------
inline constexpr std::uint32_t Login = 10001, LoginAnswer = 10002;
inline constexpr std::uint32_t OwnStatus = 10006;  // the own status, sent after the login
inline constexpr std::uint32_t State = 10011;      // the own status, changed by the user
inline constexpr std::uint32_t OwnStatusNotice = 10012, FriendStatus = 10013;
inline constexpr std::uint32_t ShakeHand = 10021, ShakeHandAnswer = 10022;
inline constexpr std::uint32_t ServerClosed = 19003, ServerNotice = 19010;
inline constexpr std::uint32_t ServerTest = 19011, ServerTestAnswer = 19012;
inline constexpr std::uint32_t Token = 19106, TokenAnswer = 19107;

// --- friends, groups and details -----------------------------------------------------------------
inline constexpr std::uint32_t FriendGroups = 10026, FriendGroupsAnswer = 10027;
inline constexpr std::uint32_t FriendList = 10031, FriendListAnswer = 10032;
inline constexpr std::uint32_t FindUser = 10036, FindUserAnswer = 10037;
inline constexpr std::uint32_t AddFriend = 10046, AddFriendAnswer = 10047;
inline constexpr std::uint32_t DeleteFriend = 10051, DeleteGroup = 10053, RenameGroup = 10054,
                               AddGroup = 10055;
inline constexpr std::uint32_t PasswordAnswer = 10057;
inline constexpr std::uint32_t LimitLogin = 10058, LimitLoginAnswer = 10059;
inline constexpr std::uint32_t UserDetails = 10061, UserDetailsAnswer = 10062;
inline constexpr std::uint32_t MoveFriend = 10063;
inline constexpr std::uint32_t OwnDetails = 10066, OwnDetailsAnswer = 10067;
inline constexpr std::uint32_t RegisterAnswer = 10072;
inline constexpr std::uint32_t FriendRequest = 10081, FriendRequestAnswer = 10082;
inline constexpr std::uint32_t FriendNotice = 19001, FriendRequestReply = 19002;

// --- messages and emoticons ----------------------------------------------------------------------
inline constexpr std::uint32_t SingleChat = 10086;
inline constexpr std::uint32_t OfflineMessages = 10121, OfflineMessagesAnswer = 10122;
inline constexpr std::uint32_t EmotionCatalogue = 10131, EmotionCatalogueAnswer = 10132;
inline constexpr std::uint32_t Emotion3DPrices = 10136, Emotion3DPricesAnswer = 10137;
inline constexpr std::uint32_t MagicEmotion = 10151, MagicEmotionResult = 10152;

// --- crowds --------------------------------------------------------------------------------------
inline constexpr std::uint32_t CreateCrowd = 11001, CrowdCreated = 11002;
inline constexpr std::uint32_t AddCrowdAdmin = 11021, CrowdAdminSet = 11022;
inline constexpr std::uint32_t DelCrowdAdmin = 11031, CrowdAdminRemoved = 11032;
inline constexpr std::uint32_t SetCrowdInfo = 11041, CrowdInfoChanged = 11042;
inline constexpr std::uint32_t AddCrowdMember = 11051, CrowdMemberAdded = 11052;
inline constexpr std::uint32_t DelCrowdMember = 11061, CrowdMemberRemoved = 11062;
inline constexpr std::uint32_t Crowds = 11081, CrowdAnswer = 11082;
inline constexpr std::uint32_t ExitCrowd = 11091, CrowdLeft = 11092;
inline constexpr std::uint32_t CrowdMessage = 11101;

// --- multi-person chats --------------------------------------------------------------------------
inline constexpr std::uint32_t MultiMessage = 20001, MultiJoin = 20011, MultiLeave = 20099;
// 20101 goes out as a magic emoticon to a member and comes back as its result.
inline constexpr std::uint32_t MultiMagicEmotion = 20101, MultiMagicEmotionReceived = 20102;

// --- rooms ---------------------------------------------------------------------------------------
inline constexpr std::uint32_t RoomList1 = 30011, Rooms = 30012;
inline constexpr std::uint32_t RoomList2 = 30013, FavouriteRooms = 30014;
inline constexpr std::uint32_t RoomList3 = 30015, RoomCategories = 30016;
inline constexpr std::uint32_t RoomInvitation = 30090;

// --- the media relay and the peer negotiations ---------------------------------------------------
inline constexpr std::uint32_t GetAVServer = 19050, GetAVServerAnswer = 19051;
inline constexpr std::uint32_t ReleaseAVServer = 19055;
inline constexpr std::uint32_t FileOffer = 50001, FileAnswer = 50002, FileCancel = 50004,
                               FileStop = 50005, FileDone = 50006;
inline constexpr std::uint32_t AVAddress = 50007, Kept50008 = 50008;
inline constexpr std::uint32_t AVRequest = 50011, AVCancel = 50012, AVResponse = 50013,
                               AVStop = 50014;
inline constexpr std::uint32_t DesktopInvite = 50015, DesktopCancel = 50016, DesktopAnswer = 50017,
                               DesktopStop = 50018;
inline constexpr std::uint32_t MultiAVRequest = 50021, MultiAVCancel = 50022,
                               MultiAVResponse = 50023, MultiAVStop = 50024;

// --- known, and deliberately without any action --------------------------------------------------
inline constexpr std::uint32_t Idle19901 = 19901, Idle19906 = 19906, Idle19908 = 19908;
inline constexpr std::uint32_t Idle50009 = 50009, Idle50010 = 50010, Idle50019 = 50019,
                               Idle50020 = 50020;

}  // namespace kal::cmd
