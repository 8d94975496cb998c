// The conversation handlers without a network: packets handed straight to the dispatcher of an
// engine whose friend list, crowds and history the test sets up, with a recording view.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChatRecordingView.h"
#include "ConfigFolders.h"
#include "FakeSecretStore.h"
#include "LyingChatMessage.h"
#include "UserStoreCounts.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/ContactAnswers.h"
#include "messenger/core/UnreadMessages.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "support/FakeClock.h"
#include "tests/messenger/core/ImTestIds.h"

namespace kal {
namespace {

using test::kBlack;
using test::kFriend;
using test::kOwn;
using test::kStranger;

// kWindow is written at offset 14 of the crowd packets and comes back as the first field of each
// post the view records, so an answer can be matched to the window that asked.
constexpr std::uint32_t kWindow = 77, kCrowd = 6001;

using Bytes = std::vector<std::uint8_t>;

// Builds a packet of exactly `size` bytes with the marker at 0 and the command code at 4. The
// caller fills in the fields its case needs; the others stay zero, which later checks on sender 0
// and on a session of NUL characters depend on.
ByteWriter Notice(std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    w.At(0).U32(kIMMarker).U32(code);
    return w;
}

// A short string takes one length byte plus its capacity, so the name at 107 with room for 20 ends
// at 128, the full size of the layout. The nickname carries markup on purpose: the tip built from
// it must show the bare name.
Bytes MagicEmotion(std::uint32_t sender, std::uint32_t number, const std::string& name) {
    ByteWriter w = Notice(10151, 128);
    w.At(18).U32(sender);
    Gbk::WriteShortUtf8(w.At(37), "<b>小李</b>", 30);
    w.At(103).U32(number);
    Gbk::WriteShortUtf8(w.At(107), name, 20);
    return w.Take();
}

// Serves both 10152 and 20101, which share a layout of 103 bytes. The friend id at 33 decides the
// window for the first, the session "s1" at 22 for the second.
Bytes MagicResult(std::uint32_t code, std::uint32_t result, const std::string& name) {
    ByteWriter w = Notice(code, 103);
    w.At(18).U32(result);
    Gbk::WriteShortUtf8(w.At(22), "s1", 10);
    w.At(33).U32(kFriend);
    Gbk::WriteShortUtf8(w.At(72), name, 30);
    return w.Take();
}

// The writes after offset 26 follow on from each other: crowd at 26, user at 30, result at 34,
// ending at 38. A result of 0 means the request was carried out; other values leave the crowd
// unchanged.
Bytes CrowdAnswer(std::uint32_t code, std::uint32_t crowd, std::uint32_t user,
                  std::uint32_t result) {
    ByteWriter w = Notice(code, 38);
    w.At(14).U32(kWindow).At(26).U32(crowd).U32(user).U32(result);
    return w.Take();
}

Bytes CrowdMessage(std::uint32_t crowd, std::uint32_t sender, const std::string& text) {
    // The length field counts GBK bytes, not UTF-8 bytes, so the text is converted before the
    // packet is sized. "xy" gives a packet of 84 bytes: 82 of fixed fields, then 2 of text.
    const std::string gbk = Gbk::FromUtf8(text);
    ByteWriter w = Notice(11101, 82 + gbk.size());
    w.At(22).U32(sender);
    Gbk::WriteShortUtf8(w.At(26), "群友", 30);
    w.At(57).F64(45010.5).At(65).U32(crowd).At(78).U32(static_cast<std::uint32_t>(gbk.size()));
    w.Bytes(gbk);
    return w.Take();
}

// A negotiation record with the sender at `senderOffset`.
Bytes FromSender(std::uint32_t code, std::size_t size, std::size_t senderOffset,
                 std::uint32_t sender) {
    ByteWriter w = Notice(code, size);
    w.At(senderOffset).U32(sender);
    return w.Take();
}

// Each test gets a new engine with a signed-in user, an open history and three listed users: a
// friend, a stranger and a blacklisted one. Tests feed it packets through Dispatch and then
// compare what the view recorded with what the stores hold.
class ChatDispatchTest : public test::ConfigFolders {
protected:
    void SetUp() override {
        // The base fixture goes first because the history opened below lives in a folder under its
        // data directory.
        test::ConfigFolders::SetUp();
        core_.emplace(TChatIMCore::Options{.View = view_,
                                           .Secrets = secrets_,
                                           .clock = clock_,
                                           .Post = [](std::function<void()> fn) { fn(); }});
        // A reference, so the id and nickname land in the engine's own record. Adding that record
        // to Users as well lets a crowd's member entry be compared with Users.Find(kOwn).
        TUserRecord& own = core_->OwnUser;
        own.UserID = kOwn;
        own.NickName = "我";
        core_->Users.AddOrUpdate(own);
        // Crowds find their members through the same user store that the tests query, so both
        // sides can be compared by pointer.
        core_->Crowds.OnGetUser = MakeUserLookup(core_->UserStore);
        core_->History.OpenDatabase(kOwn);
        // The address of an animation is this prefix, the emoticon number padded to four digits,
        // and ".swf": 7 becomes 0007.swf, while 12345 keeps its five digits.
        core_->ChatCFG.GetFlash = "http://flash.test/get/";
        core_->UserCFG.SoundOpen = true;
        core_->UserCFG.MsgSound = "/sounds/msg.wav";
        // Group 0 makes an ordinary friend. The other two groups are what the handlers look at
        // when they hold back offers or drop emoticons.
        AddFriend(kFriend, 0, "小李");
        AddFriend(kStranger, kGroupStranger, "陌生人");
        AddFriend(kBlack, kGroupBlacklist, "坏人");
    }
    void TearDown() override {
        // The engine goes before the base fixture's teardown, since its history may still have a
        // file open in the folders that fixture manages.
        core_.reset();
        test::ConfigFolders::TearDown();
    }

