/*
 * Turns the client's actions into fixed-layout binary records and hands them to the enciphered
 * command channel. The free builders are pure: they take the own user record and the arguments and
 * return a finished packet, so a layout can be checked without a network. TCommandSender's methods
 * pair a builder with Send, which picks server, port and key from the configuration. The automatic
 * reply is the exception, as it also remembers whom it has answered, tries an open window first
 * and writes to the history. Audio/video records that carry a relay address take it from the
 * sender's own state, so that must be set before they are sent.
 */
#include "messenger/core/CommandSender.h"

#include <string>

#include "kalVCL/kalUdp/kalUDP.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"
#include "messenger/core/datChatIM.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

// Fills one short-string field at an absolute offset. A field takes capacity + 1 bytes: a nickname
// of capacity 30 at 26 ends before 57, where the next field starts. Changing a capacity therefore
// means moving every offset behind it.
void ShortAt(ByteWriter& w, std::size_t offset, std::string_view utf8, std::size_t capacity) {
    Gbk::WriteShortUtf8(w.At(offset), utf8, capacity);
}

// Shared by the add, rename and delete records, which differ only in their code. The size is
// looked up under AddGroup for all three, so their layouts must stay equal: 26 header bytes + 33
// entry bytes = 59.
IMPacket GroupRecord(const TUserRecord& own, std::uint32_t code, const TGroupEntry& group) {
    auto w = HeaderRecord(own, code, LayoutSize(cmd::AddGroup));
    group.Write(w.At(TIMRequestHeader::kSize));
    return w.Take();
}

// Shared by the five crowd commands that name a user, sized under AddCrowdAdmin for all of them.
// The five 32-bit values run from 14 to 33; the last four of the 38 bytes stay zero.
IMPacket CrowdUserRecord(const TUserRecord& own, std::uint32_t code, std::uint32_t handle,
                         std::uint32_t crowdId, std::uint32_t userId) {
    auto w = CommandRecord(code, LayoutSize(cmd::AddCrowdAdmin));
    w.At(14).U32(handle).U32(own.SessionID).U32(own.UserID).U32(crowdId).U32(userId);
    return w.Take();
}

// The one-to-one code comes first, the multi-person code second. Callers size the record by the
// one-to-one code alone, so both codes of a pair must keep the same layout.
constexpr std::uint32_t Pick(bool multi, std::uint32_t single, std::uint32_t multiCode) {
    return multi ? multiCode : single;
}

}  // namespace

// The text goes in unchanged, without escaping, so markup inside it stays markup. The result
// serves the window, the packet and the history alike.
std::string WrapAutoReplyText(std::string_view text) {
    std::string out = "<FONT STYLE=\"font:10pt 宋体; color:#000000\">";
    out += text;
    out += "</FONT>";
    return out;
}

IMPacket BuildAddGroup(const TUserRecord& own, const TGroupEntry& group) {
    return GroupRecord(own, cmd::AddGroup, group);
}

IMPacket BuildRenameGroup(const TUserRecord& own, const TGroupEntry& group) {
    return GroupRecord(own, cmd::RenameGroup, group);
}

// The whole group entry travels for a delete too, not just its id.
IMPacket BuildDeleteGroup(const TUserRecord& own, const TGroupEntry& group) {
    return GroupRecord(own, cmd::DeleteGroup, group);
}

IMPacket BuildDeleteFriend(const TUserRecord& own, std::uint32_t friendId) {
    auto w = HeaderRecord(own, cmd::DeleteFriend, LayoutSize(cmd::DeleteFriend));
    w.At(26).U32(friendId);
    return w.Take();
}

// The group id is an unsigned 16-bit value here, unlike the signed 32-bit one of BuildAddFriend,
// so -1 for "no group" cannot be expressed in this record.
IMPacket BuildMoveFriend(const TUserRecord& own, std::uint32_t friendId, std::uint16_t groupId) {
    auto w = HeaderRecord(own, cmd::MoveFriend, LayoutSize(cmd::MoveFriend));
    w.At(26).U32(friendId).U16(groupId);
    return w.Take();
}

IMPacket BuildState(const TUserRecord& own, std::uint8_t state) {
    auto w = HeaderRecord(own, cmd::State, LayoutSize(cmd::State));
    w.At(26).U8(state);
    return w.Take();
}

