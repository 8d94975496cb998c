#pragma once

#include <string>
#include <string_view>

namespace kal {

// A plain text from another user (a nickname, a crowd sender's name) as HTML for a transcript,
// UTF-8 in and out:
//  1. the text is escaped: & < > " ' become entities, a carriage return becomes
//     "&nbsp;<br>", a blank "&nbsp;"; line feeds and tabs stay; other control characters are
//     dropped;
//  2. a picture marker "[pobbleBmpStart" + id + "BmpEndpobble]" (either word in any letter
//     case) becomes <img id=ID src="\Images\progress.gif" hspace="2" vspace="2"> when its id is
//     one or more ASCII letters or digits; any other marker stays as text;
//  3. every "http://" starts a link that runs to the next whitespace, quote or tag (or the end):
//     <a href="LINK" target="_blank"><font color="#0000ff">LINK</font></a>, the href
//     percent-encoded (bytes outside the URL characters) and the shown text as escaped.
std::string TextToHtml(std::string_view text);

// Step 3 of TextToHtml on HTML whose '<' and '>' are all tag delimiters (the sanitizer's
// output): every "http://" in the text outside tags and outside links becomes a link, which
// here ends at a blank too.
std::string LinkWebAddressesInHtml(std::string_view html);

// Appends the entity of & < > " or ' and returns true; false (nothing appended) for any other
// character.
bool AppendHtmlEntity(std::string& out, char c);
// The text with & < > " ' written as entities, everything else as it is.
std::string EscapeHtmlText(std::string_view text);

}  // namespace kal
