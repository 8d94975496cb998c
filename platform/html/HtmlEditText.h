#pragma once

#include <QString>
#include <QTextFormat>
#include <functional>

class QTextDocument;

namespace kal {

// The message text of the editor as it goes on the wire: plain text on one line, with
// ordinary emoticons as "\e" + four characters and 3D emoticons as "\E" + four characters;
// "&lt;", "&gt;" and "&amp;" stand for typed angle brackets and ampersands. totalPrice sums
// the prices of all 3D emoticons in it.
struct ChatInfo {
    QString text;
    int totalPrice = 0;
};

// The price of the 3D emoticon with this four-character code (0 when it has none).
using PriceLookup = std::function<int(const QString& code)>;

// Properties of an emoticon picture in the editor's document (QTextImageFormat).
enum EmoticonProperty {
    EmoticonCodeProperty = QTextFormat::UserProperty + 0x4b41,  // QString, four digits
    EmoticonIs3DProperty,                                       // bool
};

// From the editor body's HTML as the engine writes it ("<BODY ...>...</BODY>", upper-case
// tags, "<IMG src=\"...\">" pictures, "&nbsp;" for kept blanks, "<BR><!--  -->" for a line
// break made with Ctrl+Enter) to the wire text:
//  1. the first "\e" and then the first "\E" anywhere are removed (typed escapes lose their
//     marker once);
//  2. the body's content is kept; when it holds paragraphs, only the first;
//  3. every "&nbsp;" goes;
//  4. each "<IMG ...>" whose source ends in ".gif" becomes "\E" + code when the folder
//     before the code ends in "3D" (its price added), else "\e" + code, the code being the
//     four characters before ".gif"; other pictures are dropped;
//  5. trailing line breaks go, blanks at both ends go, every tag goes, and the text ends at
//     its first CR LF.
ChatInfo ChatInfoFromBodyHtml(const QString& bodyHtml, const PriceLookup& priceOf3D);

// The editor's document written as the engine writes its body: the text escaped (& < >),
// runs of blanks kept with "&nbsp;" (all of a run at either end of a line, all but the last
// inside one), line separators as "<BR><!--  -->", emoticon pictures as
// "<IMG src=\"Emotion/0001.gif\">" or "<IMG src=\"Emotion3D/0001.gif\">", other pictures
// with their own names, and more than one block as paragraphs "<P>...</P>" on lines of their
// own. bodyStyle goes into the BODY tag.
QString EditorBodyHtml(const QTextDocument& document, const QString& bodyStyle);

// The body's content (between the BODY tag's ">" and "</BODY>") without empty paragraphs
// ("<P></P>", "<P>&nbsp;</P>") and without CR LF: the HTML a chat line is made from.
QString BodyChatInfo(const QString& bodyHtml);

}  // namespace kal
