// The test hook's screen verbs (RoomTestControl.h): where things are on the screen, for a test
// that clicks them with the real mouse, and which texts do not fit their widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include "chatroom/hall/frmRoomHall.h"
#include "chatroom/room/window/RoomTestControl.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/ScreenPlaces.h"

namespace kal::room {
namespace {

TfrmRoomHall* VisibleHall() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* hall = qobject_cast<TfrmRoomHall*>(w); hall && hall->isVisible()) return hall;
    return nullptr;
}

// The hall page's element rectangles on the screen, as their last reads found them.
QHash<QString, QString>& PageRects() {
    static QHash<QString, QString> rects;
    return rects;
}

QString PageLink(const QString& id) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    TfrmRoomHall* hall = VisibleHall();
    if (!hall || !plain.match(id).hasMatch()) return QStringLiteral("NONE");
    QPointer<HtmlView> page = hall->wbHall;
    if (!page->isVisible()) {
        PageRects().remove(id);  // where it was says nothing of where it will be
        return QStringLiteral("NONE");
    }
    const QString js = QStringLiteral(
                           "(function(){const e=document.getElementById('%1');"
                           "return e?JSON.stringify(e.getBoundingClientRect()):'';})()")
                           .arg(id);
    page->RunInPage(js, [page, id](const QVariant& value) {
        if (!page) return;
        const QJsonObject r = QJsonDocument::fromJson(value.toString().toUtf8()).object();
        if (r.isEmpty() || !page->isVisible()) {
            PageRects()[id] = QStringLiteral("NONE");
            return;
        }
        const QPoint at =
            page->mapToGlobal(QPoint(qRound(r[u"x"].toDouble()), qRound(r[u"y"].toDouble())));
        PageRects()[id] = ScreenRectText(
            QRect(at, QSize(qRound(r[u"width"].toDouble()), qRound(r[u"height"].toDouble()))));
    });
    return PageRects().value(id, QStringLiteral("WAIT"));
}

// The width a control has for its text, and the text's width in its font.
struct TextFit {
    int needed = 0;
    int room = 0;
};

std::optional<TextFit> FitOf(QWidget* w) {
    const auto plainWidth = [w](QString text) {
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        return w->fontMetrics().horizontalAdvance(text);
    };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const bool rich =
            label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (label->text().isEmpty() || label->wordWrap() || rich) return std::nullopt;
        return TextFit{plainWidth(label->text()),
                       label->contentsRect().width() - 2 * std::max(0, label->margin())};
    }
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button || button->text().isEmpty()) return std::nullopt;
    if (auto* tool = qobject_cast<QToolButton*>(w);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return std::nullopt;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(w)) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(w)) contents = QStyle::SE_RadioButtonContents;
    const int room = qobject_cast<QToolButton*>(w)
                         ? w->width() - 4
                         : w->style()->subElementRect(contents, &option, w).width();
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    return TextFit{plainWidth(button->text()) + icon, room};
}

// How much of the widget its window shows: its rectangle cut by each of its parents.
QRect ShownPart(QWidget* w) {
    QRect shown(QPoint(0, 0), w->size());
    for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
        shown.translate(p->pos());
        shown &= QRect(QPoint(0, 0), p->parentWidget()->size());
    }
    return shown;
}

// The buttons, labels and sliders of the hall window (the room inside it included) whose
// text does not fit, or which the window or a panel cuts: "<name>:<text>" each, or OK.
QString Clipped() {
    TfrmRoomHall* hall = VisibleHall();
    if (!hall) return QStringLiteral("NONE");
    QStringList faults;
    for (QWidget* w : hall->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(hall) || w->size().isEmpty()) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<QSlider*>(w);
        // The room description scrolls through its strip: cut on purpose.
        if (!control || w->objectName() == QLatin1String("MarqueeLabel")) continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        const QString name =
            w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
        if (const auto fit = FitOf(w); fit && fit->needed > fit->room) {
            faults << QStringLiteral("%1:%2 (%3 > %4)")
                          .arg(name, text)
                          .arg(fit->needed)
                          .arg(fit->room);
        }
        if (ShownPart(w).size() != w->size())
            faults << QStringLiteral("%1:%2 (cut)").arg(name, text);
    }
    return faults.isEmpty() ? QStringLiteral("OK") : faults.join('|');
}

}  // namespace

std::optional<QString> ScreenTestCommand(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1).trimmed();
    if (verb == "where") {
        QWidget* w = VisibleWidgetNamed(rest);
        return w ? ScreenRectText(ScreenRectOf(w)) : QStringLiteral("NONE");
    }
    if (verb == "pagelink") return PageLink(rest);
    if (verb == "clipped") return Clipped();
    return std::nullopt;
}

}  // namespace kal::room
