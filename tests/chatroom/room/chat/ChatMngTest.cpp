// The room chat manager with its panes on recording surfaces: the send path (the 800-byte
// limit, whisper, the input kept or emptied), the automatic reply, where each line goes, the
// dice line, the cheque pane, the skin menu and the description marquee.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "chatroom/room/Emotion.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/chat/FunctionPanel.h"
#include "chatroom/room/chat/RecordingSurface.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/ShowFlash.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "chatroom/room/chat/kalWBMemo.h"
#include "platform/base/Gbk.h"
#include "platform/html/HtmlEdit.h"
#include "platform/ui/QtText.h"

namespace kal::room::test {
namespace {

// The own user and two others: kOther is mostly the partner, kThird a member the own user has no
// part with.
constexpr std::uint32_t kOwn = 10001, kOther = 10002, kThird = 10003;

TGiftRecord Gift(std::int32_t id, const std::string& name, const std::string& category,
                 const std::string& picture) {
    TGiftRecord gift;
    gift.GiftID = id;
    gift.Name = name;
    gift.Category = category;
    gift.Picture = picture;
    return gift;
}

TUserInfo_Chat OwnRecord() {
    TUserInfo_Chat self;
    self.SetUserID(kOwn);
    return self;
}

// The chat manager as the room window makes it, its two panes on recording surfaces.
class ChatMng : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::uint8_t> bytes;
        // Gift 1 has a still picture, gift 2 is in the "Flash" category with an swf file; the gift
        // tests choose between the two paths by these ids.
        for (const TGiftRecord& g :
             {Gift(1, "玫瑰", "鲜花", "rose.gif"), Gift(2, "烟花", "Flash", "fireworks.swf")}) {
            const auto record = g.Bytes();
            // LoadBytes takes the records laid end to end in one block.
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        gifts_.LoadBytes(bytes);
        mng_ = std::make_unique<TkalChatMng>(
            nullptr,
            TkalChatMng::Options{
                .Gifts = gifts_,
                .MakePane =
                    [this](QWidget* parent) {
                        // The surface is stored before the pane gets its raw pointer. The vector
                        // holds unique_ptrs, so that pointer stays valid when the second surface
                        // makes the vector grow.
                        auto& surface =
                            surfaces_.emplace_back(std::make_unique<RecordingSurface>());
                        return new TKalRoomChatEdit(surface.get(), parent);
                    },
                .SkinNames =
                    [] {
                        return QStringList{"默认", "蓝色", "绿色"};
                    },
                .CurrentSkin = [this] { return currentSkin_; },
                .ApplySkin = [this](const QString& name) { currentSkin_ = name; },
                .AskAutoReply = [this](QWidget*, const QString& current) -> std::optional<QString> {
                    // Stands in for the dialog: it notes the text it was offered and answers at
                    // once. An empty answer_ means cancelled, which is not the same as an empty
                    // text.
                    asked_ << current;
                    return answer_;
                }});
        mng_->OnSendChat = [this](const TChatToSend& chat) { sent_.push_back(chat); };
        // The picture folder need not exist: the tests look for file names in the markup, not for
        // files. The own id from this record becomes the sender of each chat.
        mng_->InitChat(OwnRecord(), "/nowhere/Picture/", "C0C0C0", "", "", "", emotion_,
                       {"首页", "", "", "http://127.0.0.1/", "", ""});
        mng_->resize(440, 500);
        mng_->show();
    }
    void TearDown() override {
        // The manager goes first, while its surfaces are still there. The flash queue is
        // program-wide, so it is emptied too; otherwise a later test that expects no queue would
        // find this one's.
        mng_.reset();
        ProgramFlashQueue().reset();
    }

    // The panes were made public first, then private.
    RecordingSurface& Public() { return *surfaces_.at(0); }
    // at() throws when the pane was not made, instead of reading past the end.
    RecordingSurface& Private() { return *surfaces_.at(1); }
    QWidget* Keys() { return mng_->Input->Editor(); }

