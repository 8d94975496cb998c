/*
 * Turns plain widgets into skinned top-level windows and builds the tips and button rows inside
 * them. MakeWindow has to come before SetUserKey, because it is what registers the window;
 * SetUserKey then files it under the user id in decimal, the same text OpenFor searches by.
 */
#include "messenger/forms/FriendDialogParts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "platform/ui/Skin.h"

namespace kal::frienddialog {

void MakeWindow(QWidget* w, const char* objectName, const QString& title, bool onTop) {
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (onTop) flags |= Qt::WindowStaysOnTopHint;
    w->setWindowFlags(flags);
    w->setObjectName(QString::fromLatin1(objectName));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(title);
    ApplySkin(w, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(w, QString());
}

void CloseWith(QWidget* w, QObject* lifetime) {
    if (!lifetime) return;
    // Passing w as the context object ends the connection when the window is deleted first, so the
    // lambda cannot run on a window that is already gone.
    QObject::connect(lifetime, &QObject::destroyed, w, [w] { delete w; });
}

void SetUserKey(QWidget* w, std::uint32_t userId) {
    WindowRegistry::Instance().SetKey(w, QString::number(userId));
}

QLabel* Tip(QWidget* parent, const char* objectName) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

QPushButton* Button(QWidget* parent, const QString& text, const char* objectName) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    return b;
}

void AddButtonRow(QBoxLayout* layout, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    // The stretch takes up the spare width, which pushes the buttons to the right.
    row->addStretch();
    for (QPushButton* b : buttons) row->addWidget(b);
    layout->addLayout(row);
}

}  // namespace kal::frienddialog
