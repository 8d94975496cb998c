/*
 * Drives one chat room microphone panel through its public calls and through synthetic mouse
 * input, and checks what it shows, which events it raises and which files it writes. The fixture
 * builds the panel on temporary folders, a fake clock and fake speakers, so time passes only when
 * a test advances the clock and steps the video. Bind turns the panel's events into text lines in
 * an EventLog, which tests compare as a whole, so order and absence of events count too. Pictures
 * come from a PatternSender whose chunks go into the panel as network data would. Most tests put a
 * member on the panel with StartFor first, since an empty panel ignores presses and recording.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "avengine/kalAVSend.h"
#include "avengine/widgets/VideoDisplay.h"
#include "chatroom/media/RoomAVSend.h"
#include "chatroom/media/kalAVRecv.h"
#include "support/UdpCapture.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/avengine/widgets/Frames.h"
#include "tests/chatroom/media/PanelFeed.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr std::uint32_t kRelay = 0x0100007F;

// What the panel's events reported, one line each.
struct EventLog {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

// Hooks the listed events up to the log. The handlers hold the log by reference, so it has to
// exist whenever the panel raises one.
void Bind(TkalAVRecv& panel, EventLog& log) {
    // Builds a handler for events that carry only a user id; the name is captured as a pointer,
    // which is fine for the string literals passed here. A press for member 1001 becomes "select
    // 1001".
    const auto user = [&log](const char* name) {
        return [&log, name](TRoomMicPanel&, std::uint32_t id) {
            log.Add(std::string(name) + " " + std::to_string(id));
        };
    };
    panel.OnSelectUser = user("select");
    panel.OnCloseVideo = user("close");
    panel.OnHomeVideo = user("home");
    panel.OnPopupMenu = user("popup");
    panel.OnDispInfo = user("info");
    panel.OnDisableChat = user("disablechat");
    panel.OnCancelMic = user("cancelmic");
    panel.OnAddMicTime = user("addmictime");
    // The string argument of the switch events is left out of the line, so no test depends on it.
    // Switching video off in slot 2 gives "video 1001 off slot 2".
    const auto sw = [&log](const char* name) {
        return
            [&log, name](TRoomMicPanel&, std::uint32_t id, bool on, const std::string&, int slot) {
                log.Add(std::string(name) + " " + std::to_string(id) + " " + (on ? "on" : "off") +
                        " slot " + std::to_string(slot));
            };
    };
    panel.OnVideoSwitch = sw("video");
    panel.OnAudioSwitch = sw("audio");
    panel.OnOperateUser = [&log](TRoomMicPanel&, std::uint32_t id, int x, int y) {
        log.Add("operate " + std::to_string(id) + " " + std::to_string(x) + "," +
                std::to_string(y));
    };
    // Only the file name of the path is logged, because the folder is a temporary one that differs
    // between runs. An empty text shows as "[]", as in "askrecord 1001 [] 0".
    const auto text = [&log](const char* name) {
        return [&log, name](TRoomMicPanel&, std::uint32_t id, const std::string& t, bool on) {
            log.Add(std::string(name) + " " + std::to_string(id) + " [" +
                    fs::path(t).filename().string() + "] " + (on ? "1" : "0"));
        };
    };
    panel.OnRecordAV = text("record");
    panel.OnReqRecordAV = text("askrecord");
    panel.OnCaptureVideo = text("capture");
    panel.OnMessage = [&log](const QString& message) {
        log.Add("message " + message.toStdString());
    };
}

// A program folder whose icons tell apart the room panel's folder and the messenger's.
void WriteIcon(const fs::path& file, QColor colour) {
    // QImage::save makes no folders, so the tree has to exist first.
    fs::create_directories(file.parent_path());
    QImage image(18, 18, QImage::Format_RGB32);
    image.fill(colour);
    // The format is given explicitly because the callers pass names ending in .ico while the
    // content is PNG. A failed ASSERT leaves only this helper; SetUp carries on after it.
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Gives each test a fresh, visible panel in slot 2 with microphone type 1, its events bound to the
// log and nobody on it yet.
class MicPanel : public ::testing::Test {
protected:
    // The data folder variable is set before Init, so the picture path the panel ends up with lies
    // inside the temporary folder. The panel is shown because visibility checks and mouse input
    // need a visible widget.
    void SetUp() override {
        ::setenv("KAL_DATA_DIR", data_.Path().c_str(), 1);
        // The red part of a room icon encodes its number, so icon 2 is (20, 200, 0). The
        // messenger's icons are all blue, and reading the wrong folder shows up in a single pixel.
        for (int n = 0; n <= 5; ++n) {
            WriteIcon(program_.Path() / "Resource" / "RoomVideoRecv" / (std::to_string(n) + ".ico"),
                      QColor(10 * n, 200, 0));
            WriteIcon(program_.Path() / "Resource" / "VideoRecv" / (std::to_string(n) + ".ico"),
                      Qt::blue);
        }
        panel_.Init(program_.Path().string() + "/", 1);
        panel_.SetMicPosition(2);
        panel_.show();
        Bind(panel_, log_);
    }
    void TearDown() override { ::unsetenv("KAL_DATA_DIR"); }

    // ASSERT cannot be used in a function that returns a value, so a missing button is reported by
    // name and the null pointer still goes to the caller.
    QToolButton* Button(const char* name) {
        auto* b = panel_.findChild<QToolButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    QWidget* VideoArea() { return panel_.findChild<QWidget*>("pnl_VideoArea"); }
    // Reads the number the panel stored on the button, not the picture. A property that was never
    // set also reads as 0.
    int IconOf(const char* name) { return Button(name)->property("iconIndex").toInt(); }
    // Samples the middle of the 18 by 18 icon, which suffices because the test icons have one flat
    // colour.
    QColor IconColour(const char* name) {
        return Button(name)->icon().pixmap(18, 18).toImage().pixelColor(9, 9);
    }
    // The numbers 55 and 9100 and the relay address come back from Registration(), RelayPort() and
    // RelayIP(), where the audio test checks them.
    void StartFor(std::uint32_t id, const std::string& nick, bool own = false) {
        panel_.Start({id, nick}, own, 55, 9100, kRelay);
    }
    // Frames of the pattern through the jitter buffer, released after its delay.
    void Feed(int frames, int width = 176, int height = 144) {
        // Each frame is followed by 25 steps of 5 ms, so frames are 125 ms apart. The closing 1500
        // ms outlasts the buffer delay, so the last frame comes out too: Feed(3) moves the clock
        // by 375 + 1500 = 1875 ms.
        test::PatternSender sender(clock_);
        for (int n = 0; n < frames; ++n) {
            for (const auto& chunk : sender.Frame(static_cast<std::uint32_t>(n), width, height))
                panel_.AddVideoData(chunk.data(), chunk.size());
            for (int step = 0; step < 125; step += 5) {
                clock_.Advance(5);
                panel_.StepVideo();
            }
        }
        for (int step = 0; step < 1500; step += 5) {
            clock_.Advance(5);
            panel_.StepVideo();
        }
    }
    fs::path PictureFolder() const { return data_.Path() / "Picture"; }

    TempFolder program_{"kal-program"};
    TempFolder data_{"kal-data"};
    kal::test::FakeClock clock_{1000};
    kal::test::FakeDevices devices_;  // speakers of the test's own
    // Declared after the clock and the devices it is built from, since members are constructed in
    // this order and destroyed in reverse; the panel must not outlive either.
    TkalAVRecv panel_{nullptr, devices_.Backends(), clock_};
    EventLog log_;
};

// The panel corrects whatever size it is given. In these rows the picture keeps the ratio 11:9 and
// the panel adds 14 by 54 around it: 308 + 14 = 322 and 252 + 54 = 306. The asked width decides
// and the asked height does not: 10 by 900 still gives the smallest panel, 700 by 10 the largest.
TEST_F(MicPanel, AskedSizesFollowThePictureSteps) {
    struct Case {
        QSize asked;
        QSize panel;
        QSize video;
    } cases[] = {
        {{300, 50}, {322, 306}, {308, 252}},
        {{10, 900}, {190, 198}, {176, 144}},
        {{700, 10}, {674, 594}, {660, 540}},
        {{190, 198}, {190, 198}, {176, 144}},
    };
    for (const Case& c : cases) {
        panel_.resize(c.asked);
        EXPECT_EQ(panel_.size(), c.panel) << c.asked.width();
        EXPECT_EQ(panel_.VideoAreaSize(), c.video) << c.asked.width();
        EXPECT_EQ(VideoArea()->size(), c.video) << "the picture fills its area";
        EXPECT_EQ(panel_.Display()->size(), c.video);
    }
}

// Zoom doubles the picture, not the panel: 2 x 176 + 14 = 366 and 2 x 144 + 54 = 342. The second
// click goes back to the smallest size, and tooltip and icon name what the next click will do.
TEST_F(MicPanel, TheZoomButtonEnlargesOnceAndThenShrinksBack) {
    Button("btnZoom")->click();
    EXPECT_EQ(panel_.size(), QSize(366, 342));
    EXPECT_EQ(Button("btnZoom")->toolTip(), "缩小视频");
    EXPECT_EQ(IconOf("btnZoom"), 5);
    Button("btnZoom")->click();
    EXPECT_EQ(panel_.size(), QSize(190, 198)) << "enlarging again is not possible";
    EXPECT_EQ(Button("btnZoom")->toolTip(), "放大视频");
    EXPECT_EQ(IconOf("btnZoom"), 4);
    // From a larger panel the doubled width is capped at the largest size.
    panel_.resize(400, 1);
    // A width of 400 leaves about 386 for the picture; doubled, that is beyond the largest picture
    // of 660, so the panel stops at 660 + 14 = 674.
    Button("btnZoom")->click();
    EXPECT_EQ(panel_.size(), QSize(674, 594));
}

// Colours stand for icon numbers here: red 0, 20 and 40 mean icons 0, 2 and 4. A blue pixel would
// mean the icons came from VideoRecv.
TEST_F(MicPanel, TheButtonsReadTheRoomPanelsOwnIcons) {
    // The messenger's panel gives other meanings to the same numbers in VideoRecv/.
    EXPECT_EQ(IconColour("btnRecord"), QColor(0, 200, 0));
    EXPECT_EQ(IconColour("btnSnapshot"), QColor(20, 200, 0));
    EXPECT_EQ(IconColour("btnZoom"), QColor(40, 200, 0));
    EXPECT_EQ(Button("btnRecord")->toolTip(), "录像");
    EXPECT_EQ(Button("btnSnapshot")->toolTip(), "照相");
    EXPECT_EQ(Button("btnZoom")->toolTip(), "放大视频");

    TkalAVRecv bare(nullptr, devices_.Backends());  // no icons: the buttons stay empty
    bare.Init((data_.Path() / "nothing").string() + "/", 1);
    EXPECT_TRUE(bare.findChild<QToolButton*>("btnRecord")->icon().isNull());
}

// A faint level such as 5 is raised to 15 so that it can be seen, while real silence stays at 0
// and 30 passes unchanged. The getter and the progress bar must agree.
TEST_F(MicPanel, TheGaugeLiftsFaintLevels) {
    const std::pair<int, int> cases[] = {{5, 15}, {30, 30}, {0, 0}};
    for (const auto& [volume, shown] : cases) {
        panel_.SetVolume(volume);
        EXPECT_EQ(panel_.GaugeValue(), shown) << volume;
        EXPECT_EQ(panel_.findChild<QProgressBar*>("gauge")->value(), shown);
    }
}

// Milliseconds become whole seconds by dropping the rest, so 90500 shows 90. A nickname is cut to
// 16 bytes, with two bytes counted for each Chinese character, which leaves sixteen letters or
// eight such characters. The rows share one panel and their order matters: the last three expect
// the "1秒" text that the second row left behind.
TEST_F(MicPanel, MicCanUserShowsSecondsOrTheNicknameCutOnACharacterBoundary) {
    // Time up (below 1) puts the nickname back and leaves the last time shown.
    struct Case {
        std::int32_t ms;
        std::string nick;
        QString time;
        QString name;
    } cases[] = {
        {90500, "bob", "麦时:90秒", "bob"},
        {1000, "bob", "麦时:1秒", "bob"},
        {0, "abcdefghijklmnopqrst", "麦时:1秒", "abcdefghijklmnop"},
        {-5, "一二三四五六七八九十一二三四五六七八九十", "麦时:1秒", "一二三四五六七八"},
        // 1 + 2 x 8 bytes: the eighth character would end on byte 17, so it goes.
        {0, "a一二三四五六七八", "麦时:1秒", "a一二三四五六七"},
    };
    for (const Case& c : cases) {
        StartFor(7, c.nick);
        EXPECT_EQ(panel_.MicCanUser(), -1) << "Start sets the field only";
        // The label is hidden until the first SetMicCanUser, even though its text from the row
        // before is still there.
        EXPECT_FALSE(panel_.TimeShown());
        panel_.SetMicCanUser(c.ms);
        EXPECT_TRUE(panel_.TimeShown());
        EXPECT_EQ(panel_.TimeText(), c.time) << c.ms;
        EXPECT_EQ(panel_.NameText(), c.name) << c.nick;
        EXPECT_EQ(panel_.MicCanUser(), c.ms);
        // Stop hides the time label again, which the check at the top of the next row relies on.
        panel_.Stop();
    }
}

// Follows the label from empty slot to member and back. Start clears the slot caption in favour of
// the nickname, and Stop resets the user, address, gauge and time and brings the empty-slot text
// back.
TEST_F(MicPanel, TheNameLabelShowsTheSlotStateWhileNobodyIsOnIt) {
    EXPECT_EQ(panel_.NameText(), "当前无人");
    panel_.SetMicCaption(false);
    EXPECT_EQ(panel_.CaptionText(), "关 闭");
    StartFor(1001, "alice");
    EXPECT_EQ(panel_.CaptionText(), "");
    EXPECT_EQ(panel_.NameText(), "alice");
    EXPECT_TRUE(panel_.Active());
    EXPECT_EQ(panel_.UserID(), 1001u);
    EXPECT_EQ(panel_.IP(), kRelay);
    EXPECT_EQ(panel_.Port(), 9100);
    // Gives the gauge and the time label visible values first, so that the checks after Stop prove
    // a reset and not just an untouched start value.
    panel_.SetVolume(40);
    panel_.SetMicCanUser(5000);
    panel_.Stop();
    EXPECT_FALSE(panel_.Active());
    EXPECT_EQ(panel_.UserID(), 0u);
    EXPECT_EQ(panel_.IP(), 0u);
    EXPECT_EQ(panel_.Port(), 0);
    EXPECT_EQ(panel_.InMicType(), 0) << "not on a microphone after Stop";
    EXPECT_EQ(panel_.NameText(), "当前无人");
    EXPECT_FALSE(panel_.TimeShown());
    EXPECT_EQ(panel_.GaugeValue(), 0);
    panel_.Stop();  // twice: harmless
    panel_.SetMicCaption(true);
    EXPECT_EQ(panel_.CaptionText(), "当前无人");
}

TEST_F(MicPanel, PressesOnThePictureSelectOrOpenTheMembersMenu) {
    QTest::mouseClick(VideoArea(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseClick(VideoArea(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(log_.lines.empty()) << "nobody on the panel";

    StartFor(1001, "alice");
    const QPoint origin = panel_.mapToGlobal(QPoint(0, 0));
    // On the picture itself: the display passes the press to its area.
    QTest::mouseClick(panel_.Display(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(panel_.Display(), Qt::RightButton, {}, QPoint(30, 40));
    // The menu position is the press inside the picture added to the panel's screen origin, and 25
    // lower. With the panel at 100,100, a press at 30,40 would report 130,165.
    const std::vector<std::string> want = {"select 1001",
                                           "operate 1001 " + std::to_string(origin.x() + 30) + "," +
                                               std::to_string(origin.y() + 40 + 25)};
    EXPECT_EQ(log_.lines, want);

    log_.lines.clear();
    // A new Start over a member still on the panel takes effect without a Stop in between; only
    // the own flag makes the presses below silent.
    StartFor(1, "me", /*own=*/true);
    QTest::mouseClick(VideoArea(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(VideoArea(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(log_.lines.empty()) << "the own picture selects nobody";
}

// Both switches start as on, so the first click reports "off" and the second "on". Tooltip and
// icon number change together with the state.
TEST_F(MicPanel, TheHiddenSwitchesFlipTheirStateAndReport) {
    StartFor(1001, "alice");
    auto* video = Button("btnVideoSwitch");
    auto* audio = Button("btnAudioSwitch");
    EXPECT_FALSE(video->isVisible()) << "nothing shows the switches";
    // QAbstractButton::click works on a hidden button too, so the test can reach switches that the
    // panel never shows.
    video->click();
    EXPECT_EQ(video->toolTip(), "禁止视频");
    EXPECT_EQ(IconOf("btnVideoSwitch"), 4);
    video->click();
    EXPECT_EQ(video->toolTip(), "允许视频");
    EXPECT_EQ(IconOf("btnVideoSwitch"), 5);
    audio->click();
    EXPECT_EQ(audio->toolTip(), "禁止音频");
    // The fixture writes no icon file with number 6; the check works because it reads the stored
    // number and not the image.
    EXPECT_EQ(IconOf("btnAudioSwitch"), 6);
    Button("btnClose")->click();
    EXPECT_EQ(panel_.MicCanUser(), -1);
    const std::vector<std::string> want = {"video 1001 off slot 2", "video 1001 on slot 2",
                                           "audio 1001 off slot 2"};
    EXPECT_EQ(log_.lines, want) << "the close button raises nothing";
}

// Opening the menu first raises the popup event and asks the room for the member's state, then
// builds the captions from the answer. Each item then raises one event for the same member.
TEST_F(MicPanel, TheUserMenuAsksTheRoomAndRaisesItsItemsEvents) {
    // The room answers through the references. Setting disableChat makes the third item offer to
    // restore the text messages; the other flag is left as the panel passed it.
    panel_.OnPopupMenuState = [](TRoomMicPanel&, std::uint32_t, bool& disableChat, bool&) {
        disableChat = true;
    };
    StartFor(1001, "alice");
    Button("btnUserMenu")->click();
    auto* menu = panel_.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    std::vector<QString> captions;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) captions.push_back(a->text());
    EXPECT_EQ(captions, (std::vector<QString>{"选中聊天用户", "查看用户资料", "恢复文字信息",
                                              "抱用户下麦", "添加麦时"}));
    // Separators are triggered as well but raise nothing, so the log holds the popup line and then
    // one line for each of the five captions.
    for (QAction* a : menu->actions()) a->trigger();
    menu->hide();
    const std::vector<std::string> want = {"popup 1001",       "select 1001",    "info 1001",
                                           "disablechat 1001", "cancelmic 1001", "addmictime 1001"};
    EXPECT_EQ(log_.lines, want);
}

// The panel is 190 by 198, so coordinates 1, 188 and 196 lie one pixel in from the outermost one.
// Corners win over edges, and opposite corners share a diagonal cursor shape.
TEST_F(MicPanel, TheCursorTellsWhereThePanelCanBeSizedOrMoved) {
    struct Case {
        QWidget* over;
        QPoint at;  // in the panel
        TMicCursor code;
        Qt::CursorShape shape;
    } cases[] = {
        {&panel_, {1, 100}, TMicCursor::Left, Qt::SizeHorCursor},
        {&panel_, {188, 100}, TMicCursor::Right, Qt::SizeHorCursor},
        {&panel_, {100, 1}, TMicCursor::Top, Qt::SizeVerCursor},
        {&panel_, {1, 1}, TMicCursor::TopLeft, Qt::SizeFDiagCursor},
        {&panel_, {188, 1}, TMicCursor::TopRight, Qt::SizeBDiagCursor},
        {&panel_, {100, 196}, TMicCursor::Bottom, Qt::SizeVerCursor},
        {&panel_, {1, 196}, TMicCursor::BottomLeft, Qt::SizeBDiagCursor},
        {&panel_, {188, 196}, TMicCursor::BottomRight, Qt::SizeFDiagCursor},
        {VideoArea(), {60, 60}, TMicCursor::Inside, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        // The points are given in panel coordinates, but the event needs those of the widget under
        // the mouse. For the panel itself the mapping changes nothing.
        const QPoint local = c.over->mapFrom(&panel_, c.at);
        QTest::mouseMove(c.over, local);
        EXPECT_EQ(panel_.LastCursor(), c.code) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(panel_.cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    // Over a button the sizing cursor of what is around it goes.
    QTest::mouseMove(&panel_, QPoint(100, 1));
    // The move goes to the button and not to the panel, yet the panel's own cursor must return to
    // the arrow; the top edge before it had set the vertical one.
    QTest::mouseMove(Button("btnRecord"), QPoint(9, 9));
    EXPECT_EQ(panel_.cursor().shape(), Qt::ArrowCursor);
}

// A drag that begins inside moves the panel, one that begins on an edge sizes it. The steps build
// on each other, each starting from the geometry the one before left.
TEST_F(MicPanel, HoldingTheLeftButtonMovesFromInsideAndSizesFromAnEdge) {
    // Inside a host widget the panel's position is relative to its parent, so a window manager
    // cannot shift the expected coordinates.
    QWidget host;
    host.resize(1200, 900);
    panel_.setParent(&host);
    panel_.move(100, 100);
    host.show();
    // Sends a press, two moves and a release straight to the widget. The moves carry the left
    // button in their button state, which is how a held button looks to the receiver.
    const auto drag = [](QWidget* w, QPoint from, QPoint by) {
        QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        // The first move stays on the press point and covers no distance; the second covers all of
        // it. The global position is worked out just before each send, while the widget still
        // stands where it was pressed.
        for (QPoint at : {from, from + by}) {
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, w->mapToGlobal(from + by),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    };
    drag(VideoArea(), QPoint(50, 50), QPoint(30, 20));
    EXPECT_EQ(panel_.geometry(), QRect(130, 120, 190, 198)) << "moved";
    // Pulling the right edge by 88 asks for a width of 278: the picture becomes 264 by 216, so the
    // height follows to 216 + 54 = 270 without a vertical drag.
    drag(&panel_, QPoint(188, 100), QPoint(88, 0));
    EXPECT_EQ(panel_.geometry(), QRect(130, 120, 278, 270)) << "sized by the rule from the right";
    // Pulling the left edge by 44 moves x from 130 to 86 and widens the panel from 278 to 322, so
    // the right edge remains at 408.
    drag(&panel_, QPoint(1, 100), QPoint(-44, 0));
    EXPECT_EQ(panel_.geometry(), QRect(86, 120, 322, 306)) << "the right edge stays";
    panel_.SetCanMove(false);
    drag(VideoArea(), QPoint(50, 50), QPoint(30, 20));
    EXPECT_EQ(panel_.pos(), QPoint(86, 120)) << "a panel that cannot move stays";
    // The host is destroyed at the end of the test and would delete its children with it. The
    // panel is a member of the fixture, so it has to leave the host first.
    panel_.setParent(nullptr);
}

TEST_F(MicPanel, ThePictureAppearsAfterTheBufferDelay) {
    StartFor(1001, "alice");
    test::PatternSender sender(clock_);
    for (const auto& chunk : sender.Frame(0, 176, 144))
        panel_.AddVideoData(chunk.data(), chunk.size());
    // The clock stands at 1900 now, before the delay is over. The loop below allows another 200
    // ms, so the picture has to come by 2100 at the latest.
    clock_.Advance(900);
    panel_.StepVideo();
    EXPECT_FALSE(panel_.Display()->HasPicture()) << "still in the buffer";
    for (int i = 0; i < 40 && !panel_.Display()->HasPicture(); ++i) {
        clock_.Advance(5);
        panel_.StepVideo();
    }
    EXPECT_TRUE(panel_.Display()->HasPicture());
    EXPECT_GE(clock_.Now(), 1000u + TkalVideoRecv::kVideoDelayMs);

    // The picture is gated, the member stays on the panel.
    panel_.ShowBackground();
    // The qualified call asks the video base class whether the picture runs; the panel's own
    // Active hides it and tells whether a member is on the panel.
    EXPECT_FALSE(panel_.TkalVideoRecv::Active());
    EXPECT_TRUE(panel_.Active());
    EXPECT_FALSE(panel_.Display()->isVisible()) << "the background shows again";
    panel_.Resume();
    EXPECT_TRUE(panel_.TkalVideoRecv::Active());
    EXPECT_TRUE(panel_.Display()->isVisible());
}

// File names are the nickname and a three-digit number, and a number already on disk is skipped:
// with abc002.bmp planted, two clicks give 001 and 003.
TEST_F(MicPanel, SnapshotsAreNumberedAndReportedOnlyWhenWritten) {
    StartFor(1001, "abc");
    Feed(3);
    fs::create_directories(PictureFolder());
    std::ofstream(PictureFolder() / "abc002.bmp") << "taken";
    Button("btnSnapshot")->click();
    Button("btnSnapshot")->click();
    const std::vector<std::string> want = {"capture 1001 [abc001.bmp] 1",
                                           "capture 1001 [abc003.bmp] 1"};
    EXPECT_EQ(log_.lines, want);
    QImage shot(QString::fromStdString((PictureFolder() / "abc003.bmp").string()));
    EXPECT_EQ(shot.size(), QSize(176, 144)) << "the member's picture at its own size";

    // The data folder's Picture/ cannot be made: nothing is reported.
    log_.lines.clear();
    // This path runs through abc001.bmp, which the first click wrote as a plain file, so no folder
    // can be created below it.
    panel_.SetCapPicturePath(PictureFolder() / "abc001.bmp" / "below");
    Button("btnSnapshot")->click();
    EXPECT_TRUE(log_.lines.empty());
}

// The button has two roles: when idle it raises only the request, and during a recording it ends
// it. Each recording reports its file twice, with 1 at the start and 0 at the end.
TEST_F(MicPanel, RecordingIsAskedForStartedAndStoppedByTheButton) {
    StartFor(1001, "alice");
    Button("btnRecord")->click();
    EXPECT_FALSE(panel_.Recording()) << "a click only asks to record";
    panel_.StartRecord();
    ASSERT_TRUE(panel_.Recording());
    EXPECT_EQ(fs::path(panel_.RecordFile()), PictureFolder() / "alice001.avi");
    EXPECT_EQ(IconOf("btnRecord"), 1);
    Button("btnRecord")->click();  // ends it
    EXPECT_FALSE(panel_.Recording());
    EXPECT_EQ(IconOf("btnRecord"), 0);
    // The second recording takes number 002, so it does not write over alice001.avi.
    panel_.StartRecord();
    EXPECT_EQ(fs::path(panel_.RecordFile()).filename(), "alice002.avi");
    panel_.Stop();  // the member left: the recording ends with him

    const std::vector<std::string> want = {
        "askrecord 1001 [] 0", "record 1001 [alice001.avi] 1", "record 1001 [alice001.avi] 0",
        "record 1001 [alice002.avi] 1", "record 1001 [alice002.avi] 0"};
    EXPECT_EQ(log_.lines, want);
    // This comes after the log comparison; Stop has emptied the slot, and StartRecord without a
    // member leaves the panel idle.
    panel_.StartRecord();
    EXPECT_FALSE(panel_.Recording()) << "nothing to record on an empty slot";
}

// The dots and the slash of "../x" do not reach the file name, which becomes x001.avi inside
// Picture.
TEST_F(MicPanel, ANicknameCannotLeadARecordingOutOfTheFolder) {
    StartFor(1002, "../x");
    panel_.StartRecord();
    ASSERT_TRUE(panel_.Recording());
    EXPECT_EQ(fs::path(panel_.RecordFile()), PictureFolder() / "x001.avi");
    panel_.StopRecord();
    // This is where the file would land if "../x" were joined to the picture folder unchanged.
    EXPECT_FALSE(fs::exists(data_.Path() / "x001.avi"));
}

// A failed start leaves state and icon as they were and raises a single message. No "record" line
// appears, as the exact comparison of the log shows.
TEST_F(MicPanel, AFolderThatCannotBeWrittenKeepsTheRecordButtonOff) {
    StartFor(1001, "alice");
    // A plain file where the folder should be: refused even to root.
    std::ofstream(data_.Path() / "blocked") << "x";
    panel_.SetCapPicturePath(data_.Path() / "blocked");
    panel_.StartRecord();
    EXPECT_FALSE(panel_.Recording());
    EXPECT_EQ(IconOf("btnRecord"), 0);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"message 创建文件失败!"});
}

// Walks through the audio and video switches for another member, then starts the own picture on
// the same panel. The switches gate playback and display only; the member, the relay address and
// the registration stay.
TEST_F(MicPanel, AudioIsHeardOnlyFromOthersAndOnlyWhileSwitchedOn) {
    StartFor(1001, "alice");
    EXPECT_TRUE(panel_.PlaysAudio());
    EXPECT_TRUE(panel_.RecvUDP().Active()) << "another member's stream comes from the relay";
    EXPECT_FALSE(panel_.RecvUDP().IsSelf());
    panel_.AudioOff();
    EXPECT_FALSE(panel_.PlaysAudio());
    panel_.AudioOn();
    panel_.VideoOff();
    EXPECT_FALSE(panel_.ShowsVideo());
    EXPECT_FALSE(panel_.TkalVideoRecv::Active()) << "the background instead of the picture";
    EXPECT_TRUE(panel_.Active()) << "the member stays";
    panel_.VideoOn();
    EXPECT_TRUE(panel_.ShowsVideo());
    EXPECT_TRUE(panel_.TkalVideoRecv::Active());
    EXPECT_EQ(panel_.RelayIP(), kRelay);
    EXPECT_EQ(panel_.RelayPort(), 9100);
    EXPECT_EQ(panel_.Registration(), 55u);

    StartFor(1, "me", /*own=*/true);
    EXPECT_TRUE(panel_.OwnPicture());
    EXPECT_FALSE(panel_.PlaysAudio()) << "the own voice is not played back";
    EXPECT_FALSE(panel_.RecvUDP().Active()) << "the own picture is lent, not fetched";
    panel_.Stop();
    EXPECT_FALSE(panel_.RecvUDP().Active());
}

// Route sorts payloads by channel number, with 1 going to the video buffer. The same chunk is sent
// each time, so only the channel or the video switch can explain whether the queue grows.
TEST_F(MicPanel, PayloadsGoToTheirReceiversAndOtherChannelsAreDropped) {
    StartFor(1001, "alice");
    test::PatternSender sender(clock_);
    const auto chunks = sender.Frame(0, 176, 144);
    // An ASSERT is needed here because the lines below index the first chunk.
    ASSERT_FALSE(chunks.empty());
    panel_.Route(3, chunks[0].data(), chunks[0].size());
    EXPECT_EQ(panel_.Cache().Queued(), 0u) << "channel 3 is dropped";
    panel_.VideoOff();
    panel_.Route(1, chunks[0].data(), chunks[0].size());
    EXPECT_EQ(panel_.Cache().Queued(), 0u) << "video switched off";
    panel_.VideoOn();
    panel_.Route(1, chunks[0].data(), chunks[0].size());
    EXPECT_EQ(panel_.Cache().Queued(), 1u);
}

TEST_F(MicPanel, TheOwnSenderLendsItsCaptureToBothReceiversOfAnAttachedPanel) {
    kal::test::UdpCapture relay;  // the sender's registration lands here, not on a guessed port
    // Declared before the room sender, which works on it by reference and so must be destroyed
    // first.
    TkalAVSend send;
    TkalRoomAVSend room(send);
    room.Start(0, "0", kRelay, relay.Port(), 0, "", 55, false);
    EXPECT_TRUE(room.Sending());
    room.Attach(panel_);
    EXPECT_TRUE(panel_.kalVideoRecv().LocalSource());
    EXPECT_TRUE(panel_.kalAudioRecv().LocalSource());
    // A level handed in locally reaches the gauge by the same rule as SetVolume, so a faint 5
    // shows as 15.
    panel_.kalAudioRecv().LocalLevel(5);
    EXPECT_EQ(panel_.GaugeValue(), 15) << "the own level on the gauge";
    room.Detach(panel_);
    EXPECT_FALSE(panel_.kalVideoRecv().LocalSource());
    EXPECT_FALSE(panel_.kalAudioRecv().LocalSource());
    room.Stop();
    EXPECT_FALSE(send.Sending());
}

// The type given to Init is kept for each panel separately, here 5 beside the fixture's 1. The
// remaining checks cover what SetUp left behind: slot 2, the picture folder and the smallest size.
TEST_F(MicPanel, InitKeepsTheMicrophoneType) {
    TkalAVRecv priv(nullptr, devices_.Backends());
    priv.Init(program_.Path().string() + "/", 5);
    EXPECT_EQ(priv.InMicType(), 5);
    EXPECT_EQ(panel_.InMicType(), 1);
    EXPECT_EQ(panel_.MicPosition(), 2);
    EXPECT_EQ(panel_.CapPicturePath(), PictureFolder()) << "written files go to the data folder";
    EXPECT_EQ(panel_.size(), QSize(190, 198));
}

// The room window shows a panel as it places it and only then has it Init: its parts, built
// by Init, show all the same, and the picture is what the panel draws.
TEST_F(MicPanel, APanelShownBeforeInitShowsItsPartsAndItsPicture) {
    TkalAVRecv placed(nullptr, devices_.Backends(), clock_);
    placed.show();
    placed.Init(program_.Path().string() + "/", 1);
    // Qt keeps a child hidden when it is added to a parent that is already visible, until it is
    // shown explicitly. Each part is checked by name so that a forgotten one is reported.
    for (const char* part : {"btnRecord", "btnSnapshot", "btnZoom", "gauge", "pnl_AVdb",
                             "pnl_VideoArea", "imgBackground", "pnl_AVtool", "lblName"}) {
        const auto* widget = placed.findChild<QWidget*>(part);
        ASSERT_NE(widget, nullptr) << part;
        EXPECT_TRUE(widget->isVisible()) << part;
    }

    placed.Start({1001, "alice"}, false, 55, 9100, kRelay);
    test::PatternSender sender(clock_);
    for (const auto& chunk : sender.Frame(0, 176, 144))
        placed.AddVideoData(chunk.data(), chunk.size());
    // Allows up to 2000 ms of fake time but ends as soon as the picture is there, so frame 0 is
    // the one on display.
    for (int i = 0; i < 400 && !placed.Display()->HasPicture(); ++i) {
        clock_.Advance(5);
        placed.StepVideo();
    }
    ASSERT_TRUE(placed.Display()->HasPicture());
    ASSERT_TRUE(placed.Display()->isVisible());
    // What the panel draws where the display sits carries the pattern's frame number.
    const QWidget* display = placed.Display();
    // Grabs the panel and not the display, cropped to where the display sits. Anything drawn over
    // the picture would spoil the frame number read from it.
    const QImage drawn =
        placed.grab(QRect(display->mapTo(&placed, QPoint(0, 0)), display->size())).toImage();
    EXPECT_EQ(kal::test::ShownPatternNumber(drawn), std::optional<std::uint32_t>(0));
}

}  // namespace
}  // namespace kal::room