    void AddFriend(std::uint32_t id, std::int32_t group, const std::string& nick) {
        test::AddListedUser(core_->UserStore, id, group, nick);
    }

    // True means that the packet was long enough for its layout and went to a handler, not that it
    // had an effect: messages the handler drops also return true.
    bool Dispatch(const Bytes& packet) { return core_->PackManage.Dispatch(packet); }

    // Creates the crowd by way of a real 11002 packet, so the view also records a rebuild and a
    // post; a test that counts posts clears them first. The pointer belongs to the engine's crowd
    // list.
    TCrowd* MakeCrowd() {
        ByteWriter w = Notice(11002, 262);
        w.At(14).U32(kWindow).At(26).U32(kCrowd);
        Gbk::WriteShortUtf8(w.At(30), "新群", 30);
        Gbk::WriteShortUtf8(w.At(61), "介绍", 200);
        EXPECT_TRUE(Dispatch(w.Take()));
        return core_->Crowds.Find(kCrowd);
    }

    // The clock, view and secret store are handed to the engine, so they are declared before it
    // and outlive it: members are destroyed in reverse order.
    test::FakeClock clock_{1000};
    test::ChatRecordingView view_;
    test::FakeSecretStore secrets_;
    // Optional, so that the engine can be built in SetUp once the folders exist and destroyed at a
    // chosen moment in TearDown.
    std::optional<TChatIMCore> core_;
};

// The smallest packet of each layout, for every conversation code the dispatcher knows.
const std::map<std::uint32_t, std::size_t> kSmallest = {
    {10086, 78},  {10151, 128}, {10152, 103}, {11002, 262}, {11022, 38},  {11032, 38},
    {11042, 30},  {11052, 38},  {11062, 38},  {11092, 38},  {11101, 82},  {20001, 120},
    {20011, 790}, {20099, 38},  {20101, 103}, {20102, 128}, {50001, 302}, {50002, 152},
    {50004, 111}, {50005, 115}, {50006, 115}, {50007, 120}, {50008, 117}, {50011, 160},
    {50012, 80},  {50013, 157}, {50014, 77},  {50015, 86},  {50016, 34},  {50017, 75},
    {50018, 34},  {50021, 160}, {50022, 80},  {50023, 157}, {50024, 77},
};

TEST_F(ChatDispatchTest, APacketShorterThanItsLayoutReachesNoHandler) {
    // Keeps the size table complete: a conversation code added to the command table without a size
    // in kSmallest fails here, with cmd::CrowdAnswer as the one exception.
    for (const TCommandCode& entry : kCommandCodes) {
        if (entry.Handling == CommandHandling::Conversation && entry.Code != cmd::CrowdAnswer) {
            EXPECT_TRUE(kSmallest.count(entry.Code)) << entry.Code;
        }
    }
    for (const auto& [code, size] : kSmallest) {
        SCOPED_TRACE(code);
        const Bytes whole = Notice(code, size).Take();
        // Four cuts: nothing at all, 7 bytes (one short of marker plus code), half, and one byte
        // less than the layout. For 10086 with its 78 bytes these are 0, 7, 39 and 77.
        for (const std::size_t cut : {std::size_t{0}, std::size_t{7}, size / 2, size - 1})
            EXPECT_FALSE(Dispatch(Bytes(whole.begin(), whole.begin() + cut)));
        EXPECT_EQ(core_->ChatCommands().Slot(code), nullptr);
    }
    EXPECT_EQ(view_.Shown(), 0u);
    // The packets hold zeros after the code, so a message stored by mistake would be filed under
    // partner 0.
    EXPECT_TRUE(core_->History.GetChatHistory(0).empty());
    EXPECT_TRUE(core_->PendingSenders.Empty());
    EXPECT_EQ(core_->Crowds.Count(), 0u);
    // The same codes at full size must be accepted, which proves that each table entry is the
    // exact minimum and not just a size that is too small. This runs last because accepted packets
    // change the state checked above.
    for (const auto& [code, size] : kSmallest) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(Dispatch(Notice(code, size).Take()));
    }
}

TEST_F(ChatDispatchTest, AMessageClaimingTheOwnIdAsSenderIsDropped) {
    TUserRecord own = core_->OwnUser;
    // Dispatch still returns true, because the layout is sound; it is the handler that drops the
    // message after reading the sender.
    ASSERT_TRUE(Dispatch(BuildChatMessage(own, kFriend, "回声", 0, 45000.0)));
    EXPECT_TRUE(core_->History.GetChatHistory(kFriend).empty());
    EXPECT_TRUE(core_->PendingSenders.Empty());
    EXPECT_FALSE(core_->UserStore.FindFriend(kOwn));
    EXPECT_EQ(view_.Shown(), 0u);
}

// A server that sends copies of a real message with lengths that cannot be: the copies are
// dropped whole, and the real one is stored and announced once.
TEST_F(ChatDispatchTest, CopiesWithLyingLengthsAreDroppedWholeAndTheRealMessageShowsOnce) {
    const TUserRecord friendRecord = core_->UserStore.FindFriend(kFriend).value();
    const Bytes real = BuildChatMessage(friendRecord, kOwn, "真的", 0, 45000.0);
    // One bad copy comes before the real message and one after it, so the test would notice both a
    // copy that blocks the real message and a copy that is stored as a second row. 0xFFFFFFFF is
    // the largest length the field can hold, where adding an offset in 32 bits would wrap around.
    ASSERT_TRUE(Dispatch(test::WithNickLength(real, 255)));
    ASSERT_TRUE(Dispatch(real));
    ASSERT_TRUE(Dispatch(test::WithTextLength(real, 0xFFFFFFFF)));
    const ChatMsgList rows = core_->History.GetChatHistory(kFriend);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Content, "真的");
    EXPECT_EQ(view_.chatArrived, (std::vector<std::uint32_t>{kFriend}));
    EXPECT_EQ(view_.tipTimers, 1);
}

