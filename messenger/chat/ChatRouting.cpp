/*
 * Finds, opens and raises the conversation windows and hands incoming notices to them. Windows are
 * looked up in the registry by class name and a text key, either an id in decimal or a session id.
 * Most openers look for a window first and build one only when there is none. Audio/video notices
 * are queued to their window, while join, leave and emoticon notices act on it at once. Unread
 * messages go from the store into a panel and are marked as shown afterwards.
 */
#include "messenger/chat/ChatRouting.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <mutex>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/NotDelivered.h"
#include "messenger/chat/frmChatHistory.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatTemp.h"
#include "messenger/chat/frmCrowd.h"
#include "messenger/chat/frmSelectMultiFriend.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/History.h"
#include "messenger/core/UnreadMessages.h"
#include "messenger/core/datChatIM.h"
#include "platform/base/DebugMsg.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

// These must equal the names that Qt's meta-objects report, namespace included: they are compared
// with className() below. Renaming or moving a class means changing its string here as well.
const QString kSingleClass = QStringLiteral("kal::TfrmChatSingle");
const QString kTempClass = QStringLiteral("kal::TfrmChatTemp");
const QString kHistoryClass = QStringLiteral("kal::TfrmChatHistory");
const QString kCrowdClass = QStringLiteral("kal::TfrmCrowd");
const QString kMultiClass = QStringLiteral("kal::TfrmChatMulti");

QString Key(std::uint32_t id) { return QString::number(id); }

void Raise(QWidget* w) {
    // show() alone would leave a minimized window minimized.
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

TfrmChatSingle* GetChatSingleForm(TChatHost& host, std::uint32_t userId) {
    auto* form = qobject_cast<TfrmChatSingle*>(
        WindowRegistry::Instance().FindExact(kSingleClass, Key(userId)));
    if (!form) {
        form = new TfrmChatSingle(host, host.OwnerWindow());
        if (!form->InitChat(userId)) {
            // The new window goes once control is back in the event loop, and it is never raised.
            form->deleteLater();
            return nullptr;
        }
    }
    Raise(form);
    return form;
}

TfrmChatSingle* FindChatSingleForm(std::uint32_t userId) {
    // Unlike GetChatSingleForm, this also accepts a window of a derived class.
    return qobject_cast<TfrmChatSingle*>(
        WindowRegistry::Instance().FindKindOf(kSingleClass, Key(userId)));
}

TfrmChatTemp* GetChatTempForm(TChatHost& host, const TUserRecord& record) {
    // A window already open is neither prepared again nor raised; only a new one passes through
    // InitChat and Raise.
    if (auto* form = qobject_cast<TfrmChatTemp*>(
            WindowRegistry::Instance().FindExact(kTempClass, Key(record.UserID))))
        return form;
    auto* form = new TfrmChatTemp(host, host.OwnerWindow());
    form->InitChat(record);
    Raise(form);
    return form;
}

TfrmChatTemp* GetChatTempForm(TChatHost& host, std::uint32_t userId) {
    // The record is looked up before any window, so a user missing from the store gives nullptr
    // even while a temporary window for that id is open.
    const std::optional<TUserRecord> record = host.Core().UserStore.FindFriend(userId);
    if (!record) return nullptr;
    return GetChatTempForm(host, *record);
}

TfrmChatTemp* FindChatTempForm(std::uint32_t userId) {
    return qobject_cast<TfrmChatTemp*>(
        WindowRegistry::Instance().FindExact(kTempClass, Key(userId)));
}

TfrmCrowd* FindCrowdForm(std::uint32_t crowdId, const QWidget* owner) {
    for (QWidget* w : WindowRegistry::Instance().FindAll(kCrowdClass, Key(crowdId))) {
        // The owner is compared with the direct parent. A null owner accepts the first window
        // found, also when it comes from GetCrowdForm's host.
        if (!owner || w->parentWidget() == owner) return qobject_cast<TfrmCrowd*>(w);
    }
    return nullptr;
}

TfrmCrowd* GetCrowdForm(TChatHost& host, std::uint32_t crowdId) {
    TfrmCrowd* form = FindCrowdForm(crowdId, host.OwnerWindow());
    if (!form) {
        // The crowd is looked up before the window is built, so an unknown id leaves no empty
        // window behind.
        TCrowd* crowd = host.Core().Crowds.Find(crowdId);
        if (!crowd) return nullptr;
        form = new TfrmCrowd(host, host.OwnerWindow());
        form->SetCrowd(*crowd);
    }
    Raise(form);
    return form;
}

TfrmChatHistory* FindChatHistory() {
    const QList<QWidget*> all = WindowRegistry::Instance().FindAll(kHistoryClass);
    // Walked backwards, so that the window opened last is found first.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        // The exact name is what makes the static_cast below valid; windows of derived classes are
        // passed over.
        if (QLatin1String((*it)->metaObject()->className()) == kHistoryClass)
            return static_cast<TfrmChatHistory*>(*it);
    }
    return nullptr;
}

TfrmChatHistory* ShowChatHistory(TChatHost& host, std::uint32_t partnerId,
                                 const QString& nickname) {
    TfrmChatHistory* form = FindChatHistory();
    if (!form) {
        form = new TfrmChatHistory(host, host.OwnerWindow());
        // Only a new viewer takes the partner and the nickname. One already open keeps its own,
        // and both arguments are then ignored.
        form->SetPartner(partnerId, nickname.left(TfrmChatHistory::kNameCapacity));
    }
    Raise(form);
    return form;
}

