#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kal {

// Text from other users, made safe to stand as text or inside a quoted attribute value:
// & < > " ' become entities; control characters other than tab, line feed and carriage
// return are dropped (they have no safe spelling in HTML).
QString EscapeHtml(const QString& text);

// HTML from other users, reduced to what a pane may show:
//   FONT (style, color, face, size), SPAN (style), B, I, U, BR, P,
//   IMG (src only, and only a picture inside one of pictureFolders: an absolute path or a
//        file: URL under a folder, or a relative path, which resolves under the pane's own
//        picture folder; never "..", never another scheme),
//   A (href only, and only http or https).
// Style values keep only font, colour and text-decoration declarations built from plain
// words, numbers, colours and quoted names (no url(), expression(), @import, escapes or
// comments). Every other tag is dropped with its attributes while its text stays, except
// script-like elements (script, style, iframe, textarea, title...), which vanish with their
// content. Comments and declarations vanish. Stray '<', '>' and '&' become entities.
// Allowed elements come out with upper-case tag names, lower-case attribute names, every
// value quoted, and every element closed.
QString SanitizeHtml(const QString& html, const QStringList& pictureFolders);

// A style attribute's value reduced as SanitizeHtml reduces it (the declarations that pass, as
// "name:value" joined by "; "); nothing when no declaration passes.
std::optional<QString> SanitizeStyle(const QString& style);

}  // namespace kal
