/*
 * Drives the chat panel as a user would, by keys typed into its editor and clicks on its tool
 * buttons and picker sheets, then compares what the send callback received with what the
 * transcript page shows. The fixture gives each test a fresh window whose callbacks record into
 * sent_ and asked_, while allow3D_ decides the answer to the price question. The program folder is
 * process-wide state: a window sets it when built and clears it when destroyed, so two windows
 * alive together share it. The last test runs in two processes, where the parent starts a child
 * under a virtual display and then checks the picture files the child saved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>
#include <optional>

#include "ChatTestSupport.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalSelectEmotion.h"
#include "messenger/chat/kalWBView.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlEdit.h"
#include "support/XvfbChild.h"

namespace kal {
namespace {

using namespace Qt::StringLiterals;
using chat_test::Eval;
using chat_test::kWaitMs;
using test::IsXvfbChild;
using test::RunUnderXvfb;
using test::ScreenshotDir;

// The catalogue and price list that the installed pictures are drawn for.
const std::vector<TEmotionItem> kEmotions{
    {1, "微笑"},  {2, "大笑"},  {3, "呲牙"},  {4, "偷笑"},  {5, "害羞"},  {6, "调皮"},
    {7, "眨眼"},  {8, "得意"},  {9, "酷"},    {10, "色"},   {11, "亲亲"}, {12, "惊讶"},
    {13, "疑问"}, {14, "发呆"}, {15, "尴尬"}, {16, "难过"}, {17, "大哭"}, {18, "流泪"},
    {19, "发怒"}, {20, "抓狂"}, {21, "委屈"}, {22, "困"},   {23, "睡觉"}, {24, "晕"},
    {25, "汗"},   {26, "衰"},   {27, "再见"}, {28, "鄙视"}, {29, "撇嘴"}, {30, "闭嘴"},
    {31, "嘘"},   {32, "可爱"}, {33, "奋斗"}, {34, "惊恐"}, {35, "冷汗"}, {36, "无语"},
    {37, "傲慢"}, {38, "饥饿"}, {39, "坏笑"}, {40, "阴险"}, {41, "生病"}, {42, "天使"},
    {43, "恶魔"}, {44, "吐"},   {45, "敲打"}, {46, "惊喜"}, {47, "憨笑"}, {48, "鬼脸"},
};
// Pairs of 3D emoticon number and price. The expected totals below depend on these values: 11
// costs 20, 3 costs 5 and 9 costs 10.
const std::vector<TEmotion3DPrice> kPrices3D{
    {1, 1},  {2, 1},   {3, 5},  {4, 5},  {5, 2},  {6, 2},  {7, 3},  {8, 2},  {9, 10},
    {10, 3}, {11, 20}, {12, 2}, {13, 2}, {14, 1}, {15, 5}, {16, 5}, {17, 1}, {18, 1},
};

using chat_test::kOwnId;

// One recorded OnSendChat call. The recorder fills it by position, so the fields must keep the
// order of the callback's arguments after the sender.
struct SentChat {
    int userId = 0;
    QString nickName;
    QString html;
    bool allow3D = false;
    int totalPrice = 0;
};

// A chat window's bottom half: the transcript above the panel, as the windows build it.
class ChatPanelWindow {
public:
    // The folder is set before the widgets exist, so it is in place for whatever they or a later
    // Init look up there.
    explicit ChatPanelWindow(const QString& programDir) {
        Folders::SetProgramDir(programDir.toStdString());
        form = std::make_unique<QWidget>();
        // Both widgets are children of the form, which deletes them; the raw pointers are valid
        // only as long as the form lives.
        view = new TkalWBView(form.get());
        panel = new TkalChatMngSingle(form.get());
        panel->SetkalWBView(view);
        auto* layout = new QVBoxLayout(form.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch factors share the height 3 to 1, so of 460 pixels about 345 go to the
        // transcript and 115 to the panel, as far as their minimum sizes permit.
        layout->addWidget(view, 3);
        layout->addWidget(panel, 1);
        form->resize(520, 460);
    }
    ~ChatPanelWindow() {
        // The form goes first by hand. Left to the member's own destruction it would outlive this
        // body, and the widgets would be torn down with the program folder already cleared.
        form.reset();
        Folders::SetProgramDir({});
    }

    std::unique_ptr<QWidget> form;
    TkalWBView* view = nullptr;
    TkalChatMngSingle* panel = nullptr;
};

class TkalChatMngSingleTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<ChatPanelWindow>(pictures_.ProgramDir());
        // The callbacks are in place before Init and before the first key, and they capture the
        // fixture, whose vectors the tests read afterwards.
        Panel().OnSendChat = [this](TkalChatMngSingle* sender, int id, const QString& nick,
                                    const QString& html, bool allow3D, int price) {
            EXPECT_EQ(sender, &Panel());
            sent_.push_back({id, nick, html, allow3D, price});
        };
        Panel().OnValidatePrice = [this](TkalChatMngSingle*, int id, int price) {
            asked_.push_back({id, price});
            // The answer is read at the moment of the question, so a test can change allow3D_
            // between two messages.
            return allow3D_;
        };
        // The last, empty list is that of the hidden buttons: this panel shows its five tool
        // buttons.
        Panel().Init(kOwnId, u"我"_s, 2, pictures_.PictureFolder(), QString(), kEmotions, kPrices3D,
                     {});
        window_->form->show();
    }

    TkalChatMngSingle& Panel() { return *window_->panel; }
    TkalWBView& View() { return *window_->view; }
    HtmlEdit& Edit() { return *Panel().Editor(); }
    // Buttons are found by object name, ToolBtn0 to ToolBtn4. A number without a button gives
    // null, which the caller has to check.
    QToolButton* Button(int n) { return Panel().findChild<QToolButton*>(u"ToolBtn%1"_s.arg(n)); }
    QString BodyText() { return Eval(View(), u"document.body.innerText"_s).toString(); }

    chat_test::PictureCopy pictures_;
    std::unique_ptr<ChatPanelWindow> window_;
    std::vector<SentChat> sent_;
    std::vector<std::pair<int, int>> asked_;
    bool allow3D_ = true;
};

TEST_F(TkalChatMngSingleTest, EnterSendsWhatTheEditorSerializes) {
    QTest::keyClicks(&Edit(), u"hi <b>"_s);
    Edit().InsertEmotion(1);
    Edit().InsertEmotion3D(11);
    Edit().InsertEmotion3D(3);
    // Read before Enter is pressed, because sending empties the editor; the copy is compared with
    // the sent text further down.
    const ChatInfo wire = Edit().ToWireText();
    // Typed angle brackets are escaped, while pictures become codes with four digits: a small e
    // for the ordinary emoticons and a capital E for the 3D ones.
    ASSERT_EQ(wire.text, u"hi &lt;b&gt;\\e0001\\E0011\\E0003"_s);
    // 20 for number 11 plus 5 for number 3; the ordinary emoticon adds nothing.
    ASSERT_EQ(wire.totalPrice, 25);

    QTest::keyClick(&Edit(), Qt::Key_Return);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].userId, kOwnId);
    EXPECT_EQ(sent_[0].nickName, u"我"_s);
    // The first comparison ties the wrapper to the editor's current font style and wire text. The
    // second spells out the same string, so that a change in the default style or in the two
    // leading blanks shows up too.
    EXPECT_EQ(sent_[0].html,
              u"<FONT STYLE=\"%1\">  %2</FONT>"_s.arg(Edit().FontStyle(), wire.text));
    EXPECT_EQ(
        sent_[0].html,
        u"<FONT STYLE=\"font:10pt 宋体; color:#000000\">  hi &lt;b&gt;\\e0001\\E0011\\E0003</FONT>"_s);
    EXPECT_TRUE(sent_[0].allow3D);
    EXPECT_EQ(sent_[0].totalPrice, 25);
    // One question for the whole message with the summed price, not one for each emoticon.
    EXPECT_EQ(asked_, (std::vector<std::pair<int, int>>{{kOwnId, 25}}));
    EXPECT_TRUE(Edit().toPlainText().isEmpty());

    // Shown in the own transcript once, with the three pictures.
    EXPECT_EQ(BodyText().count(u"我 "_s), 1) << BodyText().toStdString();
    EXPECT_EQ(BodyText().count(u"hi <b>"_s), 1);
    EXPECT_EQ(Eval(View(), u"document.images.length"_s).toInt(), 3);

    // Refused 3D emoticons are not shown, but the message still goes with its price.
    allow3D_ = false;
    Edit().InsertEmotion3D(3);
    // The keypad key with Shift held sends as well.
    QTest::keyClick(&Edit(), Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_FALSE(sent_[1].allow3D);
    EXPECT_EQ(sent_[1].totalPrice, 5);
    // Still the three pictures of the first message, since the page keeps its earlier lines.
    EXPECT_EQ(Eval(View(), u"document.images.length"_s).toInt(), 3);
}

TEST_F(TkalChatMngSingleTest, CtrlEnterBreaksTheLine) {
    QTest::keyClicks(&Edit(), u"a"_s);
    QTest::keyClick(&Edit(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(&Edit(), u"b"_s);
    EXPECT_TRUE(sent_.empty());
    // The break is a line separator inside one paragraph, not a new paragraph. Plain text may give
    // it as a newline or as the separator itself, so the next check counts both and wants one in
    // total.
    EXPECT_TRUE(Edit().document()->toRawText().contains(QChar::LineSeparator));
    EXPECT_EQ(Edit().toPlainText().count(u'\n') + Edit().toPlainText().count(QChar::LineSeparator),
              1);
    QTest::keyClick(&Edit(), Qt::Key_Return);
    ASSERT_EQ(sent_.size(), 1u);
    // The break is not part of the wire text: the two letters go out joined as "ab".
    EXPECT_TRUE(sent_[0].html.endsWith(u">  ab</FONT>"_s)) << sent_[0].html.toStdString();
}

// Blanks alone count as empty: the price question is not asked, nothing is sent and no line
// reaches the transcript.
TEST_F(TkalChatMngSingleTest, EnterInAnEmptyInputDoesNothing) {
    QTest::keyClick(&Edit(), Qt::Key_Return);
    QTest::keyClicks(&Edit(), u"   "_s);
    QTest::keyClick(&Edit(), Qt::Key_Return);
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(Edit().toPlainText(), u"   "_s);  // not cleared
    EXPECT_TRUE(BodyText().trimmed().isEmpty());
}

TEST_F(TkalChatMngSingleTest, SendButtonTextHasNoLeadingBlanks) {
    // Start values that the call would not produce by itself, to prove that a refused call leaves
    // both output arguments alone.
    QString html = u"untouched"_s;
    int price = -1;
    EXPECT_FALSE(Panel().GetChatText(html, price));
    EXPECT_EQ(html, u"untouched"_s);
    EXPECT_EQ(price, -1);

    QTest::keyClicks(&Edit(), u"yo"_s);
    Edit().InsertEmotion3D(9);
    // Success takes the text out of the editor and hands it to the caller. Unlike the Enter path,
    // no blanks follow the FONT tag and OnSendChat is not called.
    ASSERT_TRUE(Panel().GetChatText(html, price));
    EXPECT_EQ(html, u"<FONT STYLE=\"font:10pt 宋体; color:#000000\">yo\\E0009</FONT>"_s);
    EXPECT_EQ(price, 10);
    EXPECT_TRUE(Edit().toPlainText().isEmpty());
    EXPECT_TRUE(sent_.empty());  // the window shows and sends it
}

TEST_F(TkalChatMngSingleTest, MessagesAndTipsReachTheTranscript) {
    Panel().AddChatMessage(10001, u"Bob"_s, EncodeDateTime(2024, 5, 6, 7, 8, 9),
                           u"<FONT STYLE=\"font:10pt 宋体\">  hello\\e0002</FONT>"_s, false, true);
    Panel().AddTip(1, u"对方已下线"_s);
    EXPECT_TRUE(BodyText().contains(u"Bob 07:08:09"_s)) << BodyText().toStdString();
    EXPECT_TRUE(BodyText().contains(u"对方已下线"_s));
    // The one picture comes from the code in Bob's message; the tip adds none.
    EXPECT_EQ(Eval(View(), u"document.images.length"_s).toInt(), 1);
    EXPECT_EQ(Panel().GetWBView(), &View());
    // The transcript page was styled once when it loaded.
    EXPECT_EQ(Eval(View(), u"document.body.style.wordBreak"_s).toString(), u"break-all"_s);
    // These reads see inline styles of the body, which win over the 4 and 10pt that the page's own
    // style element asks for.
    EXPECT_EQ(Eval(View(), u"document.body.style.fontSize"_s).toString(), u"9pt"_s);
    EXPECT_EQ(Eval(View(), u"document.body.style.margin"_s).toString(), u"2px"_s);
    EXPECT_TRUE(View().LinksOff());
    EXPECT_EQ(View().UserIDMy, kOwnId);
}

TEST_F(TkalChatMngSingleTest, ToolButtonsAndHiddenButtons) {
    for (int n = 0; n <= 4; ++n) {
        ASSERT_NE(Button(n), nullptr) << n;
        EXPECT_FALSE(Button(n)->isHidden()) << n;
        EXPECT_FALSE(Button(n)->icon().isNull()) << n;  // the installed tool pictures
    }
    EXPECT_EQ(Button(0)->toolTip(), u"选择字体"_s);
    EXPECT_EQ(Button(1)->toolTip(), u"选择表情"_s);
    EXPECT_EQ(Button(2)->toolTip(), u"选择3D表情"_s);
    EXPECT_EQ(Button(4)->toolTip(), u"截屏"_s);

    QObject* copyScreen = nullptr;
    QObject* flash = nullptr;
    Panel().OnCopyScreen = [&](QObject* sender) { copyScreen = sender; };
    Panel().OnSelectFlash = [&](QObject* sender) { flash = sender; };
    // The handlers receive the clicked button itself as the sender, which is how the two calls are
    // told apart below.
    QTest::mouseClick(Button(4), Qt::LeftButton);
    QTest::mouseClick(Button(3), Qt::LeftButton);
    EXPECT_EQ(copyScreen, Button(4));
    EXPECT_EQ(flash, Button(3));

    // Pairs of the list given to Init and the buttons expected to be hidden. Numbers without a
    // button, such as 7 and -1, are ignored.
    const std::pair<std::vector<int>, QSet<int>> cases[] = {
        {{2, 3, 4}, {2, 3, 4}}, {{4}, {4}}, {{7, -1}, {}}, {{}, {}}};
    for (const auto& [hidden, expected] : cases) {
        // Each of these windows clears the program folder when it goes, so the fixture's own panel
        // should not be used for pictures after this loop.
        ChatPanelWindow other(pictures_.ProgramDir());
        other.panel->Init(kOwnId, u"我"_s, 2, QString(), QString(), {}, {}, hidden);
        for (int n = 0; n <= 4; ++n) {
            // These windows are never shown, so isVisible would be false for any button. isHidden
            // is true just for those hidden explicitly.
            EXPECT_EQ(other.panel->findChild<QToolButton*>(u"ToolBtn%1"_s.arg(n))->isHidden(),
                      expected.contains(n))
                << n;
        }
    }
}

// Picks the cell at a zero-based index. QTest::mouseClick sends just a press and a release, so the
// move a real mouse would make first is sent separately, at the same point.
void MoveAndClick(EmotionPicker& picker, int indexOnPage) {
    auto* sheet = picker.findChild<QWidget*>(u"pbImgs"_s);
    const QPoint at = picker.CellRect(indexOnPage).center();
    QMouseEvent move(QEvent::MouseMove, at, sheet->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &move);
    QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(TkalChatMngSingleTest, PickingAnEmoticonInsertsIt) {
    QTest::mouseClick(Button(1), Qt::LeftButton);
    ASSERT_NE(Panel().Picker(), nullptr);
    EXPECT_TRUE(Panel().Picker()->isVisible());
    // Cell 2 is the third one and holds emoticon 3; likewise cell 10 of the 3D picker below holds
    // number 11, which costs 20.
    MoveAndClick(*Panel().Picker(), 2);
    EXPECT_FALSE(Panel().Picker()->isVisible());
    EXPECT_EQ(Edit().ToWireText().text, u"\\e0003"_s);

    QTest::mouseClick(Button(2), Qt::LeftButton);
    ASSERT_NE(Panel().Picker3D(), nullptr);
    MoveAndClick(*Panel().Picker3D(), 10);
    EXPECT_EQ(Edit().ToWireText().text, u"\\e0003\\E0011"_s);
    EXPECT_EQ(Edit().ToWireText().totalPrice, 20);

    // The picker is kept for the next time.
    TfrmSelectEmotion* first = Panel().Picker();
    QTest::mouseClick(Button(1), Qt::LeftButton);
    EXPECT_EQ(Panel().Picker(), first);
    EXPECT_TRUE(first->isVisible());
    first->hide();
}

TEST_F(TkalChatMngSingleTest, MissingPictureKeepsLaterCellsPickingWhatTheyShow) {
    // A picture missing when the picker first opens.
    ASSERT_TRUE(pictures_.Remove(u"Emotion/0002.gif"_s));
    QTest::mouseClick(Button(1), Qt::LeftButton);
    ASSERT_NE(Panel().Picker(), nullptr);
    // Cell 4 must still give emoticon 5. If the missing second picture closed the gap, the later
    // cells would shift and this would pick number 6.
    MoveAndClick(*Panel().Picker(), 4);
    EXPECT_EQ(Edit().ToWireText().text, u"\\e0005"_s);
}

// ---- pictures for a person to look at: build/screenshots/*.png, drawn under xvfb ----

constexpr const char* kChatPanelScreenshotChild = "KAL_CHAT_SCREENSHOT_CHILD";

// More than a handful of colours: something was drawn.
int Colours(const QImage& image) {
    // Looks at one pixel in nine, which is enough for a rough count. A null image has no width or
    // height, so it yields 0 and fails the caller's limit.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// Moves without clicking, so the picker stays open with the pointer over the cell; a click would
// pick and close it.
void Hover(EmotionPicker& picker, int indexOnPage) {
    auto* sheet = picker.findChild<QWidget*>(u"pbImgs"_s);
    const QPoint at = picker.CellRect(indexOnPage).center();
    QMouseEvent move(QEvent::MouseMove, at, sheet->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &move);
}

TEST(ChatPanelScreenshots, EmotionPickersAndTranscript) {
    const QStringList names{u"emotion-picker.png"_s, u"emotion3d-picker.png"_s,
                            u"chat-panel.png"_s};
    // The parent's half: it starts this same suite again in the child process, judges the files
    // and returns before any window is built here.
    if (!IsXvfbChild(kChatPanelScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        // Old pictures go first, so that a file left by an earlier run cannot pass for a new one.
        for (const QString& name : names) QFile::remove(ScreenshotDir() + u'/' + name);
        const auto child = RunUnderXvfb(kChatPanelScreenshotChild, u"ChatPanelScreenshots.*"_s);
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        const std::string& output = child->output;
        // The child's own failed checks arrive here as a nonzero exit code, with its output as the
        // message.
        ASSERT_EQ(child->exitCode, 0) << output;
        for (const QString& name : names) {
            const QImage image(ScreenshotDir() + u'/' + name);
            EXPECT_FALSE(image.isNull()) << name.toStdString() << "\n" << output;
            EXPECT_GT(Colours(image), 40) << name.toStdString();
        }
        return;
    }

    ChatPanelWindow window(chat_test::InstalledProgramDir());
    window.panel->Init(kOwnId, u"我"_s, 2, QString(), QString(), kEmotions, kPrices3D, {});
    window.form->setWindowTitle(u"与 小明 聊天中"_s);
    window.form->move(200, 100);
    window.form->show();
    const TDateTime at = EncodeDateTime(2024, 5, 6, 20, 15, 3);
    window.panel->AddChatMessage(10001, u"小明"_s, at,
                                 u"<FONT STYLE=\"font:10pt 宋体; color:#0000FF\">  你好\\e0001 "
                                 u"好久不见\\e0010</FONT>"_s,
                                 false, true);
    // A TDateTime counts days, so 30.0 / 86400 is half a minute and the heading reads 20:15:33.
    // The 30.0 keeps the division from being an integer one that gives 0.
    window.panel->AddChatMessage(kOwnId, u"我"_s, at + 30.0 / 86400,
                                 u"<FONT STYLE=\"font:10pt 宋体; color:#000000\">  是啊\\e0002 "
                                 u"送你一朵\\E0001</FONT>"_s,
                                 true, true);
    window.panel->AddTip(0, u"小明 的魔法表情 \"爱心\" 发送成功"_s);
    window.panel->Editor()->insertPlainText(u"周末一起吃饭"_s);
    window.panel->Editor()->InsertEmotion(47);
    // Four pictures are due, two from each message; the emoticon put into the editor is not part
    // of the page. The length is compared too, because "every" is true for an empty list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Eval(*window.view,
                        u"Array.prototype.every.call(document.images, function (i) { return "
                        u"i.naturalWidth > 0; }) && document.images.length == 4"_s)
                .toBool();
        },
        kWaitMs));
    QTest::qWait(1500);  // the page paints
    ASSERT_TRUE(window.form->grab().save(ScreenshotDir() + u"/chat-panel.png"_s, "PNG"));

    window.panel->SelectEmotion();
    EmotionPicker* picker = window.panel->Picker();
    ASSERT_NE(picker, nullptr);
    picker->move(260, 180);
    Hover(*picker, 9);
    // Runs the event loop for a moment, so that the hover is drawn before the picker is grabbed.
    QTest::qWait(300);
    ASSERT_TRUE(picker->grab().save(ScreenshotDir() + u"/emotion-picker.png"_s, "PNG"));
    picker->hide();

    window.panel->SelectEmotion3D();
    EmotionPicker* picker3D = window.panel->Picker3D();
    ASSERT_NE(picker3D, nullptr);
    picker3D->move(260, 180);
    Hover(*picker3D, 12);
    QTest::qWait(300);
    ASSERT_TRUE(picker3D->grab().save(ScreenshotDir() + u"/emotion3d-picker.png"_s, "PNG"));
    picker3D->hide();
}

}  // namespace
}  // namespace kal
