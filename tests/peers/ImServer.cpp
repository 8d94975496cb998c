#include "peers/ImServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <sstream>
#include <stdexcept>

#include "kalVCL/kalUdp/Crypt.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

constexpr std::uint32_t kMarker = 56;

// Answer codes are the request code plus one; these are the requests this server knows.
namespace code {
constexpr std::uint32_t Login = 10001;
constexpr std::uint32_t OwnStatus = 10006;
constexpr std::uint32_t State = 10011;
constexpr std::uint32_t ShakeHand = 10021;
constexpr std::uint32_t FriendGroups = 10026;
constexpr std::uint32_t FriendList = 10031;
constexpr std::uint32_t UserDetails = 10061;
constexpr std::uint32_t StoredMessages = 10121;
constexpr std::uint32_t StoredMessage = 10122;
constexpr std::uint32_t Emotions = 10131;
constexpr std::uint32_t EmotionPrices = 10136;
constexpr std::uint32_t Crowds = 11081;
constexpr std::uint32_t ServerTest = 19011;
constexpr std::uint32_t Token = 19106;
constexpr std::uint32_t Rooms = 30011;
constexpr std::uint32_t FavouriteRooms = 30013;
constexpr std::uint32_t RoomCategories = 30015;
constexpr std::uint32_t AddFriend = 10046;
constexpr std::uint32_t DeleteFriend = 10051;
constexpr std::uint32_t DeleteGroup = 10053;
constexpr std::uint32_t RenameGroup = 10054;
constexpr std::uint32_t AddGroup = 10055;
constexpr std::uint32_t LimitLogin = 10058;
constexpr std::uint32_t MoveFriend = 10063;
constexpr std::uint32_t OwnDetails = 10066;
constexpr std::uint32_t FriendRequest = 10081;
constexpr std::uint32_t FindUser = 10036;
constexpr std::uint32_t FriendRequestReply = 19002;
constexpr std::uint32_t GetRelay = 19050;
constexpr std::uint32_t ReleaseRelay = 19055;
constexpr std::uint32_t RoomInvitation = 30090;
// Notices this server pushes, which answer no request.
constexpr std::uint32_t OwnStatusNotice = 10012;
constexpr std::uint32_t FriendStatusNotice = 10013;
constexpr std::uint32_t FindUserAnswer = 10037;
constexpr std::uint32_t PasswordAnswer = 10057;
constexpr std::uint32_t RegisterAnswer = 10072;
constexpr std::uint32_t FriendNotice = 19001;
constexpr std::uint32_t ServerClosed = 19003;
constexpr std::uint32_t ServerNotice = 19010;
// Commands between users, which the server passes on.
constexpr std::uint32_t SingleChat = 10086;
constexpr std::uint32_t MagicEmotion = 10151, MagicEmotionResult = 10152;
constexpr std::uint32_t CrowdMessage = 11101;
constexpr std::uint32_t MultiMessage = 20001, MultiJoin = 20011, MultiLeave = 20099;
constexpr std::uint32_t MultiMagicEmotion = 20101, MultiMagicEmotionReceived = 20102;
}  // namespace code

// Where the addressee's user id lies in each command between users.
std::optional<std::size_t> AddresseeOffset(std::uint32_t command) {
    static const std::map<std::uint32_t, std::size_t> offsets = {
        {code::SingleChat, 65},
        {code::MagicEmotion, 68},
        {code::MultiMessage, 107},
        {code::MultiJoin, 19},
        {code::MultiLeave, 34},
        {code::MultiMagicEmotion, 68},
        {50001, 30},
        {50002, 26},
        {50004, 26},
        {50005, 26},
        {50006, 26},
        {50007, 30},
        {50011, 41},
        {50012, 28},
        {50013, 26},
        {50014, 27},
        {50015, 30},
        {50016, 26},
        {50017, 26},
        {50018, 26},
        {50021, 41},
        {50022, 28},
        {50023, 26},
        {50024, 27},
    };
    const auto it = offsets.find(command);
    if (it == offsets.end()) return std::nullopt;
    return it->second;
}

// Fields of the request layouts; every byte a layout does not name must be zero.
enum class Field {
    Marker,
    Code,
    PublicEndpoint,  // u32 address then u16 port
    LoginValue,
    UserId,
    SessionId,
    ServerAddress,
    LoginUserId,
    LoginValueOrZero,
    Digest,
    LoginStatus,
    MachineCode,
    Status,
    AskedUser,
    ShortText,    // a length byte within the capacity, zeros after the text
    Flag,         // 0 or 1
    Unchecked,    // any value
    WindowToken,  // a window's token: not 0
    MinusOne,     // i32 -1
};

struct FieldSpec {
    std::size_t offset;
    std::size_t width;
    Field field;
};

struct Layout {
    std::size_t size;
    std::vector<FieldSpec> fields;
    // When set: a u32 text length at this offset, and that many text bytes after `size`.
    std::size_t textLengthOffset = 0;
};

Layout WithText(Layout layout, std::size_t lengthOffset) {
    layout.fields.push_back({lengthOffset, 4, Field::Unchecked});
    layout.textLengthOffset = lengthOffset;
    return layout;
}

Layout MakeLayout(std::size_t size, std::initializer_list<FieldSpec> body) {
    Layout layout{size, {{0, 4, Field::Marker}, {4, 4, Field::Code}}};
    layout.fields.insert(layout.fields.end(), body);
    return layout;
}

Layout HeaderLayout(std::size_t size, std::initializer_list<FieldSpec> body = {}) {
    Layout layout = MakeLayout(size, {{8, 6, Field::PublicEndpoint},
                                      {14, 4, Field::LoginValue},
                                      {18, 4, Field::UserId},
                                      {22, 4, Field::SessionId}});
    layout.fields.insert(layout.fields.end(), body);
    return layout;
}

// The friend and group edits, the friend search's requests and the room invitation.
void AddContactLayouts(std::map<std::uint32_t, Layout>& t) {
    for (std::uint32_t c : {code::AddGroup, code::RenameGroup, code::DeleteGroup})
        t.emplace(c, HeaderLayout(59, {{26, 2, Field::Unchecked}, {28, 31, Field::ShortText}}));
    t.emplace(code::DeleteFriend, HeaderLayout(30, {{26, 4, Field::AskedUser}}));
    t.emplace(code::MoveFriend,
              HeaderLayout(32, {{26, 4, Field::AskedUser}, {30, 2, Field::Unchecked}}));
    t.emplace(code::AddFriend, HeaderLayout(65, {{26, 31, Field::ShortText},
                                                 {57, 4, Field::AskedUser},
                                                 {61, 4, Field::Unchecked}}));
    // The own id and the login value change places against the common header.
    t.emplace(code::FriendRequest, MakeLayout(112, {{8, 6, Field::PublicEndpoint},
                                                    {14, 4, Field::UserId},
                                                    {18, 4, Field::LoginValue},
                                                    {22, 4, Field::SessionId},
                                                    {26, 31, Field::ShortText},
                                                    {57, 4, Field::AskedUser},
                                                    {61, 51, Field::ShortText}}));
    // Kind, page and the fixed values are checked by CheckFriendCommandValues.
    t.emplace(code::FindUser, HeaderLayout(85, {{26, 4, Field::Unchecked},
                                                {30, 4, Field::Unchecked},
                                                {34, 51, Field::ShortText}}));
    t.emplace(code::FriendRequestReply, MakeLayout(81, {{14, 4, Field::Unchecked},
                                                        {22, 4, Field::Unchecked},
                                                        {26, 4, Field::Unchecked},
                                                        {30, 4, Field::AskedUser},
                                                        {34, 31, Field::ShortText},
                                                        {65, 4, Field::UserId},
                                                        {69, 4, Field::Unchecked},
                                                        {73, 8, Field::Unchecked}}));
    t.emplace(code::RoomInvitation, MakeLayout(61, {{8, 6, Field::PublicEndpoint},
                                                    {18, 4, Field::UserId},
                                                    {22, 31, Field::ShortText},
                                                    {53, 4, Field::AskedUser},
                                                    {57, 4, Field::Unchecked}}));
}

