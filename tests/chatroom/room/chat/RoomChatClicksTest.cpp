// The room message pane's clicks on a recording surface: the link keys, what a left click on a
// name, a room, a flash gift or a web address does, the user menu, the edit menu; the face
// picker's placement, its VIP group and one picker at a time.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <vector>

#include "RecordingSurface.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/RoomRecords.h"
#include "chatroom/room/chat/RoomFacePicker.h"
#include "chatroom/room/chat/SelectEmotion.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "support/OpenedUrls.h"

namespace kal::room {
namespace {

using test::RecordingSurface;

// One key and what each of the three parsers must give for it, so a row also tells which parsers
// must leave the key alone. No flash gift is -1, because 0 is a valid gift number, and no user is
// 0. The room column also tells apart a web address, a key of another kind (kNoRoom) and a key
// that cannot be read (kNoKey).
struct KeyCase {
    const char* key;
    int room;
    int flash;
    int user;
};

// Keys as the lines build them ("link[...]"), as members could write them, and broken ones.
const KeyCase kKeys[] = {
    {"link[RoomID:1234]", 1234, -1, 0},
    {"about:link[RoomID:7]", 7, -1, 0},
    {"link[ RoomID:1234 ]", 1234, -1, 0},
    {"link[RoomID:abc]", TKalRoomChatEdit::kNoKey, -1, 0},
    {"link[RoomID:]", TKalRoomChatEdit::kNoKey, -1, 0},
    {"link[RoomID:99999999999]", TKalRoomChatEdit::kNoKey, -1, 0},
    {"link[PlayFlash:0]", TKalRoomChatEdit::kNoRoom, 0, 0},
    {"link[PlayFlash:12]", TKalRoomChatEdit::kNoRoom, 12, 0},
    {"link[PlayFlash:x]", TKalRoomChatEdit::kNoRoom, -1, 0},
    {"link[xPlayFlash:3]", TKalRoomChatEdit::kNoRoom, -1, 0},
    {"link[12345]", TKalRoomChatEdit::kNoRoom, -1, 12345},
    {"about:link[12345]", TKalRoomChatEdit::kNoRoom, -1, 12345},
    {"link[12345", TKalRoomChatEdit::kNoKey, -1, 0},
    {"link[甲[12]]", TKalRoomChatEdit::kNoRoom, -1, 0},
    {"", TKalRoomChatEdit::kNoKey, -1, 0},
    {"http://example.com/", TKalRoomChatEdit::kWebLink, -1, 0},
    {"www.example.com", TKalRoomChatEdit::kWebLink, -1, 0},
    {"http://evil.example/link[RoomID:5]", TKalRoomChatEdit::kWebLink, -1, 0},
    // A member's link may be https or in capitals: still a web address, never one of our keys.
    {"https://evil.example/link[RoomID:5]", TKalRoomChatEdit::kWebLink, -1, 0},
    {"HTTP://EVIL.EXAMPLE/link[PlayFlash:1]", TKalRoomChatEdit::kWebLink, -1, 0},
    {"https://evil.example/link[12]", TKalRoomChatEdit::kWebLink, -1, 0},
};

// Every parser gets every key. The room number 99999999999 does not fit in 32 bits and must count
// as unreadable instead of wrapping round to some other room.
TEST(RoomChatLinkKeys, ReadRoomsFlashGiftsAndUsers) {
    for (const KeyCase& c : kKeys) {
        EXPECT_EQ(TKalRoomChatEdit::ParseRoomLink(c.key), c.room) << c.key;
        EXPECT_EQ(TKalRoomChatEdit::ParseFlashLink(c.key), c.flash) << c.key;
        EXPECT_EQ(TKalRoomChatEdit::ParseUserLink(c.key), c.user) << c.key;
    }
}

// A pane on a recording surface that notes every event it raises.
class RoomChatClicks : public ::testing::Test {
protected:
    // Sets the handlers once for all tests, with user 100 as the pane's own user; other ids in the
    // links stand for other members.
    RoomChatClicks() : pane(&surface, nullptr) {
        pane.MyUserID = 100;
        pane.OnClickInRoom = [this](std::int32_t id) { rooms.push_back(id); };
        pane.OnClickPlayFlash = [this](std::int32_t id) { flashes.push_back(id); };
        pane.OnSelectUser = [this](QObject* sender, std::int32_t id) {
            EXPECT_EQ(sender, &pane);
            selected.push_back(id);
        };
        // Makes a handler that stores its event name with the sender and id, so one list keeps the
        // order across all four menu events.
        const auto note = [this](const char* name) {
            return [this, name](QObject* sender, std::int32_t id) {
                menuEvents.push_back({name, sender, id});
            };
        };
        pane.OnSelectGive = note("give");
        pane.OnUserInfo = note("info");
        pane.OnIsChat = note("ischat");
        pane.OnPosition = note("position");
    }
    // An open popup could otherwise reach into the next test. The edit menu is checked first
    // because a test may have set it to null.
    ~RoomChatClicks() override {
        pane.UserMenu->hide();
        if (pane.PMViewRight) pane.PMViewRight->hide();
    }