    // Key by key, as a user types (an input method hands over the Chinese characters).
    void Type(const QString& text) {
        Keys()->setFocus();
        for (const QChar c : text) {
            // keyClick takes a single char, and a Chinese character has no Latin-1 form, so it is
            // sent as a hand-made press and release that carry the text with an unknown key.
            if (c.unicode() < 0x80) {
                QTest::keyClick(Keys(), c.toLatin1());
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Keys(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Keys(), &release);
        }
    }
    void PressEnter() { QTest::keyClick(Keys(), Qt::Key_Return); }

    // A line from another member to the own user. Tests of public lines start from this one and
    // change the target and the Private flag.
    TChatLine PrivateLine(std::uint32_t from, bool autoReply) {
        TChatLine line;
        line.SenderID = from;
        line.SenderNick = "用户二";
        line.TargetID = kOwn;
        line.TargetNick = "用户一";
        line.Private = true;
        line.Html = "你好";
        line.AutoReply = autoReply;
        line.Time = "9:05:01";
        return line;
    }

    void SetAutoReply(const QString& text) {
        // Set before the click, because click() runs the handlers before it returns. The answer
        // stays in place for later clicks until a test changes it.
        answer_ = text;
        mng_->ToolBar->Button(QStringLiteral("自动回复"))->click();
    }

    // gifts_, emotion_ and surfaces_ are declared before mng_, so they outlive the manager that
    // was given them.
    TGift gifts_;
    TEmotion emotion_;
    std::vector<std::unique_ptr<RecordingSurface>> surfaces_;
    std::unique_ptr<TkalChatMng> mng_;
    std::vector<TChatToSend> sent_;
    QString currentSkin_ = "蓝色";
    QStringList asked_;
    std::optional<QString> answer_;
};

TEST(ChatRules, TheLimitCountsGbkBytesTagsIncluded) {
    struct Case {
        std::string html;
        bool tooLong;
    } cases[] = {
        {std::string(799, 'a'), false},
        {std::string(800, 'a'), true},
        {[] {
             // Counted as UTF-8 this would be 399 * 3 + 1 = 1198 bytes and over the limit; it
             // passes only because GBK takes two bytes a character.
             std::string s;
             for (int i = 0; i < 399; ++i) s += "好";
             return s + "a";
         }(),
         false},  // 399 characters of two bytes and one of one: 799
        {[] {
             std::string s;
             for (int i = 0; i < 400; ++i) s += "好";
             return s;
         }(),
         true},
        {"<B>" + std::string(792, 'a') + "</B>", false},  // 799 with its tags
        {"<B>" + std::string(793, 'a') + "</B>", true},
        {"", false},
    };
    for (const Case& c : cases) {
        // The trace shows the UTF-8 size, so the case of 400 Chinese characters appears as 1200,
        // not 800.
        SCOPED_TRACE(c.html.size());
        EXPECT_EQ(ChatTextTooLong(c.html), c.tooLong);
    }
}

TEST(ChatRules, OnlyAChosenMemberGetsAWhisper) {
    // Both are needed: the ticked box and a target other than 0.
    EXPECT_TRUE(SendsAsWhisper(true, kOther));
    EXPECT_FALSE(SendsAsWhisper(true, 0));  // "大家"
    EXPECT_FALSE(SendsAsWhisper(false, kOther));
}

TEST(ChatRules, AnAutomaticReplyAnswersOnlyAnOrdinaryLineFromAnotherMember) {
    // The arguments are the reply text, the own id, the sender's id and whether the line is itself
    // an automatic reply. Without the last one, two users who both have a reply set would answer
    // each other without end.
    EXPECT_TRUE(AnswersAutomatically("稍后回来", kOwn, kOther, false));
    EXPECT_FALSE(AnswersAutomatically("", kOwn, kOther, false));
    EXPECT_FALSE(AnswersAutomatically("稍后回来", kOwn, kOwn, false));
    EXPECT_FALSE(AnswersAutomatically("稍后回来", kOwn, kOther, true));
}

TEST(ChatRules, TheMarqueeMovesLeftAndReentersFromTheRight) {
    // Each step moves two pixels to the left. From -98 the label comes to -100 and its right edge
    // to 0, which still counts as showing; from -99 the edge would come to -1, so the label
    // restarts at the panel's width, 300.
    struct Case {
        int left, width, panel, next;
    } cases[] = {
        {2, 100, 300, 0},       // the first step
        {-98, 100, 300, -100},  // its right edge at 0 still shows
        {-99, 100, 300, 300},   // wholly out on the left: back at the right edge
        {302, 100, 300, 300},   // beyond the right edge (the panel shrank)
        {300, 100, 300, 298},   // entering from the right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(NextMarqueeLeft(c.left, c.width, c.panel), c.next);
    }
}

TEST(ChatRules, LevelColoursReadRedFirst) {
    EXPECT_EQ(LevelColor("FFFFFF"), 0xFFFFFFu);
    EXPECT_EQ(LevelColor("FF0000"), 0x0000FFu);  // red in the low byte
    // Red 00, green FF and blue 80 are packed with red lowest, giving 0x80FF00.
    EXPECT_EQ(LevelColor("00ff80"), 0x80FF00u);
    // Text that is not exactly six hex digits falls back to white.
    EXPECT_EQ(LevelColor(""), 0xFFFFFFu);
    EXPECT_EQ(LevelColor("red"), 0xFFFFFFu);
    EXPECT_EQ(LevelColor("1234567"), 0xFFFFFFu);
}

TEST_F(ChatMng, EnterSendsTheInputAndEmptiesIt) {
    Type("hello");
    PressEnter();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].SenderID, kOwn);
    // Target 0 is everybody, the state before a member has been chosen.
    EXPECT_EQ(sent_[0].TargetID, 0u);
    EXPECT_FALSE(sent_[0].Whisper);
    EXPECT_FALSE(sent_[0].AutoReply);
    // Searched for rather than compared, because the input wraps typed text in markup of its own.
    EXPECT_NE(sent_[0].Html.find("hello"), std::string::npos);
    EXPECT_EQ(sent_[0].FontName, mng_->Input->ChatFont().Name);
    EXPECT_TRUE(mng_->Input->ChatInfo().isEmpty());
}

