// The snapshot's bitmap file and the AVI writer's bitmap information.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "avengine/BmpFile.h"
#include "avengine/BmpToAvi.h"
#include "support/ProgramFolder.h"

namespace kal {
namespace {

// A 3 x 2 picture, bottom row first: rows of 9 bytes, padded to 12 in the file.
const std::vector<std::uint8_t> kPicture = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,   // bottom row
    10, 11, 12, 13, 14, 15, 16, 17, 18,  // top row
};

TEST(BmpFile, ASnapshotIsAnUncompressed24BitBottomUpBitmapWithPaddedRows) {
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 78, 0, 0, 0,        // file size 14 + 40 + 2 x 12
        0,   0,   0,  0,              // reserved
        54,  0,   0,  0,              // pixels at 54
        40,  0,   0,  0,              // information header size
        3,   0,   0,  0,              // width
        2,   0,   0,  0,              // height: positive, bottom-up
        1,   0,                       // planes
        24,  0,                       // bits per pixel
        0,   0,   0,  0,              // uncompressed
        24,  0,   0,  0,              // image size
        0,   0,   0,  0, 0, 0, 0, 0,  // resolution
        0,   0,   0,  0, 0, 0, 0, 0,  // colours used, important
        1,   2,   3,  4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,
    };
    EXPECT_EQ(BmpFileBytes(kPicture.data(), 3, 2), expected);
}

TEST(BmpFile, WritingCreatesAnOwnerOnlyFileAndRefusesALinkOrAMissingFolder) {
    const auto dir = test::MakeTempFolder(std::filesystem::temp_directory_path(), "kal-bmp");
    ASSERT_FALSE(dir.empty());
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    const auto file = dir / "shot.bmp";
    ASSERT_TRUE(WriteBmpFile(file, kPicture.data(), 3, 2));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, BmpFileBytes(kPicture.data(), 3, 2));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::filesystem::create_symlink(dir / "elsewhere.bmp", dir / "link.bmp");
    EXPECT_FALSE(WriteBmpFile(dir / "link.bmp", kPicture.data(), 3, 2));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.bmp"));
    EXPECT_FALSE(WriteBmpFile(dir / "no" / "such.bmp", kPicture.data(), 3, 2));
}

TEST(BmpToAvi, BytesPerLineArePaddedTo32BitsAndTheImageSizeCountsEveryLine) {
    struct Case {
        std::int32_t width, height;
        std::uint16_t bits;
        std::uint32_t perLine, image;
    };
    const Case cases[] = {
        {176, 144, 24, 528, 76032},  // no padding needed
        {3, 2, 24, 12, 24},          // 9 bytes padded to 12
        {1, 1, 1, 4, 4},             // one bit still takes a whole 32-bit word
        {33, 2, 1, 8, 16},
        {5, 3, 4, 4, 12},
        {5, 1, 8, 8, 8},
        {3, 2, 15, 8, 16},
        {3, 2, 16, 8, 16},
        {160, -120, 24, 480, 57600},  // a top-down height counts by its size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        EXPECT_EQ(BytesPerLine(c.width, c.bits), c.perLine);
        TBitmapInfoHeader info;
        ASSERT_TRUE(BitmapInfoFor(c.width, c.height, c.bits, info));
        EXPECT_EQ(info.SizeImage, c.image);
        EXPECT_EQ(info.Planes, 1);
        EXPECT_EQ(info.Compression, 0u);
        EXPECT_EQ(info.BitCount, c.bits);
        EXPECT_EQ(info.Bytes().size(), 40u);
    }
    TBitmapInfoHeader info;
    for (std::uint16_t bits : {0, 2, 32, 48}) EXPECT_FALSE(BitmapInfoFor(8, 8, bits, info)) << bits;
}

TEST(BmpToAvi, WithNoStreamOpenEveryFrameIsRefusedAndCloseDoesNothing) {
    TBmpToAvi writer;
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.AddFrame(0, kPicture.data(), 3, 2));
    EXPECT_FALSE(writer.AddFrame(1, kPicture.data(), 3, 2));
    writer.Close();
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
}

}  // namespace
}  // namespace kal
