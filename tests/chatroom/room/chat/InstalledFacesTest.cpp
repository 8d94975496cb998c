/*
 * Checks the pictures installed with the program: the face catalogue, the chat tool strip, the
 * dice and the flash gifts' still pictures. Everything is read from the folder that
 * KAL_TEST_BIN_DIR names, so the tests fail when it is unset. Loops run over whatever the
 * catalogue and gift list hold, with separate checks that they are not empty.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <filesystem>

#include "chatroom/hall/uGlobal.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/EmotionImages.h"
#include "chatroom/room/chat/ShowFlash.h"

namespace kal::room {
namespace {

// An unset variable is recorded as a failure and gives an empty path, since a path cannot be built
// from a null pointer.
std::filesystem::path ProgramFolder() {
    const char* installed = std::getenv("KAL_TEST_BIN_DIR");
    EXPECT_NE(installed, nullptr);
    return installed ? installed : "";
}

TEST(InstalledFaces, TheHallsCatalogueHoldsThreeGroupsTheThirdForVips) {
    LoadFaceCatalogue(ProgramFolder());
    const TEmotion& catalogue = FaceCatalogue();
    ASSERT_EQ(catalogue.Groups().size(), 3u);
    EXPECT_EQ(catalogue.Groups()[2].Name, "VIP");
    EXPECT_EQ(catalogue.BaseFolder(), (ProgramFolder() / "Picture" / "Face").string() + "/");
    const EmotionImages images(catalogue);
    // Fatal, because the stills are fetched by running number further down.
    ASSERT_EQ(images.Count(), catalogue.ImageCount());
    for (const TEmotionGroup& group : catalogue.Groups()) {
        EXPECT_FALSE(group.Faces.empty()) << group.Name;
        for (std::size_t i = 0; i < group.Faces.size(); ++i) {
            const TEmotionInfo& face = group.Faces[i];
            const QFileInfo animated(QString::fromStdString(face.FileOrg));
            EXPECT_EQ(face.Id.size(), TEmotion::kIdLength);
            EXPECT_EQ(animated.completeBaseName().toStdString(), face.Id);
            QImageReader reader(animated.filePath());
            // A picture with one frame, or one whose frames Qt cannot count, fails here.
            EXPECT_GT(reader.imageCount(), 1) << face.Id;  // it moves
            EXPECT_FALSE(face.Tip.empty());
            // Stills are numbered through all groups: in a group whose first image is 40, the face
            // at index 2 has still 42.
            const QImage still = images.Image(group.FirstImage + static_cast<int>(i)).toImage();
            ASSERT_EQ(still.size(), QSize(20, 20)) << face.Id;
            EXPECT_EQ(qAlpha(still.pixel(0, 19)), 0) << face.Id;
            EXPECT_EQ(qAlpha(still.pixel(10, 10)), 255) << face.Id;
            // A code of every installed face becomes its picture and back.
            const std::string code = "{" + face.Id + "}";
            EXPECT_EQ(HtmlToFaceCodes(FaceCodesToHtml(code, catalogue), catalogue), code);
        }
    }
}

TEST(InstalledFaces, TheToolStripAndTheDiceAreInstalled) {
    const QImage strip(QString::fromStdString((ProgramFolder() / "Picture" / "ImgsChatMng.bmp")));
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.size(), QSize(18 * 14, 18));
    // The mask drops the alpha byte, leaving magenta to compare.
    EXPECT_EQ(strip.pixel(0, 17) & 0xFFFFFF, 0xFF00FFu);
    for (int value = 1; value <= 6; ++value) {
        const QImage die(QString::fromStdString(
            (ProgramFolder() / "Picture" / "Dice" / (std::to_string(value) + ".gif"))));
        EXPECT_FALSE(die.isNull()) << value;
    }
    // Every flash gift has the still picture that stands in for its animation.
    const TGift gifts(ProgramFolder() / "Gift.dat");
    int flashGifts = 0;
    for (int i = 0; i < gifts.GiftCount(); ++i) {
        const TGiftRecord* gift = gifts.GetGiftByIndex(i);
        // Gifts without a flash animation need no still and are passed over.
        if (gift == nullptr || !gift->IsFlash()) continue;
        ++flashGifts;
        const QString animation = QString::fromStdString(
            (ProgramFolder() / "Picture" / "Gift30" / gift->Picture).string());
        EXPECT_FALSE(QImage(FlashStillPicture(animation)).isNull()) << gift->Picture;
    }
    // Without this, a gift list that failed to load would pass with nothing checked.
    EXPECT_GT(flashGifts, 0);
}

}  // namespace
}  // namespace kal::room