// The messages between users whose layouts the server knows.
void AddConversationLayouts(std::map<std::uint32_t, Layout>& t) {
    t.emplace(code::SingleChat, WithText(HeaderLayout(78, {{26, 31, Field::ShortText},
                                                           {57, 8, Field::Unchecked},
                                                           {65, 4, Field::AskedUser},
                                                           {69, 4, Field::Unchecked}}),
                                         74));
    for (std::uint32_t c : {code::MagicEmotion, code::MultiMagicEmotion})
        t.emplace(c, HeaderLayout(128, {{37, 31, Field::ShortText},
                                        {68, 4, Field::AskedUser},
                                        {72, 31, Field::ShortText},
                                        {103, 4, Field::Unchecked}}));
    t.emplace(code::CrowdMessage, WithText(MakeLayout(82, {{14, 4, Field::LoginValue},
                                                           {18, 4, Field::SessionId},
                                                           {22, 4, Field::UserId},
                                                           {26, 31, Field::ShortText},
                                                           {57, 8, Field::Unchecked},
                                                           {65, 4, Field::AskedUser},
                                                           {73, 4, Field::Unchecked},
                                                           {77, 1, Field::Unchecked}}),
                                           78));
    t.emplace(code::MultiMessage, WithText(MakeLayout(120, {{8, 6, Field::PublicEndpoint},
                                                            {14, 4, Field::LoginValue},
                                                            {18, 4, Field::UserId},
                                                            {22, 31, Field::ShortText},
                                                            {53, 4, Field::SessionId},
                                                            {57, 11, Field::ShortText},
                                                            {68, 31, Field::ShortText},
                                                            {99, 8, Field::Unchecked},
                                                            {107, 4, Field::AskedUser},
                                                            {111, 4, Field::Unchecked}}),
                                           116));
    t.emplace(code::MultiJoin, MakeLayout(790, {{8, 6, Field::PublicEndpoint},
                                                {18, 1, Field::Flag},
                                                {19, 4, Field::AskedUser},
                                                {23, 11, Field::ShortText},
                                                {34, 756, Field::Unchecked}}));
    t.emplace(code::MultiLeave, MakeLayout(38, {{8, 6, Field::PublicEndpoint},
                                                {18, 4, Field::UserId},
                                                {22, 11, Field::ShortText},
                                                {33, 1, Field::Flag},
                                                {34, 4, Field::AskedUser}}));
}

// The crowd requests: every one but the leave carries the asking window's token.
void AddCrowdLayouts(std::map<std::uint32_t, Layout>& t) {
    t.emplace(11001, MakeLayout(262, {{14, 4, Field::WindowToken},
                                      {22, 4, Field::UserId},
                                      {26, 4, Field::MinusOne},
                                      {30, 31, Field::ShortText},
                                      {61, 201, Field::ShortText}}));
    t.emplace(11041, MakeLayout(258, {{14, 4, Field::WindowToken},
                                      {22, 4, Field::Unchecked},
                                      {26, 31, Field::ShortText},
                                      {57, 201, Field::ShortText}}));
    for (std::uint32_t c : {11021u, 11031u, 11051u, 11061u, 11091u})
        t.emplace(c, MakeLayout(38, {{14, 4, c == 11091u ? Field::Unchecked : Field::WindowToken},
                                     {18, 4, Field::SessionId},
                                     {22, 4, Field::UserId},
                                     {26, 4, Field::Unchecked},
                                     {30, 4, Field::Unchecked}}));
}

// The multi-person chat's video signalling.
void AddMultiAVLayouts(std::map<std::uint32_t, Layout>& t) {
    t.emplace(50021, MakeLayout(160, {{30, 11, Field::ShortText},
                                      {41, 4, Field::AskedUser},
                                      {45, 4, Field::UserId},
                                      {49, 31, Field::ShortText},
                                      {140, 16, Field::ShortText},
                                      {156, 4, Field::Unchecked}}));
    t.emplace(50022, MakeLayout(80, {{28, 4, Field::AskedUser},
                                     {32, 11, Field::ShortText},
                                     {44, 4, Field::UserId},
                                     {48, 31, Field::ShortText}}));
    t.emplace(50023, MakeLayout(157, {{26, 4, Field::AskedUser},
                                      {30, 11, Field::ShortText},
                                      {41, 4, Field::UserId},
                                      {45, 31, Field::ShortText},
                                      {76, 1, Field::Flag},
                                      {137, 16, Field::ShortText},
                                      {153, 4, Field::Unchecked}}));
    t.emplace(50024, MakeLayout(77, {{27, 4, Field::AskedUser},
                                     {31, 11, Field::ShortText},
                                     {42, 4, Field::UserId},
                                     {46, 31, Field::ShortText}}));
}

// The own details, the machine binding and the media relay.
void AddSettingsLayouts(std::map<std::uint32_t, Layout>& t) {
    // Only these fields of the record at +26 are filled; the rest of it stays zero.
    t.emplace(code::OwnDetails, HeaderLayout(782, {{30, 31, Field::ShortText},
                                                   {158, 6, Field::Unchecked},
                                                   {180, 51, Field::ShortText},
                                                   {231, 51, Field::ShortText},
                                                   {282, 31, Field::ShortText},
                                                   {313, 31, Field::ShortText},
                                                   {344, 31, Field::ShortText},
                                                   {375, 31, Field::ShortText},
                                                   {406, 251, Field::ShortText},
                                                   {693, 2, Field::Unchecked}}));
    t.emplace(code::LimitLogin, MakeLayout(78, {{8, 6, Field::PublicEndpoint},
                                                {18, 4, Field::UserId},
                                                {22, 4, Field::SessionId},
                                                {26, 1, Field::Flag},
                                                {27, 51, Field::MachineCode}}));
    t.emplace(code::GetRelay, MakeLayout(22, {{18, 4, Field::UserId}}));
    t.emplace(code::ReleaseRelay, MakeLayout(18, {{14, 4, Field::UserId}}));
}

const std::map<std::uint32_t, Layout>& CommandLayouts() {
    static const std::map<std::uint32_t, Layout> table = [] {
        std::map<std::uint32_t, Layout> t;
        t.emplace(code::Login, MakeLayout(111, {{14, 4, Field::LoginUserId},
                                                {18, 4, Field::LoginValueOrZero},
                                                {26, 33, Field::Digest},
                                                {59, 1, Field::LoginStatus},
                                                {60, 51, Field::MachineCode}}));
        for (std::uint32_t c : {code::ShakeHand, code::FriendList, code::StoredMessages,
                                code::Emotions, code::EmotionPrices})
            t.emplace(c, HeaderLayout(26));
        t.emplace(code::State, HeaderLayout(27, {{26, 1, Field::Status}}));
        t.emplace(code::OwnStatus, MakeLayout(27, {{18, 4, Field::UserId},
                                                   {22, 4, Field::SessionId},
                                                   {26, 1, Field::Status}}));
        t.emplace(code::FriendGroups, MakeLayout(26, {{8, 6, Field::PublicEndpoint},
                                                      {18, 4, Field::UserId},
                                                      {22, 4, Field::SessionId}}));
        t.emplace(code::Crowds,
                  MakeLayout(26, {{18, 4, Field::SessionId}, {22, 4, Field::UserId}}));
        for (std::uint32_t c : {code::Rooms, code::FavouriteRooms, code::RoomCategories})
            t.emplace(c, MakeLayout(26, {{22, 4, Field::UserId}}));
        t.emplace(code::UserDetails, MakeLayout(34, {{8, 6, Field::PublicEndpoint},
                                                     {22, 4, Field::SessionId},
                                                     {30, 4, Field::AskedUser}}));
        AddContactLayouts(t);
        AddSettingsLayouts(t);
        AddConversationLayouts(t);
        AddCrowdLayouts(t);
        AddMultiAVLayouts(t);
        return t;
    }();
    return table;
}

const std::map<std::uint32_t, Layout>& TokenLayouts() {
    static const std::map<std::uint32_t, Layout> table = [] {
        std::map<std::uint32_t, Layout> t;
        t.emplace(code::Token, MakeLayout(18, {{14, 4, Field::ServerAddress}}));
        t.emplace(code::ServerTest, MakeLayout(22, {}));
        return t;
    }();
    return table;
}

