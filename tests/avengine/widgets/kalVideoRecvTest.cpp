// The received-video panel clicked through offscreen: its buttons, hints and icons, the
// caption cut, snapshots into the data folder, the enlarged window and moving with the mouse.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "avengine/BmpFile.h"
#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/frmKALBigVideo.h"
#include "avengine/widgets/kalVideoRecv.h"
#include "platform/base/Gbk.h"
#include "support/ProgramFolder.h"
#include "tests/avengine/widgets/Frames.h"

namespace kal {
namespace {

namespace fs = std::filesystem;
using test::PictureFolder;

// A data folder of the test's own (KAL_DATA_DIR) for as long as it lives.
struct DataFolder {
    // Initialised before the constructor's body runs, so the folder exists by the time the
    // variable names it. The variable belongs to the whole process, so only one DataFolder may
    // live at a time, and it is declared ahead of the panel that takes its path from it.
    fs::path dir = test::MakeTempFolder(fs::temp_directory_path(), "kal-panel");
    DataFolder() { ::setenv("KAL_DATA_DIR", dir.c_str(), 1); }
    ~DataFolder() {
        ::unsetenv("KAL_DATA_DIR");
        fs::remove_all(dir);
    }
};

// Binary mode keeps the bytes exact for comparison with BmpFileBytes. A file that can't be opened
// gives an empty vector and no error.
std::vector<std::uint8_t> ReadFile(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The installed pictures (build/bin/Picture), where the chat windows point the panels.
struct Captured {
    // The count grows with each event, while enable and file are overwritten and so describe the
    // latest one only.
    int calls = 0;
    bool enable = false;
    std::string file;
};

void Record(TkalVideoRecv& panel, Captured& c) {
    // Holds c by reference, so c must still exist whenever the panel raises the event.
    panel.OnCaptureVideo = [&c](std::uint32_t, const std::string&, bool enable,
                                const std::string& message) {
        ++c.calls;
        c.enable = enable;
        c.file = message;
    };
}

TEST(kalVideoRecv, TheCaptionIsCutToTwelveBytesOnCharacterBoundaries) {
    struct Case {
        const char* nick;
        const char* caption;
    };
    // The limit counts GBK bytes, where these Chinese characters take two each, not UTF-8 bytes,
    // where they take three. "ab" and five characters are 2 + 10 = 12 in GBK but 17 in UTF-8. With
    // "abc" the fifth character would end at byte 13, so the cut falls at 11.
    const Case cases[] = {
        {"abcdefghijklmn", "abcdefghijkl"},  // 14 ASCII letters: 12
        {"ab你好吗我很好", "ab你好吗我很"},  // "ab" and five of six two-byte characters
        {"abc你好吗我很好", "abc你好吗我"},  // a character that would take byte 13 stays out
        {"短名", "短名"},
        {"", ""},
    };
    TkalVideoRecv panel;
    for (const Case& c : cases) {
        panel.SetCaption(c.nick);
        EXPECT_EQ(panel.Caption().toStdString(), c.caption) << c.nick;
        EXPECT_LE(Gbk::FromUtf8(panel.Caption().toStdString()).size(), 12u);
    }
    // StartVideo puts the nickname through the same cut as SetCaption, and StopVideo clears it.
    panel.StartVideo(7, "abcdefghijklmn", 0, false, 0, 0);
    EXPECT_EQ(panel.Caption(), QStringLiteral("abcdefghijkl"));
    panel.StopVideo();
    EXPECT_TRUE(panel.Caption().isEmpty());
}

TEST(kalVideoRecv, ButtonsCarryThePartsIconsHintsAndPlaces) {
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 1);
    struct Case {
        TPanelButton which;
        int icon;
        const char* hint;
        QPoint place;
        bool hidden;
    };
    const int w = TkalVideoRecv::kWidth;
    const int h = TkalVideoRecv::kHeight;
    // The panel is 142 x 160 and a button 18 x 18, so w - 21 = 121 leaves 3 pixels at the right
    // edge and h - 21 = 139 leaves 3 at the bottom. Shrink and Enlarge share one place, so just
    // one of them may be visible at a time.
    const Case cases[] = {
        {TPanelButton::Shrink, 0, "缩小视频", {w - 21, 3}, true},
        {TPanelButton::Enlarge, 1, "放大视频", {w - 21, 3}, false},
        {TPanelButton::Close, 3, "返回原位", {3, 3}, true},
        {TPanelButton::VideoSwitch, 5, "允许视频", {45, h - 21}, false},
        {TPanelButton::AudioSwitch, 7, "允许音频", {62, h - 21}, false},
        {TPanelButton::Snapshot, 9, "视频照像", {3, h - 21}, false},
        {TPanelButton::Record, 10, "视频录像", {24, h - 21}, false},
    };
    for (const Case& c : cases) {
        QToolButton* b = panel.Button(c.which);
        SCOPED_TRACE(b->objectName().toStdString());
        // The index is kept as a property of the button, so the choice of icon can be checked even
        // where no pictures are installed; the icon itself is checked only when the folder was
        // found.
        EXPECT_EQ(b->property("iconIndex").toInt(), c.icon);
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.hint));
        EXPECT_EQ(b->pos(), c.place);
        EXPECT_EQ(b->size(), QSize(18, 18));
        EXPECT_EQ(b->isHidden(), c.hidden);
        if (!PictureFolder().empty()) {
            EXPECT_FALSE(b->icon().isNull()) << "icon " << c.icon << " from the installed pictures";
        }
    }
    EXPECT_EQ(panel.size(), QSize(142, 160));
    // The area is 136 x 112: 3 pixels are left on either side, 22 above for the caption and 26
    // below for the row of buttons.
    EXPECT_EQ(panel.VideoArea()->geometry(), QRect(3, 22, w - 6, h - 48));

