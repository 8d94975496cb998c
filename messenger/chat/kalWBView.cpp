#include "messenger/chat/kalWBView.h"

#include <QRegularExpression>
#include <QUrl>

#include "messenger/core/MessageHtml.h"
#include "platform/html/HtmlSanitizer.h"
#include "platform/ui/QtText.h"

namespace kal {

namespace {

const QString kStyleRules = QStringLiteral(
    "a{font:10pt 宋体; color:66CCFF};"
    ".blue{font:10pt 宋体; color:0000FF};"
    ".bluel{font:10pt 宋体; color:66CCFF};"
    ".pink{font:10pt 宋体; color:FFCC66};"
    ".red{font:10pt 宋体; color:FF0000};"
    ".green{font:10pt 宋体; color:008000};");

const QString kBodyRule = QStringLiteral("body{margin:4; font:10pt 宋体; color:000000};");

const QString kBodyRuleWithPicture = QStringLiteral(
    "body{margin:4; font:10pt 宋体; color:000000; background: url(\"%1\") no-repeat fixed center "
    "center};");

// Inside url("...") of a style element nothing may close the string or the element.
QString CssStringText(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c.unicode() < 0x20) continue;
        out += c;
    }
    return out;
}

// Text for the page that may already hold character references (a name that went through
// TextToHtml): those stay, everything else that could be markup is escaped.
QString EscapeKeepingReferences(const QString& text) {
    static const QRegularExpression reference(
        QStringLiteral("&(#[0-9]{1,8}|#[xX][0-9a-fA-F]{1,8}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            const QRegularExpressionMatch match =
                reference.match(text, i, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch()) {
                out += match.captured(0);
                i += match.capturedLength(0) - 1;
                continue;
            }
        }
        out += EscapeHtml(QString(text[i]));
    }
    return out;
}

// Shown under an own message that the channel could not deliver.
const QString kNotDeliveredLine = QStringLiteral("<font color=red>消息发送失败</font><BR>");

QString LineId(quint64 key) { return QStringLiteral("kal-line-%1").arg(key); }

// Keys are handed out program-wide (main thread only), so that no two windows share one.
quint64 NextLineKey() {
    static quint64 last = 0;
    return ++last;
}

bool IsWebLink(const QString& target) {
    return target.startsWith(u"http://", Qt::CaseInsensitive) ||
           target.startsWith(u"https://", Qt::CaseInsensitive);
}

}  // namespace

TkalWBView::TkalWBView(QWidget* parent) : HtmlView(parent) {
    GroupAppends = true;  // a transcript only grows at its end
    connect(this, &HtmlView::LinkClicked, this, &TkalWBView::OnLinkClicked);
}

QString TkalWBView::PageSkeleton(const QString& backGround) {
    const QString body =
        backGround.isEmpty() ? kBodyRule : kBodyRuleWithPicture.arg(CssStringText(backGround));
    return QStringLiteral("<HEAD><STYLE>") + body + kStyleRules +
           QStringLiteral("</STYLE></HEAD><BODY ></BODY>");
}

QString TkalWBView::TimeText(TDateTime time) { return Q(DateTimeText(time)).mid(11, 8); }

void TkalWBView::InitView(int userIdMy, int kind, const QString& pictureFolder, bool linksOff,
                          const QString& backGround) {
    UserIDMy = userIdMy;
    kind_ = kind;
    pictureFolder_ = pictureFolder;
    linksOff_ = linksOff;
    backGround_ = backGround;
    LoadHtml(PageSkeleton(backGround_));
}

void TkalWBView::LoadHtml(const QString& page) {
    lineKeys_.clear();
    const QUrl base = pictureFolder_.isEmpty() ? QUrl() : QUrl::fromLocalFile(pictureFolder_);
    LoadPage(page + QStringLiteral("\r\n"), base);
}

void TkalWBView::AddHtml(const QString& html) { AppendHtml(html); }

QStringList TkalWBView::EmotionFolders() const {
    return {pictureFolder_ + QStringLiteral("Emotion/"),
            pictureFolder_ + QStringLiteral("Emotion3D/")};
}