std::string IpText(std::uint32_t ip) {
    in_addr addr{};
    addr.s_addr = ip;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

std::string Endpoints(const std::set<std::pair<std::uint32_t, std::uint16_t>>& endpoints) {
    std::string out;
    for (const auto& [ip, port] : endpoints) {
        if (!out.empty()) out += " or ";
        out += IpText(ip) + ":" + std::to_string(port);
    }
    return out;
}

bool IsLowerHex(std::span<const std::uint8_t> text) {
    return std::all_of(text.begin(), text.end(), [](std::uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Walks one request's layout and collects what is wrong with it.
class RequestCheck {
public:
    RequestCheck(ImChannel channel, std::span<const std::uint8_t> bytes,
                 const ImExpectations& expect)
        : bytes_(bytes), expect_(expect), reader_(bytes) {
        prefix_ = channel == ImChannel::Token ? "token " : "command ";
    }

    std::vector<std::string> Run(ImChannel channel) {
        if (bytes_.size() < 8) {
            Fail("payload of " + std::to_string(bytes_.size()) +
                 " bytes is too short for a command");
            return std::move(faults_);
        }
        const std::uint32_t marker = U32(0);
        code_ = U32(4);
        prefix_ += std::to_string(code_) + ": ";
        if (marker != kMarker) Fail("marker at +0 is " + std::to_string(marker) + ", not 56");
        const Layout* layout = Find(channel);
        if (!layout) return std::move(faults_);
        if (!SizeFits(*layout)) return std::move(faults_);
        std::vector<bool> named(bytes_.size(), false);
        // The text of a layout with one is any bytes.
        std::fill(named.begin() + static_cast<std::ptrdiff_t>(layout->size), named.end(), true);
        for (const FieldSpec& spec : layout->fields) {
            std::fill_n(named.begin() + static_cast<std::ptrdiff_t>(spec.offset), spec.width, true);
            CheckField(spec);
        }
        CheckUnnamedZero(named);
        return std::move(faults_);
    }

private:
    bool SizeFits(const Layout& layout) {
        if (layout.textLengthOffset == 0) {
            if (bytes_.size() == layout.size) return true;
            Fail(std::to_string(bytes_.size()) + " bytes, the layout has " +
                 std::to_string(layout.size));
            return false;
        }
        if (bytes_.size() < layout.size) {
            Fail(std::to_string(bytes_.size()) + " bytes, shorter than the layout's " +
                 std::to_string(layout.size));
            return false;
        }
        const std::uint64_t text = U32(layout.textLengthOffset);
        if (bytes_.size() == layout.size + text) return true;
        Fail(std::to_string(bytes_.size()) + " bytes, the layout has " +
             std::to_string(layout.size) + " and a text of " + std::to_string(text) + " at +" +
             std::to_string(layout.textLengthOffset));
        return false;
    }

    const Layout* Find(ImChannel channel) {
        const auto& own = channel == ImChannel::Token ? TokenLayouts() : CommandLayouts();
        const auto& other = channel == ImChannel::Token ? CommandLayouts() : TokenLayouts();
        if (auto it = own.find(code_); it != own.end()) return &it->second;
        if (other.count(code_))
            Fail(channel == ImChannel::Token ? "belongs on the command channel"
                                             : "belongs on the token channel");
        return nullptr;  // unknown codes: only the marker is checked
    }

    std::uint32_t U32(std::size_t offset) { return reader_.At(offset).U32(); }
    std::uint16_t U16(std::size_t offset) { return reader_.At(offset).U16(); }
    std::uint8_t U8(std::size_t offset) { return reader_.At(offset).U8(); }

    void Fail(const std::string& text) { faults_.push_back(prefix_ + text); }

    void Expect(std::size_t offset, const char* name, std::uint32_t expected) {
        const std::uint32_t actual = U32(offset);
        if (actual == expected) return;
        Fail(std::string(name) + " at +" + std::to_string(offset) + " is " +
             std::to_string(actual) + ", expected " + std::to_string(expected));
    }

    // The session fields exist only once a login was accepted; a request that needs them
    // before that is reported once.
    const ImExpectations::Session* Session() {
        if (expect_.session) return &*expect_.session;
        if (!reportedNoSession_) Fail("sent before a login was accepted");
        reportedNoSession_ = true;
        return nullptr;
    }

    void CheckField(const FieldSpec& spec) {
        switch (spec.field) {
            case Field::Marker:
            case Field::Code:
                return;
            case Field::PublicEndpoint:
                return CheckEndpoint(spec.offset);
            case Field::LoginValue:
                if (const auto* s = Session()) Expect(spec.offset, "login value", s->loginValue);
                return;
            case Field::UserId:
                if (const auto* s = Session()) Expect(spec.offset, "user id", s->userId);
                return;
            case Field::SessionId:
                if (const auto* s = Session()) Expect(spec.offset, "session id", s->sessionId);
                return;
            case Field::ServerAddress:
                return CheckServerAddress(spec.offset);
            case Field::LoginUserId:
                return CheckLoginUserId(spec.offset);
            case Field::LoginValueOrZero:
                return CheckLoginValue(spec.offset);
            case Field::Digest:
                return CheckDigest(spec.offset);
            case Field::LoginStatus:
                return CheckLoginStatus(spec.offset);
            case Field::MachineCode:
                return CheckMachineCode(spec.offset, spec.width - 1);
            case Field::Status:
                if (U8(spec.offset) > 3)
                    Fail("status at +" + std::to_string(spec.offset) + " is " +
                         std::to_string(U8(spec.offset)) + ", not 0 to 3");
                return;
            case Field::AskedUser:
                if (U32(spec.offset) == 0)
                    Fail("user asked for at +" + std::to_string(spec.offset) + " is 0");
                return;
            case Field::ShortText:
                return CheckShortText(spec.offset, spec.width - 1);
            case Field::Flag:
                if (U8(spec.offset) > 1)
                    Fail("flag at +" + std::to_string(spec.offset) + " is " +
                         std::to_string(U8(spec.offset)) + ", not 0 or 1");
                return;
            case Field::Unchecked:
                return;
            case Field::WindowToken:
                if (U32(spec.offset) == 0)
                    Fail("window token at +" + std::to_string(spec.offset) + " is 0");
                return;
            case Field::MinusOne:
                return Expect(spec.offset, "marker -1", 0xFFFFFFFFu);
        }
    }

    void CheckEndpoint(std::size_t offset) {
        const auto* s = Session();
        if (!s) return;
        const std::pair<std::uint32_t, std::uint16_t> sent{U32(offset), U16(offset + 4)};
        if (s->publicEndpoints.count(sent)) return;
        Fail("public address and port at +" + std::to_string(offset) + " are " +
             IpText(sent.first) + ":" + std::to_string(sent.second) + ", the server reported " +
             Endpoints(s->publicEndpoints));
    }

    void CheckServerAddress(std::size_t offset) {
        const std::uint32_t actual = U32(offset);
        if (actual == expect_.serverAddress) return;
        Fail("server address at +" + std::to_string(offset) + " is " + IpText(actual) +
             ", the request went to " + IpText(expect_.serverAddress));
    }

    void CheckLoginUserId(std::size_t offset) {
        const std::uint32_t id = U32(offset);
        if (id == 0) return Fail("user id at +14 is 0");
        if (expect_.loginUserId != 0 && id != expect_.loginUserId)
            Fail("user id at +14 is " + std::to_string(id) + ", the scripted account is " +
                 std::to_string(expect_.loginUserId));
    }

    void CheckLoginValue(std::size_t offset) {
        const std::uint32_t value = U32(offset);
        if (expect_.loginValues.count(value)) return;
        Fail("login value at +" + std::to_string(offset) + " is " + std::to_string(value) +
             ", neither 0 nor a value this server hands out");
    }

    // Short string[32]: exactly 32 lower-case hex digits. The digest itself is never
    // written into a fault line.
    void CheckDigest(std::size_t offset) {
        const std::uint8_t length = U8(offset);
        const auto text = bytes_.subspan(offset + 1, 32);
        if (length != 32) {
            Fail("password digest at +26 has length " + std::to_string(length) + ", not 32");
            return;
        }
        if (!IsLowerHex(text)) {
            Fail("password digest at +26 is not 32 lower-case hex digits");
            return;
        }
        if (expect_.passwordDigest &&
            std::string(text.begin(), text.end()) != *expect_.passwordDigest)
            Fail("password digest at +26 differs from the expected digest");
    }

    void CheckLoginStatus(std::size_t offset) {
        const std::uint8_t status = U8(offset);
        if (status == 0 || status == 2) return;
        Fail("login status at +59 is " + std::to_string(status) + ", not 0 or 2");
    }

    void CheckMachineCode(std::size_t offset, std::size_t capacity) {
        if (U8(offset) == 0)
            return Fail("machine code at +" + std::to_string(offset) + " is missing");
        CheckShortText(offset, capacity, "machine code");
    }

    void CheckShortText(std::size_t offset, std::size_t capacity, const char* name = "text") {
        const std::string at = std::string(name) + " at +" + std::to_string(offset);
        const std::uint8_t length = U8(offset);
        if (length > capacity)
            return Fail(at + " claims " + std::to_string(length) + " bytes, the field holds " +
                        std::to_string(capacity));
        const auto rest = bytes_.subspan(offset + 1 + length, capacity - length);
        if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
            Fail(at + " has non-zero bytes after its text");
    }

    void CheckUnnamedZero(const std::vector<bool>& named) {
        std::string offsets;
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            if (named[i] || bytes_[i] == 0) continue;
            offsets += (offsets.empty() ? "+" : ", +") + std::to_string(i);
        }
        if (!offsets.empty()) Fail("non-zero bytes where the layout names nothing, at " + offsets);
    }

    std::span<const std::uint8_t> bytes_;
    const ImExpectations& expect_;
    ByteReader reader_;
    std::string prefix_;
    std::uint32_t code_ = 0;
    bool reportedNoSession_ = false;
    std::vector<std::string> faults_;
};

// ---- answers ----

ByteWriter Answer(std::uint32_t answerCode) {
    ByteWriter w;
    w.U32(kMarker).U32(answerCode);
    return w;
}

std::vector<std::uint8_t> TokenAnswer(std::uint32_t key, std::uint32_t server,
                                      std::uint32_t session) {
    ByteWriter w = Answer(code::Token + 1);
    w.U32(key).At(14).U32(server).U32(session);
    return w.Take();
}

constexpr std::size_t kFailureTextCapacity = 24;  // +22 up to the record at +47

std::vector<std::uint8_t> LoginAnswer(std::uint32_t userId, std::uint32_t result,
                                      std::string_view failureText, const TUserRecord* record) {
    ByteWriter w = Answer(code::Login + 1);
    w.At(14).U32(userId).U32(result);
    Gbk::WriteShortUtf8(w, failureText, kFailureTextCapacity);
    w.At(47);
    if (record) {
        record->Write(w);
    } else {
        w.Zeros(TUserRecord::kSize);
    }
    return w.Take();
}

std::vector<std::uint8_t> HeartbeatAnswer(std::uint32_t ip, std::uint16_t port,
                                          std::uint32_t online) {
    ByteWriter w = Answer(code::ShakeHand + 1);
    w.U32(ip).U16(port).At(22).U32(online);
    return w.Take();
}

template <typename Entry, typename WriteEntry>
std::vector<std::uint8_t> CountedAnswer(std::uint32_t answerCode, std::size_t countOffset,
                                        const std::vector<Entry>& entries, std::size_t stride,
                                        WriteEntry writeEntry) {
    ByteWriter w = Answer(answerCode);
    w.At(countOffset).U32(static_cast<std::uint32_t>(entries.size()));
    const std::size_t first = countOffset + 4;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        w.At(first + i * stride);
        writeEntry(w, entries[i]);
    }
    w.At(first + entries.size() * stride);
    return w.Take();
}

std::vector<std::uint8_t> GroupsAnswer(const std::vector<TGroupEntry>& groups) {
    return CountedAnswer(code::FriendGroups + 1, 22, groups, TGroupEntry::kSize,
                         [](ByteWriter& w, const TGroupEntry& g) { g.Write(w); });
}

std::vector<std::uint8_t> FriendsAnswer(const std::vector<TNetUserRecord>& friends) {
    return CountedAnswer(code::FriendList + 1, 22, friends, TNetUserRecord::kStride,
                         [](ByteWriter& w, const TNetUserRecord& f) { f.Write(w); });
}

std::vector<std::uint8_t> EmotionsAnswer(const std::vector<ImEmotion>& emotions) {
    return CountedAnswer(code::Emotions + 1, 22, emotions, 36,
                         [](ByteWriter& w, const ImEmotion& e) {
                             w.U32(e.id);
                             Gbk::WriteShortUtf8(w, e.name, 30);
                         });
}

std::vector<std::uint8_t> PricesAnswer(const std::vector<ImEmotionPrice>& prices) {
    return CountedAnswer(code::EmotionPrices + 1, 22, prices, 8,
                         [](ByteWriter& w, const ImEmotionPrice& p) { w.U32(p.id).U32(p.price); });
}

std::vector<std::uint8_t> RoomsAnswer(std::uint32_t answerCode, const std::vector<ImRoom>& rooms) {
    return CountedAnswer(answerCode, 26, rooms, 87, [](ByteWriter& w, const ImRoom& r) {
        const std::size_t entry = w.Pos();
        Gbk::WriteShortUtf8(w, r.categoryKey, 20);
        w.At(entry + 52).U32(r.roomId);
        Gbk::WriteShortUtf8(w, r.name, 30);
    });
}

std::vector<std::uint8_t> CategoriesAnswer(const std::vector<ImRoomCategory>& categories) {
    return CountedAnswer(code::RoomCategories + 1, 26, categories, 60,
                         [](ByteWriter& w, const ImRoomCategory& c) {
                             Gbk::WriteShortUtf8(w, c.key, 20);
                             Gbk::WriteShortUtf8(w, c.name, 38);  // +21 to the entry's end
                         });
}

std::vector<std::uint8_t> CrowdAnswer(const TCrowdRecord& crowd) {
    ByteWriter w = Answer(code::Crowds + 1);
    w.At(22);
    crowd.Write(w);
    return w.Take();
}

std::vector<std::uint8_t> StoredMessageAnswer(const ImStoredMessage& message) {
    const std::string text = Gbk::FromUtf8(message.text);
    ByteWriter w = Answer(code::StoredMessage);
    w.At(14).U32(message.senderId).At(22).F64(message.sendTime).At(34);
    w.U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
    return w.Take();
}

// 10062: +18 result (0 found), +22 the request's +22 echoed (the asking window), +26 the
// user asked for, +30 the record (zeros when not found).
std::vector<std::uint8_t> DetailsAnswer(std::uint32_t echo, std::uint32_t userId,
                                        const TUserRecord* record) {
    ByteWriter w = Answer(code::UserDetails + 1);
    w.At(18).U32(record ? 0 : 1).U32(echo).U32(userId);
    if (record) {
        record->Write(w);
    } else {
        w.Zeros(TUserRecord::kSize);
    }
    return w.Take();
}

std::optional<std::uint32_t> ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) return std::nullopt;
    return ByteReader(bytes).At(offset).U32();
}