    // The switches flip their state, icon and hint, and tell the owner.
    std::vector<std::pair<bool, int>> video;
    std::vector<bool> audio;
    // This number comes back as the last argument of the switch events, which is why both video
    // entries below carry a 4.
    panel.SetMicPosition(4);
    panel.OnVideoSwitch = [&](TkalVideoRecv&, bool on, int pos) { video.emplace_back(on, pos); };
    panel.OnAudioSwitch = [&](TkalVideoRecv&, bool on, int) { audio.push_back(on); };
    // The switch starts as on with icon 5, so the first click reports false and shows icon 4, and
    // the second click reports true again.
    QTest::mouseClick(panel.Button(TPanelButton::VideoSwitch), Qt::LeftButton);
    EXPECT_EQ(panel.Button(TPanelButton::VideoSwitch)->property("iconIndex").toInt(), 4);
    EXPECT_EQ(panel.Button(TPanelButton::VideoSwitch)->toolTip(), QStringLiteral("禁止视频"));
    QTest::mouseClick(panel.Button(TPanelButton::VideoSwitch), Qt::LeftButton);
    EXPECT_EQ(panel.Button(TPanelButton::VideoSwitch)->toolTip(), QStringLiteral("允许视频"));
    QTest::mouseClick(panel.Button(TPanelButton::AudioSwitch), Qt::LeftButton);
    EXPECT_EQ(panel.Button(TPanelButton::AudioSwitch)->property("iconIndex").toInt(), 6);
    EXPECT_EQ(panel.Button(TPanelButton::AudioSwitch)->toolTip(), QStringLiteral("禁止音频"));
    EXPECT_EQ(video, (std::vector<std::pair<bool, int>>{{false, 4}, {true, 4}}));
    EXPECT_EQ(audio, std::vector<bool>{false});