// The length of this record depends on its text, 78 + n bytes, so it comes from the chat message
// builder and not from a fixed LayoutSize.
IMPacket BuildAutoReply(const TUserRecord& own, std::uint32_t partnerId, std::string_view text,
                        TDateTime sendTime) {
    // An automatic reply is an ordinary one-to-one message without 3D emoticons.
    return BuildChatMessage(own, partnerId, text, 0, sendTime);
}

IMPacket BuildOwnDetails(const TUserRecord& own, const TUserRecord& details) {
    using R = TUserRecord;
    // The two records play different roles: `own` identifies the sender in the header, `details`
    // supplies the edited values of the body.
    auto w = HeaderRecord(own, cmd::OwnDetails, LayoutSize(cmd::OwnDetails));
    // Only what the settings window edits; the server keeps every other field as it is.
    const auto at = [](std::size_t field) { return TIMRequestHeader::kSize + field; };
    ShortAt(w, at(R::kOffNickName), details.NickName, R::kNameCapacity);
    // One chained write covers three fields, which relies on HeadID, Sex and Age being adjacent
    // 16-bit fields in the user record.
    w.At(at(R::kOffHeadID)).U16(details.HeadID).U16(details.Sex).U16(details.Age);
    ShortAt(w, at(R::kOffCountry), details.Country, R::kRegionCapacity);
    ShortAt(w, at(R::kOffProvince), details.Province, R::kRegionCapacity);
    ShortAt(w, at(R::kOffPhone), details.Phone, R::kContactCapacity);
    ShortAt(w, at(R::kOffMobile), details.Mobile, R::kContactCapacity);
    ShortAt(w, at(R::kOffEmail), details.Email, R::kContactCapacity);
    ShortAt(w, at(R::kOffQQ), details.QQ, R::kContactCapacity);
    ShortAt(w, at(R::kOffNote), details.Note, R::kNoteCapacity);
    w.At(at(R::kOffFriendRequestMode)).U16(details.FriendRequestMode);
    return w.Take();
}

IMPacket BuildLimitLogin(const TUserRecord& own, bool on) {
    auto w = CommandRecord(cmd::LimitLogin, LayoutSize(cmd::LimitLogin));
    w.At(8).U32(own.PublicAddress).U16(own.PublicPort);
    // The user id precedes the session id here, while the crowd records put the session id first.
    // The flag then lands at 26, directly before the machine code, whose 51 bytes end the record
    // at 78.
    w.At(18).U32(own.UserID).U32(own.SessionID).U8(on ? 1 : 0);
    ShortAt(w, 27, own.MachineCode, TUserRecord::kMachineCodeCapacity);
    return w.Take();
}

IMPacket BuildCreateCrowd(const TUserRecord& own, std::uint32_t handle, std::string_view name,
                          std::string_view intro) {
    auto w = CommandRecord(cmd::CreateCrowd, LayoutSize(cmd::CreateCrowd));
    w.At(14).U32(handle);
    // The -1 takes the place at 26 where the crowd records with a user carry the crowd id. The
    // name then fills 30 to 60 and the introduction 61 to 261, which gives the 262 bytes.
    w.At(22).U32(own.UserID).I32(-1);
    ShortAt(w, 30, name, kCrowdNameCapacity);
    ShortAt(w, 61, intro, kCrowdIntroCapacity);
    return w.Take();
}

// No user record is needed because the sender's id is not part of this layout. Without it the
// texts start four bytes earlier than in BuildCreateCrowd: 26 and 57 instead of 30 and 61.
IMPacket BuildSetCrowdInfo(std::uint32_t handle, std::uint32_t crowdId, std::string_view name,
                           std::string_view intro) {
    auto w = CommandRecord(cmd::SetCrowdInfo, LayoutSize(cmd::SetCrowdInfo));
    w.At(14).U32(handle);
    w.At(22).U32(crowdId);
    ShortAt(w, 26, name, kCrowdNameCapacity);
    ShortAt(w, 57, intro, kCrowdIntroCapacity);
    return w.Take();
}

IMPacket BuildAddCrowdAdmin(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                            std::uint32_t userId) {
    return CrowdUserRecord(own, cmd::AddCrowdAdmin, handle, crowdId, userId);
}