// Unlike the one-to-one messages above, these are not dropped for a bad length: the handler keeps
// as much of the text as the packet really contains.
TEST_F(ChatDispatchTest, LyingLengthsOfCrowdAndMultiPersonMessagesAreCutToWhatCame) {
    MakeCrowd();
    ByteWriter crowd;
    crowd.Bytes(CrowdMessage(kCrowd, kFriend, "xy"));
    // Overwrites the length in the finished packet. It now claims 1073741824 bytes while two
    // follow, so the stored text must be just "xy".
    crowd.At(78).U32(1u << 30);
    ASSERT_TRUE(Dispatch(crowd.Take()));
    EXPECT_EQ(core_->History.GetCrowdMessages(kCrowd, false).at(0).Content, "xy");

    ByteWriter multi = Notice(20001, 120);
    // The session field at 57 claims 200 characters but has room for 10, so 10 zero bytes come
    // back. The text claims 99 bytes, yet the packet ends at 120, right after the length field, so
    // the text is empty.
    multi.At(57).U8(200).At(116).U32(99);
    ASSERT_TRUE(Dispatch(multi.Take()));
    ASSERT_EQ(view_.multiMessages.size(), 1u);
    EXPECT_EQ(view_.multiMessages[0].SessionID, std::string(10, '\0'));
    EXPECT_EQ(view_.multiMessages[0].Text, "");
}