// Whether nothing holds the port: a probe without SO_REUSEADDR fails against any holder,
// while our channel's own sockets would share a port with each other.
bool PortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ImLoopback();
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

}  // namespace

ImPacket ImOwnStatusNotice(std::uint32_t reason, std::uint8_t status) {
    ByteWriter w = Answer(code::OwnStatusNotice);
    w.At(18).U32(reason).U8(status);
    return w.Take();
}

ImPacket ImFriendStatusNotice(std::uint32_t userId, std::uint8_t status) {
    ByteWriter w = Answer(code::FriendStatusNotice);
    w.At(14).U32(userId).At(22).U8(status);
    return w.Take();
}

ImPacket ImFindUserAnswer(std::uint32_t kind, const std::vector<TFindUserRecord>& records,
                          std::optional<std::uint32_t> claimedCount) {
    ByteWriter w = Answer(code::FindUserAnswer);
    w.At(22).U32(kind).U32(claimedCount.value_or(static_cast<std::uint32_t>(records.size())));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Field by field at the record's offsets, so that a client reading them elsewhere fails.
        const TFindUserRecord& r = records[i];
        const std::size_t base = 30 + i * 79;
        w.At(base).U32(r.UserID);
        Gbk::WriteShortUtf8(w, r.NickName, 30);
        w.At(base + 35).U16(r.HeadID).U16(r.Sex).U16(r.Age).U32(r.UserScore);
        Gbk::WriteShortUtf8(w.At(base + 45), r.Region, 30);
        w.At(base + 76).U16(r.FriendRequestMode).U8(r.Flag);
    }
    return w.Take();
}

ImPacket ImAddFriendAnswer(std::uint32_t result, std::uint32_t friendId,
                           const TUserRecord* record) {
    ByteWriter w = Answer(code::AddFriend + 1);
    w.At(18).U32(result).U32(friendId);
    if (record) {
        record->Write(w);
    } else {
        w.Zeros(TUserRecord::kSize);
    }
    return w.Take();
}

ImPacket ImPasswordAnswer(std::uint32_t userId, std::uint32_t result) {
    ByteWriter w = Answer(code::PasswordAnswer);
    w.At(14).U32(userId).U32(result);
    return w.Take();
}

ImPacket ImLimitLoginAnswer(std::uint32_t userId, std::int32_t result, std::uint8_t flag,
                            std::int32_t balance) {
    ByteWriter w = Answer(code::LimitLogin + 1);
    w.At(14).U32(userId).I32(result).U8(flag).I32(balance);
    return w.Take();
}

ImPacket ImUserDetailsAnswer(std::uint32_t echo, std::uint32_t userId, const TUserRecord* record) {
    return DetailsAnswer(echo, userId, record);
}

ImPacket ImOwnDetailsAnswer(std::uint32_t userId, std::uint32_t result, const TUserRecord& record) {
    ByteWriter w = Answer(code::OwnDetails + 1);
    w.At(14).U32(userId).U32(result);
    record.Write(w);
    return w.Take();
}

ImPacket ImRegisterAnswer(std::uint32_t userId, std::string_view password,
                          std::string_view nickname) {
    ByteWriter w = Answer(code::RegisterAnswer);
    w.At(18).U32(userId);
    Gbk::WriteShortUtf8(w, password, 32);
    Gbk::WriteShortUtf8(w.At(55), nickname, 30);
    return w.Take();
}

ImPacket ImFriendRequestAnswer(std::uint32_t targetId) {
    ByteWriter w = Answer(code::FriendRequest + 1);
    w.At(22).U32(targetId);
    return w.Take();
}

ImPacket ImStoredMessageAnswer(const ImStoredMessage& message) {
    return StoredMessageAnswer(message);
}

ImPacket ImFriendNotice(std::uint32_t type, std::uint32_t userId, std::string_view nickname,
                        std::string_view text) {
    ByteWriter w = Answer(code::FriendNotice);
    w.At(26).U32(type);
    w.At(type == 3 ? 34 : 69).U32(userId);
    Gbk::WriteShortUtf8(w.At(38), nickname, 30);
    Gbk::WriteShortUtf8(w.At(73), text, 50);
    return w.Take();
}

ImPacket ImServerClosedNotice() {
    ByteWriter w = Answer(code::ServerClosed);
    w.At(26);
    return w.Take();
}

ImPacket ImServerNotice(std::uint8_t kind, std::string_view text) {
    const std::string gbk = Gbk::Cut(Gbk::FromUtf8(text), 255);
    ByteWriter w = Answer(code::ServerNotice);
    w.At(14).U8(kind).At(19).U8(static_cast<std::uint8_t>(gbk.size())).Bytes(gbk);
    return w.Take();
}

ImPacket ImRelayAddressAnswer(std::uint32_t userId, std::uint32_t ip, std::uint16_t port) {
    ByteWriter w = Answer(code::GetRelay + 1);
    w.At(14).U32(userId).U32(ip).U16(port);
    return w.Take();
}

