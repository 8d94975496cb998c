// The music player's list: names, the advance and its wrap, deleting with renumbering, and the
// end of a song when there is nothing to move on to.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chatroom/room/PlayList.h"

namespace kal::room::test {
namespace {

// One entry of each form: a slash path, a backslash path, and a web address with spaces around it
// and no alias. They take positions 1 to 3 in this order, which the tests below rely on.
TPlayList ThreeSongs() {
    TPlayList list;
    list.AddFile("/home/me/Music/one.mp3");
    list.AddFile("C:\\Music\\two.wav");
    list.AddAddress("  http://songs.example/list/three.wma ", "");
    return list;
}

std::vector<std::string> Names(const TPlayList& list) {
    std::vector<std::string> names;
    for (const auto& e : list.Entries()) names.push_back(e.Name);
    return names;
}

// Mind the two ways of counting: AddressAt, PlayAt, Current and the Add results count from 1,
// while Entries() and Delete count from 0. The fourth song is therefore position 4 but
// Entries()[3].
TEST(PlayList, EntriesAreNamedByTheirLastPartOrTheAlias) {
    TPlayList list = ThreeSongs();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"one.mp3", "two.wav", "three.wma"}));
    EXPECT_EQ(list.AddressAt(3), "http://songs.example/list/three.wma");  // trimmed
    // An alias of nothing but spaces counts as no alias, so the name falls back to the last part
    // of the address.
    EXPECT_EQ(list.AddAddress("http://x.example/song.mp3", "   "), 4u);
    EXPECT_EQ(list.Entries()[3].Name, "song.mp3");
    EXPECT_EQ(list.AddAddress("http://x.example/a?b", " 晚安曲 "), 5u);
    EXPECT_EQ(list.Entries()[4].Name, " 晚安曲 ");  // the alias as typed
    EXPECT_EQ(list.AddFile("plain.mp3"), 6u);
    EXPECT_EQ(list.Entries()[5].Name, "plain.mp3");
    // Adding entries does not move the current position, which is 1 here although nothing was
    // played.
    EXPECT_EQ(list.Current(), 1u);
}

struct AdvanceCase {
    std::size_t playing;
    std::size_t next;
};

class PlayListAdvance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(PlayListAdvance, TheEndOfASongStartsTheNextOneAndWrapsAfterTheLast) {
    TPlayList list = ThreeSongs();
    ASSERT_TRUE(list.PlayAt(GetParam().playing));
    const std::optional<std::string> next = list.Advance();
    EXPECT_EQ(list.Current(), GetParam().next);
    // Advance returns the address of the song it has just moved to, so from position 3 it gives
    // that of position 1.
    EXPECT_EQ(next, list.AddressAt(GetParam().next));
}

INSTANTIATE_TEST_SUITE_P(Table, PlayListAdvance,
                         ::testing::Values(AdvanceCase{1, 2}, AdvanceCase{2, 3},
                                           AdvanceCase{3, 1}));

TEST(PlayList, ASingleSongStartsAgain) {
    TPlayList list;
    list.AddFile("/a/only.wav");
    EXPECT_EQ(list.Advance(), "/a/only.wav");
    EXPECT_EQ(list.Current(), 1u);
}

TEST(PlayList, DeletingRenumbersAndTheCurrentSongKeepsItsEntry) {
    TPlayList list = ThreeSongs();
    list.PlayAt(3);
    // Removing an entry before the current one must lower the position with it: three.wma moves
    // from 3 to 2 and stays current.
    list.Delete(0);  // song 1 while song 3 is current
    EXPECT_EQ(list.Current(), 2u);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"two.wav", "three.wma"}));
    EXPECT_EQ(list.AddressAt(2), "http://songs.example/list/three.wma");
    // An entry after the current one leaves the position alone.
    list.PlayAt(1);
    // Index 1 is the second entry, three.wma, so position 1 still means two.wav.
    list.Delete(1);
    EXPECT_EQ(list.Current(), 1u);
    EXPECT_TRUE(list.HasCurrent());
    list.Delete(5);  // outside the list
    EXPECT_EQ(list.Count(), 1u);
}

TEST(PlayList, NothingFollowsTheEndOfASongWhoseEntryWasDeleted) {
    TPlayList list = ThreeSongs();
    list.PlayAt(2);
    list.Delete(1);
    EXPECT_FALSE(list.HasCurrent());
    EXPECT_EQ(list.Advance(), std::nullopt);
    // Asked twice because the first refused advance must not pick a new current song by itself.
    EXPECT_EQ(list.Advance(), std::nullopt);
    // A song chosen again moves on as before.
    EXPECT_EQ(list.PlayAt(2), "http://songs.example/list/three.wma");
    // Two songs are left after the deletion, so the advance from position 2 wraps to 1.
    EXPECT_EQ(list.Advance(), "/home/me/Music/one.mp3");
}

TEST(PlayList, TheLastSongDeletedWhilePlayingLeavesAnEmptyListThatDoesNothing) {
    TPlayList list;
    list.AddFile("/a/only.wav");
    list.Delete(0);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Advance(), std::nullopt);
    EXPECT_EQ(list.PlayAt(1), std::nullopt);
    EXPECT_EQ(list.AddressAt(0), std::nullopt);
    // A list that never held a song must answer like one that was emptied.
    TPlayList empty;
    EXPECT_EQ(empty.Advance(), std::nullopt);
}

}  // namespace
}  // namespace kal::room::test
