/*
 * Asks for a short dedication and keeps it within a byte limit while the user types. Each text
 * change runs KeepWithinLimit, which writes back a shortened text when CutDedication had to cut.
 * The caller reads StrWord after exec() reports acceptance.
 */
#include "chatroom/panels/gift/present.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "chatroom/room/GiftChecks.h"
#include "platform/ui/QtText.h"

namespace kal::room {

Tpresent::Tpresent(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("赠言"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(303, 127);
    lbl1 = new QLabel(QStringLiteral("请输入赠言（限制20字）："), this);
    edt1 = new QLineEdit(this);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCanel = new QPushButton(QStringLiteral("取消"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCanel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edt1, &QLineEdit::textChanged, this, &Tpresent::KeepWithinLimit);

    auto* layout = new QGridLayout(this);
    layout->addWidget(lbl1, 0, 0, 1, 3);
    layout->addWidget(edt1, 1, 0, 1, 3);
    layout->addWidget(btnOK, 2, 1);
    layout->addWidget(btnCanel, 2, 2);
    // The empty first column takes the spare width and pushes both buttons to the right.
    layout->setColumnStretch(0, 1);
}

std::string Tpresent::StrWord() const { return S(edt1->text()); }

// The limit is in GBK bytes, what the gift packet's field holds, not in characters.
void Tpresent::KeepWithinLimit() {
    const std::string typed = S(edt1->text());
    const std::string kept = CutDedication(typed);
    // setText raises textChanged and so calls this method again; the comparison ends that, since
    // an already cut word comes back unchanged. It also leaves the cursor alone while the text
    // fits, as setText would move it to the end. A 21st Chinese character makes 42 bytes, over the
    // limit of 40.
    if (kept != typed) edt1->setText(Q(kept));
}

}  // namespace kal::room