ImPacket ImRoomsAnswer(std::uint32_t answerCode, const std::vector<ImRoom>& rooms) {
    return RoomsAnswer(answerCode, rooms);
}

ImPacket ImRoomCategoriesAnswer(const std::vector<ImRoomCategory>& categories) {
    return CategoriesAnswer(categories);
}

ImPacket ImRoomInvitation(std::uint32_t inviterId, std::string_view nickname,
                          std::uint32_t friendId, std::uint32_t roomId) {
    ByteWriter w = Answer(code::RoomInvitation);
    w.At(8).U32(ImLoopback()).U16(40000).At(18).U32(inviterId);
    Gbk::WriteShortUtf8(w, nickname, 30);
    w.At(53).U32(friendId).U32(roomId);
    return w.Take();
}

std::vector<std::string> CheckImRequest(ImChannel channel, std::span<const std::uint8_t> bytes,
                                        const ImExpectations& expect) {
    std::vector<std::string> faults = RequestCheck(channel, bytes, expect).Run(channel);
    if (channel == ImChannel::Command) CheckFriendCommandValues(bytes, faults);
    return faults;
}

std::string ImPasswordDigest(std::string_view utf8Password) {
    return TCrypt::MD5Hex(Gbk::FromUtf8(utf8Password));
}

std::uint32_t ImLoopback() { return htonl(INADDR_LOOPBACK); }

// The catalogue of the emoticon pictures installed under Picture/Emotion and Picture/Emotion3D.
std::vector<ImEmotion> ImDefaultEmotions() {
    static const char* const kNames[] = {
        "微笑", "大笑", "呲牙", "偷笑", "害羞", "调皮", "眨眼", "得意", "酷",   "色",
        "亲亲", "惊讶", "疑问", "发呆", "尴尬", "难过", "大哭", "流泪", "发怒", "抓狂",
        "委屈", "困",   "睡觉", "晕",   "汗",   "衰",   "再见", "鄙视", "撇嘴", "闭嘴",
        "嘘",   "可爱", "奋斗", "惊恐", "冷汗", "无语", "傲慢", "饥饿", "坏笑", "阴险",
        "生病", "天使", "恶魔", "吐",   "敲打", "惊喜", "憨笑", "鬼脸"};
    std::vector<ImEmotion> emotions;
    std::uint32_t id = 1;
    for (const char* name : kNames) emotions.push_back({id++, name});
    return emotions;
}

std::vector<ImEmotionPrice> ImDefaultEmotion3DPrices() {
    static const std::uint32_t kPrices[] = {1, 1, 5, 5, 2, 2, 3, 2, 10, 3, 20, 2, 2, 1, 5, 5, 1, 1};
    std::vector<ImEmotionPrice> prices;
    std::uint32_t id = 1;
    for (std::uint32_t price : kPrices) prices.push_back({id++, price});
    return prices;
}

ImPacket ImMagicEmotionResult(std::uint32_t answerCode, std::uint32_t result,
                              std::uint32_t friendId, std::string_view sessionId,
                              std::string_view name) {
    ByteWriter w(128);
    w.At(0).U32(kMarker).U32(answerCode).At(18).U32(result);
    Gbk::WriteShortUtf8(w, sessionId, 10);
    w.At(33).U32(friendId);
    Gbk::WriteShortUtf8(w.At(72), name, 30);
    return w.Take();
}

ImWorld TwoAccountImWorld() {
    ImWorld world;
    const auto account = [](std::uint32_t id, std::string nick, std::string password,
                            std::uint32_t friendId) {
        ImAccount a;
        a.record.UserID = id;
        a.record.NickName = std::move(nick);
        a.record.HeadID = static_cast<std::uint16_t>(id % 10);
        a.record.Age = 20;
        a.record.CoinBalance = 100;
        a.record.UserLevel = 1;
        a.record.Status = kStatusOnline;
        a.password = std::move(password);
        a.friends = {{friendId, 0}};
        return a;
    };
    world.accounts = {account(10001, "用户一", "pass1", 10002),
                      account(10002, "用户二", "pass2", 10001)};
    world.account = world.accounts[0].record;
    world.groups = {{0, "我的好友"}};

    TCrowdRecord crowd;
    crowd.CrowdID = 5002;
    crowd.ManagerCount = 0;
    crowd.MemberCount = 2;
    crowd.OwnerID = 10001;
    crowd.Name = "两人群";
    crowd.Introduction = "scripted crowd of both accounts";
    crowd.Members[0] = 10001;
    crowd.Members[1] = 10002;
    world.crowds.push_back(crowd);

    world.categories = {{"c1", "聊天交友"}};
    world.rooms = {{"c1", 8001, "测试房间"}};
    world.relayIP = ImLoopback();
    world.relayPort = 9100;
    return world;
}

ImWorld DefaultImWorld() {
    ImWorld world;
    TUserRecord& own = world.account;
    own.UserID = 10000;
    own.NickName = "测试用户";
    own.HeadID = 1;
    own.Age = 20;
    own.CoinBalance = 100;
    own.UserLevel = 1;
    own.Country = "中国";
    own.Province = "北京";
    own.Note = "scripted account";
    own.Status = kStatusOnline;

    world.groups = {{0, "我的好友"}, {1, "同学"}};

    const auto addFriend = [&](std::uint32_t id, std::string nick, std::int32_t group,
                               std::uint8_t status) {
        TNetUserRecord net;
        net.UserID = id;
        net.NickName = nick;
        net.HeadID = 2;
        net.UserType = 1;
        net.GroupID = group;
        net.Status = status;
        world.friends.push_back(net);
        TUserRecord details = net.Widen();
        details.Age = 22;
        details.Note = nick + " 的个人说明";
        world.details.push_back(details);
    };
    addFriend(100001, "小明", 0, kStatusOnline);
    addFriend(100002, "小红", 1, kStatusOffline);

    TCrowdRecord crowd;
    crowd.CrowdID = 5001;
    crowd.ManagerCount = 1;
    crowd.MemberCount = 3;
    crowd.OwnerID = own.UserID;
    crowd.Name = "测试群";
    crowd.Introduction = "scripted crowd";
    crowd.Managers[0] = own.UserID;
    crowd.Members[0] = own.UserID;
    crowd.Members[1] = 100001;
    crowd.Members[2] = 100002;
    world.crowds.push_back(crowd);

    world.stored.push_back({1000, 45000.5, "欢迎使用"});
    world.emotions = {{1, "微笑"}, {2, "大笑"}};
    world.prices = {{1, 10}, {2, 20}};
    world.categories = {{"c1", "聊天交友"}};
    world.rooms = {{"c1", 8001, "测试房间"}};
    world.favouriteRooms = {{"", 8001, "测试房间"}};
    world.relayIP = ImLoopback();
    world.relayPort = 9100;
    return world;
}

// ---- the server ----

ImServer::ImServer(ImWorld world, std::uint16_t tokenPort, const Clock& clock)
    : clock_(clock), world_(std::move(world)) {
    expect_.serverAddress = ImLoopback();
    Bind(tokenPort);
    forger_ = std::make_unique<TPackUdp>(1000);
    forger_->Socket().BindIP = ImLoopback();
    forger_->SetActive(true);
    driver_ = std::jthread([this](std::stop_token stop) { Drive(stop); });
}

ImServer::~ImServer() {
    if (driver_.joinable()) {
        driver_.request_stop();
        driver_.join();
    }
    if (forger_) forger_->SetActive(false);
    if (command_) command_->SetActive(false);
    if (token_) token_->SetActive(false);
}

void ImServer::Bind(std::uint16_t tokenPort) {
    if (tokenPort != 0) {
        if (!TryBindPair(tokenPort))
            throw std::runtime_error("ports " + std::to_string(tokenPort) + " and " +
                                     std::to_string(tokenPort + 1) + " cannot both be bound");
        return;
    }
    for (int attempt = 0; attempt < 64; ++attempt)
        if (TryBindPair(0)) return;
    throw std::runtime_error("no free pair of ports for the messaging server");
}

bool ImServer::TryBindPair(std::uint16_t tokenPort) {
    auto token = std::make_unique<TkalUDP>();
    token->OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                           std::size_t len) { OnToken(ip, port, buf, len); };
    token->SetPort(tokenPort);
    token->Socket().BindIP = ImLoopback();  // a stand-in server answers this machine only
    try {
        token->SetActive(true);
    } catch (const std::exception&) {
        return false;
    }
    const std::uint16_t bound = token->BoundPort();
    if (bound == 0xFFFF || !PortFree(static_cast<std::uint16_t>(bound + 1))) return false;

    auto command = std::make_unique<TkalUDP>();
    command->OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                             const std::uint8_t* buf,
                             std::size_t len) { OnCommand(ip, port, buf, len); };
    command->SetPort(static_cast<std::uint16_t>(bound + 1));
    command->Socket().BindIP = ImLoopback();
    try {
        command->SetActive(true);
    } catch (const std::exception&) {
        return false;
    }
    // Datagrams that came before both channels were in place were dropped (nobody knew the
    // ports yet); from here on the receive threads find everything they use.
    std::lock_guard guard(lock_);
    token_ = std::move(token);
    command_ = std::move(command);
    tokenPort_ = bound;
    return true;
}

