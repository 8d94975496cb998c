// The hall server's hall: probes, login, keep-alive, own details, favourite rooms and the way
// into a room (hall and room server), built by the hall's own answer layouts.
#include <algorithm>

#include "peers/HallAnswers.h"
#include "peers/HallServer.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

namespace answers = room::hall::answers;
using namespace hallcheck;

}  // namespace

// 10008, 69 bytes: +8 per-login value; +12 user id; the rest zero.
void HallServer::Check10008(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 16, 69, "the bytes after the user id");
}

HallServer::Answers HallServer::Answer10008(const HallRequest& request) {
    return {Reply(request, answers::ProbeAnswer())};
}

// 11000, 69 bytes: +8 token; +12 user id; +16 digest[32] (empty for a guest); +49 HallURLID.
void HallServer::Check11000(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    const bool guest = U32(b, 12) == 0;
    const std::string digest = Short(faults, b, 16, 32, "digest");
    Digest(faults, digest, "the password digest", guest);
    if (guest && !digest.empty()) faults.push_back("a guest sent a digest");
    Zero(faults, b, 53, 69, "the bytes after HallURLID");
}

HallServer::Answers HallServer::Answer11000(const HallRequest& request) {
    const HallWorld& world = WorldLocked();
    room::THallUserInfo user;
    user.SetUserID(U32(request.bytes, 12));
    HallFaults ignored;
    user.SetPasswordDigest(Short(ignored, request.bytes, 16, 32, "digest"));
    user.SetNickName(world.nickName);
    if (const auto account = world.accounts.find(user.UserID()); account != world.accounts.end()) {
        if (user.PasswordDigest() != account->second.digest) {
            return {
                Reply(request, answers::LoginAnswer("密码错误，请重新登录！", 0, "", user, ""))};
        }
        user.SetNickName(account->second.nickName);
    }
    const auto own = world.userMediaRegistrations.find(user.UserID());
    const std::uint32_t media =
        own == world.userMediaRegistrations.end() ? world.mediaRegistration : own->second;
    return {Reply(request, answers::LoginAnswer(world.loginRefusal, media, world.pageAddress, user,
                                                world.chatFilter))};
}

// 11002, 28 bytes: +8 per-login value; +12 user id; +16 session value; +20 session word.
void HallServer::Check11002(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 22, 28, "the bytes after the session word");
}

// 10021, 32 bytes: +8 user id; +12 zero; +16 per-login value; +20 session; +24 word.
void HallServer::Check10021(const HallRequest& request, HallFaults& faults) const {
    if (U32(request.bytes, 8) == 0) faults.push_back("a guest's keep-alive");
    Zero(faults, request.bytes, 12, 16, "the word after the user id");
    Zero(faults, request.bytes, 26, 32, "the bytes after the session word");
}

HallServer::Answers HallServer::Answer10021(const HallRequest& request) {
    const HallWorld& world = WorldLocked();
    return {Reply(request, answers::KeepAliveAnswer(world.sessionValue, world.sessionWord))};
}

// 19021, 191 bytes: +8 user id; +12 per-login; +16 session; +20 word; +28 nickname[30];
// +59, +92, +125, +158 the four digests (the new ones may be empty).
void HallServer::Check19021(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    Zero(faults, b, 22, 28, "the bytes before the nickname");
    Short(faults, b, 28, 30, "nickname");
    Digest(faults, Short(faults, b, 59, 32, "login digest"), "the login digest", false);
    Digest(faults, Short(faults, b, 92, 32, "new login digest"), "the new login digest", true);
    Digest(faults, Short(faults, b, 125, 32, "exchange digest"), "the exchange digest", false);
    Digest(faults, Short(faults, b, 158, 32, "new exchange digest"), "the new exchange digest",
           true);
}

HallServer::Answers HallServer::Answer19021(const HallRequest& request) {
    return {Reply(request, answers::SelfInfoAnswer(WorldLocked().selfInfoResult))};
}

// 10003, 30 bytes: +8 session; +12 word; +20 user id; +24 room id.
void HallServer::Check10003(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 14, 20, "the bytes after the session word");
    if (U32(request.bytes, 24) == 0) faults.push_back("room id 0");
    Zero(faults, request.bytes, 28, 30, "the trailing word");
}

HallServer::Answers HallServer::Answer10003(const HallRequest& request) {
    return {Reply(
        request, answers::FavouriteDeleted(U32(request.bytes, 24), WorldLocked().favouriteResult))};
}

// 20007, 34 bytes: +8 per-login; +12 user id; +16 room id; +20 session; +24 word.
void HallServer::Check20007(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 26, 34, "the bytes after the session word");
}

HallServer::Answers HallServer::Answer20007(const HallRequest& request) {
    const HallWorld& world = WorldLocked();
    return {Reply(request, answers::RoomServerAnswer(U32(request.bytes, 16), world.roomResult,
                                                     world.roomLine))};
}

// 20010, 88 bytes: +8 user id; +12 room id; +16 per-login; +20 digest[32]; +53 room
// password[20]; +74 camera flag; +75 entry mode; the rest zero.
void HallServer::Check20010(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    Digest(faults, Short(faults, b, 20, 32, "digest"), "the password digest", U32(b, 8) == 0);
    Short(faults, b, 53, 20, "room password");
    if (b[74] > 1) faults.push_back("camera flag beyond 1");
    Zero(faults, b, 76, 88, "the bytes after the entry mode");
}

HallServer::Answers HallServer::Answer20010(const HallRequest& request) {
    const HallWorld& world = WorldLocked();
    const std::uint32_t roomId = U32(request.bytes, 12);
    room::hall::RoomUserRecord self{};
    std::copy_n(request.bytes.begin() + 8, 4, self.begin());  // the member's id first
    return {Reply(request, answers::EnterRoomAnswer(
                               roomId, world.enterRefusal, self,
                               answers::MakeRoomRecord(roomId, world.roomName, " font: 9pt ")))};
}

bool HallServer::PushRestartOrder(std::uint32_t userId) {
    return Push(answers::RestartOrder(userId), HallPort::Hall);
}

}  // namespace kal::test
