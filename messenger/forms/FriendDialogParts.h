#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>

class QBoxLayout;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

// What the friend search and friend-request windows share: how they are made windows and how
// their tips and buttons look.
namespace kal::frienddialog {

// Makes w a skinned top-level window with its own task-bar button and minimize box that frees
// itself when closed, registered (with an empty key until SetUserKey). onTop: it also stays
// above other windows.
void MakeWindow(QWidget* w, const char* objectName, const QString& title, bool onTop);
// The window goes when `lifetime` (the main window, whose engine it uses) is destroyed first.
void CloseWith(QWidget* w, QObject* lifetime);
// Registers w under the user's id, so that answers for that user find it.
void SetUserKey(QWidget* w, std::uint32_t userId);
// A word-wrapped plain-text tip.
QLabel* Tip(QWidget* parent, const char* objectName);
QPushButton* Button(QWidget* parent, const QString& text, const char* objectName);
// The buttons in a row, right-aligned.
void AddButtonRow(QBoxLayout* layout, std::initializer_list<QPushButton*> buttons);

// The open windows of a class registered under the user's id that work for this engine (one
// main window's), which W::Core() names.
template <class W, class Core>
QList<W*> OpenFor(const Core& core, std::uint32_t userId);

}  // namespace kal::frienddialog

#include "platform/ui/WindowRegistry.h"

namespace kal::frienddialog {

template <class W, class Core>
QList<W*> OpenFor(const Core& core, std::uint32_t userId) {
    QList<W*> found;
    const auto all = WindowRegistry::Instance().FindAll(W::staticMetaObject.className(),
                                                        QString::number(userId));
    for (QWidget* w : all) {
        auto* typed = qobject_cast<W*>(w);
        if (typed && &typed->Core() == &core) found.push_back(typed);
    }
    return found;
}

}  // namespace kal::frienddialog
