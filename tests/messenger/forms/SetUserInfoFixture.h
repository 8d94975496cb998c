#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "MainWindowFixture.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/forms/frmSetUserInfo.h"

namespace kal::test {

// The personal settings of the scripted account 10000, opened from the logged-in main window.
class SetUserInfoTest : public MainWindowTest {
protected:
    void LogIn(ImWorld world = World()) {
        StartServer(std::move(world));
        WriteConfig();
        ShowWindow();
        TypeAndLogIn("10000", "secret");
        ASSERT_TRUE(WaitForFriends(server_->World().friends.size()));
    }

    // "个人设置" from the main window's menu.
    TfrmSetUserInfo& OpenSettings() {
        window_->SettingExecute();
        Settle();
        TfrmSetUserInfo* form = window_->SetUserInfoForm();
        // The test cannot go on without the window (a session lost under load opens none).
        if (!form) throw std::runtime_error("the settings window did not open");
        EXPECT_TRUE(form->isVisible());
        return *form;
    }

    // Clicks the page's node in the navigation tree.
    static void ClickPage(TfrmSetUserInfo& form, const QString& text) {
        QTreeWidget* tree = form.tvSetUserInfo;
        const QList<QTreeWidgetItem*> found =
            tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        tree->scrollToItem(found[0]);
        const QRect rect = tree->visualItemRect(found[0]);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // A click near the left end, where a check box or radio button has its mark and text.
    static void Click(QAbstractButton* button) {
        const QPoint at(std::min(10, button->width() / 2), button->height() / 2);
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }

    // Text as an input method hands it over (Chinese is not typed key by key).
    static void TypeText(QWidget* box, const QString& text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(box, &commit);
    }

    // Types `text` into the next input dialog that opens and presses its OK (an empty text
    // answers with nothing typed).
    static void AnswerNextInput(const QString& text) {
        auto* timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            timer->stop();
            timer->deleteLater();
            auto* box = dialog->findChild<QLineEdit*>();
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            TypeText(box, text);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        timer->start();
    }

    std::size_t Count(std::uint32_t code) const { return server_->RequestCount(code); }

    // Everything the client sent before this has reached the server: a details request
    // sent now arrives after it on the one ordered channel of loopback.
    void Sync() {
        const std::size_t before = Count(cmd::UserDetails);
        window_->Core().RequestUserInfo(10000);
        ASSERT_TRUE(server_->WaitForRequest(cmd::UserDetails, before + 1, std::chrono::seconds(5)));
    }
};

}  // namespace kal::test
