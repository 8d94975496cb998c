/*
 * Lets the user create a crowd in one dialog with three stacked parts: the input form, a waiting
 * strip and a result page. Showing the dialog resets it to the form; the next button checks the
 * name, sends the request with the dialog's registry token and locks the input. CrowdCreated,
 * called with the new id, then swaps the form for the result page. The parts are switched by
 * hiding and showing, and the waiting strip doubles as the record that a request is under way.
 */
#include "messenger/forms/frmCrowd_Create.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "messenger/chat/ChatHost.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

// The text is cut after each change, so pasted text is covered too: with capacity 5, "abcdefg"
// becomes "abcde". setPlainText fires textChanged again, but that inner call finds the length
// within the limit and returns. The cursor is moved to the end because setPlainText puts it at the
// start.
void LimitPlainText(QTextEdit* edit, int capacity) {
    QObject::connect(edit, &QTextEdit::textChanged, edit, [edit, capacity] {
        const QString text = edit->toPlainText();
        if (text.size() <= capacity) return;
        edit->setPlainText(text.left(capacity));
        edit->moveCursor(QTextCursor::End);
    });
}

TfrmCrowd_Create::TfrmCrowd_Create(TChatHost& host, QWidget* owner)
    : QWidget(owner, Qt::Window), host_(host) {
    setObjectName("frmCrowd_Create");
    // Closing destroys the dialog, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("创建一个群落");
    BuildUi();
    // The answer finds this dialog by its token; it lives as long as the dialog.
    WindowRegistry::Instance().Register(this, QString());
    resize(380, 330);
    PlaceOver(this, owner);
}

void TfrmCrowd_Create::BuildUi() {
    auto* outer = new QVBoxLayout(this);

    pnl1 = new QWidget(this);
    pnl1->setObjectName("pnl1");
    auto* first = new QVBoxLayout(pnl1);
    first->addWidget(new QLabel("创建一个属于自己的群落：", pnl1));
    auto* form = new QFormLayout;
    edtCrowdName = new QLineEdit(pnl1);
    edtCrowdName->setObjectName("edtCrowdName");
    lblCreater = new QLabel(pnl1);
    lblCreater->setObjectName("lblCreater");
    mmoText = new QTextEdit(pnl1);
    mmoText->setObjectName("mmoText");
    mmoText->setAcceptRichText(false);
    LimitPlainText(mmoText, kIntroCapacity);
    form->addRow("群落名称：", edtCrowdName);
    form->addRow("创建者：", lblCreater);
    form->addRow("群落简介：", mmoText);
    first->addLayout(form);
    outer->addWidget(pnl1, 1);

    bsknpnl2 = new QFrame(this);
    bsknpnl2->setObjectName("bsknpnl2");
    bsknpnl2->setFrameShape(QFrame::StyledPanel);
    auto* notice = new QHBoxLayout(bsknpnl2);
    notice->addWidget(new QLabel("正在提交，请等待．．．", bsknpnl2));
    outer->addWidget(bsknpnl2);

    pnl2 = new QWidget(this);
    pnl2->setObjectName("pnl2");
    auto* second = new QVBoxLayout(pnl2);
    second->addWidget(new QLabel("创建群落成功！", pnl2));
    auto* result = new QFormLayout;
    lblCrowdID = new QLabel(pnl2);
    lblCrowdID->setObjectName("lblCrowdID");
    lblCrowdName = new QLabel(pnl2);
    lblCrowdName->setObjectName("lblCrowdName");
    result->addRow("群落ID号：", lblCrowdID);
    result->addRow("群落名称：", lblCrowdName);
    second->addLayout(result);
    second->addStretch(1);
    outer->addWidget(pnl2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnNext = new QPushButton("下一步", this);
    btnNext->setObjectName("btnNext");
    btnCancel = new QPushButton("取消", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);

    connect(btnNext, &QPushButton::clicked, this, &TfrmCrowd_Create::btnNextClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmCrowd_Create::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window. Resetting then would wipe typed text and hide the waiting strip or the result.
    if (event->spontaneous()) return;
    pnl2->hide();
    bsknpnl2->hide();
    edtCrowdName->clear();
    mmoText->clear();
    lblCreater->setText(QString::number(host_.Core().OwnUser.UserID));
}

// isHidden looks at the strip's own flag, so the answer stays true while the whole dialog is out
// of sight; isVisible would turn false then.
bool TfrmCrowd_Create::Waiting() const { return !bsknpnl2->isHidden(); }

void TfrmCrowd_Create::btnNextClick() {
    if (edtCrowdName->text().isEmpty()) {
        TfrmShowMessage::ShowMessageBox("没有填写群落名称！");
        edtCrowdName->setFocus();
        return;
    }
    host_.Core().Sender.SendCmdCreateCrowd(WindowRegistry::Instance().Token(this),
                                           S(edtCrowdName->text()), S(mmoText->toPlainText()));
    // Locking the form and both buttons prevents a second request and keeps the name unchanged
    // until CrowdCreated reads it.
    pnl1->setEnabled(false);
    btnNext->setEnabled(false);
    btnCancel->setEnabled(false);
    bsknpnl2->show();
}

void TfrmCrowd_Create::CrowdCreated(std::uint32_t crowdId) {
    pnl1->hide();
    bsknpnl2->hide();
    lblCrowdID->setText(QString::number(crowdId));
    // The name comes from the edit field, not from the answer, which brings only the id.
    lblCrowdName->setText(edtCrowdName->text());
    pnl2->show();
    btnNext->hide();
    // The button keeps its connection to close, so only its caption changes. It must be enabled
    // again because btnNextClick disabled it.
    btnCancel->setText("完成");
    btnCancel->setEnabled(true);
}

}  // namespace kal