IMPacket BuildDelCrowdAdmin(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                            std::uint32_t userId) {
    return CrowdUserRecord(own, cmd::DelCrowdAdmin, handle, crowdId, userId);
}

IMPacket BuildAddCrowdMember(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                             std::uint32_t userId) {
    return CrowdUserRecord(own, cmd::AddCrowdMember, handle, crowdId, userId);
}

IMPacket BuildDelCrowdMember(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                             std::uint32_t userId) {
    return CrowdUserRecord(own, cmd::DelCrowdMember, handle, crowdId, userId);
}

// The own id is written by the helper in any case; `userId` is a separate field that the caller
// must fill, also when a user leaves by himself.
IMPacket BuildExitCrowd(const TUserRecord& own, std::uint32_t handle, std::uint32_t crowdId,
                        std::uint32_t userId) {
    return CrowdUserRecord(own, cmd::ExitCrowd, handle, crowdId, userId);
}

IMPacket BuildGetAVServer(const TUserRecord& own) {
    auto w = CommandRecord(cmd::GetAVServer, LayoutSize(cmd::GetAVServer));
    w.At(18).U32(own.UserID);
    return w.Take();
}

// The own id sits at 14 here but at 18 in BuildGetAVServer; the two layouts are not
// interchangeable.
IMPacket BuildReleaseAVServer(const TUserRecord& own) {
    auto w = CommandRecord(cmd::ReleaseAVServer, LayoutSize(cmd::ReleaseAVServer));
    w.At(14).U32(own.UserID);
    return w.Take();
}

// `kind` decides how the text is read, and neither is checked against the other here. The text
// field of 51 bytes from 34 ends the record at 85.
IMPacket BuildFindUser(const TUserRecord& own, std::uint32_t pageIndex, std::uint32_t kind,
                       std::string_view text) {
    auto w = HeaderRecord(own, cmd::FindUser, LayoutSize(cmd::FindUser));
    w.At(26).U32(pageIndex).U32(kind);
    ShortAt(w, 34, text, kFindTextCapacity);
    return w.Take();
}

IMPacket BuildAddFriend(const TUserRecord& own, std::uint32_t friendId, std::int32_t groupId) {
    auto w = HeaderRecord(own, cmd::AddFriend, LayoutSize(cmd::AddFriend));
    ShortAt(w, 26, own.NickName, kSenderNickCapacity);
    w.At(57).U32(friendId).I32(groupId);
    return w.Take();
}

IMPacket BuildFriendRequest(const TUserRecord& own, std::uint32_t targetId, std::string_view text) {
    auto w = HeaderRecord(own, cmd::FriendRequest, LayoutSize(cmd::FriendRequest));
    // Must follow HeaderRecord, since it overwrites the two values that the common header has
    // already put at 14 and 18.
    w.At(14).U32(own.UserID).U32(own.LoginValue);
    ShortAt(w, 26, own.NickName, kSenderNickCapacity);
    w.At(57).U32(targetId);
    ShortAt(w, 61, text, kFriendRequestTextCapacity);
    return w.Take();
}

IMPacket BuildFriendRequestReply(const TUserRecord& own, std::uint32_t requesterId,
                                 std::uint32_t kind, TDateTime now) {
    constexpr std::uint32_t kServerValue = 10000;
    // Counts the bytes from the requester id at 30 to the end: 4 + 31 + 4 + 4 + 8 = 51, and 30 +
    // 51 = 81. A change to any of these fields must change this number too.
    constexpr std::uint32_t kBodyLength = 51;
    auto w = CommandRecord(cmd::FriendRequestReply, LayoutSize(cmd::FriendRequestReply));
    w.At(14).U32(kServerValue);
    w.At(22).U32(kind).U32(kBodyLength).U32(requesterId);
    ShortAt(w, 34, own.NickName, kSenderNickCapacity);
    // The head picture number is widened to 32 bits here, whereas BuildOwnDetails writes it as 16
    // bits.
    w.At(65).U32(own.UserID).I32(own.HeadID).F64(now);
    return w.Take();
}

