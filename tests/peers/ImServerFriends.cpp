// The scripted server's friend search and friend-request exchange: 10036, 10046, 10081 and
// 19002, and the 19001 notices they cause.

#include <algorithm>
#include <string>

#include "messenger/core/CommandCodes.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

// The client asks for the online list by page index, and AnswerFindUser cuts the pages to this
// size.
constexpr std::size_t kPageSize = 20;
constexpr std::uint32_t kKindOnline = 10, kKindById = 11, kKindByNickName = 12;
// Kinds 2 and 4 serve twice: as the answer kind in a client's reply and, unchanged, as the kind of
// the notice passed on to the requester.
constexpr std::uint32_t kNoticeAddedYou = 1, kNoticeAgreed = 2, kNoticeAsks = 3, kNoticeRefused = 4;
// Any mode other than these two makes AnswerAddFriend refuse, with or without consent.
constexpr std::uint16_t kModeAnyone = 0, kModeConsent = 1;

std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return ByteReader(bytes).At(offset).U32();
}

std::string ShortAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t capacity) {
    ByteReader r(bytes);
    return Gbk::ReadShortUtf8(r.At(offset), capacity);
}

// Province goes into Region here, and FromSearch takes it back the same way. Fields that the
// search record lacks are lost on the way.
TFindUserRecord FromAccount(const TUserRecord& u) {
    TFindUserRecord r;
    r.UserID = u.UserID;
    r.NickName = u.NickName;
    r.HeadID = u.HeadID;
    r.Sex = u.Sex;
    r.Age = u.Age;
    r.UserScore = u.UserScore;
    r.Region = u.Province;
    r.FriendRequestMode = u.FriendRequestMode;
    return r;
}

// Fields that a search record does not carry keep their defaults, so this record is thinner than
// an account's own.
TUserRecord FromSearch(const TFindUserRecord& f) {
    TUserRecord u;
    u.UserID = f.UserID;
    u.NickName = f.NickName;
    u.HeadID = f.HeadID;
    u.Sex = f.Sex;
    u.Age = f.Age;
    u.UserScore = f.UserScore;
    u.Province = f.Region;
    u.FriendRequestMode = f.FriendRequestMode;
    return u;
}

void Expect(std::vector<std::string>& faults, std::uint32_t code, const std::string& field,
            std::size_t offset, std::uint32_t actual, const std::string& wanted) {
    faults.push_back("command " + std::to_string(code) + ": " + field + " at +" +
                     std::to_string(offset) + " is " + std::to_string(actual) + ", " + wanted);
}

}  // namespace

// Looks only at values and appends what it finds to faults. A command of another code or another
// size is passed over without an entry.
void CheckFriendCommandValues(std::span<const std::uint8_t> bytes,
                              std::vector<std::string>& faults) {
    // The code ends at +7, so a shorter datagram has none to read.
    if (bytes.size() < 8) return;
    const std::uint32_t code = U32At(bytes, 4);
    if (code == cmd::FindUser && bytes.size() == 85) {
        const std::uint32_t page = U32At(bytes, 26), kind = U32At(bytes, 30);
        if (kind < kKindOnline || kind > kKindByNickName)
            Expect(faults, code, "kind", 30, kind, "not 10, 11 or 12");
        // Only the online list has pages. A search by id or nickname must leave the index at 0.
        if (kind != kKindOnline && page != 0)
            Expect(faults, code, "page index", 26, page, "not 0 for an exact search");
        // The byte at +34 is the length of the search text, so 0 means that there is none.
        if (kind == kKindOnline && bytes[34] != 0)
            faults.push_back("command 10036: the online list carries a search text at +34");
        if (kind != kKindOnline && bytes[34] == 0)
            faults.push_back("command 10036: an exact search without a text at +34");
    }
    if (code == cmd::FriendRequestReply && bytes.size() == 81) {
        if (U32At(bytes, 14) != 10000)
            Expect(faults, code, "server value", 14, U32At(bytes, 14), "not 10000");
        const std::uint32_t kind = U32At(bytes, 22);
        if (kind != kNoticeAgreed && kind != kNoticeRefused)
            Expect(faults, code, "answer kind", 22, kind, "not 2 or 4");
        // The body is what follows the length field: from +30 to the end of the 81 bytes, which
        // makes 51.
        if (U32At(bytes, 26) != 51)
            Expect(faults, code, "body length", 26, U32At(bytes, 26), "not 51");
    }
}