TEST_F(ChatMng, An800ByteTextStaysInTheInputWithTheSystemLine) {
    // What the input adds around plain text (a paragraph tag, say) counts as well.
    Type("a");
    // One typed letter measures the markup around it. If that came to 7 bytes, the loop would type
    // 792 and then 793 letters to land on 799 and 800.
    const std::size_t overhead = Gbk::FromUtf8(S(mng_->Input->ChatInfo())).size() - 1;
    mng_->Input->ClearContent();
    for (const std::size_t bytes : {std::size_t{799}, std::size_t{800}}) {
        SCOPED_TRACE(bytes);
        // Both records are emptied so that each round is judged by itself.
        sent_.clear();
        Private().lines.clear();
        Type(QString(static_cast<int>(bytes - overhead), 'a'));
        // Confirms that the markup has not grown with the length; otherwise the two rounds would
        // miss the limit they are meant to straddle.
        ASSERT_EQ(Gbk::FromUtf8(S(mng_->Input->ChatInfo())).size(), bytes);
        PressEnter();
        if (bytes == 799) {
            EXPECT_EQ(sent_.size(), 1u);
            EXPECT_TRUE(mng_->Input->ChatInfo().isEmpty());
            EXPECT_FALSE(Private().Body().contains("800"));
        } else {
            EXPECT_TRUE(sent_.empty());
            // A refused text is not emptied, so the user can shorten it and send again.
            EXPECT_EQ(Gbk::FromUtf8(S(mng_->Input->ChatInfo())).size(), bytes) << "input kept";
            EXPECT_TRUE(Private().Body().contains("您只允许发送800个字符"));
            EXPECT_TRUE(Private().Body().contains("[系统提示]:"));
        }
    }
}

TEST_F(ChatMng, FourHundredChineseCharactersAlreadyReachTheLimit) {
    // 400 characters at two GBK bytes are 800 before any markup is added, so the text is refused.
    Type(QString(400, QChar(0x597D)));  // 好
    PressEnter();
    EXPECT_TRUE(sent_.empty());
    EXPECT_FALSE(mng_->Input->ChatInfo().isEmpty());
}

TEST_F(ChatMng, AnEmptyInputSendsNothingAndShowsNothing) {
    // Enter and the button are both tried; neither sends an empty chat nor writes a system line
    // about it.
    PressEnter();
    mng_->SendButton->click();
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(Private().lines.isEmpty());
}

TEST_F(ChatMng, TheSendButtonSendsTheInput) {
    Type("by button");
    mng_->SendButton->click();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_NE(sent_[0].Html.find("by button"), std::string::npos);
    EXPECT_TRUE(mng_->Input->ChatInfo().isEmpty());
}

