/*
 * Checks the client's small helper functions, largely through tables of input and expected result,
 * where adding a case means adding a row. Most of them depend on their arguments alone. Two reach
 * outside: the lookup of "localhost" uses the machine's resolver, and deciphering reads the
 * installation's key, which is why that test runs on a fixture with its own configuration folders.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ConfigFolders.h"
#include "kalVCL/kalUdp/ConvertError.h"
#include "kalVCL/kalUdp/HexCipher.h"
#include "messenger/core/ClientUtils.h"
#include "platform/base/Keys.h"

namespace kal {
namespace {

TEST(IntToIP, WritesNetworkOrderBytesDotted) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {::inet_addr("127.0.0.1"), "127.0.0.1"},   {::inet_addr("192.168.1.20"), "192.168.1.20"},
        {::inet_addr("10.0.200.3"), "10.0.200.3"}, {0, "0.0.0.0"},
        {0xFFFFFFFFu, "255.255.255.255"},
    };
    for (const auto& [address, text] : cases) EXPECT_EQ(IntToIP(address), text);
}

TEST(HostToIP, ResolvesNumericTextsAndLocalhost) {
    for (const char* dotted : {"127.0.0.1", "10.1.2.3", "192.168.100.254", "0.0.0.0"}) {
        EXPECT_EQ(HostToIP(dotted), ::inet_addr(dotted)) << dotted;
        EXPECT_EQ(IntToIP(HostToIP(dotted)), dotted);
    }
    EXPECT_EQ(HostToIP("localhost"), ::inet_addr("127.0.0.1"));
    EXPECT_EQ(HostToIP(""), 0u);
}

TEST(UserLevelText, NamesTheKnownCodesAndABlankForOthers) {
    // Codes in the gaps, such as 4 and 15, give one blank and not an empty text, unlike SexText
    // below.
    const std::pair<int, const char*> cases[] = {
        {1, "注册用户"},  {2, "VIP用户"},     {3, "嘉宾"}, {13, "巡管"}, {14, "区管"},
        {17, "分站站长"}, {19, "系统管理员"}, {0, " "},    {4, " "},     {12, " "},
        {15, " "},        {18, " "},          {20, " "},   {-1, " "},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(UserLevelText(code), text) << code;
}

TEST(SexText, ZeroAndOneOnly) {
    EXPECT_EQ(SexText(0), "男");
    EXPECT_EQ(SexText(1), "女");
    EXPECT_EQ(SexText(2), "");
    EXPECT_EQ(SexText(-1), "");
}

TEST(StripTags, LeavesOneLineOfText) {
    // Tags go from the left, each from the first "<" to the first ">": "1<2>3>4" loses "<2>" and
    // becomes "13>4". A ">" before any "<" ends the search. Blanks and breaks at the ends are
    // trimmed before the text is cut at its first line break; otherwise the row that starts with a
    // break would come out empty.
    const std::pair<const char*, const char*> cases[] = {
        {"  <B>Tom</B>  ", "Tom"},
        {"<FONT color=red>小</FONT>明<br>2008", "小明2008"},
        {"\t\r\n<i>hi</i> there\r\n", "hi there"},
        {"first<b>\r\nsecond</b>", "first"},
        {"line\r\n<b>next</b>", "line"},
        {"a > b < c", "a > b < c"},  // first ">" before first "<": all kept
        {"a>b<c>d", "a>b<c>d"},
        {"1<2>3>4", "13>4"},
        {"x<y", "x<y"},
        {"<unclosed", "<unclosed"},
        {"<<a>b>", "b>"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(StripTags(in), out) << in;
}

TEST(TrimTrailingBreaks, CutsTheEditorsMarkersOffTheEnd) {
    // Trimming and cutting repeat until no marker is left at the end, as the second row needs. A
    // marker with text after it stays.
    const std::pair<const char*, const char*> cases[] = {
        {"abc<BR><!--  -->", "abc"},
        {"abc<BR><!--  -->  <BR><!--  -->  ", "abc"},
        {"  a<BR><!--  -->b  ", "a<BR><!--  -->b"},
        {"<BR><!--  -->", ""},
        {"abc<BR><!-- -->", "abc<BR><!-- -->"},  // one blank is another text
        {"  x  ", "x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TrimTrailingBreaks(in), out) << in;
}

TEST(GreyBitmap, WeighsTheChannelsAndKeepsAlpha) {
    std::vector<std::uint32_t> pixels = {0xFFFF0000, 0x8000FF00, 0x000000FF,
                                         0xFFFFFFFF, 0x12345678, 0xFF000000};
    // The weights add up to 256, so white stays 255. Pure red gives 77 * 255 / 256 = 76, or 0x4C,
    // rounded down.
    GreyBitmap(pixels);
    // (77 R + 151 G + 28 B) div 256; 0x12345678: (77*52 + 151*86 + 28*120) / 256 = 79.
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFF4C4C4C, 0x80969696, 0x001B1B1B, 0xFFFFFFFF,
                                                  0x124F4F4F, 0xFF000000}));
}

TEST(WaveOutPresent, NeedsAPlaybackLineInTheSoundCardList) {
    EXPECT_TRUE(
        AsoundListsPlayback("00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
                            "00-02: ALC892 Alt Analog : ALC892 Alt Analog : capture 1\n"));
    EXPECT_TRUE(AsoundListsPlayback("01-03: HDMI 0 : HDMI 0 : playback 1"));
    EXPECT_FALSE(AsoundListsPlayback("00-00: USB Audio : USB Audio : capture 1\n"));
    EXPECT_FALSE(AsoundListsPlayback(""));
}

class InstallationKey : public test::ConfigFolders {};

TEST_F(InstallationKey, DecipherHexTextUsesTheInstallationsKey) {
    // DecipherHexText is given the text alone, so getting the address back shows that it found the
    // same key that enciphered it.
    EXPECT_EQ(DecipherHexText(EncipherHexText("10.0.0.1", kHexKey, 0x42)), "10.0.0.1");
    EXPECT_THROW(DecipherHexText("4G"), ConvertError);
    // Comes last, because it takes away the key that the lines above use. "42" is well-formed hex,
    // so the exception can only come from the key.
    SetKeysFile("[Keys]\n");
    EXPECT_THROW(DecipherHexText("42"), KeyMissing);
}

}  // namespace
}  // namespace kal
