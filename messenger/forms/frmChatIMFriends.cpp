// The main window's part in the friend search and the friend-request exchange: it opens the
// search and request windows and hands the dispatcher's answers to them (the class is spread
// over frmChatIM*.cpp).

#include <QCheckBox>

#include "messenger/forms/FriendDialogParts.h"
#include "messenger/forms/frmAddFriend.h"
#include "messenger/forms/frmChatIM.h"
#include "messenger/forms/frmFindUser.h"
#include "messenger/forms/frmFriendNotify.h"
#include "messenger/forms/frmValidate.h"
#include "platform/ui/QtText.h"

namespace kal {

// Opens the search, add and validate windows when the main window's own signals ask for them, and
// brings the answers back to whichever of them are still open. Windows are looked up by core and,
// for adding and validating, by the other user's id, so several dialogs about one id all get the
// tip, and an answer that finds no window is dropped. Notices from other users take another path:
// FriendRequestNotice makes a new window for them or, after an agreement, goes straight on to
// adding.
void TfrmChatIM::ConnectFriendWindows() {
    connect(this, &TfrmChatIM::FindUserRequested, this,
            [this] { TfrmFindUser::ShowFindUser(*core_, this); });
    connect(this, &TfrmChatIM::AddFriendRequested, this,
            [this](quint32 userId, const QString& nickname) {
                TfrmAddFriend::ShowAddFriend(*core_, userId, nickname, nullptr, this);
            });
    connect(this, &TfrmChatIM::SendValidateRequested, this,
            [this](quint32 userId, const QString& nickname) {
                TfrmSendValidate::ShowSendValidate(*core_, userId, nickname, this);
            });
}

// Find gives null when no search window is open for this core, and the records are then dropped.
void TfrmChatIM::FindUserResultsArrived(const std::vector<TFindUserRecord>& records) {
    if (TfrmFindUser* form = TfrmFindUser::Find(*core_)) form->ResultsArrived(records);
}

// The tree is rebuilt even when no dialog is found, and only after the dialogs have handled the
// success.
void TfrmChatIM::AddFriendSucceeded(std::uint32_t friendId, const std::string& tip) {
    const QList<TfrmAddFriend*> forms = TfrmAddFriend::FindAll(*core_, friendId);
    for (TfrmAddFriend* form : forms) form->AddSucceeded(Q(tip));
    // The dispatcher put the friend in the list; the dialog may have moved it to its group.
    RebuildFriendNodes();
}

// A failure changes no friend data here, so the tree is not rebuilt.
void TfrmChatIM::AddFriendFailed(std::uint32_t friendId, const std::string& tip) {
    for (TfrmAddFriend* form : TfrmAddFriend::FindAll(*core_, friendId)) form->AddFailed(Q(tip));
}

void TfrmChatIM::FriendRequestSent(std::uint32_t targetId, const std::string& tip) {
    const QList<TfrmSendValidate*> forms = TfrmSendValidate::FindAll(*core_, targetId);
    for (TfrmSendValidate* form : forms) form->RequestSent(Q(tip));
}

void TfrmChatIM::FriendRequestNotice(const TFriendRequestNotice& notice) {
    const QString nickname = Q(notice.NickName);
    switch (notice.Type) {
        case TFriendNotice::kAddedYou: {
            auto* form = new TfrmAddFriendNotify;
            frienddialog::CloseWith(form, this);
            form->Setup(notice.UserID, nickname);
            // Adding back is offered only when the sender is not a friend yet.
            form->chkAddBack->setVisible(!notice.IsFriend);
            form->AddBack = [this](std::uint32_t userId, const QString& nick) {
                TfrmAddFriend::ShowAddFriend(*core_, userId, nick, nullptr, this);
            };
            form->show();
            break;
        }
        // An agreement gets no notice window; the add dialog is the next step.
        case TFriendNotice::kAgreed:
            ShowAddFriend(notice.UserID, nickname);
            break;
        case TFriendNotice::kAsks: {
            auto* form = new TfrmReceValidate(*core_);
            frienddialog::CloseWith(form, this);
            form->Setup(notice.UserID, nickname, Q(notice.RequestText));
            form->show();
            break;
        }
        case TFriendNotice::kRefused: {
            auto* form = new TfrmRejectNotify;
            frienddialog::CloseWith(form, this);
            form->Setup(notice.UserID, nickname);
            form->show();
            break;
        }
        // A notice of another type is ignored.
        default:
            break;
    }
}

}  // namespace kal
