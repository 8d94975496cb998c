#include <gtest/gtest.h>

#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/ShowFlash.h"

namespace kal::room {
namespace {

// Records what the queue hands out; the test ends a play when it chooses.
class RecordingPlayer : public TFlashPlayer {
public:
    struct Log {
        QStringList played;
        std::vector<std::function<void()>> ends;
    };
    explicit RecordingPlayer(Log& log) : log_(log) {}
    void Play(const QString& file, std::function<void()> ended) override {
        log_.played.append(file);
        log_.ends.push_back(std::move(ended));
    }

private:
    Log& log_;
};

TGiftRecord FlashGift(std::string picture) {
    TGiftRecord gift;
    gift.GiftID = 901;
    gift.Category = "Flash";
    gift.Picture = std::move(picture);
    return gift;
}

TEST(ShowFlash, TwoGiftsOfOneKindGetNumbersOfTheirOwn) {
    RecordingPlayer::Log log;
    TShowFlash queue("/p/Picture/", std::make_unique<RecordingPlayer>(log));
    const TGiftRecord gift = FlashGift("fireworks.swf");
    EXPECT_EQ(queue.Add(&gift), 0);
    EXPECT_EQ(queue.Add(&gift), 1);
    EXPECT_EQ(queue.Add(nullptr), -1);
    EXPECT_EQ(queue.Files(),
              QStringList({"/p/Picture/Gift30/fireworks.swf", "/p/Picture/Gift30/fireworks.swf"}));
}

}  // namespace
}  // namespace kal::room
