// The notice editor as a user works it: a notice typed over two lines, sent as one line with
// the line-break token; notices saved, replaced and deleted, and back from the file in a new
// editor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "ModalAnswer.h"
#include "chatroom/panels/manage/frmRoomNotify.h"

namespace kal::room::test {
namespace {

using ::testing::ElementsAre;

// Opens any number of editors over one temporary folder, so a test can check what a later editor
// reads from an earlier one's file. Sent notices are collected in sent_.
class RoomNotify : public ::testing::Test {
protected:
    void TearDown() override {
        // An editor that has sent its notice is gone already; its pointer is null and the delete
        // does nothing.
        for (auto& editor : editors_) delete editor.data();
    }

    // All fields are set before ShowDialog, because the saved notices are read when the editor is
    // shown and their file depends on the user's folder and the room name. Earlier editors stay
    // open until TearDown.
    TfrmRoomNotify& Open(const std::string& room = "欢乐大厅", std::uint32_t user = 10001) {
        auto* editor = new TfrmRoomNotify;
        editor->UserID = user;
        editor->RoomName = room;
        editor->RoomID = 205;
        editor->UserFolder = Folder() / std::to_string(user);
        editor->OnSendNotice = [this](const std::string& html) { sent_.push_back(html); };
        editor->ShowDialog();
        editors_.emplace_back(editor);
        return *editor;
    }
    std::filesystem::path Folder() const { return dir_.path().toStdString(); }