    // Covers the pane's own events only; addresses opened outside are counted in opened.urls.
    bool NothingRaised() const {
        return rooms.empty() && flashes.empty() && selected.empty() && menuEvents.empty();
    }

    struct MenuEvent {
        std::string name;
        QObject* sender;
        std::int32_t id;
    };
    // Declared before the pane, which holds a pointer to it, so it outlives the pane.
    RecordingSurface surface;
    TKalRoomChatEdit pane;
    std::vector<std::int32_t> rooms, flashes, selected;
    std::vector<MenuEvent> menuEvents;
    kal::test::OpenedUrls opened;
    const QPoint at{40, 40};
};

TEST_F(RoomChatClicks, ARoomLinkEntersTheRoomWithoutAMenu) {
    pane.LinkClick("link[RoomID:1234]", at);
    EXPECT_EQ(rooms, std::vector<std::int32_t>{1234});
    EXPECT_FALSE(pane.UserMenu->isVisible());
    EXPECT_TRUE(selected.empty());
}

TEST_F(RoomChatClicks, AFlashLinkPlaysTheGift) {
    pane.LinkClick("link[PlayFlash:0]", at);
    EXPECT_EQ(flashes, std::vector<std::int32_t>{0});
    EXPECT_FALSE(pane.UserMenu->isVisible());
}

// The click is still remembered in SelectedUserID, but no event is raised and no menu opens.
TEST_F(RoomChatClicks, TheOwnNameDoesNothing) {
    pane.LinkClick("link[100]", at);
    EXPECT_TRUE(NothingRaised());
    EXPECT_FALSE(pane.UserMenu->isVisible());
    EXPECT_EQ(pane.SelectedUserID, 100);
}

// The menu events carry the user of the latest name click, so the test clicks two names and looks
// at the ids.
TEST_F(RoomChatClicks, AnotherNameSelectsTheUserAndTheMenuRaisesItsEventsWithHim) {
    pane.LinkClick("link[12]", at);
    EXPECT_EQ(selected, std::vector<std::int32_t>{12});
    ASSERT_TRUE(pane.UserMenu->isVisible());
    const QList<QAction*> items = pane.UserMenu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "赠送用户");
    EXPECT_EQ(items[1]->text(), "用户资料");
    EXPECT_EQ(items[2]->text(), "拒绝聊天");
    EXPECT_EQ(items[3]->text(), "定位用户");
    // Triggered directly, without the mouse; the sender must be the menu item and not the pane.
    items[1]->trigger();
    ASSERT_EQ(menuEvents.size(), 1u);
    EXPECT_EQ(menuEvents[0].name, "info");
    EXPECT_EQ(menuEvents[0].sender, items[1]);
    EXPECT_EQ(menuEvents[0].id, 12);
    // The items read above are used again after this second click, so the menu must keep its
    // actions and only the user changes, from 12 to 13.
    pane.LinkClick("link[13]", at);
    items[0]->trigger();
    items[2]->trigger();
    items[3]->trigger();
    ASSERT_EQ(menuEvents.size(), 4u);
    EXPECT_EQ(menuEvents[1].name, "give");
    EXPECT_EQ(menuEvents[2].name, "ischat");
    EXPECT_EQ(menuEvents[3].name, "position");
    EXPECT_EQ(menuEvents[1].sender, items[0]);
    EXPECT_EQ(menuEvents[2].sender, items[2]);
    EXPECT_EQ(menuEvents[3].sender, items[3]);
    EXPECT_EQ(menuEvents[3].id, 13);
}

// A key that is no room, gift or web address falls through to the user parser, which gives 0 for a
// broken one. The selection event is still raised with that 0, once for each of the four keys.
TEST_F(RoomChatClicks, EverybodyAndBrokenKeysSelectUserZeroWithoutAMenu) {
    for (const char* key : {"link[0]", "link[RoomID:abc]", "link[PlayFlash:x]", "link[甲[12]]"}) {
        pane.LinkClick(key, at);
        EXPECT_FALSE(pane.UserMenu->isVisible()) << key;
    }
    EXPECT_EQ(selected, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(rooms.empty());
    EXPECT_TRUE(flashes.empty());
}

// The address has to stand at the very start of the key. The last two keys hold one further in and
// open nothing, which leaves three of the five.
TEST_F(RoomChatClicks, WebLinksOpenOutsideOnlyWhenTheyStartAsWebAddresses) {
    for (const char* key : {"http://example.com/a", "www.example.com", "https://example.com/b",
                            "see http://example.com/c", "link[www.example.com]"}) {
        pane.LinkClick(key, at);
    }
    ASSERT_EQ(opened.urls.size(), 3u);
    EXPECT_EQ(opened.urls[0], QUrl("http://example.com/a"));
    EXPECT_EQ(opened.urls[1], QUrl("http://www.example.com"));
    EXPECT_EQ(opened.urls[2], QUrl("https://example.com/b"));
    EXPECT_TRUE(NothingRaised());
    EXPECT_FALSE(pane.UserMenu->isVisible());
}

// The web address test has to come before the search for our keys, or the first link would enter
// room 5. Capitals in the scheme must not get round it.
TEST_F(RoomChatClicks, AMembersWebLinkDressedAsOurKeysOnlyOpensOutside) {
    for (const char* key :
         {"https://evil.example/link[RoomID:5]", "HTTP://EVIL.EXAMPLE/link[PlayFlash:1]",
          "https://evil.example/link[12]"}) {
        pane.LinkClick(key, at);
    }
    EXPECT_TRUE(rooms.empty());
    EXPECT_TRUE(flashes.empty());
    EXPECT_FALSE(pane.UserMenu->isVisible());
    EXPECT_EQ(opened.urls.size(), 3u);
}

TEST_F(RoomChatClicks, ARightClickShowsTheEditMenuNeverTheUserMenu) {
    ASSERT_NE(pane.PMViewRight, nullptr);
    // The second argument tells a left click from a right one; false is the right button.
    pane.PopupMenuAt(at, false);
    EXPECT_TRUE(pane.PMViewRight->isVisible());
    EXPECT_FALSE(pane.UserMenu->isVisible());
    EXPECT_TRUE(NothingRaised());
}

// LinkClick returns false when it leaves the click to the caller, which then asks for a menu with
// PopupMenuAt. That falls back to the edit menu because the left one is null.
TEST_F(RoomChatClicks, WithoutALeftMenuALeftClickShowsTheEditMenu) {
    pane.PMViewLeft = nullptr;
    EXPECT_FALSE(pane.LinkClick("link[12]", at));
    pane.PopupMenuAt(at, true);
    EXPECT_TRUE(pane.PMViewRight->isVisible());
    EXPECT_FALSE(pane.UserMenu->isVisible());
}

// A right click has no fallback: it must not bring up the user menu instead.
TEST_F(RoomChatClicks, WithoutAnEditMenuARightClickShowsNothing) {
    pane.PMViewRight = nullptr;
    pane.PopupMenuAt(at, false);
    EXPECT_FALSE(pane.UserMenu->isVisible());
    EXPECT_TRUE(NothingRaised());
}

// --- the face picker ---

struct PlaceCase {
    // Global coordinates; the screen is given as left, top, width and height.
    QPoint cursor;
    QRect screen;
    QPoint place;
};

// Each axis is settled on its own: if the picker would pass the screen's edge, its size is taken
// off the cursor position, and the result is then held at the screen's top left. For x = 1900,
// 1900 + 456 = 2356 is past 1920, so x becomes 1444. At 1464 the picker ends exactly on 1920 and
// stays. On the screen 400 wide, 10 - 456 is negative and becomes 0.
TEST(RoomFacePickerPlace, OpensAtTheCursorMovedBackOntoTheScreen) {
    const QSize picker(456, 240);
    const PlaceCase cases[] = {
        {{100, 100}, {0, 0, 1920, 1080}, {100, 100}},
        // Near the bottom right corner: above and to the left of the cursor.
        {{1900, 1000}, {0, 0, 1920, 1080}, {1444, 760}},
        {{1900, 100}, {0, 0, 1920, 1080}, {1444, 100}},
        {{1464, 840}, {0, 0, 1920, 1080}, {1464, 840}},
        // A screen narrower than the picker's flip: its top left corner stays on the screen.
        {{10, 10}, {0, 0, 400, 200}, {0, 0}},
        {{300, 150}, {0, 0, 600, 300}, {0, 0}},
        // A second screen to the right of the first.
        {{3150, 1000}, {1920, 0, 1280, 1024}, {2694, 760}},
        {{1930, 10}, {1920, 0, 1280, 1024}, {1930, 10}},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(TRoomFacePicker::PickerPosition(c.cursor, picker, c.screen), c.place)
            << c.cursor.x() << "," << c.cursor.y();
    }
}

// Writes the VIP level straight into the record's bytes as a 16-bit number; 0 is no VIP.
TUserInfo_Chat Member(std::uint16_t vip) {
    TUserInfo_Chat user;
    user.SetUserID(100);
    records::SetU16(&user.Bytes[TRoomFacePicker::kVipAt], vip);
    return user;
}

// The picture need not exist: the tests that use this face only pass its path along.
TEmotionInfo Smile() {
    TEmotionInfo face;
    face.Id = "0123456789abcdef0123456789abcdef";
    face.FileOrg = "/kal/Picture/Face/0123456789abcdef0123456789abcdef.gif";
    return face;
}

// Groups count from 0, so group 2 is the third. The picker looks at OwnUser at each choice, which
// lets the test change the user on one picker.
TEST(RoomFacePickerVip, TheThirdGroupIsRefusedToAUserWhoIsNoVip) {
    std::vector<std::string> inserted;
    std::vector<bool> refused;
    TRoomFacePicker picker(nullptr, [&](const TEmotionInfo& f) { inserted.push_back(f.FileOrg); });
    picker.OnVipFaceRefused = [&](bool r) { refused.push_back(r); };
    // OwnUser only points at these records, so they have to live as long as the picker uses them.
    const TUserInfo_Chat plain = Member(0), vip = Member(3);

    picker.OwnUser = &plain;
    picker.FaceChosen(2, Smile());
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(refused, std::vector<bool>{true});
    // The other two groups are open to everyone, and choosing from them raises no refusal.
    picker.FaceChosen(0, Smile());
    picker.FaceChosen(1, Smile());
    EXPECT_EQ(inserted.size(), 2u);

    picker.OwnUser = &vip;
    picker.FaceChosen(2, Smile());
    EXPECT_EQ(inserted.size(), 3u);
    EXPECT_EQ(refused.size(), 1u);

    picker.OwnUser = nullptr;  // no own record: no VIP
    picker.FaceChosen(2, Smile());
    EXPECT_EQ(inserted.size(), 3u);
    EXPECT_EQ(refused.size(), 2u);
}

TEST(RoomFacePickerVip, APanePutsAPickedFaceAtItsEndAndRefusesTheVipGroupToo) {
    RecordingSurface surface;
    TKalRoomChatEdit pane(&surface, nullptr);
    std::vector<bool> refused;
    pane.OnVipFaceRefused = [&](bool r) { refused.push_back(r); };
    const TUserInfo_Chat plain = Member(0);
    pane.FacePicker().OwnUser = &plain;
    // The refusal is raised by the picker, so it is given the pane's handler here by hand.
    pane.FacePicker().OnVipFaceRefused = pane.OnVipFaceRefused;
    pane.FacePicker().FaceChosen(2, Smile());
    EXPECT_EQ(refused, std::vector<bool>{true});
    EXPECT_TRUE(surface.lines.isEmpty());
    pane.FacePicker().FaceChosen(0, Smile());
    ASSERT_EQ(surface.lines.size(), 1);
    // The tag goes in with a space before it, which keeps the face apart from the text it follows.
    EXPECT_EQ(surface.lines[0],
              R"( <IMG src="/kal/Picture/Face/0123456789abcdef0123456789abcdef.gif">)");
}

// A face folder of the test's own: one group of one face, and a VIP group.
class RoomFacePickerWindows : public ::testing::Test {
protected:
    // Builds the smallest catalogue that loads: pictures first, then the XML that names them, then
    // the catalogue that reads both.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + "/";
        QImage still(20, 20, QImage::Format_RGB32);
        still.fill(Qt::yellow);
        ASSERT_TRUE(still.save(folder + "a.bmp"));
        // Qt can read GIF but not write it, so PNG data is stored under the .gif name the
        // catalogue asks for; a single frame is enough here.
        ASSERT_TRUE(still.save(folder + "0123456789abcdef0123456789abcdef.gif", "PNG"));
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the catalogue reads it.
        std::ofstream((folder + "Face.xml").toStdString())
            << R"(<?xml version="1.0" encoding="utf-8"?><FACESETTING>)"
            << R"(<CUSTOMFACEGROUP name="默认"><FACE id="0123456789abcdef0123456789abcdef" )"
            << R"(tip="笑"><FILEORG>0123456789abcdef0123456789abcdef.gif</FILEORG>)"
            << R"(<FILEFIXED>a.bmp</FILEFIXED></FACE></CUSTOMFACEGROUP>)"
            << R"(<CUSTOMFACEGROUP name="VIP"/></FACESETTING>)";
        catalogue.emplace(folder.toStdString());
        ASSERT_EQ(catalogue->Groups().size(), 2u);
    }

    QTemporaryDir dir;
    // Optional because the catalogue can only be built once the folder has been filled.
    std::optional<TEmotion> catalogue;
};

TEST_F(RoomFacePickerWindows, ANewPickerClosesTheOneBefore) {
    QWidget owner;
    owner.show();
    TRoomFacePicker picker(&owner, [](const TEmotionInfo&) {});
    picker.Emotion = &*catalogue;
    picker.ShowFacePickerAt(nullptr, {10, 10});
    // A QPointer turns null when its window is deleted, so it can be asked about the first picker
    // even after that.
    const QPointer<TfrmSelectEmotion> first = picker.FacePicker;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    picker.ShowFacePickerAt(nullptr, {20, 20});
    ASSERT_TRUE(picker.FacePicker);
    EXPECT_NE(picker.FacePicker, first);
    EXPECT_TRUE(picker.FacePicker->isVisible());
    // Either way of closing will do: the first picker may be deleted already or only hidden.
    EXPECT_TRUE(!first || !first->isVisible());
}

// Emotion is left unset, and asking for a picker must then do nothing rather than open an empty
// window.
TEST_F(RoomFacePickerWindows, WithoutACatalogueNoPickerOpens) {
    TRoomFacePicker picker(nullptr, [](const TEmotionInfo&) {});
    picker.ShowFacePickerAt(nullptr, {10, 10});
    EXPECT_FALSE(picker.FacePicker);
}

}  // namespace
}  // namespace kal::room