    // Not recording: the record button asks the owner.
    int asked = 0;
    panel.OnReqRecordAV = [&](std::uint32_t, const std::string&, bool enable,
                              const std::string& m) {
        ++asked;
        EXPECT_FALSE(enable);
        EXPECT_TRUE(m.empty());
    };
    QTest::mouseClick(panel.Button(TPanelButton::Record), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

TEST(kalVideoRecv, ThePopupMenuRaisesItsEvents) {
    TkalVideoRecv panel;
    std::vector<std::string> raised;
    panel.OnSelectUser = [&](TkalVideoRecv&) { raised.push_back("select"); };
    panel.OnSelectGive = [&](TkalVideoRecv&) { raised.push_back("give"); };
    panel.OnDispInfo = [&](TkalVideoRecv&) { raised.push_back("info"); };
    panel.OnDisableChat = [&](TkalVideoRecv&) { raised.push_back("disable"); };
    QStringList texts;
    // The actions are triggered directly, without opening the menu. The separator is triggered too
    // and raises nothing, hence five texts but four events.
    for (QAction* a : panel.PopupMenu()->actions()) {
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        a->trigger();
    }
    EXPECT_EQ(texts,
              (QStringList{"选中聊天用户", "选中赠送用户", "查看用户资料", "-", "屏蔽文字信息"}));
    EXPECT_EQ(raised, (std::vector<std::string>{"select", "give", "info", "disable"}));
}

// The close button: a closing panel (microphone type 2 or more) raises OnCloseVideo; Stop
// resets the type to 0, so the close button of a stopped panel raises OnHomeVideo.
TEST(kalVideoRecv, StopMakesTheCloseButtonRaiseOnHomeVideo) {
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 2);
    EXPECT_EQ(panel.Button(TPanelButton::Close)->property("iconIndex").toInt(), 2);
    EXPECT_EQ(panel.Button(TPanelButton::Close)->toolTip(), QStringLiteral("关闭视频"));
    int home = 0;
    int close = 0;
    // Both handlers are set and counted, so each click shows which event was raised and also that
    // the other one was not.
    panel.OnHomeVideo = [&](TkalVideoRecv&) { ++home; };
    panel.OnCloseVideo = [&](TkalVideoRecv&) { ++close; };
    panel.StartVideo(9, "friend", 0, false, 0, 0);
    // click() acts on the button itself, so it works although the panel is never shown.
    panel.Button(TPanelButton::Close)->click();
    EXPECT_EQ(close, 1);
    EXPECT_EQ(home, 0);
    panel.StopVideo();
    EXPECT_EQ(panel.InMicType(), 0);
    EXPECT_EQ(panel.UserID(), 0u);
    panel.Button(TPanelButton::Close)->click();
    EXPECT_EQ(close, 1);
    EXPECT_EQ(home, 1);
}

TEST(kalVideoRecv, WithoutACloseHandlerAClosingPanelStopsItself) {
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 3);
    panel.StartVideo(9, "friend", 0, false, 0, 0);
    // With type 3 and no OnCloseVideo handler nobody else would end the video, so CloseVideo falls
    // back to stopping the panel and its display.
    panel.CloseVideo();
    EXPECT_FALSE(panel.VideoActive());
    EXPECT_FALSE(panel.Display().Active());
}

// Snapshots go to the data folder's Picture/, numbered on from the first free name; the
// nickname, another user's text, is one harmless name inside that folder.
TEST(kalVideoRecv, SnapshotsTakeTheFirstFreeNumberInTheDataFoldersPictureFolder) {
    // Comes before the panel so that the variable is set when the panel looks for its folder, and
    // so that the folder is removed only after the panel is gone.
    DataFolder data;
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 1);
    const fs::path folder = data.dir / "Picture";
    EXPECT_EQ(panel.CapPicturePath(), folder);
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the panel looks for a free number.
    std::ofstream(folder / "li001.bmp") << "first";
    std::ofstream(folder / "li002.bmp") << "second";
    Captured c;
    Record(panel, c);
    panel.StartVideo(11, "li", 0, false, 0, 0);

    QTest::mouseClick(panel.Button(TPanelButton::Snapshot), Qt::LeftButton);
    EXPECT_EQ(c.calls, 1);
    EXPECT_TRUE(c.enable);
    EXPECT_EQ(c.file, (folder / "li003.bmp").string());
    // No picture yet: the blank 160 x 120 source.
    const std::vector<std::uint8_t> black(160 * 120 * 3, 0);
    EXPECT_EQ(ReadFile(folder / "li003.bmp"), BmpFileBytes(black.data(), 160, 120));

    // The snapshot takes the source picture: the file must hold 176 x 144 although the panel shows
    // the frame scaled down to 136 x 112.
    const auto bgr = PatternFrame(4, 176, 144);
    const auto frame = test::DecodedFrame(bgr, 176, 144, 1);
    panel.Display().ShowFrame(frame.data(), frame.size());
    QTest::mouseClick(panel.Button(TPanelButton::Snapshot), Qt::LeftButton);
    EXPECT_EQ(c.file, (folder / "li004.bmp").string());
    EXPECT_EQ(ReadFile(folder / "li004.bmp"), BmpFileBytes(bgr.data(), 176, 144));
    // "first" has 5 bytes and "second" 6, so the sizes show that neither file was overwritten.
    EXPECT_EQ(ReadFile(folder / "li001.bmp").size(), 5u) << "what was there stays";
    EXPECT_EQ(ReadFile(folder / "li002.bmp").size(), 6u);
}