// The searchable list comes first, so an entry there overrides the account of the same id, for
// example with another FriendRequestMode. The world's single account counts only when the server
// does not run several accounts.
std::optional<TFindUserRecord> ImServer::FindUserRecord(std::uint32_t userId) const {
    const auto it = std::find_if(world_.searchable.begin(), world_.searchable.end(),
                                 [&](const TFindUserRecord& r) { return r.UserID == userId; });
    if (it != world_.searchable.end()) return *it;
    if (const ImAccount* account = FindAccount(userId)) return FromAccount(account->record);
    if (!MultiAccount() && world_.account.UserID == userId) return FromAccount(world_.account);
    return std::nullopt;
}

// A search without a hit is still answered, with an empty list. No answer goes out for a short
// request, an unknown kind or a nickname search without a text.
void ImServer::AnswerFindUser(const ImRequest& request, std::vector<Outgoing>& out) const {
    if (request.bytes.size() < 85) return;
    const std::uint32_t page = U32At(request.bytes, 26), kind = U32At(request.bytes, 30);
    const std::string text = ShortAt(request.bytes, 34, 50);
    std::vector<TFindUserRecord> found;
    if (kind == kKindOnline) {
        // Both ends are cut to the list size, so a page past the end is empty. With 45 users page
        // 2 gives entries 40 to 44, and page 3 starts and ends at 45.
        const std::size_t first = std::min(std::size_t{page} * kPageSize, world_.searchable.size());
        const std::size_t end = std::min(first + kPageSize, world_.searchable.size());
        found.assign(world_.searchable.begin() + static_cast<std::ptrdiff_t>(first),
                     world_.searchable.begin() + static_cast<std::ptrdiff_t>(end));
    } else if (kind == kKindById) {
        // The digits are checked before stoull, which throws on a text without a number. Ten
        // digits fit its 64 bits, and the range check below then refuses values such as
        // 4294967296.
        const bool digits =
            !text.empty() && text.size() <= 10 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const std::uint64_t id = digits ? std::stoull(text) : 0;
        if (id > 0 && id <= UINT32_MAX) {
            if (auto r = FindUserRecord(static_cast<std::uint32_t>(id))) found.push_back(*r);
        }
    } else if (kind == kKindByNickName && !text.empty()) {
        // A nickname matches when it contains the text anywhere, with upper and lower case kept
        // apart.
        const auto matches = [&](const std::string& nick) {
            return nick.find(text) != std::string::npos;
        };
        for (const TFindUserRecord& r : world_.searchable)
            if (matches(r.NickName)) found.push_back(r);
        for (const ImAccount& a : world_.accounts)
            if (matches(a.record.NickName)) found.push_back(FromAccount(a.record));
        if (!MultiAccount() && matches(world_.account.NickName))
            found.push_back(FromAccount(world_.account));
    } else {
        return;
    }
    out.push_back(ToClient(request, ImFindUserAnswer(kind, found)));
}

// Sends the notice to each endpoint of the user. It logs the relay even when there is none, with
// the last field false, so a test can tell an undelivered notice from one that was never caused.
// An undelivered notice is not kept for later.
void ImServer::NotifyUser(const ImRequest& request, std::uint32_t to,
                          std::vector<std::uint8_t> notice, std::vector<Outgoing>& out) {
    const std::vector<Endpoint> endpoints = EndpointsOf(to);
    relays_.push_back({request.code, SessionUser(request), to, !endpoints.empty()});
    for (const Endpoint& endpoint : endpoints) out.push_back(ToEndpoint(endpoint, notice));
}

