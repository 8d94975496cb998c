/*
 * Drives the crowd dialogs and windows of several logged-in clients inside one test process,
 * against the scripted server from the base fixture. SetUp adds a crowd with distinct roles to the
 * server's world, so it must run before a client logs in; a test then logs in, opens a form,
 * clicks named children and reads back either the rows or the request bytes the server received.
 * Lookups take the client's main window, because clients share one window registry.
 */
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <chrono>
#include <string>
#include <vector>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmCrowd.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/DateTime.h"
#include "messenger/forms/CrowdTree.h"
#include "messenger/forms/frmCrowd_Create.h"
#include "messenger/forms/frmCrowd_Set.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"
#include "platform/html/HtmlEdit.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowRegistry.h"

namespace kal::test {

using namespace std::chrono_literals;

constexpr std::uint32_t kBothCrowd = 5002;  // owner 10001, member 10002
// Owner 10001, administrator 10002, plain members 10003 and 10004.
constexpr std::uint32_t kRoleCrowd = 5003;

template <typename Form>
Form* OwnedForm(TfrmChatIM& owner, const char* className) {
    // With two clients open, the class name alone can match the other client's dialog; the parent
    // decides which one belongs to this owner.
    for (QWidget* w : WindowRegistry::Instance().FindAll(className))
        if (w->parentWidget() == &owner) return qobject_cast<Form*>(w);
    return nullptr;
}

inline TfrmCrowd_Create* CreateDialog(TfrmChatIM& w) {
    return OwnedForm<TfrmCrowd_Create>(w, "kal::TfrmCrowd_Create");
}
inline TfrmCrowd_Set* SettingsDialog(TfrmChatIM& w) {
    return OwnedForm<TfrmCrowd_Set>(w, "kal::TfrmCrowd_Set");
}

template <typename T = QWidget>
T* Child(QWidget* form, const char* name) {
    // A wrong name or a wrong type both give null. The failure below is not fatal, so a caller
    // that dereferences the result still crashes.
    T* child = form->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

inline void Click(QWidget* form, const char* button) {
    QTest::mouseClick(Child<QPushButton>(form, button), Qt::LeftButton);
}

class CrowdWindowsTest : public ChatWindowsTest {
protected:
    void SetUp() override {
        ChatWindowsTest::SetUp();
        server_->UpdateWorld([](ImWorld& world) {
            TCrowdRecord crowd;
            crowd.CrowdID = kRoleCrowd;
            crowd.OwnerID = kUserA;
            crowd.Name = "角色群";
            crowd.Introduction = "roles";
            crowd.ManagerCount = 1;
            crowd.Managers[0] = kUserB;
            crowd.MemberCount = 4;
            // The owner comes last on purpose: the settings list must turn 10003, 10002, 10004,
            // 10001 into 10001, 10002, 10003, 10004, which a plain copy would not do.
            crowd.Members = {kStranger, kUserB, kBlacklisted, kUserA};
            world.crowds.push_back(crowd);
        });
        SetMessageBoxSink(
            [this](const QString& text) { plainBoxes.push_back(text.toStdString()); });
    }

    void TearDown() override {
        // The sink captures this fixture, so it has to go before the fixture is destroyed.
        SetMessageBoxSink({});
        ChatWindowsTest::TearDown();
    }

    std::vector<std::string> plainBoxes;  // the plain message boxes

    TfrmChatIM& LogInWithCrowds(std::uint32_t id) {
        TfrmChatIM& w = LogIn(id);
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(WaitFor([&] { return w.Core().Crowds.Find(kRoleCrowd) != nullptr; }));
        return w;
    }

    TfrmCrowd_Set* OpenSettings(TfrmChatIM& w, std::uint32_t crowdId) {
        emit w.CrowdSettingsRequested(crowdId);
        Settle();
        TfrmCrowd_Set* form = SettingsDialog(w);
        // The member page, as the user picks its tab.
        if (form) Child<QTabWidget>(form, "pgcSet")->setCurrentIndex(1);
        Settle();
        return form;
    }

    // Selects the member's row with a click, as the user does.
    static void ClickRow(TfrmCrowd_Set* form, std::uint32_t userId) {
        auto* list = Child<QTreeWidget>(form, "lvUser");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->text(1) != QString::number(userId)) continue;
            // The viewport receives the mouse events, and visualItemRect is in its coordinates.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(item).center());
            return;
        }
        ADD_FAILURE() << "no row for " << userId;
    }

    static std::vector<std::uint32_t> RowIds(TfrmCrowd_Set* form) {
        std::vector<std::uint32_t> ids;
        for (const TCrowdSetRow& row : form->Rows()) ids.push_back(row.UserID);
        return ids;
    }

    static std::uint32_t U32(const std::vector<std::uint8_t>& p, std::size_t offset) {
        return ByteReader(p).At(offset).U32();
    }

    // The last request of the code once it has arrived.
    std::vector<std::uint8_t> Sent(std::uint32_t code, std::size_t count = 1) {
        // The count is the total for this code so far: with 1, an earlier request satisfies the
        // wait at once and may be the one returned.
        EXPECT_TRUE(server_->WaitForRequest(code, count, 10s)) << code;
        const std::vector<ImRequest> all = server_->RequestsOf(code);
        return all.empty() ? std::vector<std::uint8_t>{} : all.back().bytes;
    }

    bool WaitForBox(const std::string& text) {
        // Matches the whole text, and a box shown earlier in the test counts too.
        return WaitFor([&] { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); });
    }
};

inline TfrmCrowd* CrowdWindow(TfrmChatIM& w, std::uint32_t crowdId) {
    return FindCrowdForm(crowdId, &w);
}

}  // namespace kal::test
