// The one-to-one window's file and screenshot transfers: "发送文件", "截屏", the dialogs that a
// transfer asks through the window, and the message that a received file is in place.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QString>

#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "messenger/chat/kalWBView.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/peer/TransmitFile.h"
#include "messenger/peer/TransmitFileManage.h"
#include "platform/base/Folders.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SaveFileDialog.h"

namespace kal {

// The window's dialogs and links as a transfer session asks for them.
class TfrmChatSingle::TransferDialogs final : public TransferWindow {
public:
    explicit TransferDialogs(TfrmChatSingle& window) : window_(window) {}

    std::optional<std::string> ChooseSaveFile(const std::string& presetFile,
                                              const std::string& defaultExtension) override {
        QString chosen;
        if (window_.ChooseSaveFile) {
            chosen = window_.ChooseSaveFile(Q(presetFile));
        } else {
            chosen = ChooseSaveFileName(&window_, Q(presetFile), Q(defaultExtension));
        }
        if (chosen.isEmpty()) return std::nullopt;
        return S(chosen);
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        return AskMessageBox(&window_, Q(text), Q(caption), QuestionButtons::YesNo);
    }
    void ShowError(const std::string& caption, const std::string& text) override {
        ShowMessageBox(&window_, Q(text), Q(caption));
    }
    std::string RecordOpenFileLink(const std::string& path) override {
        return S(window_.RecordOpenFileLink(Q(path)));
    }
    std::string RecordSaveFileLink(const std::string& path) override {
        return S(window_.RecordSaveFileLink(Q(path)));
    }

private:
    TfrmChatSingle& window_;
};

TransferWindow& TfrmChatSingle::Dialogs() {
    if (!dialogs_) dialogs_ = std::make_unique<TransferDialogs>(*this);
    return *dialogs_;
}

QString TfrmChatSingle::ScreensFolder() {
    const QString folder = QString::fromStdString((Folders::DataDir() / "Screens").string());
    QDir().mkpath(folder);
    return folder;
}

void TfrmChatSingle::tmFileSendClick() {
    // A difference below the guard, or a negative one, is too soon.
    const std::int64_t now = TickClock->Now();
    if (now - fileSendTag_ < kPeerClickGuardMs) return;
    fileSendTag_ = now;
    if (!LoggedIn()) {
        ShowChatNotice(this, "请登录后进行此操作");
        return;
    }
    const QString path = ChooseOpenFile ? ChooseOpenFile() : QFileDialog::getOpenFileName(this);
    if (path.isEmpty()) return;
    const std::optional<TUserRecord> found = host_.Core().UserStore.FindFriend(friend_.UserID);
    if (!found) {
        ChatMngSingle->AddTip(1, "该用户不是你的好友无法进行此操作");
        return;
    }
    const bool offline = found->Status == kStatusOffline;
    if (found->Status != kStatusOnline)
        ChatMngSingle->AddTip(1, "你的好友不在线, 可能无法收到你的文件发送请求");
    TTransmitFile* offer = OfferToFriend(path, 0);
    // An offline friend can never answer: the offer ends at once and says so.
    if (offer && offline && offer->Lose(TransferCards::Lost::PeerOffline))
        host_.Transfers().RemoveByKey(std::string(offer->TransferKey()));
}

void TfrmChatSingle::SendScreenShot() {
    TChatIMCore& core = host_.Core();
    const QString path = ScreensFolder() + "/" + QString::number(TickClock->Now()) + ".jpg";
    if (core.OwnUser.Status == kStatusOffline) {
        ShowChatNotice(this, "你没有登录, 无法进行此操作");
        return;
    }
    const std::optional<TUserRecord> found = core.UserStore.FindFriend(friend_.UserID);
    if (!found) {
        ChatMngSingle->AddTip(1, "该用户不是你的好友无法进行此操作");
        return;
    }
    // A failed capture ends without a word.
    const bool taken = CopyScreenjpg ? CopyScreenjpg(path) : CopyScreenJpg(S(path));
    if (!taken || !QFileInfo::exists(path)) return;
    if (found->Status != kStatusOnline) {
        ChatMngSingle->AddTip(1, "  你的好友不在线, 无法发送图片");
        return;
    }
    OfferToFriend(path, 1);
}

// An own offer of a file (kind 0) or a screenshot (kind 1): the list sends 50001 and shows
// the card. A file the session refuses (unreadable, 2 GB or more) is told in a box.
TTransmitFile* TfrmChatSingle::OfferToFriend(const QString& path, std::uint8_t kind) {
    TChatIMCore& core = host_.Core();
    TTransmitFileArgs args;
    args.Direction = 0;
    args.SenderId = core.OwnUser.UserID;
    args.SenderNick = S(OwnNick());
    args.ReceiverId = friend_.UserID;
    args.ReceiverNick = S(friendNick_);
    args.FilePath = S(QFileInfo(path).absoluteFilePath());
    args.ChatWindow = WindowToken();
    args.ChatView = &kalWBView1->Cards();
    args.Window = &Dialogs();
    args.OwnUser = core.OwnUser;
    args.RelayServerIP = core.ChatCFG.SessionServer;
    args.Kind = kind;
    std::string error;
    const int index = host_.Transfers().Add(args, &error);
    if (index < 0) {
        if (!error.empty()) ShowMessageBox(this, Q(error), "错误");
        return nullptr;
    }
    return dynamic_cast<TTransmitFile*>(host_.Transfers().GetItem(index));
}

bool TfrmChatSingle::TransfersOpen() {
    const TTransmitFileManage& list = host_.Transfers();
    const quint32 token = WindowToken();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TTransmitFileSession* s = list.GetItem(i);
        if (s->Window() != token) continue;
        const auto* t = dynamic_cast<const TTransmitFile*>(s);
        if (!t || !(t->Ending() || t->Ended())) return true;
    }
    return false;
}

void TfrmChatSingle::WMChatTransferDone(const QString& transferKey) {
    // Only a session of this window leaves; a key of another window's session does nothing.
    const TTransmitFileSession* s = host_.Transfers().FindByKey(S(transferKey));
    if (!s || s->Window() != WindowToken()) return;
    host_.Transfers().RemoveByKey(S(transferKey));
}

}  // namespace kal
