// The program's boxes speak Chinese: the standard buttons of Qt's boxes get the program's
// texts once its translator is installed, and lose them when it goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "chatroom/hall/BoxButtonTexts.h"

namespace kal::room::test {
namespace {

QString ButtonText(QMessageBox& box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box.button(which);
    return button ? button->text() : QStringLiteral("(none)");
}

TEST(BoxButtonTextsTest, TheStandardButtonsOfABoxAreChinese) {
    {
        auto texts = std::make_unique<TBoxButtonTexts>();
        ASSERT_TRUE(QCoreApplication::installTranslator(texts.get()));
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes |
                               QMessageBox::No | QMessageBox::Close);
        EXPECT_EQ(ButtonText(box, QMessageBox::Ok), QStringLiteral("确定"));
        EXPECT_EQ(ButtonText(box, QMessageBox::Cancel), QStringLiteral("取消"));
        EXPECT_EQ(ButtonText(box, QMessageBox::Yes), QStringLiteral("是(&Y)"));
        EXPECT_EQ(ButtonText(box, QMessageBox::No), QStringLiteral("否(&N)"));
        EXPECT_EQ(ButtonText(box, QMessageBox::Close), QStringLiteral("关闭"));
        // Other texts of Qt are left to Qt.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Something else"),
                  QStringLiteral("Something else"));
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "OK"), QStringLiteral("OK"));
    }
    QMessageBox after;
    after.setStandardButtons(QMessageBox::Ok);
    EXPECT_EQ(ButtonText(after, QMessageBox::Ok), QStringLiteral("OK"))
        << "a removed translator leaves no text behind";
}

}  // namespace
}  // namespace kal::room::test