// A history that cannot be written (here: the file held by another connection, as a second
// client or a read-only file would leave it) loses no message: each one is announced and its
// window takes it from memory; the user hears once that history is not being saved.
TEST_F(ChatDispatchTest, MessagesThatCannotBeStoredAreStillShownWithOneNotice) {
    core_->History.Close();
    const TUserRecord friendRecord = core_->UserStore.FindFriend(kFriend).value();
    ASSERT_TRUE(Dispatch(BuildChatMessage(friendRecord, kOwn, "第一条", 0, 45000.0)));
    ASSERT_TRUE(Dispatch(BuildChatMessage(friendRecord, kOwn, "第二条", 0, 45000.5)));
    MakeCrowd();
    ASSERT_TRUE(Dispatch(CrowdMessage(kCrowd, kFriend, "群里的")));

    EXPECT_EQ(view_.chatArrived, (std::vector<std::uint32_t>{kFriend, kFriend}));
    EXPECT_EQ(view_.crowdArrived, (std::vector<std::uint32_t>{kCrowd}));
    // The sender is marked as pending even though nothing was written, so the unread message can
    // still be opened from there.
    EXPECT_TRUE(core_->PendingSenders.Contains(kFriend));
    // Two, not three: the crowd message does not start this timer.
    EXPECT_EQ(view_.tipTimers, 2);
    // Closed by hand here, so no open failure told the user before: one notice.
    ASSERT_EQ(view_.historyNotices.size(), 1u);
    EXPECT_EQ(view_.historyNotices[0], chattext::kHistoryNotSaved);

    // With the store closed these can only come from memory. They keep their order of arrival, and
    // taking them empties the memory, so the second call below returns nothing.
    const std::vector<TUnreadMessage> unread = LoadUnreadMessages(*core_, kFriend);
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0].Text, "第一条");
    EXPECT_EQ(unread[1].Text, "第二条");
    EXPECT_EQ(unread[0].SenderID, kFriend);
    EXPECT_TRUE(LoadUnreadMessages(*core_, kFriend).empty());
    const std::vector<TUnreadMessage> crowd = LoadUnreadCrowdMessages(*core_, kCrowd);
    ASSERT_EQ(crowd.size(), 1u);
    EXPECT_EQ(crowd[0].Text, "群里的");
}

TEST_F(ChatDispatchTest, AFailedOpenIsTheOnlyNoticeAndAReopenedStoreKeepsWhatWasHeld) {
    // The store must be closed before its folder is removed and replaced by a file.
    core_->History.Close();
    // The user folder's place is taken by a file, so the store cannot open (root or not).
    const auto folder = test::ConfigFolders::DataDir() / std::to_string(kOwn);
    std::filesystem::remove_all(folder);
    { std::ofstream(folder) << "not a folder"; }
    EXPECT_THROW(core_->History.OpenDatabase(kOwn), HistoryError);
    const TUserRecord friendRecord = core_->UserStore.FindFriend(kFriend).value();
    ASSERT_TRUE(Dispatch(BuildChatMessage(friendRecord, kOwn, "留着", 0, 45000.0)));
    EXPECT_EQ(view_.chatArrived, (std::vector<std::uint32_t>{kFriend}));
    EXPECT_TRUE(view_.historyNotices.empty());  // the failed open said it already

    std::filesystem::remove(folder);
    // Once the obstacle is gone the store opens again, and the message held in memory has to turn
    // up in the file. The unread load at the end must then return it once, not one copy from
    // memory and another from the file.
    ASSERT_TRUE(core_->History.OpenDatabase(kOwn));
    const ChatMsgList stored = core_->History.GetChatHistory(kFriend);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Content, "留着");
    EXPECT_EQ(LoadUnreadMessages(*core_, kFriend).size(), 1u);  // handed out once, from the file
}

// --- magic emoticons -----------------------------------------------------------------------------

TEST_F(ChatDispatchTest, AMagicEmoticonPlaysAndTellsTheSendersWindowUnlessBlacklisted) {
    ASSERT_TRUE(Dispatch(MagicEmotion(kFriend, 7, "飞吻")));
    EXPECT_EQ(view_.flashes, (std::vector<std::string>{"http://flash.test/get/0007.swf"}));
    ASSERT_EQ(view_.chatTips.size(), 1u);
    EXPECT_EQ(view_.chatTips[0],
              std::make_pair(kFriend, std::string("你收到来自 小李 的魔法表情 飞吻")));
    // A stranger's emoticon is played like a friend's; only the blacklist stops it. The number
    // also shows that padding does not shorten longer values.
    ASSERT_TRUE(Dispatch(MagicEmotion(kStranger, 12345, "大")));
    EXPECT_EQ(view_.flashes.back(), "http://flash.test/get/12345.swf");
    ASSERT_TRUE(Dispatch(MagicEmotion(kBlack, 1, "坏")));
    // Still two of each: the emoticon from the blacklisted sender added neither an animation nor a
    // tip.
    EXPECT_EQ(view_.flashes.size(), 2u);
    EXPECT_EQ(view_.chatTips.size(), 2u);
}