// --- multi-person chats ---------------------------------------------------------------------

TfrmChatMulti* FindMultiForm(const QString& sessionId) {
    return qobject_cast<TfrmChatMulti*>(
        WindowRegistry::Instance().FindExact(kMultiClass, sessionId));
}

TfrmSelectMultiFriend* ShowSelectMultiFriend(TChatHost& host) {
    // No lookup here: each call makes another picker.
    auto* picker = new TfrmSelectMultiFriend(host);
    picker->show();
    return picker;
}

namespace {

// The notice reaches the window after the current delivery, as a posted message would; a
// window gone by then takes nothing.
template <typename Fn>
void PostToWindow(TfrmChatMulti* form, Fn fn) {
    // The call runs when the event loop next gets to it, so fn must own its data; the callers
    // capture the notice, or the part they need, by value.
    QMetaObject::invokeMethod(
        form,
        [w = QPointer<TfrmChatMulti>(form), fn = std::move(fn)] {
            if (w) fn(*w);
        },
        Qt::QueuedConnection);
}

}  // namespace

TfrmChatMulti* RouteMultiAVRequest(TChatHost& host, const TAVNotice& notice) {
    const QString sessionId = Q(notice.SessionID);
    TfrmChatMulti* form = FindMultiForm(sessionId);
    if (!form) {
        form = new TfrmChatMulti(host, host.OwnerWindow());
        // The role, the session and the inviter are set before the window is shown and before the
        // request is queued, so AVRequest finds them in place. A window already open keeps the
        // inviter it has.
        form->SetCreator(false);
        form->InitChat(sessionId);
        form->SetInviter(notice.SenderID);
    }
    Raise(form);
    PostToWindow(form, [notice](TfrmChatMulti& w) { w.AVRequest(notice); });
    return form;
}

void RouteMultiAVResponse(const TAVNotice& notice) {
    if (TfrmChatMulti* form = FindMultiForm(Q(notice.SessionID)))
        PostToWindow(form, [notice](TfrmChatMulti& w) { w.AVResponse(notice); });
}

void RouteMultiAVCancel(const TAVNotice& notice) {
    // Cancelling needs only the sender's id, so just that is copied into the queued call.
    if (TfrmChatMulti* form = FindMultiForm(Q(notice.SessionID)))
        PostToWindow(form, [id = notice.SenderID](TfrmChatMulti& w) { w.AVCancel(id); });
}

void RouteMultiAVStop(const TAVNotice& notice) {
    // Traced even when no window is open for the session.
    DebugMsg("MultiVideo_AnsStop");
    if (TfrmChatMulti* form = FindMultiForm(Q(notice.SessionID)))
        PostToWindow(form, [notice](TfrmChatMulti& w) { w.AVStop(notice); });
}

TfrmChatMulti* RouteMultiJoin(TChatHost& host, const TMultiJoinNotice& notice) {
    // The creator's own window has no owner, so it never takes a join record.
    for (QWidget* w : WindowRegistry::Instance().FindAll(kMultiClass, Q(notice.SessionID))) {
        auto* form = qobject_cast<TfrmChatMulti*>(w);
        // qobject_cast would let derived classes through, so the name is compared too. A window
        // that does not fit is skipped and the search goes on, as the same session may have
        // another window with the right owner.
        if (!form || QLatin1String(w->metaObject()->className()) != kMultiClass) continue;
        if (w->parentWidget() != host.OwnerWindow()) continue;
        form->MemberJoined(notice);
        return form;
    }
    return nullptr;
}

void RouteMultiLeave(const TMultiLeaveNotice& notice) {
    // A direct call, so it takes effect before any audio/video notice still queued for the same
    // window.
    if (TfrmChatMulti* form = FindMultiForm(Q(notice.SessionID))) form->MemberLeft(notice);
}

TfrmChatMulti* RouteMultiMagicEmotion(const TMultiMagicEmotion& notice) {
    TfrmChatMulti* form = FindMultiForm(Q(notice.SessionID));
    if (!form) return nullptr;
    // ShowTip takes no text, so TipText has to be set first.
    form->TipText = Q(chattext::MultiMagicEmotionReceived(notice.SenderName, notice.EmotionName));
    form->ShowTip();
    return form;
}

void BindHistory(THistory& history, TdatChatIM& store) { BindHistoryStore(history, store); }

int LoadUnreadMessages(TChatIMCore& core, TkalChatMngSingle& panel, std::uint32_t partnerId,
                       const QString&) {
    const TUnreadBatch batch = ReadUnreadMessages(core, partnerId);
    for (const TUnreadMessage& row : batch.Messages) {
        panel.AddChatMessage(static_cast<int>(row.SenderID), Q(row.SenderName), row.Time,
                             Q(row.Text), row.OwnMessage, true);
        // This marks whatever message is last in the transcript, so it must follow the adding of
        // its own row, before the next one goes in.
        if (row.NotDelivered) MarkLastNotDelivered(panel);
    }
    // Read once they are in the transcript.
    MarkUnreadShown(core, partnerId, batch);
    return static_cast<int>(batch.Messages.size());
}

}  // namespace kal