TEST_F(ChatMng, AWhisperGoesToTheChosenMemberAndToEverybodyGoesPublic) {
    // Adding a target also selects it, and with a member selected the whisper box is enabled.
    // click() does nothing on a disabled box, hence the assertion before it.
    mng_->AddTarget(kOther, "用户二");
    QCheckBox* box = mng_->ToolBar->StealthBox();
    ASSERT_TRUE(box->isEnabled());
    box->click();
    Type("secret");
    PressEnter();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].TargetID, kOther);
    EXPECT_TRUE(sent_[0].Whisper);

    // The member leaves: the target falls back to "大家"; even with the box ticked the text
    // goes to everybody.
    mng_->RemoveTarget(kOther);
    ASSERT_EQ(mng_->UserID(), 0u);
    // setChecked ticks the box whether or not it is enabled, where click() would have no effect on
    // a disabled one. This brings about the ticked box with nobody chosen.
    box->setChecked(true);
    ASSERT_TRUE(mng_->ToolBar->Stealth());
    Type("to all");
    PressEnter();
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[1].TargetID, 0u);
    EXPECT_FALSE(sent_[1].Whisper) << "a whisper to 大家 goes out public";
}

TEST_F(ChatMng, LinksAreReducedToTheirTextBeforeSending) {
    // Calls SendChat directly, without the input. The link keeps its text and loses its address,
    // and the break at the end goes as well.
    mng_->SendChat("宋体", 10, 0, 0, "<A href=\"http://x/\">site</A> ok<BR><!--  -->", 0, 0, "",
                   false);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].Html, "site ok");
}

TEST_F(ChatMng, ThePriceCheckIsAskedAndItsAnswerChangesNothing) {
    std::vector<std::uint32_t> asked;
    mng_->OnValidatePrice = [&](std::uint32_t id, std::uint32_t price, bool& allow) {
        asked.push_back(id);
        asked.push_back(price);
        // Refused on purpose: the chat below goes out all the same, still carrying its price of
        // 30.
        allow = false;
    };
    mng_->SendChat("宋体", 10, 0, 0, "x", 30, 0, "", false);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{kOwn, 30}));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].TotalPrice, 30u);
}

TEST_F(ChatMng, TheAutomaticReplyDialogSetsTheReplyWithoutTags) {
    // The tags go and the text ends at the line break, so "第二行" is lost and "稍后回来" is left.
    SetAutoReply("<b>稍后</b>回来\r\n第二行");
    // The dialog is offered the reply in force, which is empty the first time.
    EXPECT_EQ(asked_, QStringList{QString()});
    EXPECT_EQ(mng_->AutoReplyText(), "稍后回来");
    // Cancelled: the reply stays; an empty answer switches it off.
    answer_.reset();
    mng_->ToolBar->Button(QStringLiteral("自动回复"))->click();
    EXPECT_EQ(asked_.last(), "稍后回来");
    EXPECT_EQ(mng_->AutoReplyText(), "稍后回来");
    SetAutoReply("");
    EXPECT_TRUE(mng_->AutoReplyText().isEmpty());
}

TEST_F(ChatMng, APrivateLineGetsOneAutomaticReplyAndTheReplyNone) {
    SetAutoReply("稍后回来");
    // Text is left in the input to show that the reply is sent past it: it is neither sent along
    // nor cleared.
    Type("half typed");
    mng_->AddPrivateChat(PrivateLine(kOther, false));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].TargetID, kOther);
    EXPECT_TRUE(sent_[0].AutoReply);
    EXPECT_FALSE(sent_[0].Whisper) << "the tool bar's state: no whisper ticked";
    EXPECT_EQ(sent_[0].Html, "稍后回来");
    EXPECT_TRUE(mng_->Input->ChatInfo().contains("half typed"))
        << "the reply leaves what the user types alone";

    // Their automatic reply to ours, and our own line echoed: no answer.
    mng_->AddPrivateChat(PrivateLine(kOther, true));
    mng_->AddPrivateChat(PrivateLine(kOwn, false));
    // Still the one reply, though all three lines are shown in the private pane.
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_EQ(Private().lines.size(), 3);
}

TEST_F(ChatMng, TheAutomaticReplyFollowsTheWhisperBoxOfTheMoment) {
    SetAutoReply("稍后回来");
    // Choosing a third member serves to enable the whisper box. The reply still goes to kOther,
    // who wrote the line, not to the member chosen here.
    mng_->AddTarget(kThird, "用户三");
    mng_->ToolBar->StealthBox()->click();
    mng_->AddPrivateChat(PrivateLine(kOther, false));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].TargetID, kOther);
    EXPECT_TRUE(sent_[0].Whisper);
}

