// The main window's local endpoint and the window messages other programs send it (the class is
// spread over frmChatIM*.cpp).

#include "messenger/forms/frmChatIM.h"
#include "platform/base/DebugMsg.h"
#include "platform/ipc/LocalEndpoint.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

// --- window messages of other programs -----------------------------------------------------------

// The chat-room program finds this window by its class and the own id; the window keeps that
// key while its caption shows the nickname.
void TfrmChatIM::UpdateEndpointKey(const QString& key) {
    WindowRegistry::Instance().SetKey(this, key);
    if (endpoint_->IsListening()) {
        if (!endpoint_->Rekey(key)) DebugMsg("TfrmChatIM: the local endpoint kept its key");
        return;
    }
    if (!listen_) return;
    // Another window held the old key: try the new one.
    auto* fresh = new LocalEndpoint(kWindowClass, key, this);
    if (!fresh->Listen()) {
        delete fresh;
        return;
    }
    delete endpoint_;
    endpoint_ = fresh;
    connect(endpoint_, &LocalEndpoint::MessageReceived, this, &TfrmChatIM::HandleLocalMessage);
}

void TfrmChatIM::HandleLocalMessage(const LocalMessage& msg) {
    switch (msg.message) {
        case WM_COPYDATA:
            // wParam: the sending window; lParam: the copy-data tag (the user id); the bytes:
            // the nickname, zero-terminated.
            CopyData(static_cast<std::uint32_t>(msg.lParam), msg.bytes);
            break;
        case WM_WEB_CHAT:
            WebChat(static_cast<std::uint32_t>(msg.wParam), msg.lParam != 0);
            break;
        case WM_CHAT_WITH_USER:
            ChatWithUser(static_cast<std::uint32_t>(msg.wParam));
            break;
        case WM_RESTORE:
            ShowMainWindow();
            break;
        case WM_IM_ROOM_BOOKMARKED:
            RoomBookmarked(msg.wParam);
            break;
        default:
            // The engine's own messages never come from outside; anything else means nothing.
            DebugMsg("TfrmChatIM: message " + std::to_string(msg.message) + " ignored");
            break;
    }
}

void TfrmChatIM::WebChat(std::uint32_t userId, bool online) {
    ShowChatRequest(userId, core_->Requests().WebChat(userId, online));
}

void TfrmChatIM::ChatWithUser(std::uint32_t userId) {
    ShowChatRequest(userId, core_->Requests().ChatWithUser(userId));
}

void TfrmChatIM::CopyData(std::uint32_t userId, const QByteArray& nicknameBytes) {
    ShowChatRequest(userId,
                    core_->Requests().CopyData(
                        userId, std::string_view(nicknameBytes.constData(),
                                                 static_cast<std::size_t>(nicknameBytes.size()))));
}

void TfrmChatIM::ShowChatRequest(std::uint32_t userId, const TChatRequestAnswer& answer) {
    using Action = TChatRequestAnswer::Action;
    switch (answer.What) {
        case Action::Refuse:
            ShowBox(Q(answer.Text));
            break;
        case Action::OpenChat:
            emit OpenChatRequested(userId);
            break;
        case Action::OpenTempChat:
            emit OpenTempChatRequested(userId);
            break;
        case Action::VideoChat:
            emit OpenChatRequested(userId);
            emit VideoChatRequested(userId);
            break;
        case Action::FriendRequest:
            emit SendValidateRequested(userId, Q(answer.Text));
            break;
        case Action::Nothing:
            break;
    }
}

void TfrmChatIM::RoomBookmarked(std::uint64_t roomId) {
    ShowBox("收藏房间: " + QString::number(roomId) + " 成功!");
}

void TfrmChatIM::PostCoinBalance(std::int32_t balance) {
    const QString title = "社区号码[" + QString::number(core_->OwnUser.UserID) + "]";
    if (!LocalEndpoint::Exists("TfrmChatHall", title)) return;
    LocalMessage msg;
    msg.message = WM_COIN_BALANCE;
    msg.wParam = static_cast<quint64>(static_cast<std::uint32_t>(balance));
    LocalEndpoint::Send("TfrmChatHall", title, msg);
}

}  // namespace kal
