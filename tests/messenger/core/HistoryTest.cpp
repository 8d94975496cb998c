// The history pager: pages and their buttons, rendering, search, and the export file read back
// by the import, alone and through the history store into a fresh data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HistoryDataDir.h"
#include "messenger/core/History.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/Gbk.h"
#include "tests/messenger/core/ImTestIds.h"

namespace kal {
namespace {

using test::kFriend;
using test::kOwn;

// The content comes first in the record and last in the parameters, so the order is swapped here.
ChatMsgLine Line(std::uint32_t sender, std::string name, std::string time, std::string content) {
    return {std::move(content), {sender, std::move(name), std::move(time)}};
}

// `count` (at most 60) messages, alternating between the partner and the own user.
ChatMsgList Conversation(int count) {
    // The index doubles as the seconds of the time, hence the limit of 60. Odd indexes are the own
    // user's: message 5 is from "我" at 10:00:05.
    ChatMsgList list;
    for (int i = 0; i < count; ++i) {
        const bool own = i % 2 == 1;
        const std::string seconds = (i < 10 ? "0" : "") + std::to_string(i);
        const std::string time = "2024-05-01 10:00:" + seconds;
        list.push_back(Line(own ? kOwn : kFriend, own ? "我" : "对方", time,
                            "<FONT>消息" + std::to_string(i) + "</FONT>"));
    }
    return list;
}

THistory Pager(ChatMsgList messages) {
    THistory h(kOwn, 20, "/prog/", "我");
    // The list is captured by copy, since the parameter is gone once the pager is returned. The
    // same list comes back for whichever partner is asked for.
    h.OnLoad = [messages](std::uint32_t, std::uint32_t) { return messages; };
    return h;
}

struct PagerState {
    int page, count;
    bool first, prev, next, last;
    std::string viewerLabel, panelLabel;
};

PagerState State(const THistory& h) {
    return {h.Page(),
            h.PageCount(),
            h.CanFirst(),
            h.CanPrev(),
            h.CanNext(),
            h.CanLast(),
            HistoryViewerPageLabel(h),
            HistoryPanelPageLabel(h)};
}

void ExpectState(const THistory& h, const PagerState& want) {
    const PagerState got = State(h);
    EXPECT_EQ(got.page, want.page);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.prev, want.prev);
    EXPECT_EQ(got.next, want.next);
    EXPECT_EQ(got.last, want.last);
    EXPECT_EQ(got.viewerLabel, want.viewerLabel);
    EXPECT_EQ(got.panelLabel, want.panelLabel);
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    // Moves on by one character, so overlapping matches would count too. The parts searched for
    // here do not overlap in the texts given.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// --- pages and buttons ---------------------------------------------------------------------------

TEST(HistoryPages, TheLastPageOfEachConversationAndItsButtons) {
    struct Case {
        int messages;
        PagerState afterLast;
        int linesOnLast;
    };
    // With 20 messages to a page the count rounds up: 45 make three pages with 5 on the last, and
    // 20 make exactly one. An empty conversation has page 0 of 0, not an empty page 1.
    const Case cases[] = {
        {0, {0, 0, false, false, false, false, "第0页/共0页", "第0/0页"}, 0},
        {20, {1, 1, false, false, false, false, "第1页/共1页", "第1/1页"}, 20},
        {21, {2, 2, true, true, false, false, "第2页/共2页", "第2/2页"}, 1},
        {45, {3, 3, true, true, false, false, "第3页/共3页", "第3/3页"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages);
        THistory h = Pager(Conversation(c.messages));
        EXPECT_TRUE(h.Load(kFriend, "对方"));
        const std::string page = h.LastPage(true);
        ExpectState(h, c.afterLast);
        // A rendered message ends with one such pair of breaks, so counting them counts the
        // messages on the page.
        EXPECT_EQ(Occurrences(page, "<br><br>"), c.linesOnLast);
        if (c.messages == 0) {
            EXPECT_EQ(h.FirstPage(true), "");
        }
    }
}

TEST(HistoryPages, BeforeAnythingIsLoadedOnlyTheFirstButtonIsUsable) {
    THistory h = Pager(Conversation(45));
    // This differs from the state after loading, where all four buttons are off until a page has
    // been shown.
    ExpectState(h, {0, 0, true, false, false, false, "第0页/共0页", "第0/0页"});
    EXPECT_EQ(h.FirstPage(true), "");
}

TEST(HistoryPages, MovesStayWithinThePagesAndLoadingStartsAgain) {
    THistory h = Pager(Conversation(45));
    // Loading fetches the messages and sets the page count but shows no page; that takes one of
    // the page calls.
    h.Load(kFriend, "对方");
    // Loaded, before a page is shown: nothing to move from yet.
    ExpectState(h, {0, 3, false, false, false, false, "第0页/共3页", "第0/3页"});
    const std::string first = h.FirstPage(true);
    ExpectState(h, {1, 3, false, false, true, true, "第1页/共3页", "第1/3页"});
    // A move past the edge renders the current page again instead of returning an empty text.
    EXPECT_EQ(h.PrevPage(true), first);  // no page 0
    EXPECT_EQ(h.Page(), 1);
    h.NextPage(true);
    ExpectState(h, {2, 3, true, true, true, true, "第2页/共3页", "第2/3页"});
    // The first of these reaches page 3 and the other three stay there.
    for (int i = 0; i < 4; ++i) h.NextPage(true);
    EXPECT_EQ(h.Page(), 3);
    // Page 2 holds messages 20 to 39, so number 39 proves the step back from page 3 landed there.
    EXPECT_NE(h.PrevPage(true).find("消息39"), std::string::npos);

    // Another partner with nothing stored: every button unusable, every move empty.
    h.OnLoad = [](std::uint32_t, std::uint32_t) { return ChatMsgList{}; };
    // Loading must also reset the page number; the old value 2 would otherwise point into a
    // conversation without pages.
    h.Load(4242, "没人");
    ExpectState(h, {0, 0, false, false, false, false, "第0页/共0页", "第0/0页"});
    EXPECT_EQ(h.NextPage(true), "");
    EXPECT_EQ(h.PrevPage(true), "");
    EXPECT_EQ(h.LastPage(true), "");
    ExpectState(h, {0, 0, false, false, false, false, "第0页/共0页", "第0/0页"});
}

// --- rendering -----------------------------------------------------------------------------------

TEST(HistoryPages, OwnLinesAreGreenOthersBlueAndEmoticonCodesBecomePictures) {
    // The three lines cover a sender name that needs escaping, both kinds of emoticon code, codes
    // with too few digits, and markup within the content.
    THistory h = Pager({Line(kFriend, "<对方>", "2024-05-01 10:00:00", "a\\e0001b\\E0002c"),
                        Line(kOwn, "我", "2024-05-01 10:00:05", "x\\e12y4\\E"),
                        Line(kOwn, "我", "2024-05-01 10:00:06", "<B>粗</B>体")});
    h.Load(kFriend, "对方");
    // The name is escaped, but the content goes in as markup. A code is a backslash, e or E, and
    // four digits, with the letter choosing the folder; "\e12y4" and the bare "\E" lack the digits
    // and stay as text.
    EXPECT_EQ(
        h.FirstPage(true),
        "<FONT color=blue>&lt;对方&gt;   2024-05-01 10:00:00</FONT><BR>&nbsp;&nbsp;"
        "a<img src=\"/prog/Picture/Emotion/0001.gif\">b"
        "<img src=\"/prog/Picture/Emotion3D/0002.gif\">c<br><br>"
        "<FONT color=green>我   2024-05-01 10:00:05</FONT><BR>&nbsp;&nbsp;x\\e12y4\\E<br><br>"
        "<FONT color=green>我   2024-05-01 10:00:06</FONT><BR>&nbsp;&nbsp;<B>粗</B>体<br><br>");
    // The plain form ends lines with a carriage return, leaves the name unescaped and the emoticon
    // codes as typed, and strips the tags from the content.
    EXPECT_EQ(h.FirstPage(false),
              "<对方>   2024-05-01 10:00:00\ra\\e0001b\\E0002c\r"
              "我   2024-05-01 10:00:05\rx\\e12y4\\E\r"
              "我   2024-05-01 10:00:06\r粗体\r");
}

TEST(HistoryPages, SearchRendersTheMatchesAndLeavesThePageAlone) {
    THistory h = Pager(Conversation(45));
    // Starts at a value the search does not pass, so the 0 checked below must have come through
    // the callback.
    std::uint32_t askedPartner = 99;
    std::string askedText;
    h.OnSearch = [&](std::uint32_t partner, const std::string& text) {
        askedPartner = partner;
        askedText = text;
        return ChatMsgList{Line(kOwn, "我", "t1", "找到\\e0003"), Line(7, "别人", "t2", "也找到")};
    };
    h.Load(kFriend, "对方");
    h.LastPage(true);
    // Search results use the same line layout and colours as a page, but the emoticon code stays
    // text here.
    EXPECT_EQ(h.Search(0, "找", true),
              "<FONT color=green>我   t1</FONT><BR>&nbsp;&nbsp;找到\\e0003<br><br>"
              "<FONT color=blue>别人   t2</FONT><BR>&nbsp;&nbsp;也找到<br><br>");
    EXPECT_EQ(askedPartner, 0u);
    EXPECT_EQ(askedText, "找");
    // The pager still stands on page 3 with its 45 messages: results are rendered directly and not
    // stored as the current conversation.
    EXPECT_EQ(h.Page(), 3);
    EXPECT_EQ(h.Messages().size(), 45u);
}

TEST(HistoryPages, HtmlRemovalKeepsTheTextOutsideTheTags) {
    // Tags vanish without a trace, so a break leaves no space or newline behind. Entities are not
    // decoded, and an unclosed tag swallows the rest of the text.
    EXPECT_EQ(RemoveHtml("<FONT STYLE=\"font:10pt\">你好<BR>世界</FONT>"), "你好世界");
    EXPECT_EQ(RemoveHtml("plain &lt;text&gt;"), "plain &lt;text&gt;");
    EXPECT_EQ(RemoveHtml("a<unclosed"), "a");
}

// --- export and import ---------------------------------------------------------------------------

class HistoryFiles : public test::HistoryDataDir {
protected:
    std::filesystem::path File(const std::string& name) const { return root_ / name; }
};

TEST_F(HistoryFiles, AMessageWithLineBreaksTabsAndBackslashesStaysOneRecord) {
    // Mixes real line breaks and a real tab with a typed backslash-n and a path whose "\t" only
    // looks like a tab. Unless backslashes are escaped as well, the import could not tell the two
    // apart.
    const std::string tricky = "<FONT>第一行\r\n第二行\t列\\n不是换行 \\e0001 C:\\temp\\</FONT>";
    THistory out = Pager({Line(kFriend, "名\t字", "2024-05-01 10:00:00", tricky),
                          Line(kOwn, "我", "2024-05-01 10:00:01", "<FONT>第二条</FONT>")});
    out.Load(kFriend, "对\r\n方");
    ASSERT_TRUE(out.Export(File("h.txt")));
    const std::string file = Read(File("h.txt"));
    // Two header lines, then three lines for each of the two messages: sender line, content and a
    // blank one. A break left unescaped would raise the count above 8.
    EXPECT_EQ(Occurrences(file, "\r\n"), 2 + 3 * 2);
    // The header is the partner's ID and name; a sender line is time, name and ID parted by tabs.
    // That is why breaks and tabs inside names are escaped too.
    EXPECT_EQ(file.rfind("10002\r\n对\\r\\n方\r\n2024-05-01 10:00:00\t名\\t字\t10002\r\n", 0), 0u);

    ChatMsgList imported;
    std::uint32_t partnerId = 0, ownId = 0;
    std::string partnerName, ownName;
    THistory in(kOwn, 20, "/prog/", "我");
    // The callback receives the partner's ID and name before the list and the own name and ID
    // after it.
    in.OnImport = [&](std::uint32_t pid, const std::string& pname, const ChatMsgList& list,
                      const std::string& oname, std::uint32_t oid) {
        partnerId = pid;
        partnerName = pname;
        imported = list;
        ownName = oname;
        ownId = oid;
        return true;
    };
    ASSERT_TRUE(in.Import(File("h.txt")));
    EXPECT_EQ(partnerId, kFriend);
    EXPECT_EQ(partnerName, "对\r\n方");
    EXPECT_EQ(ownId, kOwn);
    EXPECT_EQ(ownName, "我");
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0].Record, (TChatMsgRecord{kFriend, "名\t字", "2024-05-01 10:00:00"}));
    // The export drops the markup and the import wraps the text in one default font element, so
    // the original formatting is lost while the text, breaks and backslashes survive.
    EXPECT_EQ(imported[0].Content,
              "<FONT STYLE=\"font:10pt 宋体; color:#000000\">" + RemoveHtml(tricky) + "</FONT>");
    EXPECT_EQ(imported[1].Record.UserID, kOwn);
}

TEST_F(HistoryFiles, ABadIdOrAnUnreadableFileFailsTheWholeImport) {
    int calls = 0;
    THistory in(kOwn, 20, "/prog/", "我");
    // The comma expression counts the call and then reports success, so calls tells whether the
    // data reached the store.
    in.OnImport = [&](auto, const auto&, const auto&, const auto&, auto) { return ++calls, true; };
    const auto import = [&](const std::string& text) {
        Write(File("in.txt"), text);
        return in.Import(File("in.txt"));
    };
    // The first record is valid and the second has the ID "1x". Nothing may be handed over in that
    // case, or a broken file would leave half a conversation behind.
    EXPECT_FALSE(
        import("10002\r\n对方\r\nt1\t名\t10002\r\n内容\r\n\r\nt2\t名\t1x\r\n内容\r\n\r\n"));
    EXPECT_FALSE(import("abc\r\n对方\r\n"));
    // One header line is not enough, even with a valid ID; the partner's name must follow.
    EXPECT_FALSE(import("10002\r\n"));
    EXPECT_FALSE(in.Import(File("missing.txt")));
    EXPECT_EQ(calls, 0);
    // A remainder of fewer than three lines is left out; bare line feeds are read too.
    EXPECT_TRUE(import("10002\n对方\nt1\t名\t10002\n内容\n\nt2\t名"));
    EXPECT_EQ(calls, 1);
    // An older client's file in GBK.
    EXPECT_TRUE(import(Gbk::FromUtf8("10002\r\n对方\r\nt1\t小红\t10002\r\n你好\r\n\r\n")));
    EXPECT_EQ(calls, 2);
    // Without a store to take it the import has not happened.
    in.OnImport = nullptr;
    EXPECT_FALSE(import("10002\r\n对方\r\n"));
}

TEST_F(HistoryFiles, ExportingWhereNoFileCanBeWrittenFails) {
    THistory h = Pager(Conversation(3));
    h.Load(kFriend, "对方");
    // An export neither replaces a folder nor creates missing parent folders; it returns false.
    EXPECT_FALSE(h.Export(root_));  // a folder
    EXPECT_FALSE(h.Export(root_ / "no-such-folder" / "h.txt"));
    // Before any partner: only the two header lines.
    THistory empty(kOwn, 20, "/prog/", "我");
    ASSERT_TRUE(empty.Export(File("empty.txt")));
    // With no partner loaded the ID is written as 0 and the name as an empty line.
    EXPECT_EQ(Read(File("empty.txt")), "0\r\n\r\n");
}

// Bound to the store, the pager reads one page at a time, and every page reads as it does when
// the whole conversation is loaded; the export still writes all of it.
TEST_F(HistoryFiles, APagerOnTheStoreReadsOnlyThePageItShows) {
    TdatChatIM db;
    db.OpenDatabase(kOwn);
    // Messages lie one minute apart (1/1440 of a day), which gives them a clear order. Each round
    // also stores one from another partner, so the database holds 90 rows; counting those too
    // would make five pages instead of three.
    for (int i = 0; i < 45; ++i) {
        const bool own = i % 3 == 0;
        db.AddChatMessage(own ? kOwn : kFriend, own ? "我" : "对方", own ? kFriend : kOwn,
                          own ? "对方" : "我", "第" + std::to_string(i) + "条\\e0002",
                          45000.0 + i / 1440.0, true);
        db.AddChatMessage(kFriend + 1, "别人", kOwn, "我", "别的", 45000.0, true);
    }
    THistory paged(kOwn, 20, "/prog/", "我");
    BindHistoryStore(paged, db);
    THistory whole(kOwn, 20, "/prog/", "我");
    // The reference pager takes the full conversation from the same store, so any difference comes
    // from reading by page.
    whole.OnLoad = [&](std::uint32_t partner, std::uint32_t) { return db.GetChatHistory(partner); };
    paged.Load(kFriend, "对方");
    whole.Load(kFriend, "对方");
    // Loading on the store only counts: three pages are known although no message has been read.
    EXPECT_TRUE(paged.Messages().empty());
    EXPECT_EQ(paged.PageCount(), 3);

    EXPECT_EQ(paged.LastPage(true), whole.LastPage(true));
    // The list holds just the shown page, 5 messages on the last and 20 after stepping back,
    // unlike the fully loaded pager, which keeps them all.
    EXPECT_EQ(paged.Messages().size(), 5u);
    EXPECT_EQ(paged.PrevPage(true), whole.PrevPage(true));
    EXPECT_EQ(paged.Messages().size(), 20u);
    EXPECT_EQ(paged.FirstPage(false), whole.FirstPage(false));
    EXPECT_EQ(HistoryViewerPageLabel(paged), HistoryViewerPageLabel(whole));

    ASSERT_TRUE(paged.Export(File("paged.txt")));
    ASSERT_TRUE(whole.Export(File("whole.txt")));
    // The last page shown was the first, with 20 messages in memory, so equal files prove the
    // export fetched the rest itself.
    EXPECT_EQ(Read(File("paged.txt")), Read(File("whole.txt")));
}

TEST_F(HistoryFiles, ExportThenImportIntoAFreshDataFolderGivesTheSameRows) {
    // Run on the spot so that this database object is destroyed before the next block opens the
    // same file.
    const ChatMsgList original = [] {
        TdatChatIM db;
        db.OpenDatabase(kOwn);
        for (int i = 0; i < 45; ++i) {
            const bool own = i % 3 == 0;
            db.AddChatMessage(own ? kOwn : kFriend, own ? "我" : "对方", own ? kFriend : kOwn,
                              own ? "对方" : "我",
                              "<FONT STYLE=\"font:10pt 宋体\">第" + std::to_string(i) +
                                  "条\r\n换行\\e0002</FONT>",
                              45000.0 + i / 1440.0, true);
        }
        return db.GetChatHistory(kFriend);
    }();
    ASSERT_EQ(original.size(), 45u);
    {
        TdatChatIM db;
        db.OpenDatabase(kOwn);
        THistory h(kOwn, 20, "/prog/", "我");
        h.OnLoad = [&](std::uint32_t partner, std::uint32_t) { return db.GetChatHistory(partner); };
        h.Load(kFriend, "对方");
        // Stands on the last page when exporting; the 45 rows compared below show that the export
        // does not depend on the page.
        h.LastPage(true);
        EXPECT_EQ(HistoryViewerPageLabel(h), "第3页/共3页");
        ASSERT_TRUE(h.Export(File("export.txt")));
    }

    // From here on the store resolves to another folder. It lies under root_, so TearDown removes
    // it too, along with restoring the variable.
    const std::filesystem::path fresh = root_ / "fresh";
    ::setenv("KAL_DATA_DIR", fresh.c_str(), 1);
    TdatChatIM db;
    db.OpenDatabase(kOwn);
    // Without this check, rows still read from the first folder would let the comparison pass even
    // if the import did nothing.
    ASSERT_TRUE(db.GetChatHistory(kFriend).empty());
    THistory h(kOwn, 20, "/prog/", "我");
    h.OnImport = [&](std::uint32_t pid, const std::string& pname, const ChatMsgList& list,
                     const std::string& oname, std::uint32_t oid) {
        // The store wants the own user first and the partner last, the reverse of the callback.
        // IDs and names have the same types on both sides, so a mix-up would compile and swap the
        // two people.
        return db.ImportChatHistory(oid, oname, list, pname, pid);
    };
    ASSERT_TRUE(h.Import(File("export.txt")));
    EXPECT_TRUE(std::filesystem::exists(fresh / std::to_string(kOwn) / "kalChat.dat"));
    const ChatMsgList back = db.GetChatHistory(kFriend);
    ASSERT_EQ(back.size(), original.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        // Sender, name and time must match exactly, which also fixes the order of the rows.
        EXPECT_EQ(back[i].Record, original[i].Record);
        // Tags are removed on both sides because the import puts its own font element around the
        // text. The line break inside each message must still match.
        EXPECT_EQ(RemoveHtml(back[i].Content), RemoveHtml(original[i].Content));
    }
}

}  // namespace
}  // namespace kal
