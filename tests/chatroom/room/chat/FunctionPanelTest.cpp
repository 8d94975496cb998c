/*
 * Drives a room tool bar over a temporary picture folder and checks its buttons, menus, chat
 * target list, whisper box and link labels. The fixture first paints a picture strip whose squares
 * differ in grey level, then hands the folder and the link texts to the panel, so a test that
 * needs a missing strip or early handlers must act before that. Clicks and menu choices go in
 * through the helpers, and handlers collect what was raised for comparison with an expected list.
 * The phrase test also needs the installed program folder, named by KAL_TEST_BIN_DIR.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <cstdlib>

#include "chatroom/room/LanguageRes.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "platform/base/Folders.h"
#include "support/OpenedUrls.h"

namespace kal::room {
namespace {

// Three captions, then their three addresses in the same order. The values are awkward on purpose:
// spaces to trim, markup in a caption, an ampersand in an address and a script scheme that must
// not be opened.
const std::array<QString, 6> kLinks{" 首页 ",
                                    "充值<b>",
                                    "论坛",
                                    " http://kal.example/ ",
                                    "https://kal.example/pay?a=1&b=2",
                                    "javascript:alert(1)"};

// Picture n of the strip: a square of its own grey level on magenta.
QRgb StripColour(int n) { return qRgb(10 * n, 10 * n, 10 * n); }

// A tool bar set up over a folder holding a 14-picture ImgsChatMng.bmp.
class ToolBar : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on the folder
    // and the strip being there.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QImage strip(18 * 14, 18, QImage::Format_RGB32);
        strip.fill(qRgb(255, 0, 255));
        // Picture n starts at x = 18n and its square fills columns and rows 3 to 14. Picture 13
        // starts at 234 and its square at 237. The magenta rim lets a test probe the corner for
        // transparency and the middle for the grey level.
        for (int n = 0; n < 14; ++n)
            for (int y = 3; y < 15; ++y)
                for (int x = 3; x < 15; ++x) strip.setPixel(18 * n + x, y, StripColour(n));
        // BMP keeps the pixels exact, so a grey such as 130, 130, 130 for picture 13 can be
        // compared for equality.
        ASSERT_TRUE(strip.save(folder_.filePath("ImgsChatMng.bmp"), "BMP"));
    }

    // Sets the panel up with the handlers a test gave before.
    void Init() {
        // The slash is added because QTemporaryDir::path() ends without one.
        panel_.Init(folder_.path() + "/", kLinks);
        // The position checks count from this size: the skin button sits at 600 - 23 = 577 and the
        // buttons' top at (28 - 20) / 2 = 4.
        panel_.resize(600, 28);
        panel_.show();
    }
    // Sends a real press and release, so it is for shown buttons; hidden ones are pressed with
    // click(). A missing button ends only this helper, not the test that called it.
    void Click(const char* hint) {
        QToolButton* button = panel_.Button(QString::fromUtf8(hint));
        ASSERT_NE(button, nullptr) << hint;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Triggers the first item with exactly this text without opening the menu. A missing item is a
    // failure, but the test goes on.
    void Choose(QMenu* menu, const char* text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(text)) return action->trigger();
        }
        ADD_FAILURE() << "no item " << text;
    }
    void SelectTarget(int index) {
        panel_.TargetCombo()->setCurrentIndex(index);  // as a user's choice in the list does
    }

    // Declared before the panel, so the panel is destroyed first and the folder is removed after
    // it.
    QTemporaryDir folder_;
    TFunctionPanel panel_;
};

// Walks the buttons from left to right. The picture number is not the position in the row: the
// dice button comes seventh but shows picture 13.
TEST_F(ToolBar, TwelveButtonsInTheirOrderWithTheirPictures) {
    Init();
    const struct {
        const char* hint;
        int picture;
        bool visible;
    } buttons[] = {{"选择表情", 0, true}, {"选择字体", 1, true},   {"献花", 2, true},
                   {"自动回复", 3, true}, {"趣语", 4, true},       {"管理用语", 5, true},
                   {"骰子", 13, true},    {"送礼", 7, true},       {"兑换礼品", 9, false},
                   {"清屏", 10, false},   {"礼品详情", 12, false}, {"设置皮肤", 8, true}};
    // Right edge of the last shown widget; the row begins after the whisper box.
    int left = panel_.StealthBox()->geometry().right();
    for (const auto& b : buttons) {
        QToolButton* button = panel_.Button(QString::fromUtf8(b.hint));
        ASSERT_NE(button, nullptr) << b.hint;
        EXPECT_EQ(button->isVisible(), b.visible) << b.hint;
        EXPECT_EQ(button->size(), QSize(20, 20));
        const QImage picture = button->icon().pixmap(18, 18).toImage();
        EXPECT_EQ(picture.pixel(9, 9), StripColour(b.picture)) << b.hint;
        EXPECT_EQ(qAlpha(picture.pixel(0, 17)), 0) << b.hint;  // magenta is transparent
        if (QString::fromUtf8(b.hint) == "设置皮肤") {
            // The skin button is held at the right end, 20 wide with a gap of 3, so it does not
            // follow from the button before it.
            EXPECT_EQ(button->x(), 600 - 23);
        } else if (b.visible) {  // a button not shown keeps no place in the row
            // QRect::right() is the last column inside the widget, so one more is the first free
            // column and three more the gap. A widget ending at 99 puts the next button at 103.
            EXPECT_EQ(button->x(), left + 1 + 3) << b.hint;
            left = button->geometry().right();
        }
        if (b.visible) EXPECT_EQ(button->y(), (28 - 20) / 2);
    }
    EXPECT_EQ(panel_.TargetCombo()->width(), 110);
    EXPECT_EQ(panel_.StealthBox()->text(), QStringLiteral("悄悄话"));
}

TEST_F(ToolBar, ABarAlreadyOnScreenShowsWhatInitMakes) {
    // The chat area shows its tool bar before the room is set up.
    panel_.resize(600, 28);
    // Qt does not show children added to a parent that is already visible, so Init itself has to
    // show what it makes, and still leave the hidden buttons hidden.
    panel_.show();
    panel_.Init(folder_.path() + "/", kLinks);
    EXPECT_TRUE(panel_.TargetCombo()->isVisible());
    EXPECT_TRUE(panel_.StealthBox()->isVisible());
    EXPECT_TRUE(panel_.Button(QStringLiteral("骰子"))->isVisible());
    EXPECT_FALSE(panel_.Button(QStringLiteral("清屏"))->isVisible()) << "hidden on purpose";
}

TEST_F(ToolBar, WithoutTheStripTheButtonsHaveNoPictures) {
    // Removed before Init, so the panel never finds the strip; the buttons must still appear.
    QFile::remove(folder_.filePath("ImgsChatMng.bmp"));
    Init();
    EXPECT_TRUE(panel_.Button(QStringLiteral("骰子"))->icon().isNull());
    EXPECT_TRUE(panel_.Button(QStringLiteral("骰子"))->isVisible());
}

// Pins down when a handler is read: three events are bound during Init, the others are looked up
// when the button is pressed.
TEST_F(ToolBar, ButtonsRaiseTheirEventsWithTheButtonAsSender) {
    std::vector<std::pair<std::string, QWidget*>> raised;
    const auto record = [&](const char* name) {
        return [&raised, name](QWidget* sender) { raised.emplace_back(name, sender); };
    };
    panel_.OnSelectEmotion = record("emotion");
    panel_.OnSetFont = record("font");
    panel_.OnClearScreen = record("clear");
    Init();
    // Set after Init: these three keep what they had, the others take the new handlers.
    panel_.OnSelectEmotion = record("emotion later");
    // The button must still raise "font", the handler it had during Init.
    panel_.OnSetFont = nullptr;
    panel_.OnClearScreen = record("clear later");
    panel_.OnAutoAnswer = record("auto");
    panel_.OnDice = record("dice");
    panel_.OnSetSkin = record("skin");
    panel_.OnExChange = record("exchange");
    panel_.OnShowGiveList = record("gifts");
    for (const char* hint : {"选择表情", "选择字体", "自动回复", "骰子", "设置皮肤"}) Click(hint);
    // The hidden ones, as the owner would press them.
    for (const char* hint : {"清屏", "兑换礼品", "礼品详情"}) panel_.Button(hint)->click();
    // In the order of pressing: five shown buttons, then three hidden ones. The first, second and
    // sixth names show that the early handlers won over the later ones.
    const std::vector<std::string> expected{"emotion", "font",  "auto",     "dice",
                                            "skin",    "clear", "exchange", "gifts"};
    // Must be fatal, because the checks below index both lists.
    ASSERT_EQ(raised.size(), expected.size());
    for (std::size_t i = 0; i < raised.size(); ++i) {
        EXPECT_EQ(raised[i].first, expected[i]);
        EXPECT_EQ(raised[i].second->toolTip().isEmpty(), false);
    }
    EXPECT_EQ(raised[3].second, panel_.Button(QStringLiteral("骰子")));
}

// No handler is set, so each press meets an empty event; the test passes by coming back from all
// of them.
TEST_F(ToolBar, UnsetEventsDoNothing) {
    Init();
    for (const char* hint : {"选择表情", "选择字体", "自动回复", "骰子", "送礼", "设置皮肤"}) {
        Click(hint);
    }
    Choose(panel_.ManagerMenu(), "请开视频");
    SUCCEED();
}

TEST_F(ToolBar, PhrasesRaiseTheirFunWordNumbersForTheCurrentTarget) {
    const char* installed = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(installed, nullptr);
    Folders::SetProgramDir(installed);
    // The expected list below calls GetTag too, so without this check a table that failed to load
    // could compare 0 with 0 and pass.
    ASSERT_NE(GetTag(2100), 0);

    std::vector<std::tuple<std::int32_t, QString, std::int32_t>> words;
    panel_.OnSelectFunWord = [&](QWidget* sender, std::int32_t id, const QString& name,
                                 std::int32_t number) {
        // Phrases name the panel as sender, unlike the gift button, which names itself.
        EXPECT_EQ(sender, &panel_);
        words.emplace_back(id, name, number);
    };
    Init();
    EXPECT_EQ(panel_.ManagerMenu()->actions().size(), 12);
    EXPECT_EQ(panel_.FunWordMenu()->actions().size(), 24);
    EXPECT_EQ(panel_.FlowerMenu()->actions().size(), 4);
    Choose(panel_.ManagerMenu(), "请开视频");
    Choose(panel_.ManagerMenu(), "为您服务");
    panel_.AddTarget(42, QStringLiteral("小明"));
    Choose(panel_.FunWordMenu(), "大姐");
    Choose(panel_.FunWordMenu(), "冰雕");
    Choose(panel_.FlowerMenu(), "巧克力");
    Choose(panel_.FlowerMenu(), "鲜花");
    // The first two choices were made before a target was added and carry user 0; the rest carry
    // user 42.
    const decltype(words) expected{{0, "大家", 3004},          {0, "大家", 3012},
                                   {42, "小明", 4005},         {42, "小明", 4024},
                                   {42, "小明", GetTag(2100)}, {42, "小明", GetTag(1100)}};
    EXPECT_EQ(words, expected);
}

TEST_F(ToolBar, TheGiftButtonNamesTheCurrentTarget) {
    std::vector<std::pair<std::int32_t, QString>> gifts;
    panel_.OnGiveGift = [&](QWidget* sender, std::int32_t id, const QString& name) {
        EXPECT_EQ(sender, panel_.Button(QStringLiteral("送礼")));
        gifts.emplace_back(id, name);
    };
    Init();
    Click("送礼");
    // The spaces must be gone from both the list and the event.
    panel_.AddTarget(7, QStringLiteral("  阿花 "));
    Click("送礼");
    EXPECT_EQ(gifts, (std::vector<std::pair<std::int32_t, QString>>{{0, "大家"}, {7, "阿花"}}));
}

// The name, trimmed and cut, is what tells targets apart; the id only comes along with it.
TEST_F(ToolBar, TargetsAreKeptByNameAndEverybodyStays) {
    Init();
    QComboBox* combo = panel_.TargetCombo();
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(panel_.NickName(), QStringLiteral("大家"));
    EXPECT_EQ(panel_.UserID(), 0);

    panel_.AddTarget(5, QStringLiteral("阿花"));
    panel_.AddTarget(6, QStringLiteral(" 阿花  "));  // the same name: the first id stays
    panel_.AddTarget(8, QStringLiteral("小明"));
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(panel_.UserID(), 8);
    // Adding a known name again selects its entry, which still carries id 5.
    panel_.AddTarget(6, QStringLiteral("阿花"));
    EXPECT_EQ(panel_.UserID(), 5);

    // A name longer than 30 bytes is kept cut, once.
    const QString longName = QString(20, QChar(u'长'));
    // Each of these characters counts as two bytes, so 20 of them make 40 and 15 fit the limit of
    // 30. The second call must compare the cut name, or it would add a fifth entry.
    panel_.AddTarget(9, longName);
    panel_.AddTarget(9, longName);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(panel_.NickName(), QString(15, QChar(u'长')));

    // Id 0 belongs to the everybody entry, which cannot be removed; a negative id is ignored too,
    // and the selection stays on 9.
    panel_.RemoveTarget(0);
    panel_.RemoveTarget(-3);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(panel_.UserID(), 9);
    // User 5 is not the selected one, yet removing him still puts the selection back on everybody.
    panel_.RemoveTarget(5);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(panel_.UserID(), 0);
    EXPECT_EQ(combo->findText(QStringLiteral("阿花")), -1);
    panel_.RemoveTarget(1234);  // not in the list: only "大家" is selected
    EXPECT_EQ(combo->count(), 3);
}

TEST_F(ToolBar, TheWhisperBoxFollowsTheTarget) {
    Init();
    QCheckBox* box = panel_.StealthBox();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(panel_.Stealth());
    panel_.AddTarget(5, QStringLiteral("阿花"));
    EXPECT_TRUE(box->isEnabled());
    // Six pixels from the left hits the tick square itself rather than the middle of the widget.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    EXPECT_TRUE(panel_.Stealth());
    panel_.AddTarget(5, QStringLiteral("阿花"));  // the same target: the tick stays
    EXPECT_TRUE(panel_.Stealth());
    panel_.AddTarget(8, QStringLiteral("小明"));  // another target: unticked
    EXPECT_FALSE(panel_.Stealth());
    EXPECT_TRUE(box->isEnabled());
    box->setChecked(true);
    // Everybody cannot be whispered to, so the box is both unticked and disabled. Going back to a
    // user enables it, but the tick does not return.
    SelectTarget(0);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(panel_.Stealth());
    SelectTarget(1);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(panel_.Stealth());
}

TEST_F(ToolBar, LinkLabelsShowTheirCaptionsAndOpenOnlyWebAddresses) {
    kal::test::OpenedUrls opened;
    Init();
    const auto& labels = panel_.LinkLabels();
    ASSERT_EQ(labels.size(), 3u);
    const QString captions[] = {"首页", "充值<b>", "论坛"};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = labels[static_cast<std::size_t>(i)];
        // Side by side, left of the skin button.
        EXPECT_EQ(label->x() + label->width() + 3, i < 2 ? labels[i + 1]->x() : 600 - 20 - 3);
        // Rendering the label's HTML gives back what a user reads, so a caption holding <b> passes
        // only if it was escaped.
        QTextDocument shown;
        shown.setHtml(label->text());
        EXPECT_EQ(shown.toPlainText(), captions[i]);
        // The tooltip holds the address. All three are activated, but only two may open: the
        // script address is dropped.
        emit label->linkActivated(label->toolTip());
    }
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("http://kal.example/"));
    // A bar too narrow for the links at full width narrows them: none lies over a button.
    panel_.show();
    for (const int width : {600, 480, 420}) {
        panel_.resize(width, panel_.height());
        QApplication::processEvents();
        for (QLabel* label : labels) {
            EXPECT_LE(label->width(), 74);
            for (QToolButton* button : panel_.findChildren<QToolButton*>()) {
                // A hidden button may keep an old geometry that says nothing about the row.
                if (button->isHidden()) continue;
                EXPECT_FALSE(label->geometry().intersects(button->geometry()))
                    << width << " " << label->objectName().toStdString() << " over "
                    << button->toolTip().toStdString();
            }
        }
    }
    EXPECT_EQ(opened.urls[1], QUrl("https://kal.example/pay?a=1&b=2"));
}

}  // namespace
}  // namespace kal::room