// A user who asks for consent is added only after agreeing; one who refuses everyone never.
void ImServer::AnswerAddFriend(const ImRequest& request, std::vector<Outgoing>& out) {
    // The last field read is the group at +61, which ends at byte 64.
    if (request.bytes.size() < 65) return;
    const std::uint32_t asker = SessionUser(request);
    const std::uint32_t target = U32At(request.bytes, 57);
    const std::int32_t group = static_cast<std::int32_t>(U32At(request.bytes, 61));
    const std::optional<TFindUserRecord> found = FindUserRecord(target);
    // A target that no list knows counts as open to anyone, so adding it is not refused for its
    // mode.
    const std::uint16_t mode = found ? found->FriendRequestMode : kModeAnyone;
    // Consent has a direction: the pair is (asker, target), as AnswerFriendRequestReply stores it.
    // If 10002 agreed to a request of 10001, then 10001 may add 10002 but not the other way round.
    // Adding does not use the consent up.
    const bool allowed =
        mode == kModeAnyone || (mode == kModeConsent && consents_.count({asker, target}) > 0);
    // The world's refusal list wins over mode and consent. A refused add changes no list and
    // causes no notice.
    if (!allowed || world_.refuseAddFriend.count(target)) {
        out.push_back(ToClient(request, ImAddFriendAnswer(1, target, nullptr)));
        return;
    }
    // The record is built from the search entry only for a target that can be found but has no
    // details of its own.
    if (DetailsOf(target) || !found) {
        out.push_back(ToClient(request, AddFriendAnswer(target)));
    } else {
        const TUserRecord record = FromSearch(*found);
        out.push_back(ToClient(request, ImAddFriendAnswer(0, target, &record)));
    }
    // The asker's list keeps the friend in the chosen group for the next login.
    for (ImAccount& account : world_.accounts) {
        if (account.record.UserID != asker) continue;
        // A repeated add leaves the existing entry and its group as they are, so no friend is
        // listed twice.
        const bool listed = std::any_of(account.friends.begin(), account.friends.end(),
                                        [&](const ImFriendLink& l) { return l.userId == target; });
        if (!listed) account.friends.push_back({target, group});
    }
    // The target is told on a repeated add as well. Its own friend list is not touched here.
    NotifyUser(request, target,
               ImFriendNotice(kNoticeAddedYou, asker, ShortAt(request.bytes, 26, 30)), out);
}

// Confirms to the asker first and then passes the question on. Nothing is stored: consent arises
// only when the other end replies.
void ImServer::AnswerFriendRequest(const ImRequest& request, std::vector<Outgoing>& out) {
    if (request.bytes.size() < 112) return;
    const std::uint32_t target = U32At(request.bytes, 57);
    if (target == 0) return;
    out.push_back(ToClient(request, ImFriendRequestAnswer(target)));
    NotifyUser(request, target,
               ImFriendNotice(kNoticeAsks, SessionUser(request), ShortAt(request.bytes, 26, 30),
                              ShortAt(request.bytes, 61, 50)),
               out);
}

// The replying client gets no answer of its own. The reply's effect is the stored consent and the
// notice to the requester.
void ImServer::AnswerFriendRequestReply(const ImRequest& request, std::vector<Outgoing>& out) {
    if (request.bytes.size() < 81) return;
    const std::uint32_t kind = U32At(request.bytes, 22);
    const std::uint32_t requester = U32At(request.bytes, 30);
    if ((kind != kNoticeAgreed && kind != kNoticeRefused) || requester == 0) return;
    const std::uint32_t answering = SessionUser(request);
    if (kind == kNoticeAgreed) {
        // The requester goes first in the pair because he is the one who will add. AnswerAddFriend
        // looks the pair up in this order.
        consents_.insert({requester, answering});
    } else {
        // A refusal also withdraws a consent given earlier, so a later add by the same requester
        // is refused again if the mode asks for consent.
        consents_.erase({requester, answering});
    }
    NotifyUser(request, requester, ImFriendNotice(kind, answering, ShortAt(request.bytes, 34, 30)),
               out);
}

}  // namespace kal::test