TEST_F(ChatDispatchTest, TheResultOfAnOwnMagicEmoticonIsShownInTheFriendsWindow) {
    // Only the success text names the emoticon. The result number selects the text, and a number
    // without one, such as 9 below, shows no tip.
    const std::map<std::uint32_t, std::string> texts = {
        {0, "魔法表情 玫瑰 发送成功"},
        {5, "魔法表情发送失败, 该好友不在线"},
        {6, "魔法表情发送失败, 指定的魔法表情不存在"},
        {7, "魔法表情发送失败, 余额不足请充值"},
    };
    for (const auto& [result, text] : texts) {
        SCOPED_TRACE(result);
        view_.chatTips.clear();
        ASSERT_TRUE(Dispatch(MagicResult(10152, result, "玫瑰")));
        ASSERT_EQ(view_.chatTips.size(), 1u);
        EXPECT_EQ(view_.chatTips[0], std::make_pair(kFriend, text));
    }
    view_.chatTips.clear();
    ASSERT_TRUE(Dispatch(MagicResult(10152, 9, "玫瑰")));  // no text for it
    EXPECT_TRUE(view_.chatTips.empty());
}

TEST_F(ChatDispatchTest, MultiPersonMagicEmoticonsGoToTheirSession) {
    // The prefix and the name keep within 29 GBK bytes: 10 of the 12 characters.
    ASSERT_TRUE(Dispatch(MagicResult(20101, 0, "一二三四五六七八九十甲乙")));
    ASSERT_TRUE(Dispatch(MagicResult(20101, 7, "x")));
    EXPECT_EQ(view_.multiTips, (std::vector<std::pair<std::string, std::string>>{
                                   {"s1", "魔法表情 一二三四五六七八九十 发送成功"},
                                   {"s1", "魔法表情发送失败, 余额不足请充值"}}));

    // Here the session sits at 26 and the sender's name at 37. The view gets the decoded notice
    // paired with the finished animation address.
    ByteWriter received = Notice(20102, 128);
    Gbk::WriteShortUtf8(received.At(26), "s2", 10);
    Gbk::WriteShortUtf8(received.At(37), "小李", 30);
    received.At(103).U32(3);
    Gbk::WriteShortUtf8(received.At(107), "鲜花", 20);
    ASSERT_TRUE(Dispatch(received.Take()));
    ASSERT_EQ(view_.multiMagic.size(), 1u);
    EXPECT_EQ(view_.multiMagic[0].first.SessionID, "s2");
    EXPECT_EQ(view_.multiMagic[0].first.SenderName, "小李");
    EXPECT_EQ(view_.multiMagic[0].first.EmotionName, "鲜花");
    EXPECT_EQ(view_.multiMagic[0].second, "http://flash.test/get/0003.swf");
}

// --- crowds --------------------------------------------------------------------------------------

TEST_F(ChatDispatchTest, ACreatedCrowdHasTheOwnUserAsOwnerAndOnlyMember) {
    TCrowd* crowd = MakeCrowd();
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->OwnerID, kOwn);
    EXPECT_EQ(crowd->Name, "新群");
    EXPECT_EQ(crowd->Introduction, "介绍");
    ASSERT_EQ(crowd->MemberCount(), 1u);
    // The member entry points to the very record held in Users, not to a copy. The owner is a
    // member but does not count as a manager.
    EXPECT_EQ(crowd->Members()[0].User, core_->Users.Find(kOwn));
    EXPECT_EQ(crowd->ManagerCount(), 0u);
    EXPECT_EQ(view_.crowdRebuilds, 1);
    // The fields are the window from the packet, the message number, the crowd id and 0.
    EXPECT_EQ(view_.crowdPosts, (decltype(view_.crowdPosts){{kWindow, 1525, kCrowd, 0}}));
}