    // Types at the cursor without clearing what is there. The line break is a real Return key
    // press, as TypeText cannot send one.
    static void Type(TfrmRoomNotify& editor, const QString& first, const QString& second = {}) {
        editor.memoRoomNotify->setFocus();
        TypeText(editor.memoRoomNotify, first);
        if (second.isEmpty()) return;
        QTest::keyClick(editor.memoRoomNotify, Qt::Key_Return);
        TypeText(editor.memoRoomNotify, second);
    }
    static QStringList Entries(const TfrmRoomNotify& editor) {
        QStringList entries;
        for (int i = 0; i < editor.lst1->count(); ++i) entries << editor.lst1->item(i)->text();
        return entries;
    }
    static std::string FileText(const std::filesystem::path& file) {
        // Binary mode keeps "\r\n" as it is in the file on every platform, so the tests can
        // compare line ends exactly.
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    QTemporaryDir dir_;
    std::vector<QPointer<TfrmRoomNotify>> editors_;
    std::vector<std::string> sent_;
};

TEST_F(RoomNotify, ATwoLineNoticeIsSentAsOneLineWithTheBreakToken) {
    TfrmRoomNotify& editor = Open();
    EXPECT_EQ(editor.windowTitle(), "房间公告");
    Type(editor, "今晚八点", "<A href=\"x\">开唱</A>");
    // The reference dangles once the editor has freed itself, so the waiting below goes through
    // this pointer.
    QPointer<TfrmRoomNotify> open(&editor);
    editor.btn_Ok->click();
    // The typed tags are dropped but their text, 开唱, stays. The line break becomes the token, so
    // the only markup sent is the editor's own.
    EXPECT_THAT(sent_, ElementsAre("今晚八点<BR><!--  -->开唱"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }));  // sending closes and frees it
}

TEST_F(RoomNotify, SavedNoticesComeBackFromTheFileInANewEditor) {
    TfrmRoomNotify& first = Open();
    EXPECT_EQ(first.FileName().string(), (Folder() / "10001" / "欢乐大厅.dat").string());
    EXPECT_EQ(first.lst1->count(), 0);  // no file yet
    Type(first, "第一行", "第二行");
    first.btn_Add->click();
    EXPECT_EQ(first.memoRoomNotify->toPlainText(), "");
    Type(first, "  \t ");  // blanks only: neither added nor saved
    first.btn_Add->click();
    Type(first, "单独一条");
    first.btn_Add->click();
    EXPECT_EQ(Entries(first), QStringList({"第一行\r\n第二行", "单独一条"}));
    // Entries are separated by the same "\r\n" that a two-line notice has inside, so two entries
    // make three lines, and the file no longer tells which of them belonged together.
    EXPECT_EQ(FileText(first.FileName()), "第一行\r\n第二行\r\n单独一条\r\n");

    // A new editor reads the file: the two-line notice comes back as two entries.
    TfrmRoomNotify& second = Open();
    EXPECT_EQ(Entries(second), QStringList({"第一行", "第二行", "单独一条"}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    // Forces the row layout now; the click position below is calculated from the row's rectangle,
    // which must be up to date.
    second.lst1->doItemsLayout();
    // A double click: the first press selects, the second opens.
    const QPoint at = second.lst1->visualItemRect(second.lst1->item(1)).center();
    QTest::mouseClick(second.lst1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(second.lst1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(second.memoRoomNotify->toPlainText(), "第二行");
}

TEST_F(RoomNotify, SaveAndDeleteNeedASelection) {
    TfrmRoomNotify& editor = Open();
    for (const char* text : {"一", "二", "三"}) {
        Type(editor, text);
        editor.btn_Add->click();
    }
    // This text stays in the edit through the two clicks that do nothing. After row 1 is selected
    // with a single click, it is what replaces "二".
    Type(editor, "改过的");
    editor.btn_Save->click();  // nothing selected
    editor.btn_Del->click();
    EXPECT_EQ(Entries(editor), QStringList({"一", "二", "三"}));

    QTest::mouseClick(editor.lst1->viewport(), Qt::LeftButton, {},
                      editor.lst1->visualItemRect(editor.lst1->item(1)).center());
    editor.btn_Save->click();
    EXPECT_EQ(Entries(editor), QStringList({"一", "改过的", "三"}));
    editor.memoRoomNotify->clear();
    Type(editor, "   ");
    editor.btn_Save->click();  // blanks do not replace
    EXPECT_EQ(Entries(editor), QStringList({"一", "改过的", "三"}));
    // Row 1 is still selected after the replacement, so this removes "改过的". The file is rewritten
    // with the two remaining entries.
    editor.btn_Del->click();
    EXPECT_EQ(Entries(editor), QStringList({"一", "三"}));
    EXPECT_EQ(FileText(editor.FileName()), "一\r\n三\r\n");
}

// The room name becomes part of a file name, so names with path parts are tried too. Taken
// literally, "../2/甲" for user 1 would reach user 2's file for "甲".
TEST_F(RoomNotify, RoomsAndUsersKeepTheirOwnListsAndNoRoomNameLeavesTheUserFolder) {
    struct Case {
        std::string room;
        std::uint32_t user;
    };
    for (const Case& c : std::vector<Case>{
             {"甲", 1}, {"乙", 1}, {"甲", 2}, {"../2/甲", 1}, {"/tmp/x", 1}, {"..", 1}}) {
        TfrmRoomNotify& editor = Open(c.room, c.user);
        // An empty list in each case shows that no two cases share a file, since each earlier one
        // has already saved a notice.
        EXPECT_EQ(editor.lst1->count(), 0) << c.room;
        EXPECT_EQ(editor.FileName().parent_path(), Folder() / std::to_string(c.user)) << c.room;
        Type(editor, QString::fromStdString(c.room + "的公告"));
        editor.btn_Add->click();
    }
    // Opened again after all six have saved, each list still holds just its own notice.
    EXPECT_EQ(Entries(Open("甲", 1)), QStringList({"甲的公告"}));
    EXPECT_EQ(Entries(Open("甲", 2)), QStringList({"甲的公告"}));
    // Searches the whole temporary folder, so a file written beside the user folders, and not just
    // a wrong FileName, would be noticed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder()))
        if (entry.is_regular_file())
            EXPECT_THAT(entry.path().parent_path().filename().string(), ::testing::AnyOf("1", "2"));
}

TEST_F(RoomNotify, AListThatCannotBeWrittenStaysAsShown) {
    // A regular file takes the place of the user's folder, so the folder cannot be created and
    // writing the list must fail.
    std::ofstream(Folder() / "10001") << "a file where the user's folder should be";
    TfrmRoomNotify& editor = Open();
    Type(editor, "写不进去");
    editor.btn_Add->click();
    // The new entry is shown in the list although it could not be written.
    EXPECT_EQ(Entries(editor), QStringList({"写不进去"}));
    EXPECT_EQ(editor.memoRoomNotify->toPlainText(), "写不进去");  // kept to try again
}

}  // namespace
}  // namespace kal::room::test