TEST(kalVideoRecv, AHostileNicknameStaysInsideTheFolderAndAFailedSnapshotIsNotReportedAsSaved) {
    DataFolder data;
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 1);
    Captured c;
    Record(panel, c);
    // The Picture folder isn't created beforehand here, so the first snapshot has to make it. The
    // parent must be exactly that folder: a nickname that kept its separators would give the path
    // another parent.
    for (const char* nick : {"../x", "..", "a/../../b", "/etc/passwd"}) {
        SCOPED_TRACE(nick);
        panel.StartVideo(12, nick, 0, false, 0, 0);
        panel.CaptureVideo();
        EXPECT_TRUE(c.enable);
        EXPECT_EQ(fs::path(c.file).parent_path(), data.dir / "Picture");
        EXPECT_TRUE(fs::exists(c.file));
    }
    // Where "../x" would land if it were joined to the folder as it stands: Picture/../x001.bmp is
    // x001.bmp in the data folder.
    EXPECT_FALSE(fs::exists(data.dir / "x001.bmp"));

    // A file where the folder should be: nothing can be saved, and nothing is claimed.
    panel.SetCapPicturePath(data.dir / "occupied");
    std::ofstream(data.dir / "occupied") << "a file";
    panel.StartVideo(12, "li", 0, false, 0, 0);
    panel.CaptureVideo();
    // The loop left enable true and file filled, so false and an empty name prove that the failed
    // snapshot raised the event too.
    EXPECT_FALSE(c.enable);
    EXPECT_TRUE(c.file.empty());
}

TEST(kalVideoRecv, TheEnlargedWindowSnapsToStepsOf44By36) {
    struct Case {
        int requested;
        int width, height;
    };
    // The requested width is divided by 44 and rounded down, then kept within 3 to 15 steps: 300
    // gives 6 steps, 264 x 216, and 659 gives 14, not 15. The height follows from the steps, so
    // the 200 passed to resize has no effect.
    const Case cases[] = {
        {1000, 660, 540},  // 15 steps at most
        {100, 132, 108},   // 3 steps at least
        {300, 264, 216},  {176, 176, 144}, {659, 616, 504},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Has to come from new, because the window deletes itself when it is closed.
        auto* window = new TfrmKALBigVideo;
        EXPECT_EQ(window->windowTitle(), QStringLiteral("大视频"));
        window->show();
        // Attached after show(), so it records only what the resize causes. One resize may emit
        // more than once, so the last signal counts.
        QSignalSpy sized(window, &TfrmKALBigVideo::DisplaySizeChanged);
        window->resize(c.requested, 200);
        EXPECT_EQ(window->size(), QSize(c.width, c.height));
        EXPECT_EQ(window->pnlVideo()->size(), QSize(c.width, c.height));
        ASSERT_FALSE(sized.isEmpty());
        EXPECT_EQ(sized.last(), (QList<QVariant>{c.width, c.height}));
        window->close();  // frees itself
    }
    // 43 holds no whole step and is raised to 3; 880 would be 20 steps and is lowered to 15.
    EXPECT_EQ(TfrmKALBigVideo::StepsFor(43), 3);
    EXPECT_EQ(TfrmKALBigVideo::StepsFor(44 * 20), 15);
}

TEST(kalVideoRecv, EnlargingMovesThePictureIntoTheWindowAndClosingBringsItBack) {
    TkalVideoRecv panel;
    panel.Init(PictureFolder(), 1);
    panel.show();
    QTest::mouseClick(panel.Button(TPanelButton::Enlarge), Qt::LeftButton);
    EXPECT_EQ(panel.BigVideo(), nullptr) << "only while active";

    panel.StartVideo(5, "friend", 0, false, 0, 0);
    QTest::mouseClick(panel.Button(TPanelButton::Enlarge), Qt::LeftButton);
    // A QPointer turns null when the window is deleted, which makes the check after closing
    // possible; a plain pointer would dangle there.
    QPointer<TfrmKALBigVideo> window = panel.BigVideo();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(panel.Display().parentWidget(), window->pnlVideo());
    EXPECT_TRUE(panel.Display().Active());
    QTest::mouseClick(panel.Button(TPanelButton::Enlarge), Qt::LeftButton);
    EXPECT_EQ(panel.BigVideo(), window.data()) << "one window at a time";

    const auto frame = test::PatternDecoded(6, 176, 144, 1);
    panel.Display().ShowFrame(frame.data(), frame.size());
    EXPECT_EQ(panel.ShownPicture().size(), QSize(176, 144));
    // No new frame is sent: the resize alone must scale the last one again, and frame number 6
    // must still be readable from the result.
    window->resize(264, 216);
    EXPECT_EQ(panel.ShownPicture().size(), QSize(264, 216));
    EXPECT_EQ(test::ScaledPatternNumber(panel.ShownPicture(), 176, 144), 6u);

    window->close();
    // Closing only schedules the deletion, and this call carries it out at once. The display must
    // have left the window by then, since Qt deletes a widget's children along with it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(panel.BigVideo(), nullptr);
    EXPECT_EQ(panel.Display().parentWidget(), panel.VideoArea());
    EXPECT_TRUE(panel.Display().Active());
    // Back in the panel, the same frame is scaled to the panel's own area again and not to the
    // size the window last had.
    panel.Display().ShowFrame(frame.data(), frame.size());
    EXPECT_EQ(panel.ShownPicture().size(), QSize(136, 112));
}

