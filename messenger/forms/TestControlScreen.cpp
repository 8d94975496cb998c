/*
 * Turns names, ids and link prefixes into screen rectangles that a test can click. Widgets, menu
 * items and tree rows are answered at once, whereas a link's place must be asked of the web page
 * and its reply comes later through a callback. Answer gives the common form, with an empty
 * rectangle standing for anything that does not show.
 */
#include "messenger/forms/TestControlScreen.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeWidget>

#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/forms/FriendTree.h"
#include "messenger/forms/frmChatIM.h"
#include "platform/ipc/LineControl.h"
#include "platform/ui/ScreenPlaces.h"

namespace kal {

namespace {

QString Answer(const QRect& r) { return r.isEmpty() ? QStringLiteral("NONE") : ScreenRectText(r); }

// The friend's row in the friend tree, or the row of the group that holds the friend.
QRect FriendRow(TfrmChatIM& window, std::uint32_t id, bool group) {
    auto* tree = window.findChild<TFriendTree*>("tvFriend");
    if (!tree || !tree->isVisible()) return {};
    QTreeWidgetItem* item = tree->FriendItem(id);
    // A top-level item has no parent, so the null test follows this step.
    if (item && group) item = item->parent();
    if (!item) return {};
    // A partly scrolled row is cut to its visible part: 28 pixels high from y = -10 leaves 18. A
    // row fully outside becomes empty.
    const QRect row = tree->visualItemRect(item) & tree->viewport()->rect();
    if (row.isEmpty()) return {};
    return QRect(tree->viewport()->mapToGlobal(row.topLeft()), row.size());
}

// Answers asynchronously: the page is asked where the link lies in its viewport.
void TranscriptLink(std::uint32_t id, const QString& prefix, const QPointer<QLocalSocket>& s) {
    TfrmChatSingle* w = FindChatSingleForm(id);
    if (!w || !w->isVisible()) return LineControl::Reply(s, QStringLiteral("NONE"));
    // The page answers later, when the view may be gone; the QPointer then reads null.
    QPointer<TkalWBView> view = w->Transcript();
    // Wrapping the prefix in a JSON array and cutting off the brackets leaves a quoted, escaped
    // string for the script: a"b becomes "a\"b". Compact output matters, as it ends in the bracket
    // with no line break.
    const QString quoted =
        QString::fromUtf8(QJsonDocument(QJsonArray{prefix}).toJson(QJsonDocument::Compact))
            .chopped(1)
            .mid(1);
    view->RunInPage(
        QStringLiteral("(function(t){for(const a of document.querySelectorAll('a')){"
                       "if(!(a.getAttribute('href')||'').startsWith(t))continue;"
                       "const r=a.getBoundingClientRect();"
                       "return JSON.stringify({x:r.x,y:r.y,w:r.width,h:r.height,"
                       "vw:window.innerWidth,vh:window.innerHeight});}return '';})(%1)")
            .arg(quoted),
        [view, s](const QVariant& v) {
            const QJsonObject r = QJsonDocument::fromJson(v.toString().toUtf8()).object();
            if (!view || r.isEmpty()) return LineControl::Reply(s, QStringLiteral("NONE"));
            const QRect inPage(qRound(r["x"].toDouble()), qRound(r["y"].toDouble()),
                               qRound(r["w"].toDouble()), qRound(r["h"].toDouble()));
            // Unlike a tree row, a link must lie wholly in the viewport: at y = 290 with height 20
            // in a 300-pixel page only 10 pixels show, so the answer is NONE.
            const QRect shown = inPage & QRect(0, 0, r["vw"].toInt(), r["vh"].toInt());
            LineControl::Reply(
                s, Answer(shown.isEmpty() || shown != inPage
                              ? QRect()
                              : QRect(view->mapToGlobal(shown.topLeft()), shown.size())));
        });
}

}  // namespace

bool RunScreenControl(TfrmChatIM& window, const QString& line,
                      const QPointer<QLocalSocket>& socket) {
    const QString verb = line.section(' ', 0, 0);
    const QString arg = line.section(' ', 1, 1);
    if (verb == "where") {
        QWidget* w = VisibleWidgetNamed(arg);
        LineControl::Reply(socket, Answer(w ? ScreenRectOf(w) : QRect()));
    } else if (verb == "whereitem") {
        LineControl::Reply(socket, Answer(OpenMenuItem(arg)));
    } else if (verb == "wherefriend" || verb == "wheregroup") {
        LineControl::Reply(socket, Answer(FriendRow(window, arg.toUInt(), verb == "wheregroup")));
    } else if (verb == "wherelink") {
        // The prefix is the rest of the line, blanks included. True is returned below even though
        // the reply may still be pending.
        TranscriptLink(arg.toUInt(), line.section(' ', 2), socket);
    } else {
        return false;
    }
    return true;
}

}  // namespace kal
