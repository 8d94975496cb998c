/*
 * Tests how room notices are prepared for sending and how each user's list is kept on disk.
 * NoticeHtml turns typed text into the form that is sent. NoticeFile maps a user folder and a room
 * name to a file path, which WriteNotices fills with one line per notice and ReadNotices splits
 * again. The file tests share a fixture that gives each of them its own temporary folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chatroom/room/RoomNotice.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

using ::testing::ElementsAre;

TEST(RoomNoticeTest, LineBreaksBecomeTheTokenAndLinksTheirText) {
    struct Case {
        std::string typed, sent;
    };
    // A CR LF pair must count as one break, so two pairs in a row give two tokens and not four. A
    // link loses its tag and address and keeps the text between.
    for (const Case& c : std::vector<Case>{
             {"今晚八点\r\n开唱", "今晚八点<BR><!--  -->开唱"},
             {"今晚八点\n开唱", "今晚八点<BR><!--  -->开唱"},  // as the edit gives it
             {"a\r\n\r\nb", "a<BR><!--  --><BR><!--  -->b"},
             {"a\n", "a"},  // one trailing break is dropped
             {"看<A href=\"http://x\">这里</A>吧", "看这里吧"},
             {"", ""},
         }) {
        EXPECT_EQ(NoticeHtml(c.typed), c.sent) << c.typed;
    }
}

class RoomNoticeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and test name keep parallel runs apart. The folder is removed first,
        // in case an earlier run left one, and is not created, so the tests can show that a write
        // makes the folders it needs.
        folder_ = std::filesystem::temp_directory_path() /
                  ("room-notice-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

TEST_F(RoomNoticeFile, NoticesComeBackAsTheyWereWrittenAndATwoLineNoticeAsTwo) {
    const auto file = NoticeFile(folder_ / "10001", "欢乐大厅");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, folder_ / "10001" / "欢乐大厅.dat");
    EXPECT_TRUE(ReadNotices(*file).empty());  // missing: no notices

    // The user's folder is made by the first write.
    ASSERT_TRUE(WriteNotices(*file, {"第一条", "第二行上\r\n第二行下", "", "last"}));
    // The line break is the sole separator in the file, so four notices written come back as five.
    // The empty one survives as an empty line.
    EXPECT_THAT(ReadNotices(*file), ElementsAre("第一条", "第二行上", "第二行下", "", "last"));
    std::ifstream in(*file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The last notice ends in CR LF as well, and reading must not turn that ending into an extra
    // empty notice.
    EXPECT_EQ(bytes, "第一条\r\n第二行上\r\n第二行下\r\n\r\nlast\r\n");

    ASSERT_TRUE(WriteNotices(*file, {}));
    EXPECT_TRUE(ReadNotices(*file).empty());
}

TEST_F(RoomNoticeFile, AnOlderFileThatIsNotUtf8IsReadAsGbk) {
    std::filesystem::create_directories(folder_);
    const auto file = folder_ / "room.dat";
    // These GBK bytes do not form valid UTF-8, which is what lets the reader tell the two
    // encodings apart.
    std::ofstream(file, std::ios::binary) << Gbk::FromUtf8("旧公告一\r\n旧公告二\r\n");
    EXPECT_THAT(ReadNotices(file), ElementsAre("旧公告一", "旧公告二"));
    // LF alone ends a line too.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "a\nb";
    EXPECT_THAT(ReadNotices(file), ElementsAre("a", "b"));
}

TEST_F(RoomNoticeFile, ARoomNameCannotSteerTheFileOutOfTheUserFolder) {
    const std::filesystem::path user = folder_ / "10001";
    // Joining an absolute name such as /etc/passwd to a path would replace the user folder
    // entirely, and the dot names would point at a folder instead of a file. Each name must still
    // give a writable file directly inside the folder.
    for (const std::string name : {"../10002/x", "/etc/passwd", "..", "a/b\\c", "."}) {
        const auto file = NoticeFile(user, name);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->parent_path(), user) << name;
        ASSERT_TRUE(WriteNotices(*file, {"x"})) << name;
    }
    // A name with separators is still its own room.
    EXPECT_NE(*NoticeFile(user, "../10002/x"), *NoticeFile(user, "x"));
    // Nothing was written anywhere but the user's own folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
        if (entry.is_regular_file()) EXPECT_EQ(entry.path().parent_path(), user);
    }
}

TEST_F(RoomNoticeFile, TwoRoomsAndTwoUsersKeepSeparateLists) {
    const auto a = *NoticeFile(folder_ / "1", "甲");
    const auto b = *NoticeFile(folder_ / "1", "乙");
    // The same room name as the first, so only the user folder keeps these two lists apart.
    const auto c = *NoticeFile(folder_ / "2", "甲");
    ASSERT_TRUE(WriteNotices(a, {"a"}));
    ASSERT_TRUE(WriteNotices(b, {"b"}));
    ASSERT_TRUE(WriteNotices(c, {"c"}));
    EXPECT_THAT(ReadNotices(a), ElementsAre("a"));
    EXPECT_THAT(ReadNotices(b), ElementsAre("b"));
    EXPECT_THAT(ReadNotices(c), ElementsAre("c"));
}

TEST_F(RoomNoticeFile, AWriteThatCannotBeMadeFailsAndLeavesNothing) {
    std::filesystem::create_directories(folder_);
    // A regular file in the folder's place makes creating it fail for every account, which
    // removing write permission would not do for root. The failure must come back as false, not as
    // an exception.
    std::ofstream(folder_ / "blocker") << "a file where the folder should be";
    EXPECT_FALSE(WriteNotices(folder_ / "blocker" / "room.dat", {"x"}));
}

}  // namespace
}  // namespace kal::room
