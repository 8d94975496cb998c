/*
 * Follows the gift catalogue through the hall window's life: filled from Gift.dat on show, emptied
 * on destruction, and empty when no file was written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "HallWindowRig.h"
#include "chatroom/hall/uGlobal.h"

namespace kal::room::test {
namespace {

class HallGiftCatalogueTest : public HallWindowRig {
protected:
    void WriteCatalogue() {
        std::ofstream file(ProgramFolder() / "Gift.dat", std::ios::binary);
        // Two records back to back with no header; they share one category, so index 0 covers
        // both.
        for (std::int32_t id : {101, 102}) {
            TGiftRecord gift;
            gift.GiftID = id;
            gift.Name = "玫瑰";
            gift.Category = "鲜花";
            const auto bytes = gift.Bytes();
            file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }
};

TEST_F(HallGiftCatalogueTest, TheHallLoadsTheCatalogueWhenFirstShownAndEmptiesItWhenDestroyed) {
    WriteCatalogue();
    // The catalogue is reached without a form, so gifts left from earlier would spoil the zero
    // count below.
    GiftCatalogue().Clear();
    MakeHall();
    EXPECT_EQ(GiftCatalogue().GiftCount(), 0) << "not before the hall is shown";
    form_->show();
    EXPECT_EQ(GiftCatalogue().GiftCount(), 2);
    ASSERT_NE(GiftCatalogue().GetGift(102), nullptr);
    EXPECT_EQ(GiftCatalogue().GetCategory(0), "鲜花");
    // Destroys the window before TearDown would, so the emptied catalogue can still be checked.
    form_.reset();
    EXPECT_EQ(GiftCatalogue().GiftCount(), 0);
}

TEST_F(HallGiftCatalogueTest, WithoutGiftDatTheHallShowsWithAnEmptyCatalogue) {
    MakeHall();
    form_->show();
    EXPECT_EQ(GiftCatalogue().GiftCount(), 0);
    EXPECT_EQ(GiftCatalogue().CategoryCount(), 0);
    EXPECT_TRUE(form_->isVisible());
}

}  // namespace
}  // namespace kal::room::test
