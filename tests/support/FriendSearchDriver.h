#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <cstdint>

#include "messenger/core/CommandCodes.h"
#include "messenger/forms/frmFindUser.h"
#include "peers/ImServer.h"

// Driving the friend search and its dialogs as a user does: clicks, keys and the result list.
namespace kal::test::friendsearch {

// Near the left edge, where a radio button's mark is, whatever width the layout gave it.
inline void Click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// Types text key by key, Chinese characters included.
inline void Type(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Exact search by typing into one of the boxes, then "查找" (or Enter in the box); waits for
// `rows` results.
inline void SearchExactly(ImServer& server, TfrmFindUser* w, QLineEdit* box, const QString& typed,
                          int rows, bool byEnter = false) {
    Click(w->rbExact);
    box->clear();
    Type(box, typed);
    const std::size_t before = server.RequestCount(cmd::FindUser);
    if (byEnter) {
        QTest::keyClick(box, Qt::Key_Return);
    } else {
        Click(w->btnFind);
    }
    ASSERT_TRUE(server.WaitForRequest(cmd::FindUser, before + 1, std::chrono::seconds(5)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->lvResult->topLevelItemCount() == rows; }, 10000));
}

// Clicks the result row of the user.
inline void SelectRow(TfrmFindUser* w, std::uint32_t id) {
    const auto found = w->lvResult->findItems(QString::number(id), Qt::MatchExactly, 0);
    ASSERT_FALSE(found.isEmpty()) << id;
    const QRect rect = w->lvResult->visualItemRect(found.front());
    QTest::mouseClick(w->lvResult->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(found.front()->isSelected());
}

}  // namespace kal::test::friendsearch
