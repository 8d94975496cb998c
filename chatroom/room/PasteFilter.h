#pragma once

#include <QString>
#include <QStringList>

// What is left of pasted or dropped HTML before it enters a chat input: the fragment the source
// marked, without Office markup and without tags (a "<BR>" stays only where no other tag follows
// it). The rules are those of the program's paste filter, kept exactly, so that the text a member
// pastes becomes the same chat line it always did.
namespace kal::room {

// The clipboard's HTML (header and all): Office markup removed, the fragment between
// "<!--StartFragment-->" and "<!--EndFragment-->" cut out, then StripPastedTags.
QString CleanHtmlFormat(const QString& html);
// Every tag removed under the "<BR>" rule of ReplaceMatches, then every "&nbsp" (without its
// ";").
QString StripPastedTags(const QString& text);
// Each distinct match of the pattern, in order of first occurrence, replaced everywhere by the
// replacement; a match holding "<BR>" stays when it is the last one listed, or when the next one
// listed holds "<BR>" too.
QString ReplaceMatches(const QString& text, const QString& pattern, const QString& replacement);
// The distinct match texts of the pattern in order of first occurrence. An invalid pattern has
// no matches.
QStringList ListMatches(const QString& text, const QString& pattern);

}  // namespace kal::room
