/*
 * Turns message text into transcript HTML in passes whose order matters. TextToHtml escapes first,
 * then puts in pictures, then links; escaping any later would turn the generated tags into visible
 * text. The picture markers hold no character that escaping changes, so they are still found
 * afterwards. LinkWebAddressesInHtml uses the link pass alone, on the text between the tags of
 * HTML that already exists.
 */
#include "messenger/core/MessageHtml.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kal {

namespace {

// Both words must be written in lower case here: FindNoCase lowers the letters of the searched
// text only, so a capital in them would never match.
constexpr std::string_view kMarkerStart = "[pobblebmpstart";
constexpr std::string_view kMarkerEnd = "bmpendpobble]";
constexpr std::string_view kPictureRest =
    " src=\"\\Images\\progress.gif\" hspace=\"2\" vspace=\"2\">";
constexpr std::string_view kLinkStart = "http://";

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Position of needle in haystack at or after from, ASCII letters compared without case.
std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.size() > haystack.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < needle.size() && same; ++k) {
            same = AsciiLower(haystack[i + k]) == needle[k];
        }
        if (same) return i;
    }
    return std::string_view::npos;
}

// C0 controls other than tab, line feed and carriage return, and DEL, have no safe spelling.
bool IsDroppedControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls (U+0080..U+009F) in UTF-8 go as the C0 ones do.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        if (AppendHtmlEntity(out, static_cast<char>(c))) continue;
        switch (c) {
            // Only the carriage return makes a break. The line feed of a "\r\n" pair is copied as
            // it is, so the pair gives one <br> and not two.
            case '\r':
                out += "&nbsp;<br>";
                break;
            case ' ':
                out += "&nbsp;";
                break;
            default:
                if (!IsDroppedControl(c)) out += static_cast<char>(c);
        }
    }
    return out;
}

bool IsPictureId(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), IsAsciiAlnum);
}

std::string ReplacePictureMarkers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = FindNoCase(text, kMarkerStart, pos);
        if (start == std::string_view::npos) break;
        const std::size_t idStart = start + kMarkerStart.size();
        const std::size_t end = FindNoCase(text, kMarkerEnd, idStart);
        // A marker without its closing word gets an empty id, which IsPictureId refuses, so both
        // failures take the same path below.
        const std::string_view id = end == std::string_view::npos
                                        ? std::string_view()
                                        : text.substr(idStart, end - idStart);
        if (!IsPictureId(id)) {
            // Not a picture: the marker stays text, and a later one may still be one.
            out.append(text.substr(pos, idStart - pos));
            // Going on right behind the opening word finds a marker inside a broken one: in
            // "[pobbleBmpStart[pobbleBmpStart7BmpEndpobble]" the first id holds a '[' and is
            // refused, then the second gives the picture 7.
            pos = idStart;
            continue;
        }
        out.append(text.substr(pos, start - pos));
        // The id stands without quotes, so a blank or '>' in it would end the attribute or the
        // tag; IsPictureId lets neither through. kPictureRest begins with the blank that ends the
        // id.
        out += "<img id=";
        out.append(id);
        out.append(kPictureRest);
        pos = end + kMarkerEnd.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Where a link that starts at from ends in the escaped text: at whitespace (a blank is
// "&nbsp;" by now in a text of TextToHtml, but stays a blank in a message's HTML), at a quote,
// or at a tag.
std::size_t LinkEnd(std::string_view html, std::size_t from) {
    constexpr std::array<std::string_view, 7> kStops{"&nbsp;", "&quot;", "&#39;", "<",
                                                     "\n",     "\t",     " "};
    std::size_t end = html.size();
    for (std::string_view stop : kStops) end = std::min(end, html.find(stop, from));
    return end;
}

// The escaped link text back to what the user wrote (only & < > can be entities inside it).
std::string Unescape(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, char>, 3> kEntities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            // One pass, each entity replaced once: "&amp;lt;" becomes "&lt;" and not "<", because
            // i has already moved behind the "&amp;".
            if (text.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

bool IsUrlCharacter(char c) {
    // '%' is among the kept characters, so an address that is already encoded stays so: "%20" does
    // not turn into "%2520".
    constexpr std::string_view kKept = "-._~:/?#[]@!$&()*+,;=%";
    return IsAsciiAlnum(c) || kKept.find(c) != std::string_view::npos;
}

// Percent-encoded for a quoted href: no quote, angle bracket, blank or non-ASCII byte is left,
// and '&' is written as the entity.
std::string HrefOf(std::string_view link) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : Unescape(link)) {
        if (c == '&') {
            out += "&amp;";
        } else if (IsUrlCharacter(c)) {
            out += c;
        } else {
            // A plain char may be negative for bytes from 0x80 up, and would then index outside
            // kHex. The three UTF-8 bytes E4 B8 AD come out as "%E4%B8%AD".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::string LinkWebAddresses(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    for (std::size_t start = html.find(kLinkStart); start != std::string_view::npos;
         start = html.find(kLinkStart, pos)) {
        const std::size_t end = LinkEnd(html, start + kLinkStart.size());
        const std::string_view link = html.substr(start, end - start);
        out.append(html.substr(pos, start - pos));
        out += "<a href=\"";
        out += HrefOf(link);
        out += "\" target=\"_blank\"><font color=\"#0000ff\">";
        out.append(link);
        out += "</font></a>";
        pos = end;
    }
    out.append(html.substr(pos));
    return out;
}

bool IsTagNamed(std::string_view tag, std::string_view name) {
    // The shortest match is '<', the name and one closing character, so "<a>" just fits with
    // three. That last character is tested too, which keeps "<abbr>" from counting as "a". The
    // name must be given in lower case.
    if (tag.size() < name.size() + 2) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        if (AsciiLower(tag[1 + k]) != name[k]) return false;
    }
    const char after = tag[1 + name.size()];
    return after == '>' || after == ' ' || after == '/' || after == '\t' || after == '\n';
}

}  // namespace

std::string TextToHtml(std::string_view text) {
    return LinkWebAddresses(ReplacePictureMarkers(Escape(text)));
}

std::string LinkWebAddressesInHtml(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    int openLinks = 0;
    std::size_t pos = 0;
    while (pos < html.size()) {
        const std::size_t tagStart = std::min(html.find('<', pos), html.size());
        const std::string_view text = html.substr(pos, tagStart - pos);
        // Text inside an open link is copied unchanged, since a link within a link would result
        // otherwise. Addresses in attributes are not touched either, because each tag is copied
        // whole.
        out += openLinks > 0 ? std::string(text) : LinkWebAddresses(text);
        if (tagStart == html.size()) break;
        // A tag without its '>' runs to the last character of the text, so the loop still ends.
        const std::size_t tagEnd = std::min(html.find('>', tagStart), html.size() - 1);
        const std::string_view tag = html.substr(tagStart, tagEnd + 1 - tagStart);
        if (IsTagNamed(tag, "a")) ++openLinks;
        // A stray "</a>" must not take the count below zero, or the next real link would only
        // bring it back to 0 and its text would be linked a second time.
        if (IsTagNamed(tag, "/a") && openLinks > 0) --openLinks;
        out.append(tag);
        pos = tagEnd + 1;
    }
    return out;
}

bool AppendHtmlEntity(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&amp;";
            return true;
        case '<':
            out += "&lt;";
            return true;
        case '>':
            out += "&gt;";
            return true;
        case '"':
            out += "&quot;";
            return true;
        case '\'':
            out += "&#39;";
            return true;
        default:
            return false;
    }
}

std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (!AppendHtmlEntity(out, c)) out += c;
    return out;
}

}  // namespace kal