void ImServer::Drive(std::stop_token stop) {
    std::mutex sleepLock;
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        token_->OnResendTimer(Tick());
        command_->OnResendTimer(Tick());
        forger_->OnResendTimer(Tick());
        std::vector<Outgoing> out;
        {
            std::lock_guard state(lock_);
            out = EndSilentSessions();
        }
        SendAll(out);
        std::unique_lock guard(sleepLock);
        sleeper.wait_for(guard, stop, std::chrono::milliseconds(100), [] { return false; });
    }
}

void ImServer::OnToken(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                       std::size_t len) {
    if (ip != ImLoopback()) return;
    ImRequest request;
    request.channel = ImChannel::Token;
    request.bytes.assign(buf, buf + len);
    request.ip = ip;
    request.port = port;
    SendAll(Handle(request));
    Record(std::move(request));
}

void ImServer::OnCommand(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                         std::size_t len) {
    if (ip != ImLoopback()) return;
    ImRequest request;
    request.channel = ImChannel::Command;
    request.bytes.assign(buf, buf + len);
    request.ip = ip;
    request.port = port;
    std::uint32_t key = 0;
    {
        std::lock_guard guard(lock_);
        key = world_.cipherKey;
        if (!token_ || !command_) return;
    }
    try {
        TEADecryptStream(request.bytes, TeaKeyFromSession(key));
    } catch (const TeaError&) {
        std::lock_guard guard(lock_);
        request.tick = clock_.Now();
        violations_.push_back("command: payload of " + std::to_string(len) +
                              " bytes does not decipher");
        requests_.push_back(std::move(request));
        arrived_.notify_all();
        return;
    }
    SendAll(Handle(request));
    Record(std::move(request));
}

std::vector<ImServer::Outgoing> ImServer::Handle(ImRequest& request) {
    std::lock_guard guard(lock_);
    if (!token_ || !command_) return {};
    request.tick = clock_.Now();
    request.code = ReadU32(request.bytes, 4).value_or(0);
    ImExpectations expect = expect_;
    expect.loginUserId = MultiAccount() ? 0 : world_.account.UserID;
    // A client keeps the login value of its last login for the next one, also across a
    // restart of this server: whatever this world hands out is sound at +18.
    expect.loginValues.insert(world_.loginValue);
    expect.loginValues.insert(world_.account.LoginValue);
    for (const auto& account : world_.accounts)
        expect.loginValues.insert(account.record.LoginValue);
    if (request.channel == ImChannel::Command) {
        if (Session* session = SessionOf({request.ip, request.port})) {
            expect.session = session->expect;
            session->lastHeard = request.tick;
        }
    }
    for (auto& fault : CheckImRequest(request.channel, request.bytes, expect))
        violations_.push_back(std::move(fault));

    std::vector<Outgoing> answers;
    if (request.channel == ImChannel::Token) {
        tokenClientPort_ = request.port;
        if (!tokenSilent_) answers = AnswerToken(request);
    } else {
        clientIp_ = request.ip;
        clientPort_ = request.port;
        if (!commandSilent_) answers = AnswerCommand(request);
    }
    if (!answers.empty() && holding_.count(request.code)) {
        auto& held = held_[request.code];
        held.insert(held.end(), answers.begin(), answers.end());
        return {};
    }
    return answers;
}

// A request counts as arrived once its answers are on their way, so that whatever a test
// sends after waiting for it reaches the client behind them.
void ImServer::Record(ImRequest request) {
    std::lock_guard guard(lock_);
    if (!token_ || !command_) return;
    requests_.push_back(std::move(request));
    arrived_.notify_all();
}

std::vector<ImServer::Outgoing> ImServer::AnswerToken(const ImRequest& request) {
    if (request.bytes.size() < 8 || ReadU32(request.bytes, 0) != kMarker) return {};
    switch (request.code) {
        case code::Token:
            return {
                ToClient(request, TokenAnswer(world_.cipherKey, ImLoopback(), world_.sessionId))};
        case code::ServerTest:
            // The test answer carries nothing beyond marker and code.
            return {ToClient(request, Answer(code::ServerTest + 1).Take())};
        default:
            return {};
    }
}

std::vector<ImServer::Outgoing> ImServer::AnswerCommand(const ImRequest& request) {
    if (request.bytes.size() < 8 || ReadU32(request.bytes, 0) != kMarker) return {};
    std::vector<Outgoing> out;
    const auto answer = [&](std::vector<std::uint8_t> bytes) {
        out.push_back(ToClient(request, std::move(bytes)));
    };
    switch (request.code) {
        case code::Login:
            return AnswerLogin(request);
        case code::ShakeHand:
            if (heartbeatSilent_) break;
            if (Session* session = SessionOf({request.ip, request.port}))
                session->expect.publicEndpoints.emplace(request.ip, request.port);
            answer(HeartbeatAnswer(request.ip, request.port, world_.onlineCount));
            break;
        case code::FriendGroups:
            answer(GroupsAnswer(world_.groups));
            break;
        case code::FriendList:
            answer(FriendsAnswer(FriendsOf(SessionUser(request))));
            break;
        case code::StoredMessages: {
            for (const auto& message : world_.stored) answer(StoredMessageAnswer(message));
            const auto kept = kept_.find(SessionUser(request));
            if (kept == kept_.end()) break;
            for (const auto& message : kept->second) answer(StoredMessageAnswer(message));
            kept_.erase(kept);
            break;
        }
        case code::Crowds:
            for (const auto& crowd : world_.crowds) answer(CrowdAnswer(crowd));
            break;
        case code::Emotions:
            answer(EmotionsAnswer(world_.emotions));
            break;
        case code::EmotionPrices:
            answer(PricesAnswer(world_.prices));
            break;
        case code::Rooms:
            answer(RoomsAnswer(code::Rooms + 1, world_.rooms));
            break;
        case code::FavouriteRooms:
            answer(RoomsAnswer(code::FavouriteRooms + 1, world_.favouriteRooms));
            break;
        case code::RoomCategories:
            answer(CategoriesAnswer(world_.categories));
            break;
        case code::State:
            if (request.bytes.size() <= 26) break;
            if (world_.answerState) answer(ImOwnStatusNotice(0, request.bytes[26]));
            ChangeStatus(request, request.bytes[26], out);
            break;
        case code::OwnStatus:
            if (request.bytes.size() > 26) ChangeStatus(request, request.bytes[26], out);
            break;
        case code::CrowdMessage:
            RelayToCrowd(request, out);
            break;
        case 11001:  // create a crowd
        case 11041:  // its name and introduction
        case 11021:  // set an administrator
        case 11031:  // cancel an administrator
        case 11051:  // add a member
        case 11061:  // remove a member
            AnswerCrowd(request, out);
            break;
        case code::FindUser:
            AnswerFindUser(request, out);
            break;
        case code::AddFriend:
            AnswerAddFriend(request, out);
            break;
        case code::FriendRequest:
            AnswerFriendRequest(request, out);
            break;
        case code::FriendRequestReply:
            AnswerFriendRequestReply(request, out);
            break;
        case code::LimitLogin:
            if (request.bytes.size() > 26)
                answer(LimitLoginAnswer(SessionUser(request), request.bytes[26] != 0));
            break;
        case code::OwnDetails:
            if (request.bytes.size() >= 26 + TUserRecord::kSize) answer(OwnDetailsAnswer(request));
            break;
        case code::GetRelay:
            AnswerGetRelay(request, out);
            break;
        case code::UserDetails: {
            const auto asked = ReadU32(request.bytes, 30);
            if (!asked) break;
            answer(DetailsAnswer(*ReadU32(request.bytes, 22), *asked, DetailsOf(*asked)));
            break;
        }
        default:
            CheckAVSignal(request);
            CheckFileSignal(request);
            CheckDesktopSignal(request);  // desktop sessions (ImServerDesktop.cpp)
            if (const auto offset = AddresseeOffset(request.code))
                RelayToUser(request, *offset, out);
            break;
    }
    return out;
}

const ImAccount* ImServer::FindAccount(std::uint32_t userId) const {
    const auto it = std::find_if(world_.accounts.begin(), world_.accounts.end(),
                                 [&](const ImAccount& a) { return a.record.UserID == userId; });
    return it == world_.accounts.end() ? nullptr : &*it;
}

ImServer::Session* ImServer::SessionOf(const Endpoint& endpoint) {
    if (const auto it = sessions_.find(endpoint); it != sessions_.end()) return &it->second;
    // One account: whoever speaks is the account that logged in last.
    if (MultiAccount() || !lastLogin_) return nullptr;
    const auto last = sessions_.find(*lastLogin_);
    return last == sessions_.end() ? nullptr : &last->second;
}

std::uint32_t ImServer::SessionUser(const ImRequest& request) {
    if (const Session* session = SessionOf({request.ip, request.port}))
        return session->expect.userId;
    return world_.account.UserID;
}

TUserRecord& ImServer::AccountRecord(std::uint32_t userId) {
    for (ImAccount& a : world_.accounts)
        if (a.record.UserID == userId) return a.record;
    return world_.account;
}