void TkalWBView::AddMessage(int /*userId*/, const QString& nickName, TDateTime time,
                            const QString& text, bool isMine, bool allow3D) {
    const QString heading =
        isMine ? QStringLiteral("<FONT STYLE=\"font:9pt \"color=\"green\">%1 %2</FONT><BR>")
               : QStringLiteral("<FONT STYLE=\"font:9pt \"color=\"blue\">%1 %2</FONT><BR>");
    const QString safe = SanitizeHtml(ExpandEmotions(text, allow3D), EmotionFolders());
    // The sender's editor sends addresses as text: they are made links here, in the text that
    // the sanitizer has left, so nothing of the message can shape the link.
    const QString body = Q(LinkWebAddressesInHtml(S(safe)));
    lastMessageKey_ = NextLineKey();
    lineKeys_.insert(lastMessageKey_);
    AddHtml(QStringLiteral("<DIV id=\"%1\">").arg(LineId(lastMessageKey_)) +
            heading.arg(EscapeKeepingReferences(nickName), TimeText(time)) +
            QStringLiteral("&nbsp;") + body + QStringLiteral("<BR></DIV>"));
}

bool TkalWBView::MarkNotDelivered(quint64 lineKey) {
    if (!lineKeys_.contains(lineKey)) return false;
    // The mark lengthens the page: a view that was at its end stays there, as an append keeps
    // it, so that the mark of the last line is seen.
    RunInPage(QStringLiteral("(function() {"
                             "  const line = document.getElementById('%1');"
                             "  if (!line || line.classList.contains('undelivered')) return;"
                             "  const s = document.scrollingElement || document.documentElement;"
                             "  const atEnd = s.scrollHeight - s.clientHeight - s.scrollTop <= 2;"
                             "  line.classList.add('undelivered');"
                             "  line.insertAdjacentHTML('beforeend', '%2');"
                             "  if (atEnd) s.scrollTop = s.scrollHeight;"
                             "})();")
                  .arg(LineId(lineKey), kNotDeliveredLine));
    return true;
}

void TkalWBView::AddTip(int kind, const QString& text) {
    const QString safe = SanitizeHtml(text, EmotionFolders());
    switch (kind) {
        case 1:
            AddHtml(
                Block(QStringLiteral("<font color=red>") + safe + QStringLiteral("</font><BR>")));
            return;
        case 2:
            AddHtml(Block(safe + QStringLiteral("<BR>")));
            return;
        default:
            AddHtml(
                Block(QStringLiteral("<font color=blue>") + safe + QStringLiteral("</font><BR>")));
    }
}

// Each message and notice is a block of its own, so an append lays out only its own lines
// instead of the one run of text the whole transcript would otherwise be.
QString TkalWBView::Block(const QString& lines) {
    return QStringLiteral("<DIV>") + lines + QStringLiteral("</DIV>");
}

QString TkalWBView::ExpandEmotions(const QString& text, bool allow3D) const {
    constexpr qsizetype kMarker = 2;
    constexpr qsizetype kCode = 4;
    QString result;
    QString rest = text;
    for (;;) {
        const qsizetype ordinary = rest.indexOf(u"\\e");
        const qsizetype threeD = rest.indexOf(u"\\E");
        if (ordinary < 0 && threeD < 0) break;
        const bool is3D = ordinary < 0 || (threeD >= 0 && threeD < ordinary);
        const qsizetype at = is3D ? threeD : ordinary;
        const QString code = rest.mid(at + kMarker, kCode);
        result += rest.left(at);
        if (!is3D || allow3D) {
            const QString folder = is3D ? QStringLiteral("Emotion3D/") : QStringLiteral("Emotion/");
            result += QStringLiteral("<img src=\"") +
                      EscapeHtml(pictureFolder_ + folder + code + QStringLiteral(".gif")) +
                      QStringLiteral("\">");
        }
        rest = rest.mid(at + kMarker + kCode);
    }
    return result + rest;
}

void TkalWBView::OnLinkClicked(const QString& rawTarget) {
    const QString target = rawTarget.trimmed();
    if (IsWebLink(target)) {
        OpenExternally(QUrl(target));
        return;
    }
    emit ActionLinkClicked(rawTarget);
    if (linksOff_) return;
    if (target.startsWith(u"id", Qt::CaseInsensitive)) SelectUserFromLink(target);
}

// "id" + any character + "<user id>:<nickname>".
void TkalWBView::SelectUserFromLink(const QString& target) {
    const QString rest = target.mid(3);
    const qsizetype colon = rest.indexOf(u':');
    const QString idText = colon < 0 ? rest : rest.left(colon);
    bool ok = false;
    int id = idText.toInt(&ok);
    if (!ok) id = 0;
    if (id <= 0 || id == UserIDMy) return;
    selectedUserId_ = id;
    selectedNickName_ = colon < 0 ? QString() : rest.mid(colon + 1);
    if (OnSelectUser) OnSelectUser(this, selectedUserId_, selectedNickName_);
}

}  // namespace kal