IMPacket BuildAVRequest(const TUserRecord& own, std::uint32_t partnerId, std::string_view sessionId,
                        bool multi, std::uint32_t relayIP, std::uint16_t relayPort) {
    auto w =
        CommandRecord(Pick(multi, cmd::AVRequest, cmd::MultiAVRequest), LayoutSize(cmd::AVRequest));
    ShortAt(w, 30, sessionId, kAVSessionCapacity);
    w.At(41).U32(partnerId).U32(own.UserID);
    ShortAt(w, 49, own.NickName, kSenderNickCapacity);
    ShortAt(w, 140, IntToIP(relayIP), kRelayAddressCapacity);
    w.At(156).U32(relayPort);
    return w.Take();
}

// Not the request's layout with a flag added: the partner id comes before the session id, so own
// id and nickname stand four bytes earlier, at 41 and 45, and the flag follows at 76.
IMPacket BuildAVResponse(const TUserRecord& own, std::uint32_t partnerId, bool accept,
                         std::string_view sessionId, bool multi, std::uint32_t relayIP,
                         std::uint16_t relayPort) {
    auto w = CommandRecord(Pick(multi, cmd::AVResponse, cmd::MultiAVResponse),
                           LayoutSize(cmd::AVResponse));
    w.At(26).U32(partnerId);
    ShortAt(w, 30, sessionId, kAVSessionCapacity);
    w.At(41).U32(own.UserID);
    ShortAt(w, 45, own.NickName, kSenderNickCapacity);
    w.At(76).U8(accept ? 1 : 0);
    ShortAt(w, 137, IntToIP(relayIP), kRelayAddressCapacity);
    w.At(153).U32(relayPort);
    return w.Take();
}

// The session id fills 32 to 42 and the own id starts at 44, so byte 43 stays zero, as does the
// last byte, 79. BuildAVStop has no such gaps; do not derive one layout from the other.
IMPacket BuildAVCancel(const TUserRecord& own, std::uint32_t partnerId, std::string_view sessionId,
                       bool multi) {
    auto w =
        CommandRecord(Pick(multi, cmd::AVCancel, cmd::MultiAVCancel), LayoutSize(cmd::AVCancel));
    w.At(28).U32(partnerId);
    ShortAt(w, 32, sessionId, kAVSessionCapacity);
    w.At(44).U32(own.UserID);
    ShortAt(w, 48, own.NickName, kSenderNickCapacity);
    return w.Take();
}

// The fields are packed without gaps: partner id at 27, session id 31 to 41, own id at 42,
// nickname 46 to 76, 77 bytes in total.
IMPacket BuildAVStop(const TUserRecord& own, std::uint32_t partnerId, std::string_view sessionId,
                     bool multi) {
    auto w = CommandRecord(Pick(multi, cmd::AVStop, cmd::MultiAVStop), LayoutSize(cmd::AVStop));
    w.At(27).U32(partnerId);
    ShortAt(w, 31, sessionId, kAVSessionCapacity);
    w.At(42).U32(own.UserID);
    ShortAt(w, 46, own.NickName, kSenderNickCapacity);
    return w.Take();
}

// Carries no session id and has no multi-person code. The bytes between the partner id and the own
// id, 34 to 44, stay zero.
IMPacket BuildAVAddress(const TUserRecord& own, std::uint32_t partnerId, std::uint32_t relayIP,
                        std::uint16_t relayPort) {
    auto w = CommandRecord(cmd::AVAddress, LayoutSize(cmd::AVAddress));
    w.At(30).U32(partnerId);
    w.At(45).U32(own.UserID);
    ShortAt(w, 49, own.NickName, kSenderNickCapacity);
    ShortAt(w, 100, IntToIP(relayIP), kRelayAddressCapacity);
    w.At(116).U32(relayPort);
    return w.Take();
}

// A packet that the channel does not take is dropped after a trace line: there is no retry, and
// the caller is not told because nothing is returned.
void UdpCommandChannel::SendEnc(std::uint32_t ip, std::uint16_t port, const IMPacket& packet,
                                std::uint32_t key) {
    if (udp_.SendEnc(ip, port, packet.data(), packet.size(), key)) return;
    ByteReader r(packet);
    // The command code occupies bytes 4 to 7, so a packet under 8 bytes has none to read and is
    // traced as 0.
    const std::uint32_t code = packet.size() >= 8 ? r.At(4).U32() : 0;
    DebugMsg("command " + std::to_string(code) + " not taken by the channel");
}