TEST_F(ChatDispatchTest, CrowdAnswersChangeTheCrowdOnlyWhenDoneAndAlwaysPost) {
    TCrowd* crowd = MakeCrowd();
    // MakeCrowd has already caused a post of its own, which would otherwise come first in the list
    // compared below.
    view_.crowdPosts.clear();
    ASSERT_TRUE(Dispatch(CrowdAnswer(11052, kCrowd, 10005, 4)));  // refused
    EXPECT_EQ(crowd->MemberCount(), 1u);
    // The same request with result 0 now adds the user, who comes after the owner at index 1. The
    // steps that follow depend on this one: 10005 is made manager, loses that role, and is then
    // removed.
    ASSERT_TRUE(Dispatch(CrowdAnswer(11052, kCrowd, 10005, 0)));
    ASSERT_EQ(crowd->MemberCount(), 2u);
    EXPECT_EQ(crowd->Members()[1].User, core_->Users.Find(10005));
    ASSERT_TRUE(Dispatch(CrowdAnswer(11022, kCrowd, 10005, 0)));
    EXPECT_TRUE(crowd->IsManager(10005));
    ASSERT_TRUE(Dispatch(CrowdAnswer(11032, kCrowd, 10005, 0)));
    EXPECT_FALSE(crowd->IsManager(10005));
    ASSERT_TRUE(Dispatch(CrowdAnswer(11062, kCrowd, 10005, 0)));
    EXPECT_FALSE(crowd->IsMember(10005));
    ASSERT_TRUE(Dispatch(CrowdAnswer(11052, 9999, 10006, 0)));  // a crowd nobody holds
    ByteWriter info = Notice(11042, 30);
    info.At(14).U32(kWindow).At(26).U32(kCrowd);
    ASSERT_TRUE(Dispatch(info.Take()));
    // The answers about a member post the result and the user, and the refused one (4) is posted
    // too. The 11042 answer posts the crowd id and 0 instead. The unknown crowd 9999 still gets
    // its post, as the waiting window needs an answer either way.
    EXPECT_EQ(view_.crowdPosts, (decltype(view_.crowdPosts){{kWindow, 1529, 4, 10005},
                                                            {kWindow, 1529, 0, 10005},
                                                            {kWindow, 1527, 0, 10005},
                                                            {kWindow, 1528, 0, 10005},
                                                            {kWindow, 1530, 0, 10005},
                                                            {kWindow, 1529, 0, 10006},
                                                            {kWindow, 1526, kCrowd, 0}}));
    // Result 1 leaves the crowd in place and result 0 removes it, so the view hears of one
    // removal, not two.
    ASSERT_TRUE(Dispatch(CrowdAnswer(11092, kCrowd, 0, 1)));
    ASSERT_TRUE(Dispatch(CrowdAnswer(11092, kCrowd, 0, 0)));
    EXPECT_EQ(view_.removedCrowds, (std::vector<std::uint32_t>{kCrowd}));
}

TEST_F(ChatDispatchTest, CrowdMessagesAreStoredUnreadForTheirWindowOnlyForKnownCrowds) {
    TCrowd* crowd = MakeCrowd();
    ASSERT_TRUE(Dispatch(CrowdMessage(kCrowd, kFriend, "<FONT>大家好</FONT>")));
    // In a crowd the own id is a valid sender, for instance from another place of login, whereas a
    // one-to-one message with that sender is dropped.
    ASSERT_TRUE(Dispatch(CrowdMessage(kCrowd, kOwn, "我在别处发的")));
    ASSERT_TRUE(Dispatch(CrowdMessage(9999, kFriend, "无人知晓的群")));
    EXPECT_EQ(crowd->UnreadCount, 2);
    EXPECT_EQ(view_.crowdArrived, (std::vector<std::uint32_t>{kCrowd, kCrowd}));
    EXPECT_EQ(view_.crowdTimers, 2);

    const auto messages = LoadUnreadCrowdMessages(*core_, kCrowd);
    ASSERT_EQ(messages.size(), 2u);
    // The name is the one the packet carried, not the "小李" of the friend list, and the markup in
    // the text is kept as sent.
    EXPECT_EQ(messages[0],
              (TUnreadMessage{kFriend, "群友", "<FONT>大家好</FONT>", 45010.5, false}));
    EXPECT_TRUE(messages[1].OwnMessage);
    // Loading for the window marks the messages as read and resets the counter, so a second load
    // finds nothing.
    EXPECT_EQ(crowd->UnreadCount, 0);
    EXPECT_TRUE(LoadUnreadCrowdMessages(*core_, kCrowd).empty());
    EXPECT_TRUE(core_->History.GetCrowdMessages(9999, false).empty());
}

// --- multi-person chats --------------------------------------------------------------------------

