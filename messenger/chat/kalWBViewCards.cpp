// The transcript's part in the transfer cards: the sessions append their cards and change them
// in place by element id.
#include <QJsonArray>
#include <QJsonDocument>

#include "messenger/chat/kalWBView.h"
#include "messenger/peer/ReostHandShake.h"
#include "platform/ui/QtText.h"

namespace kal {

namespace {

// A JavaScript string literal of the text (JSON is valid JavaScript).
QString Literal(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The sessions speak UTF-8; the page takes our own HTML as written.
class TranscriptCards final : public TransferCardView {
public:
    explicit TranscriptCards(TkalWBView& view) : view_(view) {}
    void AppendHtml(const std::string& html) override { view_.AddHtml(Q(html)); }
    void SetInnerHtml(const std::string& id, const std::string& html) override {
        view_.SetElementHtml(Q(id), Q(html));
    }
    void SetStyle(const std::string& id, const std::string& property,
                  const std::string& value) override {
        view_.SetElementStyle(Q(id), Q(property), Q(value));
    }
    void SetAttribute(const std::string& id, const std::string& name,
                      const std::string& value) override {
        view_.SetElementAttribute(Q(id), Q(name), Q(value));
    }

private:
    TkalWBView& view_;
};

// A desktop session's card: the transfer card's operations and the marking of its line.
class TranscriptDesktopCards final : public DesktopCardView {
public:
    explicit TranscriptDesktopCards(TkalWBView& view) : view_(view), cards_(view.Cards()) {}
    void AppendHtml(const std::string& html) override { cards_.AppendHtml(html); }
    void SetInnerHtml(const std::string& id, const std::string& html) override {
        cards_.SetInnerHtml(id, html);
    }
    void SetStyle(const std::string& id, const std::string& property,
                  const std::string& value) override {
        cards_.SetStyle(id, property, value);
    }
    void SetAttribute(const std::string& id, const std::string& name,
                      const std::string& value) override {
        cards_.SetAttribute(id, name, value);
    }
    void MarkText(const std::string& id, const std::string& html) override {
        view_.MarkElementText(Q(id), Q(html));
    }

private:
    TkalWBView& view_;
    TransferCardView& cards_;
};

}  // namespace

DesktopCardView& TkalWBView::DesktopCards() {
    if (!desktopCards_) desktopCards_ = std::make_unique<TranscriptDesktopCards>(*this);
    return static_cast<DesktopCardView&>(*desktopCards_);
}

// The text goes back in as text (a detached element's textContent read as HTML escapes it),
// so a nickname that reads like markup stays words.
void TkalWBView::MarkElementText(const QString& id, const QString& html) {
    RunInPage(QStringLiteral("(function(i,m){var e=document.getElementById(i);if(!e)return false;"
                             "var t=document.createElement('div');t.textContent=e.innerText;"
                             "e.innerHTML=t.innerHTML+m;return true;})(%1,%2)")
                  .arg(Literal(id), Literal(html)));
}

TransferCardView& TkalWBView::Cards() {
    if (!cards_) cards_ = std::make_unique<TranscriptCards>(*this);
    return *cards_;
}

void TkalWBView::SetElementStyle(const QString& id, const QString& property, const QString& value) {
    RunInPage(QStringLiteral("(function(i,p,v){var e=document.getElementById(i);"
                             "if(e)e.style.setProperty(p,v);})(%1,%2,%3)")
                  .arg(Literal(id), Literal(property), Literal(value)));
}

void TkalWBView::SetElementAttribute(const QString& id, const QString& name, const QString& value) {
    RunInPage(QStringLiteral("(function(i,n,v){var e=document.getElementById(i);"
                             "if(e)e.setAttribute(n,v);})(%1,%2,%3)")
                  .arg(Literal(id), Literal(name), Literal(value)));
}

}  // namespace kal