TEST_F(ChatMng, APrivateFunWordIsAnsweredAndAPublicOneIsNot) {
    SetAutoReply("稍后回来");
    TFunWordLine fun;
    fun.SenderID = kOther;
    fun.SenderNick = "用户二";
    fun.TargetID = kThird;
    fun.TargetNick = "用户三";
    fun.Number = 4001;
    // Between two others, so it goes to the public pane and gets no answer although a reply is
    // set.
    mng_->AddFunWordLine(fun);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(Public().lines.size(), 1);
    EXPECT_TRUE(Public().Body().contains("InterestMsg"));

    fun.TargetID = kOwn;
    // From here the fun word concerns the own user: it moves to the private pane and is answered
    // like a chat line.
    fun.ToOwnUser = true;
    mng_->AddFunWordLine(fun);
    EXPECT_EQ(Private().lines.size(), 1);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].TargetID, kOther);
    EXPECT_TRUE(sent_[0].AutoReply);
}

TEST_F(ChatMng, ChatLinesGoToTheirPaneWithTheirFacesAsPictures) {
    TChatLine line = PrivateLine(kOther, false);
    // Turns the private line into one for everybody: target 0 and the Private flag off.
    line.TargetID = 0;
    line.TargetNick = "大家";
    line.Private = false;
    line.Html = "<b>hi</b>";
    mng_->AddPublicChat(line);
    ASSERT_EQ(Public().lines.size(), 1);
    EXPECT_TRUE(Public().Body().contains("PublicMsg"));
    EXPECT_TRUE(Public().Body().contains("用户二"));
    EXPECT_TRUE(Private().lines.isEmpty());
}

TEST_F(ChatMng, SystemAndTipLinesGoToThePaneNamed) {
    mng_->AddTipLine(3, kPublicPane, "公告");
    ASSERT_EQ(Public().lines.size(), 1);
    // The kind picks the style class of the line: 3 gives "SystemMsg3", while 5 below gives
    // "sysRoomNotice".
    EXPECT_TRUE(Public().Body().contains("SystemMsg3"));
    EXPECT_TRUE(Public().Body().contains("[提示]："));
    mng_->AddTipLine(5, kPrivatePane, "通知");
    EXPECT_TRUE(Private().Body().contains("sysRoomNotice"));
    // Pane 2 is neither of the two, so the line is dropped without an error and both counts stay
    // at 1.
    mng_->AddSystemLine(1, 2, "nowhere", "[x]");
    EXPECT_EQ(Public().lines.size(), 1);
    EXPECT_EQ(Private().lines.size(), 1);
}

TEST_F(ChatMng, GiftLinesGoPrivateWhenTheyConcernTheOwnUser) {
    TGiftLine gift;
    gift.GiftID = 1;
    gift.GiverID = kOwn;
    gift.GiverNick = "用户一";
    // Given by the own user, which is enough for the private pane.
    gift.ReceiverID = kOther;
    gift.ReceiverNick = "用户二";
    gift.Text = "朵";
    gift.LineCount = 2;
    gift.ShownCount = 2;
    gift.RunCount = 2;
    mng_->AddGiftLine(gift);
    EXPECT_EQ(Private().lines.size(), 1);
    EXPECT_TRUE(Private().Body().contains("GiveMsg"));
    EXPECT_TRUE(Public().lines.isEmpty());

    // One record is changed step by step: first the own user becomes the receiver, then neither
    // side is the own user and the line goes public.
    gift.GiverID = kThird;
    gift.ReceiverID = kOwn;
    mng_->AddGiftLine(gift);
    EXPECT_EQ(Private().lines.size(), 2) << "received by the own user: private";
    gift.ReceiverID = kThird;
    gift.GiverID = kOther;
    mng_->AddGiftLine(gift);
    EXPECT_EQ(Public().lines.size(), 1);
}