void DatChatIMHistorySink::AddChatMessage(std::uint32_t userId, std::string_view name,
                                          std::uint32_t friendId, std::string_view friendName,
                                          std::string_view content, TDateTime time, bool read) {
    db_.AddChatMessage(userId, name, friendId, friendName, content, time, read);
}

// All four arguments are kept as references, so they must outlive the sender. In return, a change
// to the own record or the configuration shows in the next record without any notice to this
// object.
TCommandSender::TCommandSender(const TUserRecord& own, const TkalChatCFG& cfg,
                               CommandChannel& channel, ChatHistorySink& history)
    : own_(own), cfg_(cfg), channel_(channel), history_(history) {}

// Server, port and key are loaded anew for each record, so a changed value applies from the next
// send on.
void TCommandSender::Send(const IMPacket& packet) {
    channel_.SendEnc(cfg_.SessionServer.load(), cfg_.CmdPort.load(), packet, cfg_.CipherKey.load());
}

void TCommandSender::SendCmdAddGroup(const TGroupEntry& group) { Send(BuildAddGroup(own_, group)); }

void TCommandSender::SendCmdRenameGroup(const TGroupEntry& group) {
    Send(BuildRenameGroup(own_, group));
}

void TCommandSender::SendCmdDeleteGroup(const TGroupEntry& group) {
    Send(BuildDeleteGroup(own_, group));
}

void TCommandSender::SendCmdDeleteFriend(std::uint32_t FriendID) {
    Send(BuildDeleteFriend(own_, FriendID));
}

void TCommandSender::SendCmdMoveFriend(std::uint32_t FriendID, std::uint16_t GroupID) {
    Send(BuildMoveFriend(own_, FriendID, GroupID));
}

void TCommandSender::SendCmdState(std::uint8_t State) { Send(BuildState(own_, State)); }

// The order of the checks matters. The index is tested before the partner is noted, so a missing
// text does not use up the partner's one reply. The partner is noted before anything is sent, so a
// packet that the channel drops still counts as answered until BeginAwayPeriod.
void TCommandSender::SendCmdAutoReply(std::uint32_t PartnerID, std::string_view PartnerName) {
    // With three texts the indices 0 to 2 pass, while -1 and 3 end the call. The negative test
    // comes first because the cast to an unsigned type is only meaningful for values from 0 up.
    const int index = cfg_.AutoReplyIndex;
    // Any index that names no text means no reply, as -1 does.
    if (index < 0 || static_cast<std::size_t>(index) >= cfg_.StateMessages.size()) return;
    // Answered once already in this away period: another reply would only bounce between two
    // away users.
    if (!answeredSinceAway_.insert(PartnerID).second) return;

    // Wrapped once, before the paths part, so that window, packet and history hold the same text.
    const std::string wrapped = WrapAutoReplyText(cfg_.StateMessages[index]);
    // An open window shows it, sends it and stores it as read on its own send path.
    if (SendThroughOpenWindow && SendThroughOpenWindow(PartnerID, wrapped)) return;

    // Taken once, so the sent message and its history entry carry the same time. CurrentDateTime
    // must hold a function, as calling an empty std::function throws.
    const TDateTime now = CurrentDateTime();
    Send(BuildAutoReply(own_, PartnerID, wrapped, now));
    // Stored as unread because no window has shown it. The entry is written whether or not the
    // channel took the packet, since Send reports nothing back.
    history_.AddChatMessage(own_.UserID, StripTags(own_.NickName), PartnerID, PartnerName, wrapped,
                            now, false);
}

// The own record is not updated here; `details` only goes into the packet, and later records keep
// using the nickname in own_.
void TCommandSender::SendCmdOwnDetails(const TUserRecord& details) {
    Send(BuildOwnDetails(own_, details));
}

void TCommandSender::SendCmdLimitLogin(bool on) { Send(BuildLimitLogin(own_, on)); }

void TCommandSender::SendCmdCreateCrowd(std::uint32_t Handle, std::string_view Name,
                                        std::string_view Intro) {
    Send(BuildCreateCrowd(own_, Handle, Name, Intro));
}