TEST(kalVideoRecv, TheOwnPanelIsCompact) {
    TkalVideoRecv panel;
    panel.SetIsSelf(true);
    panel.Init(PictureFolder(), 1);
    // Caption strip, picture and bottom margin. Without the row of buttons the own panel is 23
    // pixels lower than the usual 160.
    EXPECT_EQ(panel.height(), 22 + 112 + 3);
    EXPECT_EQ(panel.VideoArea()->geometry(), QRect(3, 22, 136, 112));
    EXPECT_TRUE(panel.Button(TPanelButton::Snapshot)->isHidden());
}

TEST(kalVideoRecv, PointerZonesOfAMovablePanel) {
    struct Case {
        int x, y;
        TPanelZone zone;
    };
    // Corners win over the edges they touch. Near the borders x = 3 is still Left and x = 139 =
    // 142 - 3 already Right, while y = 4 is Top and y = 156 = 160 - 4 Bottom. In the caption 66 is
    // inside and 67 outside, y = 19 inside and y = 20 outside.
    const Case cases[] = {
        {2, 2, TPanelZone::TopLeft},      {140, 158, TPanelZone::BottomRight},
        {2, 158, TPanelZone::BottomLeft}, {140, 2, TPanelZone::TopRight},
        {3, 80, TPanelZone::Left},        {139, 80, TPanelZone::Right},
        {70, 4, TPanelZone::Top},         {70, 156, TPanelZone::Bottom},
        {30, 10, TPanelZone::Caption},    {66, 19, TPanelZone::Caption},
        {67, 10, TPanelZone::None},       {25, 10, TPanelZone::None},
        {70, 80, TPanelZone::None},       {30, 20, TPanelZone::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelZoneAt(c.x, c.y, 142, 160), c.zone) << c.x << ", " << c.y;
}

// Positions are in the widget's own coordinates, and the global one is worked out from where the
// widget is at that moment. button is the one that changed, so a drag passes NoButton there and
// the held button in buttons. sendEvent delivers at once, so results can be checked straight
// afterwards.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

TEST(kalVideoRecv, AMovablePanelIsMovedAndResizedWithTheLeftButton) {
    QWidget window;
    window.resize(600, 400);
    // The window owns the panel as its child and deletes it.
    auto* panel = new TkalVideoRecv(&window);
    panel->move(100, 100);
    window.show();

    Mouse(panel, QEvent::MouseButtonPress, {30, 10}, Qt::LeftButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseMove, {50, 30}, Qt::NoButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseButtonRelease, {50, 30}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel->pos(), QPoint(100, 100)) << "not movable";

    panel->SetHasMove(true);
    // A move with no button held changes only the cursor, which shows what a press at that point
    // would do.
    Mouse(panel, QEvent::MouseMove, {30, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel->cursor().shape(), Qt::SizeAllCursor);
    Mouse(panel, QEvent::MouseButtonPress, {30, 10}, Qt::LeftButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseMove, {50, 30}, Qt::NoButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseButtonRelease, {50, 30}, Qt::LeftButton, Qt::NoButton);
    // Dragging from (30, 10) to (50, 30) adds 20 to both coordinates. The release, sent at the
    // same local point after the panel has moved, must not shift it a second time.
    EXPECT_EQ(panel->pos(), QPoint(120, 120));

    Mouse(panel, QEvent::MouseMove, {140, 158}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel->cursor().shape(), Qt::SizeFDiagCursor);
    Mouse(panel, QEvent::MouseButtonPress, {140, 158}, Qt::LeftButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseMove, {170, 178}, Qt::NoButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseButtonRelease, {170, 178}, Qt::LeftButton, Qt::NoButton);
    // The corner was pulled by 30 and 20, so 142 x 160 becomes 172 x 180 with the position
    // unchanged. The video area follows with the same margins: 172 - 6 = 166 and 180 - 48 = 132.
    EXPECT_EQ(panel->geometry(), QRect(120, 120, 172, 180));
    EXPECT_EQ(panel->VideoArea()->size(), QSize(166, 132));
}

}  // namespace
}  // namespace kal