const TUserRecord* ImServer::DetailsOf(std::uint32_t userId) const {
    const auto it = std::find_if(world_.details.begin(), world_.details.end(),
                                 [&](const TUserRecord& r) { return r.UserID == userId; });
    if (it != world_.details.end()) return &*it;
    const ImAccount* account = FindAccount(userId);
    return account ? &account->record : nullptr;
}

std::vector<ImServer::Endpoint> ImServer::EndpointsOf(std::uint32_t userId) const {
    std::vector<Endpoint> endpoints;
    for (const auto& [endpoint, session] : sessions_)
        if (session.expect.userId == userId) endpoints.push_back(endpoint);
    return endpoints;
}

namespace {
// A hidden user looks offline to friends.
std::uint8_t VisibleStatus(std::uint8_t status) {
    return status == kStatusHidden ? kStatusOffline : status;
}
}  // namespace

std::vector<TNetUserRecord> ImServer::FriendsOf(std::uint32_t userId) const {
    std::vector<TNetUserRecord> friends;
    if (const ImAccount* account = FindAccount(userId)) {
        for (const ImFriendLink& link : account->friends) {
            TNetUserRecord net;
            net.UserID = link.userId;
            net.NickName = std::to_string(link.userId);
            if (const TUserRecord* details = DetailsOf(link.userId)) {
                net.NickName = details->NickName;
                net.HeadID = details->HeadID;
                net.Sex = details->Sex;
                net.UserType = details->UserType;
                net.UserLevel = details->UserLevel;
            }
            net.GroupID = link.groupId;
            net.Status = kStatusOffline;
            for (const auto& [endpoint, session] : sessions_)
                if (session.expect.userId == link.userId)
                    net.Status = VisibleStatus(session.status);
            friends.push_back(net);
        }
    }
    friends.insert(friends.end(), world_.friends.begin(), world_.friends.end());
    return friends;
}

ImServer::Outgoing ImServer::ToEndpoint(const Endpoint& endpoint,
                                        std::vector<std::uint8_t> bytes) const {
    return {ImChannel::Command, endpoint.first, endpoint.second, std::move(bytes),
            world_.cipherKey};
}

void ImServer::TellFriends(std::uint32_t userId, std::uint8_t status,
                           std::vector<Outgoing>& out) const {
    for (const ImAccount& account : world_.accounts) {
        const bool lists = std::any_of(account.friends.begin(), account.friends.end(),
                                       [&](const ImFriendLink& l) { return l.userId == userId; });
        if (!lists) continue;
        for (const Endpoint& endpoint : EndpointsOf(account.record.UserID))
            out.push_back(
                ToEndpoint(endpoint, ImFriendStatusNotice(userId, VisibleStatus(status))));
    }
}

// With several accounts a session's status is kept and its friends are told; state 3 ends
// the session.
void ImServer::ChangeStatus(const ImRequest& request, std::uint8_t status,
                            std::vector<Outgoing>& out) {
    if (!MultiAccount()) return;
    const auto it = sessions_.find({request.ip, request.port});
    if (it == sessions_.end()) return;
    const std::uint32_t userId = it->second.expect.userId;
    it->second.status = status;
    if (status == kStatusOffline) sessions_.erase(it);
    TellFriends(userId, status, out);
}

std::vector<ImServer::Outgoing> ImServer::EndSilentSessions() {
    std::vector<Outgoing> out;
    if (!MultiAccount() || world_.sessionSilenceMs == 0) return out;
    const std::uint32_t now = clock_.Now();
    std::vector<std::uint32_t> gone;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (TickDiff(now, it->second.lastHeard) <=
            static_cast<std::int32_t>(world_.sessionSilenceMs)) {
            ++it;
            continue;
        }
        gone.push_back(it->second.expect.userId);
        it = sessions_.erase(it);
    }
    for (const std::uint32_t userId : gone) TellFriends(userId, kStatusOffline, out);
    return out;
}

void ImServer::RelayToUser(const ImRequest& request, std::size_t addresseeOffset,
                           std::vector<Outgoing>& out) {
    const auto to = ReadU32(request.bytes, addresseeOffset);
    if (!to) return;
    const std::uint32_t from = SessionUser(request);
    const std::vector<Endpoint> endpoints = EndpointsOf(*to);
    const bool online = !endpoints.empty();
    relays_.push_back({request.code, from, *to, online});

    std::vector<std::uint8_t> delivered = request.bytes;
    StampMultiSender(request.code, from, delivered);
    NoteMultiSession(request.code, from, *to, delivered);
    CheckMultiRelay(request.code, delivered);
    if (request.code == code::MagicEmotion || request.code == code::MultiMagicEmotion) {
        // The sender learns the result; the name at +72 goes back as the request had it.
        std::string name;
        if (request.bytes.size() >= 103) {
            ByteReader r(request.bytes);
            name = Gbk::ReadShortUtf8(r.At(72), 30);
        }
        const bool single = request.code == code::MagicEmotion;
        const std::string session = single ? std::string() : MultiSessionBetween(from, *to);
        out.push_back(ToClient(request, ImMagicEmotionResult(single ? code::MagicEmotionResult
                                                                    : code::MultiMagicEmotion,
                                                             online ? 0 : 5, *to, session, name)));
        // In a multi-person chat the addressee gets the record as 20102.
        if (!single) {
            ByteWriter w;
            w.Bytes(delivered);
            w.At(4).U32(code::MultiMagicEmotionReceived);
            delivered = w.Take();
            WriteMultiSession(delivered, 26, session);
        }
    }
    for (const Endpoint& endpoint : endpoints) out.push_back(ToEndpoint(endpoint, delivered));
    if (online || request.code != code::SingleChat) return;
    if (request.bytes.size() < 78) return;
    ByteReader r(request.bytes);
    ImStoredMessage kept;
    kept.senderId = r.At(18).U32();
    kept.sendTime = r.At(57).F64();
    const std::size_t n = std::min<std::size_t>(r.At(74).U32(), request.bytes.size() - 78);
    kept.text = Gbk::ToUtf8({reinterpret_cast<const char*>(request.bytes.data() + 78), n});
    kept_[*to].push_back(std::move(kept));
}

ImPacket ImServer::AddFriendAnswer(std::uint32_t friendId) const {
    if (world_.refuseAddFriend.count(friendId)) return ImAddFriendAnswer(1, friendId, nullptr);
    TUserRecord record;
    if (const TUserRecord* details = DetailsOf(friendId)) {
        record = *details;
    } else {
        record.UserID = friendId;
        record.NickName = std::to_string(friendId);
    }
    return ImAddFriendAnswer(0, friendId, &record);
}

ImPacket ImServer::LimitLoginAnswer(std::uint32_t userId, bool on) {
    TUserRecord& account = AccountRecord(userId);
    if (on && account.CoinBalance < world_.limitLoginCost)
        return ImLimitLoginAnswer(userId, -2, account.LimitLogin, account.CoinBalance);
    if (on && !account.LimitLogin) account.CoinBalance -= world_.limitLoginCost;
    account.LimitLogin = on ? 1 : 0;
    return ImLimitLoginAnswer(userId, 0, account.LimitLogin, account.CoinBalance);
}

// The record as the client sent it comes back as saved; the account takes its fields.
ImPacket ImServer::OwnDetailsAnswer(const ImRequest& request) {
    ByteReader r(request.bytes);
    r.At(26);
    TUserRecord saved = TUserRecord::Read(r);
    const std::uint32_t userId = SessionUser(request);
    TUserRecord& account = AccountRecord(userId);
    account.NickName = saved.NickName;
    account.HeadID = saved.HeadID;
    account.Sex = saved.Sex;
    account.Age = saved.Age;
    account.Country = saved.Country;
    account.Province = saved.Province;
    account.Phone = saved.Phone;
    account.Mobile = saved.Mobile;
    account.Email = saved.Email;
    account.QQ = saved.QQ;
    account.Note = saved.Note;
    account.FriendRequestMode = saved.FriendRequestMode;
    return ImOwnDetailsAnswer(userId, 0, saved);
}