void TCommandSender::SendCmdSetCrowdInfo(std::uint32_t Handle, std::uint32_t CrowdID,
                                         std::string_view Name, std::string_view Intro) {
    Send(BuildSetCrowdInfo(Handle, CrowdID, Name, Intro));
}

void TCommandSender::SendCmdAddCrowdAdmin(std::uint32_t Handle, std::uint32_t CrowdID,
                                          std::uint32_t UserID) {
    Send(BuildAddCrowdAdmin(own_, Handle, CrowdID, UserID));
}

void TCommandSender::SendCmdDelCrowdAdmin(std::uint32_t Handle, std::uint32_t CrowdID,
                                          std::uint32_t UserID) {
    Send(BuildDelCrowdAdmin(own_, Handle, CrowdID, UserID));
}

void TCommandSender::SendCmdAddCrowdMember(std::uint32_t Handle, std::uint32_t CrowdID,
                                           std::uint32_t UserID) {
    Send(BuildAddCrowdMember(own_, Handle, CrowdID, UserID));
}

void TCommandSender::SendCmdDelCrowdMember(std::uint32_t Handle, std::uint32_t CrowdID,
                                           std::uint32_t UserID) {
    Send(BuildDelCrowdMember(own_, Handle, CrowdID, UserID));
}

void TCommandSender::SendCmdExitCrowd(std::uint32_t Handle, std::uint32_t CrowdID,
                                      std::uint32_t UserID) {
    Send(BuildExitCrowd(own_, Handle, CrowdID, UserID));
}

void TCommandSender::SendCmdFindUser(std::uint32_t PageIndex, std::uint32_t Kind,
                                     std::string_view Text) {
    Send(BuildFindUser(own_, PageIndex, Kind, Text));
}

void TCommandSender::SendCmdAddFriend(std::uint32_t FriendID, std::int32_t GroupID) {
    Send(BuildAddFriend(own_, FriendID, GroupID));
}

void TCommandSender::SendCmdFriendRequest(std::uint32_t TargetID, std::string_view Text) {
    Send(BuildFriendRequest(own_, TargetID, Text));
}

void TCommandSender::SendCmdFriendRequestReply(std::uint32_t RequesterID, std::uint32_t Kind) {
    Send(BuildFriendRequestReply(own_, RequesterID, Kind, CurrentDateTime()));
}

// Only asks. The relay address reaches the audio/video senders through SetAVRelayIP and
// SetAVRelayPort; until then they work with address 0 and port 0.
void TCommandSender::SendCmdGetAVServer() { Send(BuildGetAVServer(own_)); }

// Leaves the stored relay address alone; forgetting it takes a separate call of ClearAVRelay.
void TCommandSender::SendCmdReleaseAVServer() { Send(BuildReleaseAVServer(own_)); }

// The relay address is copied into the packet at this moment, so a later SetAVRelayIP does not
// reach a partner who was already asked.
void TCommandSender::SendCmdAVRequest(std::uint32_t PartnerID, std::string_view SessionID,
                                      bool Multi) {
    Send(BuildAVRequest(own_, PartnerID, SessionID, Multi, AVRelayIP, AVRelayPort));
}

void TCommandSender::SendCmdAVResponse(std::uint32_t PartnerID, bool Accept,
                                       std::string_view SessionID, bool Multi) {
    Send(BuildAVResponse(own_, PartnerID, Accept, SessionID, Multi, AVRelayIP, AVRelayPort));
}

// Needs no relay address, so it works before one is known and after ClearAVRelay. The same holds
// for SendCmdAVStop.
void TCommandSender::SendCmdAVCancel(std::uint32_t PartnerID, std::string_view SessionID,
                                     bool Multi) {
    Send(BuildAVCancel(own_, PartnerID, SessionID, Multi));
}

void TCommandSender::SendCmdAVStop(std::uint32_t PartnerID, std::string_view SessionID,
                                   bool Multi) {
    Send(BuildAVStop(own_, PartnerID, SessionID, Multi));
}

// Sends the relay address as it stands now, so both setters must have run before this call; port
// and address are not checked for 0.
void TCommandSender::SendCmdAVAddress(std::uint32_t PartnerID) {
    Send(BuildAVAddress(own_, PartnerID, AVRelayIP, AVRelayPort));
}

}  // namespace kal
