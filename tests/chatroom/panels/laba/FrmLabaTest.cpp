// The loudspeaker composer driven by clicks and keys: the record it hands over and its preview.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <optional>

#include "LabaFixture.h"
#include "chatroom/panels/laba/frmLaba.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/chat/RoomChatInput.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/html/HtmlEdit.h"
#include "platform/html/HtmlView.h"
#include "support/WaitFor.h"

namespace kal::room::laba_test {
namespace {

using kal::test::kPageWaitMs;

// What one press of OK handed over: the encoded-to-be record and the message's HTML, which travel
// as separate arguments of OnSend.
struct Sent {
    TLoudspeakerBlock block;
    QString html;
};

// Holds a composer that is set up but not shown. The dialog gets a pointer to the faces inside
// folder, so folder is declared before it and is destroyed after it.
class Composer : public ::testing::Test {
protected:
    Composer() {
        self.SetUserID(10001);
        self.SetNickName("阿强");
        self.Bytes[TUserInfo_Chat::kLevel] = 5;
        dialog.RoomID = 205;
        dialog.NickName = "阿强";
        // The callback writes into this fixture, so an empty sent means the dialog has handed over
        // nothing. A second send would replace the first.
        dialog.OnSend = [this](const TLoudspeakerBlock& block, const QString& html) {
            sent = Sent{block, html};
        };
        dialog.Init(self, &folder.Faces(), folder.Program());
    }

    // Presses OK and returns the record. If nothing was sent, the expectation fails and a default
    // record comes back, so the caller's own checks still run instead of reading an empty
    // optional.
    TLoudspeakerBlock Ok() {
        dialog.btnOK->click();
        EXPECT_TRUE(sent.has_value());
        return sent ? sent->block : TLoudspeakerBlock{};
    }

    // Sends one key click per character to the inner editor widget. toLatin1() gives 0 for a
    // character outside Latin-1, so the text must stay within that set.
    void Type(const QString& text) {
        QWidget* keys = dialog.Input->Editor();
        for (const QChar c : text) QTest::keyClick(keys, c.toLatin1());
    }

    PictureFolder folder;
    TUserInfo_Chat self;
    TFrmLaba dialog;
    std::optional<Sent> sent;
};

TEST_F(Composer, TheBackgroundIsTheBigLoudspeakersOnly) {
    dialog.bsRadioBig->click();
    dialog.bsComBkList->setCurrentIndex(3);
    EXPECT_EQ(dialog.Kind(), 1);
    EXPECT_EQ(dialog.Background(), 3);
    // Background 3 was chosen while big was on. After the switch to small the record must carry
    // kind 0 and background 0, whatever was picked before.
    dialog.bsRadioSmall->click();
    const TLoudspeakerBlock block = Ok();
    EXPECT_EQ(block.Kind, 0);
    EXPECT_EQ(block.Background, 0);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The size and the link box together make the kind: big is 1 and big with link 3, small is 0 and
// small with link 4. The clicks here walk through 1, 3, 1 and 4.
TEST_F(Composer, TheRoomLinkSetsTheKind) {
    dialog.bsRadioBig->click();
    dialog.RoomLink->click();
    EXPECT_EQ(dialog.Kind(), 3);
    dialog.RoomLink->click();
    EXPECT_EQ(dialog.Kind(), 1);
    dialog.bsRadioSmall->click();
    dialog.RoomLink->click();
    EXPECT_EQ(Ok().Kind, 4);
}

// The input gets a font that differs in name, size and colour. Only the colour may reach the
// record; name and size are replaced by 宋体 and 9.
TEST_F(Composer, AnEmptyInputStillSendsAndTheFontIsAlwaysSongAtNine) {
    TChatFont big;
    big.Name = "黑体";
    big.Size = 20;
    big.Color = 0x00336699;
    dialog.Input->SetFont(big);
    const TLoudspeakerBlock block = Ok();
    // Stops the test here when nothing was sent, because the next line reads through the optional.
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(sent->html.isEmpty()) << sent->html.toStdString();
    EXPECT_EQ(block.UserID, 10001u);
    EXPECT_EQ(block.RoomID, 205u);
    EXPECT_EQ(block.FontName, "宋体");
    EXPECT_EQ(block.FontSize, 9u);
    EXPECT_EQ(block.FontColor, 0x00336699u);
    EXPECT_EQ(block.RepeatCount, 1u);
    EXPECT_EQ(block.ShownCount, 0u);
    const auto bytes = block.Encode();
    EXPECT_EQ(bytes[18], 4);  // the length byte of 宋体 in GBK
    // One entry for no background and six for the pictures, so an entry's index is the number of
    // its background.
    EXPECT_EQ(dialog.bsComBkList->count(), 7);
    EXPECT_EQ(dialog.bsComBkList->itemText(0), "不带背景");
    EXPECT_EQ(dialog.bsComBkList->itemText(6), "背景动画6");
    EXPECT_FALSE(dialog.bsSkinComboBox1->isVisible());
}

TEST_F(Composer, CancelSendsNothing) {
    dialog.btnCancel->click();
    EXPECT_FALSE(sent.has_value());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(Composer, ThePreviewShowsTheLineAsTheOthersWillSeeIt) {
    dialog.show();
    dialog.bsRadioBig->click();
    dialog.RoomLink->click();
    dialog.bsComBkList->setCurrentIndex(2);
    Type("hello");
    HtmlView* view = dialog.kalShowLaba1->Pane()->View();
    // Answers still pending when the dialog closes arrive as it goes, after this test's locals:
    // they land in a string the callbacks share.
    const auto latest = std::make_shared<QString>();
    QString body;
    // The page answers later than it is asked, so each look reads the answer to an earlier
    // question and polling goes on until one holds the typed text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            view->RunInPage("document.body ? document.body.outerHTML : ''",
                            [latest](const QVariant& html) { *latest = html.toString(); });
            body = *latest;
            return body.contains("hello");
        },
        kPageWaitMs))
        << body.toStdString();
    EXPECT_TRUE(body.contains("阿强[10001]:")) << body.toStdString();
    EXPECT_TRUE(body.contains("Laba/LabaBk_2.gif")) << body.toStdString();
    EXPECT_TRUE(body.contains("【205房间】")) << body.toStdString();
    EXPECT_EQ(body.count("hello"), 1) << "the pane holds one line: " << body.toStdString();
    // Pressing OK after the preview was drawn must send the same choices: big plus room link is
    // kind 3.
    EXPECT_TRUE(Ok().Kind == 3);
    EXPECT_TRUE(sent->html.contains("hello")) << sent->html.toStdString();
}

}  // namespace
}  // namespace kal::room::laba_test