TEST_F(ChatDispatchTest, MultiPersonNoticesReachTheirRoutes) {
    TUserRecord own = core_->OwnUser;
    // A multi-person message with the own id as sender is passed on as well, and it plays the
    // message sound set in SetUp.
    ASSERT_TRUE(Dispatch(BuildMultiChatMessage(own, "777", kFriend, "<B>嗨</B>", 0, 45011.0)));
    ASSERT_EQ(view_.multiMessages.size(), 1u);
    EXPECT_EQ(view_.multiMessages[0].SenderID, kOwn);
    EXPECT_EQ(view_.multiMessages[0].SessionID, "777");
    EXPECT_EQ(view_.multiMessages[0].Text, "<B>嗨</B>");
    EXPECT_EQ(view_.sounds, (std::vector<std::string>{"/sounds/msg.wav"}));

    TUserRecord member;
    member.UserID = 10009;
    member.NickName = "新成员";
    ASSERT_TRUE(Dispatch(BuildMultiJoin(own, kFriend, "777", true, member)));
    ASSERT_TRUE(Dispatch(BuildMultiLeave(own, kFriend, "777", false)));
    ASSERT_EQ(view_.joins.size(), 1u);
    EXPECT_EQ(view_.joins[0].Member.NickName, "新成员");
    ASSERT_EQ(view_.leaves.size(), 1u);
    EXPECT_EQ(view_.leaves[0].SessionID, "777");

    // The join's window lists the member: a stranger made once, a friend as it is.
    TUserRecord* listed = core_->ChatCommands().ListMultiMember(view_.joins[0].Member);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GroupID, kGroupStranger);
    // Listing the same member again must return the same record, not create a second one.
    EXPECT_EQ(core_->ChatCommands().ListMultiMember(member), listed);
    TUserRecord friendRecord;
    friendRecord.UserID = kFriend;
    EXPECT_EQ(core_->ChatCommands().ListMultiMember(friendRecord)->GroupID, 0);
    // The three users from SetUp plus 10009. Listing 10009 twice and listing the existing friend
    // added nothing further.
    EXPECT_EQ(test::FriendCount(core_->UserStore), 4u);
}

// --- negotiations --------------------------------------------------------------------------------

TEST_F(ChatDispatchTest, OffersAndRequestsFromStrangersOrTheBlacklistAreKeptButNotRouted) {
    struct Case {
        std::uint32_t code;
        std::size_t size, senderOffset;
    };
    // The sender's offset differs by layout: 34 for file and desktop requests, 45 for the two
    // audio-video ones.
    const Case guarded[] = {{50001, 302, 34}, {50007, 120, 45}, {50011, 160, 45}, {50015, 86, 34}};
    for (const Case& c : guarded) {
        SCOPED_TRACE(c.code);
        // 4242 is on no list at all. The friend comes last, so the slot, which keeps the latest
        // packet for its code, must end up with the friend's id.
        for (const std::uint32_t sender : {kStranger, kBlack, 4242u, kFriend})
            ASSERT_TRUE(Dispatch(FromSender(c.code, c.size, c.senderOffset, sender)));
        const Bytes* slot = core_->ChatCommands().Slot(c.code);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(ByteReader(*slot).At(c.senderOffset).U32(), kFriend);  // the last one
    }
    // Four senders offered a file and one reached the view: the other three were held back.
    ASSERT_EQ(view_.files.size(), 1u);
    EXPECT_EQ(view_.files[0].SenderID, kFriend);
    ASSERT_EQ(view_.av.size(), 2u);
    EXPECT_EQ(view_.av[0].Code, 50007u);
    EXPECT_EQ(view_.av[1].Code, 50011u);
    ASSERT_EQ(view_.desktops.size(), 1u);
    EXPECT_EQ(view_.desktops[0].Code, 50015u);
}

