/*
 * Shows a non-modal yes-or-no prompt and reports one answer through a callback. The buttons only
 * record the choice and close the window; the close event and done() both lead to Answer, which
 * lets the first call through and ignores later ones.
 */
#include "chatroom/panels/control/frmReqVideo.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kal::room {
namespace {

constexpr QSize kClientSize(442, 92);

}  // namespace

TfrmReqVideo::TfrmReqVideo(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmReqVideo"));
    setWindowTitle(QStringLiteral("提示"));
    // Qt deletes the object after it closes, so it has to be created with new, and a pointer kept
    // by the opener dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    bsSkinPanel1 = new QFrame(this);
    bsSkinPanel1->setObjectName(QStringLiteral("bsSkinPanel1"));
    bsSkinPanel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    labMsg = new QLabel(bsSkinPanel1);
    labMsg->setObjectName(QStringLiteral("labMsg"));
    // The requester's nickname is another member's text: shown as written.
    labMsg->setTextFormat(Qt::PlainText);
    labMsg->setWordWrap(true);
    auto* panel = new QVBoxLayout(bsSkinPanel1);
    panel->addWidget(labMsg);

    bntOK = new QPushButton(QStringLiteral("确认"), this);
    bntOK->setObjectName(QStringLiteral("bntOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(bntOK, &QPushButton::clicked, this, [this] {
        // The choice is stored before close(), because the close event reports accepted_ at once.
        accepted_ = true;
        close();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        accepted_ = false;
        close();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bntOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(bsSkinPanel1, 1);
    layout->addLayout(buttons);
    resize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmReqVideo::SetSkinData(const QString& styleSheet) { setStyleSheet(styleSheet); }

void TfrmReqVideo::closeEvent(QCloseEvent* event) {
    // Reporting comes before the base handler, which rejects a visible dialog and so reaches
    // done() and Answer a second time.
    Answer();
    QDialog::closeEvent(event);
}

// Escape reaches done() without a close event; like every other way out it answers, as a
// refusal unless "确认" came first, and the dialog's close frees it.
void TfrmReqVideo::done(int result) {
    Answer();
    QDialog::done(result);
}

void TfrmReqVideo::Answer() {
    if (answered_) return;
    // Set before the callback runs, so a handler that closes the prompt itself does not cause a
    // second report.
    answered_ = true;
    if (OnReqVideoResult) OnReqVideoResult(UserID, NickName, accepted_);
}

}  // namespace kal::room
