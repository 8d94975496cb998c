/*
 * Checks the text and HTML that the transfer card functions build, by comparing returned strings,
 * with no window, network or clock involved. Numbers go in as plain byte counts and elapsed
 * milliseconds, and card facts come from one shared helper whose names and key hold characters
 * that HTML treats specially. Most expectations match the whole string, so spacing and attribute
 * order count as much as the wording. The remaining tests cover how a card changes when a transfer
 * ends or completes.
 */
#include <gtest/gtest.h>

#include "messenger/peer/TransferCards.h"

namespace kal {
namespace {

namespace cards = TransferCards;

TEST(TransferCards, SizesProgressAmountsAndSpeedsAreWrittenAsTheCardShowsThem) {
    struct Row {
        std::int64_t bytes;
        const char* size;    // card size text: 1,024 is the threshold and the unit
        const char* amount;  // progress amounts: the threshold is 1,000, the unit 1,024
    };
    // The rows sit on both sides of each threshold. 1001 bytes is already past the amount
    // threshold, but 1001 / 1024 truncates to "0 K", while the size text stays in bytes up to and
    // including 1024. Division never rounds up here: 2047 gives 1 K, and 5,000,000 / 1024 = 4882.8
    // gives 4882 K.
    for (const Row& r :
         {Row{0, "0 字节", "0 字节"}, Row{1000, "1000 字节", "1000 字节"},
          Row{1001, "1001 字节", "0 K"}, Row{1024, "1024 字节", "1 K"}, Row{1025, "1 K", "1 K"},
          Row{2047, "1 K", "1 K"}, Row{5'000'000, "4882 K", "4882 K"}}) {
        EXPECT_EQ(cards::SizeText(r.bytes), r.size) << r.bytes;
        EXPECT_EQ(cards::AmountText(r.bytes), r.amount) << r.bytes;
    }
    struct Speed {
        std::int64_t perSecond;
        const char* text;
    };
    // Speeds use decimal units, unlike sizes, and a unit starts only above its threshold, so 1001
    // is the first K row. Digits are dropped, not rounded: 999,999 stays 999K, and 1,234,567 keeps
    // one decimal as 1.2M where 12,345,678 has room for none.
    for (const Speed& s :
         {Speed{0, "0字节/秒"}, Speed{523, "523字节/秒"}, Speed{1000, "100字节/秒"},
          Speed{1001, "1K/秒"}, Speed{45'678, "45K/秒"}, Speed{999'999, "999K/秒"},
          Speed{1'000'001, "1M/秒"}, Speed{1'234'567, "1.2M/秒"}, Speed{12'345'678, "12M/秒"},
          Speed{123'456'789, "123M/秒"}})
        EXPECT_EQ(cards::SpeedText(s.perSecond), s.text) << s.perSecond;
    // 1,000 bytes a second: its text "1000" is cut to "100" (the rule works on characters).
    EXPECT_EQ(cards::Speed(5000, 0, 2000), 2500);
    // The last argument is in milliseconds and the result is per second, so 5 bytes over 2000 is
    // 2.5.
    EXPECT_EQ(cards::Speed(5, 0, 2000), 2);              // 2.5 rounds to even
    EXPECT_EQ(cards::Speed(7, 0, 2000), 4);              // 3.5 rounds to even
    EXPECT_EQ(cards::Speed(10'000, 4'000, 3000), 2000);  // only bytes after the resumed prefix
}

TEST(TransferCards, ProgressLineHasBarWidthsAndTheStatusText) {
    // 400,000 / 1024 = 390.6 and 600,000 / 1024 = 585.9 are each truncated, so the two amounts
    // need not add up to the truncated total of 976 K. 400,000 bytes in two seconds gives 200K.
    const auto p = cards::ProgressOf(400'000, 0, 1'000'000, 2000);
    EXPECT_EQ(p.CompletedWidth, "40%");
    EXPECT_EQ(p.UndoneWidth, "60%");
    EXPECT_EQ(p.Status, "已传输 390 K，剩余 585 K，速度 200K/秒");
    // One byte short of the end, 99.9999% truncates to 99%, so the bar does not look full while
    // data is still missing.
    const auto end = cards::ProgressOf(999'999, 0, 1'000'000, 1000);
    EXPECT_EQ(end.CompletedWidth, "99%");
    EXPECT_EQ(end.Status, "已传输 976 K，剩余 1 字节，速度 999K/秒");
}

cards::Facts Facts(bool sending) {
    cards::Facts f;
    f.Sending = sending;
    // Holds a quote, both angle brackets and an ampersand, so an id or link that skips escaping
    // changes the expected string.
    f.TransferKey = "1_2_AB\"<&>_3";
    f.ProgramDir = "/opt/kal";
    f.SenderNick = "A<b>";
    f.ReceiverNick = "Bob";
    f.FilePath = "a b.txt";
    // The smallest size that is written in K, as "1 K".
    f.FileSize = 1025;
    return f;
}

TEST(TransferCards, FileCardIsThePiecesInOrderWithKeysEscapedInAttributes) {
    const std::string k = "1_2_AB&quot;&lt;&amp;&gt;_3";
    const std::string common1 =
        "<table width=\"100%\" style=\"font-size:9pt;border:1px solid #808080;"
        "background-color:#FFFFCE;padding:2px;Scolor:#545454;margin-top:2px;margin-bottom:5px;"
        "filter: alpha(opacity=80);\"><tr><td><img id=\"" +
        k + "\" src=\"/opt/kal/Images/File.gif\" align=\"absbottom\"> ";
    // A new card's bar starts with the completed cell at 0% and the undone cell at 100%; both ids
    // carry the key so that later updates can find them.
    const std::string bar =
        "<table  width=\"288\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\" "
        "bgcolor=\"#808080\" style=\"margin-bottom:5px\">   <tr bgcolor=\"#FFFFCE\">     <td>"
        "       <table width=\"288\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
        "bgcolor=\"#FFFFCE\" height=\"18\">       <tr bgcolor=\"#FFFFCE\"><td id=\"Completed_" +
        k + "\" width=\"0%\" bgcolor=\"#5FFF3F\"></td><td id=\"Undone_" + k +
        "\" width=\"100%\" ></td>      </tr>      </table>    </td>  </tr></table>";
    // The receiving end names the sender and offers two links, accept and decline.
    EXPECT_EQ(cards::FileCard(Facts(false)),
              common1 + "A&lt;b&gt; 要给您发送文件：a&nbsp;b.txt（1 K）<br><span id=\"Percent_" +
                  k +
                  "\" style=\"position:relative;top:18px;left:5px;\">等待您的回应...</span><br>" +
                  bar + "<span id=\"Action" + k + "\"><a href=\"TFAccept_" + k +
                  "\" title=\"接受此文件\">接受</a>　<a href=\"TFdecline_" + k +
                  "\" title=\"拒绝接受此文件\">拒绝</a> </span></td></tr></table>");
    // The sending end names the receiver and has a single cancel link. Its text brings its own
    // leading space, so two spaces follow the image.
    EXPECT_EQ(cards::FileCard(Facts(true)),
              common1 + " 您要给 Bob 发送文件：a&nbsp;b.txt（1 K）<br><span id=\"Percent_" + k +
                  "\" style=\"position:relative;top:18px;left:5px;\">等待对方回应...</span><br>" +
                  bar + "<span id=\"Action" + k + "\"><a href=\"TFCancel_" + k +
                  "\" title=\"取消发送此文件\">取消</a> </span></td></tr></table>");
    EXPECT_EQ(cards::StopLink("x\"y"),
              "<a href=\"TFStop_x&quot;y\" title=\"中断传输文件\" >中断</a> ");
}

TEST(TransferCards, ScreenshotCardEscapesTheSenderAndHidesTheSaveLinkOnTheReceivingEnd) {
    auto f = Facts(false);
    f.Screenshot = true;
    f.ImageSrc = "/opt/kal/Images/progress.gif";
    f.SaveLink = "TFileSav_s1";
    f.TimeText = "12:34:56";
    const std::string recv = cards::ScreenshotCard(f);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(
        recv.rfind(
            "<DIV style=\"padding-bottom:2px;color:#545454\">A&lt;b&gt; 12:34:56 ：<br> "
            "<img id=\"1_2_AB&quot;&lt;&amp;&gt;_3\" src=\"/opt/kal/Images/progress.gif\" "
            "hspace=\"2\" vspace=\"2\"> </DIV><br><table id=\"1_2_AB&quot;&lt;&amp;&gt;_3lont\"  "
            "style=\"display:none\" width=\"100%\"",
            0),
        0u);
    EXPECT_NE(
        recv.find(
            "\">\"A&lt;b&gt;\"给您发了截屏图&nbsp;<a href=\"TFileSav_s1\" >保存截屏图</a>&nbsp;"
            "</span></td></tr></table>"),
        std::string::npos);
    // The nickname appears twice, before the time and in the caption; one unescaped copy would
    // fail here.
    EXPECT_EQ(recv.find("<b>"), std::string::npos);
    f.Sending = true;
    f.ImageSrc = "/data/Screens/1.jpg";
    const std::string send = cards::ScreenshotCard(f);
    EXPECT_NE(send.find("src=\"/data/Screens/1.jpg\" hspace=\"2\" vspace=\"2\">  </DIV>"),
              std::string::npos);
    // The sender's caption table lacks the display:none that the receiver's has, so it is visible
    // from the start.
    EXPECT_NE(send.find("lont\"    width=\"100%\""), std::string::npos);
    EXPECT_NE(send.find("\">您给\"Bob\"发了截屏图"), std::string::npos);
}

TEST(TransferCards, EndingAndCompletionTexts) {
    using E = cards::Ending;
    EXPECT_EQ(cards::EndingAction(E::OwnStop), "<font color=\"#990000\">已中断</font>");
    EXPECT_EQ(cards::EndingAction(E::PeerDecline), "<font color=\"#990000\">已被拒绝</font>");
    // The notice takes the peer's nickname from its own argument, not from the facts, and escapes
    // it.
    EXPECT_EQ(cards::EndingNotice(Facts(true), "B<o>b", E::PeerDecline),
              "<div style=\"color:#990000\"><img src=\"/opt/kal/Images/FileClose.gif\" "
              "align=\"absbottom\"> B&lt;o&gt;b 拒绝接受文件：a&nbsp;b.txt</div>");
    // Stopping a transfer oneself adds no notice after the card.
    EXPECT_TRUE(cards::EndingNoticeText(E::OwnStop).empty());
    EXPECT_EQ(cards::CompleteAction(Facts(true), ""),
              "<font color=\"#545454\">文件发送完毕</font>");
    EXPECT_EQ(cards::CompleteAction(Facts(false), "File://_o1"),
              "<font color=\"#545454\">文件接受完毕</font>　<a href=\"about:blankFile://_o1\" "
              ">打开所在文件夹</a>");
    // The link target and the shown path are separate arguments; the path is escaped, so & becomes
    // &amp;.
    EXPECT_EQ(
        cards::CompleteNotice(Facts(false), "/home/u/a&b.txt", "File://_o2"),
        "<div style=\"color:#545454\"><img src=\"/opt/kal/Images/File.gif\" align=\"absbottom\"> "
        "您成功的从 A&lt;b&gt; 处接收了 <a href=\"about:blankFile://_o2\" "
        ">/home/u/a&amp;b.txt</a></div>");
    // The sending end's notice shows the name from the facts and has no link.
    EXPECT_EQ(
        cards::CompleteNotice(Facts(true), "", ""),
        "<div style=\"color:#545454\"><img src=\"/opt/kal/Images/File.gif\" align=\"absbottom\"> "
        "文件 a&nbsp;b.txt 发送完毕</div>");
}

}  // namespace
}  // namespace kal
