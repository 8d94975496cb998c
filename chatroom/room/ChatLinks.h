#pragma once

#include <QString>

// The link keys of a chat pane and the word filter of received text.
namespace kal::room {

// The text between "link[" and the next "]"; empty without "link[" or without a closing "]".
QString ParseLinkKey(const QString& text);

// Every match of the filter (a regular expression; empty: no filtering) in the text of the HTML
// becomes a run of "X", one for each UTF-16 character of the match. Only text is masked: tags
// (names, attributes, picture paths) and entities are left as they are, so a filtered word can
// never break the markup or a picture. An invalid filter masks nothing.
QString MaskFilteredWords(const QString& html, const QString& filter);

}  // namespace kal::room