std::vector<ImServer::Outgoing> ImServer::AnswerLogin(const ImRequest& request) {
    const auto userId = ReadU32(request.bytes, 14);
    if (!userId) return {};
    const Endpoint endpoint{request.ip, request.port};
    const auto refuse = [&](std::uint32_t code, std::string_view text) {
        if (MultiAccount()) {
            sessions_.erase(endpoint);
        } else {
            sessions_.clear();
        }
        return std::vector<Outgoing>{ToClient(request, LoginAnswer(*userId, code, text, nullptr))};
    };
    if (refusal_) return refuse(refusal_->first, refusal_->second);
    TUserRecord record = world_.account;
    if (MultiAccount()) {
        const ImAccount* account = FindAccount(*userId);
        if (!account) return refuse(1, "用户不存在");
        if (!account->password.empty()) {
            const std::size_t length = std::min<std::size_t>(request.bytes[26], 32);
            const std::string digest(request.bytes.begin() + 27,
                                     request.bytes.begin() + 27 + static_cast<long>(length));
            if (digest != ImPasswordDigest(account->password)) return refuse(2, "密码错误");
        }
        record = account->record;
    }
    if (record.UserID == 0) record.UserID = *userId;
    if (world_.stampNetworkFields) {
        record.LoginValue = world_.loginValue;
        record.PublicAddress = request.ip;
        record.PublicPort = request.port;
        record.SessionID = MultiAccount() ? world_.sessionId + *userId : world_.sessionId;
    }
    std::vector<Outgoing> out;
    if (MultiAccount()) {
        // A second login of the account ends the first: that client is told so.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second.expect.userId != *userId || it->first == endpoint) {
                ++it;
                continue;
            }
            out.push_back(ToEndpoint(it->first, ImOwnStatusNotice(1, kStatusOffline)));
            it = sessions_.erase(it);
        }
    }
    // The client takes its id from +14 of the answer and the rest from the record.
    Session session;
    session.expect.userId = *userId;
    session.expect.sessionId = record.SessionID;
    session.expect.loginValue = record.LoginValue;
    session.expect.publicEndpoints.emplace(record.PublicAddress, record.PublicPort);
    session.status = request.bytes.size() > 59 ? request.bytes[59] : 0;
    session.lastHeard = clock_.Now();
    sessions_[endpoint] = session;
    lastLogin_ = endpoint;
    expect_.loginValues.insert(record.LoginValue);
    out.insert(out.begin(), ToClient(request, LoginAnswer(*userId, 0, "", &record)));
    if (MultiAccount()) TellFriends(*userId, session.status, out);
    return out;
}

ImServer::Outgoing ImServer::ToClient(const ImRequest& request,
                                      std::vector<std::uint8_t> bytes) const {
    Outgoing out;
    out.channel = request.channel;
    out.ip = request.ip;
    out.port = request.port;
    out.bytes = std::move(bytes);
    if (request.channel == ImChannel::Command) out.key = world_.cipherKey;
    return out;
}

void ImServer::Send(const Outgoing& out) {
    if (out.ip != ImLoopback()) return;
    TkalUDP& channel = out.channel == ImChannel::Token ? *token_ : *command_;
    if (out.key) {
        channel.SendEnc(out.ip, out.port, out.bytes.data(), out.bytes.size(), *out.key);
        return;
    }
    channel.SendBuf(out.ip, out.port, out.bytes.data(), out.bytes.size(), true);
}

void ImServer::SendAll(const std::vector<Outgoing>& outs) {
    for (const auto& out : outs) Send(out);
}

ImWorld ImServer::World() const {
    std::lock_guard guard(lock_);
    return world_;
}

void ImServer::SetTokenSilent(bool silent) {
    std::lock_guard guard(lock_);
    tokenSilent_ = silent;
}

void ImServer::SetCommandSilent(bool silent) {
    std::lock_guard guard(lock_);
    commandSilent_ = silent;
}

void ImServer::SetHeartbeatSilent(bool silent) {
    std::lock_guard guard(lock_);
    heartbeatSilent_ = silent;
}

void ImServer::RefuseLogin(std::uint32_t code, std::string text) {
    std::lock_guard guard(lock_);
    refusal_.emplace(code == 0 ? 1 : code, std::move(text));
}

void ImServer::AcceptLogin() {
    std::lock_guard guard(lock_);
    refusal_.reset();
}

void ImServer::ExpectPasswordDigest(std::string digest) {
    std::lock_guard guard(lock_);
    expect_.passwordDigest = std::move(digest);
}

void ImServer::Hold(std::uint32_t code) {
    std::lock_guard guard(lock_);
    holding_.insert(code);
}

void ImServer::Release(std::uint32_t code) {
    std::vector<Outgoing> held;
    {
        std::lock_guard guard(lock_);
        holding_.erase(code);
        if (auto it = held_.find(code); it != held_.end()) {
            held = std::move(it->second);
            held_.erase(it);
        }
    }
    SendAll(held);
}

bool ImServer::SendRawCommand(std::span<const std::uint8_t> bytes,
                              std::optional<std::uint32_t> key) {
    std::uint16_t port = 0;
    {
        std::lock_guard guard(lock_);
        port = clientPort_;
    }
    return port != 0 && SendRawCommandTo(port, bytes, key);
}

bool ImServer::SendRawCommandTo(std::uint16_t port, std::span<const std::uint8_t> bytes,
                                std::optional<std::uint32_t> key) {
    if (port == 0) return false;
    Send({ImChannel::Command, ImLoopback(), port, {bytes.begin(), bytes.end()}, key});
    return true;
}

bool ImServer::SendCommand(std::span<const std::uint8_t> bytes) {
    std::uint32_t key = 0;
    {
        std::lock_guard guard(lock_);
        key = world_.cipherKey;
    }
    return SendRawCommand(bytes, key);
}

bool ImServer::SendCommandTo(std::uint32_t userId, std::span<const std::uint8_t> bytes) {
    std::vector<Outgoing> outs;
    {
        std::lock_guard guard(lock_);
        for (const Endpoint& endpoint : EndpointsOf(userId))
            outs.push_back(ToEndpoint(endpoint, {bytes.begin(), bytes.end()}));
    }
    SendAll(outs);
    return !outs.empty();
}

bool ImServer::SendRawToken(std::span<const std::uint8_t> bytes) {
    std::uint16_t port = 0;
    {
        std::lock_guard guard(lock_);
        port = tokenClientPort_;
    }
    return SendRawTokenTo(port, bytes);
}

bool ImServer::SendRawTokenTo(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    if (port == 0) return false;
    Send({ImChannel::Token, ImLoopback(), port, {bytes.begin(), bytes.end()}, std::nullopt});
    return true;
}

std::uint16_t ImServer::ForgerPort() const { return forger_->BoundPort(); }

bool ImServer::ForgeToken(std::span<const std::uint8_t> bytes, std::chrono::milliseconds wait) {
    std::uint16_t port = 0;
    {
        std::lock_guard guard(lock_);
        port = tokenClientPort_;
    }
    return Forge(port, {bytes.begin(), bytes.end()}, std::nullopt, wait);
}

bool ImServer::ForgeCommand(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> key,
                            std::chrono::milliseconds wait) {
    std::uint16_t port = 0;
    {
        std::lock_guard guard(lock_);
        port = clientPort_;
    }
    return Forge(port, {bytes.begin(), bytes.end()}, key, wait);
}

bool ImServer::Forge(std::uint16_t port, std::vector<std::uint8_t> bytes,
                     std::optional<std::uint32_t> key, std::chrono::milliseconds wait) {
    if (port == 0) return false;
    std::lock_guard guard(forgeLock_);
    if (key) TEAEncryptStream(bytes, TeaKeyFromSession(*key));
    forger_->SendBuf(ImLoopback(), port, bytes.data(), bytes.size(), true);
    // The acknowledgement leaves the client's receive thread before it hands the datagram
    // on; whatever reaches that socket later is handled after it.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (forger_->PendingCount() != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<ImRequest> ImServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<ImRequest> ImServer::RequestsOf(std::uint32_t code) const {
    std::lock_guard guard(lock_);
    std::vector<ImRequest> out;
    for (const auto& r : requests_)
        if (r.code == code) out.push_back(r);
    return out;
}

std::size_t ImServer::RequestCount(std::uint32_t code) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(
        requests_.begin(), requests_.end(), [&](const ImRequest& r) { return r.code == code; }));
}

std::vector<std::string> ImServer::Violations() const {
    std::lock_guard guard(lock_);
    return violations_;
}

void ImServer::ClearRecords() {
    std::lock_guard guard(lock_);
    requests_.clear();
    violations_.clear();
}

std::pair<std::uint32_t, std::uint16_t> ImServer::ClientCommandEndpoint() const {
    std::lock_guard guard(lock_);
    return {clientIp_, clientPort_};
}

bool ImServer::LoggedIn() const {
    std::lock_guard guard(lock_);
    return !sessions_.empty();
}

bool ImServer::LoggedIn(std::uint32_t userId) const {
    std::lock_guard guard(lock_);
    return !EndpointsOf(userId).empty();
}

std::vector<std::uint32_t> ImServer::LoggedInUsers() const {
    std::lock_guard guard(lock_);
    std::set<std::uint32_t> users;
    for (const auto& [endpoint, session] : sessions_) users.insert(session.expect.userId);
    return {users.begin(), users.end()};
}

std::vector<ImServer::Relay> ImServer::Relays() const {
    std::lock_guard guard(lock_);
    return relays_;
}

std::size_t ImServer::RelayCount(std::uint32_t code) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(relays_.begin(), relays_.end(),
                                                  [&](const Relay& r) { return r.code == code; }));
}

std::vector<ImStoredMessage> ImServer::KeptFor(std::uint32_t userId) const {
    std::lock_guard guard(lock_);
    const auto it = kept_.find(userId);
    return it == kept_.end() ? std::vector<ImStoredMessage>{} : it->second;
}

bool ImServer::WaitForRequest(std::uint32_t code, std::size_t count,
                              std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(requests_.begin(), requests_.end(),
                                 [&](const ImRequest& r) { return r.code == code; })) >= count;
    });
}

}  // namespace kal::test
