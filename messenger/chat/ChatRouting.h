#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "messenger/chat/ChatHtml.h"  // AppendHtml, FlashIfInactive
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/UserRecord.h"

class QWidget;

namespace kal {

class HtmlView;
class TChatHost;
class TChatIMCore;
class TkalChatMngSingle;
class TfrmChatHistory;
class TfrmChatSingle;
class TfrmChatTemp;
class TfrmCrowd;
class TfrmChatMulti;
class TfrmSelectMultiFriend;
class THistory;
class TdatChatIM;

// Finding and opening the conversation windows. Windows are found in the window registry:
// a one-to-one window by its friend's id, a temporary window by its user's id, in the order
// they opened. Main thread only.

// The open one-to-one window of exactly that class for the friend, else a new one (owned by
// the host's window, InitChat with the id). Shown either way. Nothing when the id is no
// friend's: the new window closed itself.
TfrmChatSingle* GetChatSingleForm(TChatHost& host, std::uint32_t userId);
// The first open one-to-one window (or a window derived from it) of the friend; opens nothing.
TfrmChatSingle* FindChatSingleForm(std::uint32_t userId);
// The open temporary window of exactly that class for the user, returned as it is; else a new
// one for the record, prepared and shown.
TfrmChatTemp* GetChatTempForm(TChatHost& host, const TUserRecord& record);
// The same for a user of the friend list (a stranger's record); nothing for an unknown id.
TfrmChatTemp* GetChatTempForm(TChatHost& host, std::uint32_t userId);
TfrmChatTemp* FindChatTempForm(std::uint32_t userId);
// The first open crowd window (or a window derived from it) of the crowd; opens nothing. With
// an owner, only a window of that owner counts (several clients may share one process).
TfrmCrowd* FindCrowdForm(std::uint32_t crowdId, const QWidget* owner = nullptr);
// That window, else a new one given the crowd of the crowd store (nothing for a crowd the
// store does not hold). Shown either way.
TfrmCrowd* GetCrowdForm(TChatHost& host, std::uint32_t crowdId);
// The one history viewer: the last open one, whoever its partner, else a new one for this
// partner (nickname cut to 30 characters). Raised and focused either way.
TfrmChatHistory* ShowChatHistory(TChatHost& host, std::uint32_t partnerId, const QString& nickname);
TfrmChatHistory* FindChatHistory();

// --- multi-person chats ---
// The open multi-person window (exactly that class) of the session, or nullptr.
TfrmChatMulti* FindMultiForm(const QString& sessionId);
// A new member picker for a new chat, shown (with the friend docked beside it).
TfrmSelectMultiFriend* ShowSelectMultiFriend(TChatHost& host);
// 50021: the session's window, opened (owned by the main window, not the creator's, the
// inviter recorded) when there is none, shown; the request is handed to it afterwards.
TfrmChatMulti* RouteMultiAVRequest(TChatHost& host, const TAVNotice& notice);
// 50023, 50022, 50024: handed to the session's open window afterwards; none: dropped.
void RouteMultiAVResponse(const TAVNotice& notice);
void RouteMultiAVCancel(const TAVNotice& notice);
void RouteMultiAVStop(const TAVNotice& notice);
// 20011: only a window that an invitation opened (owned by the main window) takes it.
TfrmChatMulti* RouteMultiJoin(TChatHost& host, const TMultiJoinNotice& notice);
// 20099: the session's window reacts (the host's end closes it, a member's leave removes it).
void RouteMultiLeave(const TMultiLeaveNotice& notice);
// 20102: the session's window shows the notice; nullptr when none is open.
TfrmChatMulti* RouteMultiMagicEmotion(const TMultiMagicEmotion& notice);

// Binds a pager's load, import and search to the history store. A store that fails reads as
// empty (and an import as failed); the trace says why.
void BindHistory(THistory& history, TdatChatIM& store);

// Moves the partner's unread one-to-one messages from the history into the panel's transcript,
// in stored order, and takes the partner off the pending senders. The number of messages.
int LoadUnreadMessages(TChatIMCore& core, TkalChatMngSingle& panel, std::uint32_t partnerId,
                       const QString& partnerName = QString());

}  // namespace kal
