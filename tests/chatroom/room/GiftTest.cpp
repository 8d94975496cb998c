/*
 * Checks the gift catalogue: the 83-byte record, the loading of a file of such records laid end to
 * end, and the lookups by index, id and category. Gift and FileOf make the file contents, and the
 * GiftFile fixture writes them to a temporary folder that is removed after each test. The last
 * test reads the installed Gift.dat and checks it against the pictures beside it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "chatroom/room/Gift.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

// Price and picture names are derived from the id, so a test can tell which record it got: Gift(2,
// "B") costs 20.
TGiftRecord Gift(std::int32_t id, std::string category, std::string name = "礼物") {
    TGiftRecord g;
    g.GiftID = id;
    g.Name = std::move(name);
    g.Category = std::move(category);
    g.Price = id * 10;
    g.GivePicture = "g" + std::to_string(id) + ".bmp";
    g.Picture = "p" + std::to_string(id) + ".gif";
    return g;
}

std::vector<std::uint8_t> FileOf(const std::vector<TGiftRecord>& gifts) {
    std::vector<std::uint8_t> bytes;
    for (const TGiftRecord& g : gifts) {
        const auto record = g.Bytes();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

class GiftFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable string, and the folder's
        // final name is in tmpl afterwards.
        std::string tmpl = (fs::temp_directory_path() / "kalgiftXXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw on a file system error, so a failed cleanup
        // cannot end the test with an exception.
        fs::remove_all(dir_, ec);
    }
    fs::path Write(const std::vector<std::uint8_t>& bytes) {
        const fs::path file = dir_ / "Gift.dat";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    fs::path dir_;
};

// Strings are a length byte plus a fixed field: 10 bytes for name and category, 20 for each
// picture. That gives the starts 4, 15, 41 and 62, and 62 + 21 = 83 bytes in all. The id -2 is
// stored low byte first as FE FF FF FF.
TEST(GiftRecord, FieldsSitAtTheirOffsetsInGbk) {
    TGiftRecord g;
    g.GiftID = -2;
    g.Name = "支票";
    g.Category = "Flash";
    g.Price = 0x01020304;
    g.Dedication = true;
    g.GivePicture = "k.bmp";
    g.Picture = "cheque";
    const auto bytes = g.Bytes();
    ASSERT_EQ(bytes.size(), 83u);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[4], 4);  // two GBK characters
    EXPECT_EQ(bytes[5], 0xD6);
    EXPECT_EQ(bytes[6], 0xA7);  // 支
    EXPECT_EQ(bytes[15], 5);
    EXPECT_EQ(bytes[16], 'F');
    EXPECT_EQ(bytes[26], 0x04);
    EXPECT_EQ(bytes[29], 0x01);
    // Bytes 30 to 39 lie between the price and the dedication flag and are written as zeros.
    for (int i = 30; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[40], 1);
    EXPECT_EQ(bytes[41], 5);
    EXPECT_EQ(bytes[42], 'k');
    EXPECT_EQ(bytes[62], 6);
    EXPECT_EQ(bytes[63], 'c');

    const TGiftRecord back = TGiftRecord::Parse(bytes);
    EXPECT_EQ(back.GiftID, -2);
    EXPECT_EQ(back.Name, "支票");
    EXPECT_TRUE(back.IsCheque());
    EXPECT_TRUE(back.IsFlash());
    EXPECT_TRUE(back.Dedication);
    EXPECT_FALSE(back.AsksDedication());  // a cheque never asks
    EXPECT_EQ(back.Price, 0x01020304);
    EXPECT_EQ(back.GivePicture, "k.bmp");
    EXPECT_EQ(back.Picture, "cheque");
}

TEST(GiftRecord, ALengthByteBeyondItsFieldReadsOnlyTheField) {
    auto bytes = Gift(1, "A").Bytes();
    bytes[4] = 200;  // name claims 200 bytes; its field holds 10
    for (int i = 5; i < 15; ++i) bytes[i] = 'n';
    EXPECT_EQ(TGiftRecord::Parse(bytes).Name, "nnnnnnnnnn");
    // The category is read from its fixed place at 15, so the false length of the name does not
    // shift it.
    EXPECT_EQ(TGiftRecord::Parse(bytes).Category, "A");
}

TEST_F(GiftFile, CategoriesComeOnceEachInOrderOfFirstAppearance) {
    const TGift gifts(Write(FileOf({Gift(1, "A"), Gift(2, "B"), Gift(3, "A")})));
    EXPECT_EQ(gifts.GiftCount(), 3);
    EXPECT_EQ(gifts.CategoryCount(), 2);
    EXPECT_EQ(gifts.GetCategory(0), "A");
    EXPECT_EQ(gifts.GetCategory(1), "B");
    // An index outside the categories gives an empty string, where the gift lookups give a null
    // pointer.
    EXPECT_EQ(gifts.GetCategory(2), "");
    EXPECT_EQ(gifts.GetCategory(-1), "");
}

TEST_F(GiftFile, IndexesOutsideTheRecordsFindNothing) {
    const TGift gifts(Write(FileOf({Gift(1, "A"), Gift(2, "B"), Gift(3, "A")})));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(gifts.GetGiftByIndex(i), nullptr);
        EXPECT_EQ(gifts.GetGiftByIndex(i)->GiftID, i + 1);
    }
    EXPECT_EQ(gifts.GetGiftByIndex(3), nullptr);
    EXPECT_EQ(gifts.GetGiftByIndex(-1), nullptr);
}

TEST_F(GiftFile, AShortTrailingPartIsIgnored) {
    std::vector<std::uint8_t> bytes = FileOf({Gift(1, "A"), Gift(2, "B")});
    // 82 extra bytes are one short of a whole record, the longest tail that must still be ignored.
    bytes.resize(bytes.size() + 82, 0x55);
    const TGift gifts(Write(bytes));
    EXPECT_EQ(gifts.GiftCount(), 2);
    EXPECT_EQ(gifts.GetGift(2)->Price, 20);
}

TEST_F(GiftFile, ASecondRecordOfTheSameIdIsKeptButLookupsFindTheFirst) {
    const TGift gifts(Write(FileOf({Gift(7, "A", "玫瑰"), Gift(7, "B", "香水")})));
    EXPECT_EQ(gifts.GiftCount(), 2);
    ASSERT_NE(gifts.GetGift(7), nullptr);
    EXPECT_EQ(gifts.GetGift(7)->Name, "玫瑰");
    EXPECT_EQ(gifts.GetGiftByIndex(1)->Name, "香水");
    EXPECT_EQ(gifts.GetGift(8), nullptr);
}

TEST_F(GiftFile, AMissingFileGivesAnEmptyCatalogue) {
    TGift gifts(Write(FileOf({Gift(1, "A")})));
    // A failed Load also drops what was loaded before, so no gift of the old file can still be
    // found.
    EXPECT_FALSE(gifts.Load(dir_ / "none.dat"));
    EXPECT_EQ(gifts.GiftCount(), 0);
    EXPECT_EQ(gifts.CategoryCount(), 0);
    EXPECT_EQ(gifts.GetGiftByIndex(0), nullptr);
    EXPECT_EQ(gifts.GetGift(1), nullptr);
}

TEST_F(GiftFile, AnEmptyFileGivesAnEmptyCatalogue) {
    const TGift gifts(Write({}));
    EXPECT_EQ(gifts.GiftCount(), 0);
    EXPECT_EQ(gifts.CategoryCount(), 0);
}

// The installation's own catalogue holds what the room's gift handling depends on.
TEST(InstalledGifts, HoldSeveralCategoriesAChequeADedicationGiftAndAFlashGift) {
    // Set by whoever runs the tests. It names the folder that holds Gift.dat and the Picture
    // folder.
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const fs::path file = fs::path(bin) / "Gift.dat";
    ASSERT_TRUE(fs::exists(file));
    // A remainder would mean a partial record at the end, which loading skips without complaint.
    EXPECT_EQ(fs::file_size(file) % TGiftRecord::kSize, 0u);
    const TGift gifts(file);
    EXPECT_GE(gifts.CategoryCount(), 3);
    int cheques = 0, dedications = 0, flashes = 0;
    for (const TGiftRecord& g : gifts.Gifts()) {
        // Each true answer adds 1, so the sums count the gifts of each kind.
        cheques += g.IsCheque();
        dedications += g.AsksDedication();
        flashes += g.IsFlash();
        EXPECT_GT(g.Price, 0) << g.Name;
        EXPECT_TRUE(fs::exists(fs::path(bin) / "Picture" / "kalGive" / g.GivePicture)) << g.Name;
        // A Flash gift is shown as the still picture of its animation's name.
        std::string still = g.Picture;
        // Swaps the last three characters, so "x.abc" becomes "x.gif". The name must have at least
        // three, because size() - 3 is unsigned and would wrap, making replace throw.
        if (g.IsFlash()) still.replace(still.size() - 3, 3, "gif");
        EXPECT_TRUE(fs::exists(fs::path(bin) / "Picture" / "Gift30" / still)) << g.Name;
    }
    EXPECT_EQ(cheques, 1);
    EXPECT_GE(dedications, 1);
    EXPECT_EQ(flashes, 1);
    // The automatic gift of a paid private view.
    EXPECT_NE(gifts.GetGift(101), nullptr);
}

}  // namespace
}  // namespace kal::room::test