TEST_F(ChatDispatchTest, EachNegotiationCodeReachesItsRouteWithItsFields) {
    ByteWriter response = Notice(50013, 157);
    // The byte at 76 is the answer; 1 must arrive as Accept.
    response.At(41).U32(kStranger).At(76).U8(1);
    ByteWriter multiRequest = Notice(50021, 160);
    Gbk::WriteShortUtf8(multiRequest.At(30), "4321", 10);
    ByteWriter multiStop = Notice(50024, 77);
    Gbk::WriteShortUtf8(multiStop.At(31), "4321", 10);
    ByteWriter cancel = Notice(50004, 111);
    // The key is padded with spaces, and the route must receive it trimmed, as "KEY1".
    Gbk::WriteShortUtf8(cancel.At(30), " KEY1 ", 80);
    ByteWriter stop = Notice(50005, 115);
    // In a stop record the id of the user who stopped comes first, at 30, and the key follows at
    // 34; its length byte and 80 bytes end exactly at 115.
    stop.At(30).U32(kFriend);
    Gbk::WriteShortUtf8(stop.At(34), "KEY2", 80);
    // The order of this list matters: the checks below address the recorded notices by position.
    for (const Bytes& p :
         {FromSender(50012, 80, 44, kBlack), response.Take(), FromSender(50014, 77, 42, kFriend),
          multiRequest.Take(), FromSender(50022, 80, 44, kFriend), Notice(50023, 157).Take(),
          multiStop.Take(), Notice(50002, 152).Take(), cancel.Take(), stop.Take(),
          Notice(50006, 115).Take(), FromSender(50016, 34, 30, kFriend), Notice(50017, 75).Take(),
          FromSender(50018, 34, 30, kFriend), Notice(50008, 117).Take()})
        ASSERT_TRUE(Dispatch(p));

    std::vector<std::uint32_t> avCodes;
    for (const auto& n : view_.av) avCodes.push_back(n.Code);
    // Cancels, answers and stops go to a window only if it is open: the window decides.
    EXPECT_EQ(avCodes,
              (std::vector<std::uint32_t>{50012, 50013, 50014, 50021, 50022, 50023, 50024}));
    // A cancel from a blacklisted user still goes through, unlike the offers and requests in the
    // test above.
    EXPECT_EQ(view_.av[0].SenderID, kBlack);
    EXPECT_TRUE(view_.av[1].Accept);
    EXPECT_EQ(view_.av[3].SessionID, "4321");
    EXPECT_EQ(view_.av[4].SenderID, kFriend);
    EXPECT_EQ(view_.av[6].SessionID, "4321");

    std::vector<std::uint32_t> fileCodes, desktopCodes;
    for (const auto& n : view_.files) fileCodes.push_back(n.Code);
    for (const auto& n : view_.desktops) desktopCodes.push_back(n.Code);
    EXPECT_EQ(fileCodes, (std::vector<std::uint32_t>{50002, 50004, 50005, 50006}));
    EXPECT_EQ(view_.files[1].FileKey, "KEY1");
    EXPECT_EQ(view_.files[2].FileKey, "KEY2");
    EXPECT_EQ(view_.files[2].StoppedBy, kFriend);
    EXPECT_EQ(desktopCodes, (std::vector<std::uint32_t>{50016, 50017, 50018}));
    EXPECT_EQ(view_.desktops[0].SenderID, kFriend);
    EXPECT_NE(core_->ChatCommands().Slot(50008), nullptr);  // kept, nothing else
}

// --- unread messages for a window ----------------------------------------------------------------

TEST_F(ChatDispatchTest, UnreadMessagesAreHandedOutOnceAndThePartnerIsNoLongerPending) {
    // The last argument is the read flag. Of the friend's three rows the middle one is already
    // read, so two are due. The third was sent by the own user and must come back marked as
    // OwnMessage.
    TdatChatIM& db = core_->History;
    db.AddChatMessage(kFriend, "小李", kOwn, "我", "一", EncodeDateTime(2024, 5, 1, 9, 0, 1),
                      false);
    db.AddChatMessage(kFriend, "小李", kOwn, "我", "二", EncodeDateTime(2024, 5, 1, 9, 0, 2), true);
    db.AddChatMessage(kOwn, "我", kFriend, "小李", "自动回复", EncodeDateTime(2024, 5, 1, 9, 0, 3),
                      false);
    db.AddChatMessage(kStranger, "陌生人", kOwn, "我", "别人的", 45000.0, false);
    // Both partners are pending, so the check can tell removing the friend from emptying the whole
    // list.
    core_->PendingSenders.Add(kStranger);
    core_->PendingSenders.Add(kFriend);

    const auto messages = LoadUnreadMessages(*core_, kFriend);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              (TUnreadMessage{kFriend, "小李", "一", EncodeDateTime(2024, 5, 1, 9, 0, 1), false}));
    EXPECT_EQ(messages[1],
              (TUnreadMessage{kOwn, "我", "自动回复", EncodeDateTime(2024, 5, 1, 9, 0, 3), true}));
    EXPECT_EQ(core_->PendingSenders.Snapshot(), (std::vector<std::uint32_t>{kStranger}));
    EXPECT_TRUE(LoadUnreadMessages(*core_, kFriend).empty());
    // The other partner's message is still unread: loading one conversation does not touch the
    // next.
    EXPECT_EQ(db.GetChatMessages(kStranger, false).size(), 1u);

    // With the store closed and nothing in memory the load returns an empty list instead of
    // throwing, and the partner is taken off the pending list all the same.
    core_->PendingSenders.Add(kFriend);
    db.Close();
    EXPECT_TRUE(LoadUnreadMessages(*core_, kFriend).empty());
    EXPECT_EQ(core_->PendingSenders.Snapshot(), (std::vector<std::uint32_t>{kStranger}));
}

}  // namespace
}  // namespace kal