TEST_F(ChatMng, AFlashGiftGoesPublicAndIsQueuedUnlessHiddenBetweenOthers) {
    TGiftLine gift;
    // Gift 2 is the one SetUp loads in the "Flash" category.
    gift.GiftID = 2;
    gift.GiverID = kOther;
    gift.ReceiverID = kThird;
    gift.LineCount = gift.ShownCount = gift.RunCount = 1;
    // Hides gifts between others. kOther gives to kThird here, so the gift is dropped and no queue
    // comes into being.
    mng_->SetDisReceGiveInfo(true);
    mng_->AddGiftLine(gift);
    EXPECT_FALSE(ProgramFlashQueue()) << "dropped before the flash look-up";
    EXPECT_TRUE(Public().lines.isEmpty());

    // The switch is still on, but the own user is now the giver, so the gift is shown and queued.
    gift.GiverID = kOwn;
    mng_->AddGiftLine(gift);
    ASSERT_TRUE(ProgramFlashQueue());
    // The file stays in the list while it plays; the gift that follows is added behind it, which
    // makes two.
    EXPECT_EQ(ProgramFlashQueue()->Files().size(), 1);
    EXPECT_TRUE(ProgramFlashQueue()->Busy()) << "played at once";
    EXPECT_TRUE(Private().lines.isEmpty()) << "a flash gift always goes to the public pane";

    mng_->SetDisReceGiveInfo(false);
    gift.GiverID = kOther;
    mng_->AddGiftLine(gift);
    EXPECT_EQ(ProgramFlashQueue()->Files().size(), 2);
    EXPECT_TRUE(Public().Body().contains("PlayFlash:1"));
}

TEST_F(ChatMng, TheDiceLineShowsThreeDicePicturesAndNoFlashObject) {
    mng_->SetDisReceChat(true);  // the dice line ignores the pane's switches
    // Each value names its own picture file, so 1, 6 and 3 need three different ones.
    mng_->ShowDice("[提示]:掷出骰子", 1, 6, 3);
    const QString body = Public().Body();
    EXPECT_TRUE(body.startsWith("[提示]:掷出骰子"));
    EXPECT_TRUE(body.contains("Dice/1.gif"));
    EXPECT_TRUE(body.contains("Dice/6.gif"));
    EXPECT_TRUE(body.contains("Dice/3.gif"));
    EXPECT_TRUE(body.endsWith("<BR>"));
    // Compared without regard to case, since markup may write the tag in capitals.
    EXPECT_FALSE(body.contains("object", Qt::CaseInsensitive));
    EXPECT_FALSE(body.contains("swf", Qt::CaseInsensitive));
}

TEST_F(ChatMng, PresenceLinesFollowThePublicPaneSwitch) {
    mng_->AddEnterLine(kOther, "用户二");
    mng_->AddExitLine(kOther, "用户二");
    EXPECT_EQ(Public().lines.size(), 2);
    // Affects lines that come later: the two already shown stay, and the third is not added.
    mng_->SetDisReceComeAndOut(true);
    mng_->AddEnterLine(kOther, "用户二");
    EXPECT_EQ(Public().lines.size(), 2);
}

TEST_F(ChatMng, HtmlLinesAndPrivateHtmlGoWhereTheyAreSent) {
    // The last argument chooses the pane: false is public, true is private. A break is put after
    // the markup in both.
    mng_->AddHtmlLine("link[5]", "<b>pub</b>", false);
    mng_->AddHtmlLine("", "<b>pri</b>", true);
    mng_->AddPrivateHtml("<i>notice</i>");
    EXPECT_TRUE(Public().Body().contains("<b>pub</b><BR>"));
    EXPECT_TRUE(Private().Body().contains("<b>pri</b><BR>"));
    EXPECT_TRUE(Private().Body().contains("<i>notice</i>"));
}

TEST_F(ChatMng, TheChequePaneExistsOnlyWhileShown) {
    EXPECT_FALSE(mng_->ShowCheque());
    mng_->SetShowCheque(true);
    TkalWBMemo* pane = mng_->ChequePane;
    // Switching on twice must not build a second pane; the pointer and the count of children both
    // check this.
    mng_->SetShowCheque(true);
    EXPECT_EQ(mng_->ChequePane, pane);
    EXPECT_EQ(mng_->RoomArea->findChildren<TkalWBMemo*>().size(), 1);
    mng_->SetShowCheque(false);
    EXPECT_EQ(mng_->ChequePane, nullptr);
    // ChequePane is null at once, but pending events are given a turn before the children are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(mng_->RoomArea->findChildren<TkalWBMemo*>().isEmpty());
}

