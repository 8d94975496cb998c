/*
 * Builds a small fixed-size password prompt and hands what was typed to a callback. The opener
 * fills in RoomID and OnRoomPassword before the confirm button can be pressed; confirming passes
 * on both values and closes the dialog as accepted, while cancelling rejects it and raises
 * nothing.
 */
#include "chatroom/panels/PsdMng.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "chatroom/panels/Placement.h"

namespace kal::room {

TPasswordMng::TPasswordMng(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TPasswordMng"));
    setWindowTitle(QStringLiteral("密码管理"));
    setFixedSize(278, 94);
    EdtPsd = new QLineEdit(this);
    EdtPsd->setObjectName(QStringLiteral("EdtPsd"));
    EdtPsd->setEchoMode(QLineEdit::Password);
    BtnPsdMng = new QPushButton(QStringLiteral("确定"), this);
    BtnPsdMng->setObjectName(QStringLiteral("BtnPsdMng"));
    BtnPsdMng->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("取消"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("请输入房间密码："), this));
    row->addWidget(EdtPsd);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnPsdMng);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(BtnPsdMng, &QPushButton::clicked, this, &TPasswordMng::BtnPsdMngClick);
    // Enter in the edit presses the default button "确定".
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The centring works from the window's current size, so it comes after setFixedSize.
    CenterOnScreen(this);
}

void TPasswordMng::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EdtPsd->setFocus();
}

void TPasswordMng::BtnPsdMngClick() {
    // The callback runs before accept(), so the dialog is still open while it executes. The text
    // goes out as typed, and an empty entry is reported too.
    if (OnRoomPassword) OnRoomPassword(RoomID, EdtPsd->text());
    accept();
}

}  // namespace kal::room