TEST_F(ChatMng, TheSkinMenuChecksTheCurrentSkinAndAppliesTheChosenOne) {
    mng_->ToolBar->Button(QStringLiteral("设置皮肤"))->click();
    const auto items = mng_->SkinMenu->actions();
    // The entries follow the order of SkinNames, and "蓝色", the skin in force at the start, is the
    // second.
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    // Triggering the entry reaches ApplySkin, which in this fixture writes currentSkin_.
    items[2]->trigger();
    EXPECT_EQ(currentSkin_, "绿色");
    mng_->SkinMenu->close();
}

TEST_F(ChatMng, TheTargetBoxFollowsAddAndRemove) {
    mng_->AddTarget(kOther, "用户二");
    // The newly added member is selected at once; removing him brings the target back to 0,
    // everybody.
    EXPECT_EQ(mng_->UserID(), kOther);
    EXPECT_EQ(mng_->ChatTargetID(), kOther);
    EXPECT_EQ(mng_->NickName(), "用户二");
    mng_->RemoveTarget(kOther);
    EXPECT_EQ(mng_->UserID(), 0u);
}

TEST_F(ChatMng, ALongDescriptionScrollsOutLeftAndReentersRight) {
    // The 150 letters make the label wider than its panel in the 440-pixel window, so that it has
    // to leave entirely on the left.
    mng_->SetRoomMemo(std::string(150, 'x') + "本房间的说明");
    QLabel* label = mng_->MarqueeLabel;
    EXPECT_EQ(label->x(), 2);
    EXPECT_TRUE(mng_->MarqueeTimer.isActive());
    EXPECT_EQ(mng_->MarqueeTimer.interval(), 150);
    const int panel = mng_->MarqueePanel->width();
    ASSERT_GT(label->width(), panel) << "wider than its panel";
    // Two pixels a step to the left until the label is wholly out, then back at the right.
    int steps = 0;
    int left = label->x();
    // The steps are called by hand and no events are processed in between, so the timer does not
    // interfere. The loop ends when the label jumps to the right; 10000 is a guard against a label
    // that moves left for ever. Afterwards left holds the last position before the jump.
    for (mng_->MarqueeStep(); label->x() < left && steps < 10000; mng_->MarqueeStep()) {
        EXPECT_EQ(label->x(), left - 2);
        left = label->x();
        ++steps;
    }
    // With steps of two pixels the right edge stood at 0 or 1 before the jump; one more step would
    // have put it below 0.
    EXPECT_LT(left + label->width(), 2) << "it left only once wholly out";
    EXPECT_GE(left + label->width(), 0);
    EXPECT_EQ(label->x(), panel) << "re-entered at the panel's right edge after " << steps;
    mng_->MarqueeStep();
    EXPECT_EQ(label->x(), panel - 2);
}

TEST_F(ChatMng, PaneUserEventsPassOnWithTheUserId) {
    std::vector<std::uint32_t> infos;
    mng_->OnUserInfo = [&](std::uint32_t id) { infos.push_back(id); };
    // Stops the test here when the manager has not connected the pane, before an empty callback is
    // called.
    ASSERT_TRUE(mng_->PublicPane->OnUserInfo);
    // Panes hand over the id as a signed number and the manager passes it on unsigned, so the ids
    // have to come through unchanged.
    mng_->PublicPane->OnUserInfo(nullptr, static_cast<std::int32_t>(kOther));
    mng_->PrivatePane->OnUserInfo(nullptr, static_cast<std::int32_t>(kThird));
    EXPECT_EQ(infos, (std::vector<std::uint32_t>{kOther, kThird}));
}

TEST_F(ChatMng, TheToolBarKeepsTheRoomWindowsHandlers) {
    int dice = 0;
    std::vector<int> funWords;
    // The handlers are set on the manager, and the tool bar has to end up calling them.
    mng_->SetOnDice([&] { ++dice; });
    mng_->SetOnSelectFunWord(
        [&](std::uint32_t, const std::string&, int number) { funWords.push_back(number); });
    mng_->ToolBar->Button(QStringLiteral("骰子"))->click();
    EXPECT_EQ(dice, 1);
    ASSERT_TRUE(mng_->ToolBar->OnSelectFunWord);
    // The tool bar's own callback has a sender in front, here null; the handler set above takes
    // just the three arguments after it.
    mng_->ToolBar->OnSelectFunWord(nullptr, 0, "", 4005);
    EXPECT_EQ(funWords, std::vector<int>{4005});
}

}  // namespace
}  // namespace kal::room::test
