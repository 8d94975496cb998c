// The room window's chat area: the chat manager in pnlClient, its events bound to the room
// logic, and the logic's chat calls passed on to it (the class is spread over frmChatMulti*.cpp).
#include <QVBoxLayout>

#include "chatroom/hall/uGlobal.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomManage.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/chat/kalChatMng.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/ui/QtText.h"

namespace kal::room {

// Creates the chat manager, fills pnlClient with it and ties the two directions of traffic
// together. Events raised in the chat go out through the handlers bound here, which look up the
// members, manage or gifts area at the moment of the event and drop it when there is no core or no
// such area. Calls from the room logic come in through the one-line methods below, which pass
// their arguments to ChatManager unchanged. This method must run before InitChat and before those
// calls, because they use ChatManager without testing it.
void TfrmChatMulti::BuildChat() {
    ChatManager =
        new TkalChatMng(pnlClient, {.Gifts = GiftCatalogue(),
                                    .SkinNames = [] { return SkinList(); },
                                    .CurrentSkin = [] { return SkinName(); },
                                    .ApplySkin = [](const QString& name) { ApplySkin(name); }});
    // Constructing the layout with pnlClient installs it there, and adding the manager makes it a
    // child of that panel, so it resizes and is destroyed with the panel.
    auto* layout = new QVBoxLayout(pnlClient);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ChatManager);

    // Each event reaches the area that answers it once the room is entered.
    TkalChatMng& chat = *ChatManager;
    // Asks core_ afresh on each call instead of keeping the area's pointer, so the handlers can be
    // bound before a core exists. It returns null both without a core and without a members area.
    const auto members = [this] { return core_ ? core_->Context().MembersArea : nullptr; };
    chat.OnSendChat = [members](const TChatToSend& message) {
        if (auto* m = members()) m->OnSendChat(message);
    };
    // allow is both input and result: its present value goes in and the area's answer replaces it.
    // With no members area it stays as the caller set it. The first number is not used; only the
    // total price counts.
    chat.OnValidatePrice = [members](std::uint32_t, std::uint32_t totalPrice, bool& allow) {
        if (auto* m = members()) allow = m->OnValidatePrice(totalPrice, allow);
    };
    chat.OnSelectAddUser = [members](std::uint32_t id) {
        if (auto* m = members()) m->OnSelectAddUser(id);
    };
    chat.OnSelectToGive = [members](std::uint32_t id) {
        if (auto* m = members()) m->OnSelectToGive(id);
    };
    chat.OnUserInfo = [members](std::uint32_t id) {
        if (auto* m = members()) m->OnUserInfo(id);
    };
    chat.OnIsChat = [members](std::uint32_t id) {
        if (auto* m = members()) m->OnIsChat(id);
    };
    // A non-null members area implies that core_ is set, so the member lookup below needs no test
    // of its own.
    chat.OnPosition = [this, members](std::uint32_t id) {
        auto* m = members();
        if (!m) return;
        // An id that is not in the member list still goes on, with an empty nickname.
        const TUserInfo_Chat* member = core_->Context().Members.Find(id);
        m->OnPosition(id, member ? member->NickName() : std::string());
    };
    chat.SetOnSelectFunWord([members](std::uint32_t id, const std::string& nickName, int number) {
        if (auto* m = members()) m->OnSelectFunWord(id, nickName, number);
    });
    chat.SetOnDice([this] {
        if (auto* manage = core_ ? core_->Context().ManageArea : nullptr) manage->OnDice();
    });
    chat.SetOnExChange([this] {
        if (auto* gifts = core_ ? core_->Context().GiftsArea : nullptr) gifts->ExChange();
    });
    chat.SetOnShowGiveList([this] {
        if (auto* gifts = core_ ? core_->Context().GiftsArea : nullptr) gifts->ShowGiveList();
    });
}

// Needs the room's core already in place, since core_ is used here without a test.
void TfrmChatMulti::InitChat(const TChatInit& init) {
    // The filter first: the panes take it at set-up.
    ChatManager->SetFliter(Q(o_.Config.ChatFilter));
    // Captions fill slots 0 to 2 and addresses slots 3 to 5, so a link's address sits three places
    // after its caption: for i = 1 the caption is in links[1] and the address in links[4].
    std::array<std::string, 6> links;
    for (int i = 0; i < 3; ++i) {
        links[i] = init.LinkCaptions[i];
        links[i + 3] = init.LinkAddresses[i];
    }
    // The loudspeaker's faces travel as codes of the same catalogue.
    if (auto* manage = core_->Context().ManageArea) manage->SetFaceCatalogue(FaceCatalogue());
    ChatManager->InitChat(init.Self, Q(init.PictureFolder), Q(init.PubChatColor),
                          Q(init.PriChatColor), Q(init.Background), QString(), FaceCatalogue(),
                          links);
}

// --- the logic's chat calls ---

void TfrmChatMulti::SetChatFilter(const std::string& filter) { ChatManager->SetChatFilter(filter); }
void TfrmChatMulti::SetShowCheque(bool on) { ChatManager->SetShowCheque(on); }
void TfrmChatMulti::SetRoomMemo(const std::string& text) { ChatManager->SetRoomMemo(text); }
// Read from the manager on each call; the window keeps no copy that could fall out of step.
std::uint32_t TfrmChatMulti::ChatTargetID() const { return ChatManager->ChatTargetID(); }
void TfrmChatMulti::AddEnterLine(std::uint32_t userId, const std::string& nickName) {
    ChatManager->AddEnterLine(userId, nickName);
}
void TfrmChatMulti::AddExitLine(std::uint32_t userId, const std::string& nickName) {
    ChatManager->AddExitLine(userId, nickName);
}
void TfrmChatMulti::AddAtRoomLine(std::uint32_t userId, const std::string& nickName,
                                  const std::string& text) {
    ChatManager->AddAtRoomLine(userId, nickName, text);
}
void TfrmChatMulti::AddFunWordLine(const TFunWordLine& line) { ChatManager->AddFunWordLine(line); }
void TfrmChatMulti::AddGiftLine(const TGiftLine& line) { ChatManager->AddGiftLine(line); }
void TfrmChatMulti::AddHtmlLine(const std::string& link, const std::string& html, bool toPrivate) {
    ChatManager->AddHtmlLine(link, html, toPrivate);
}
void TfrmChatMulti::AddPrivateHtml(const std::string& html) { ChatManager->AddPrivateHtml(html); }
void TfrmChatMulti::AddPublicChat(const TChatLine& line) { ChatManager->AddPublicChat(line); }
void TfrmChatMulti::AddPrivateChat(const TChatLine& line) { ChatManager->AddPrivateChat(line); }
// kind and pane are not checked or translated on the way, so callers must use the manager's own
// values.
void TfrmChatMulti::AddSystemLine(int kind, int pane, const std::string& text,
                                  const std::string& prefix) {
    ChatManager->AddSystemLine(kind, pane, text, prefix);
}
void TfrmChatMulti::AddTarget(std::uint32_t userId, const std::string& nickName) {
    ChatManager->AddTarget(userId, nickName);
}
void TfrmChatMulti::RemoveTarget(std::uint32_t userId) { ChatManager->RemoveTarget(userId); }
// This switch and those after it leave their state to the manager, so nothing in the window needs
// updating with them.
void TfrmChatMulti::SetDisReceChat(bool on) { ChatManager->SetDisReceChat(on); }
void TfrmChatMulti::SetDisReceGiveInfo(bool on) { ChatManager->SetDisReceGiveInfo(on); }
void TfrmChatMulti::SetDisReceComeAndOut(bool on) { ChatManager->SetDisReceComeAndOut(on); }
void TfrmChatMulti::SetPublicScroll(bool on) { ChatManager->SetPublicScroll(on); }
void TfrmChatMulti::SetPrivateScroll(bool on) { ChatManager->SetPrivateScroll(on); }
void TfrmChatMulti::ShowDice(const std::string& text, int first, int second, int third) {
    ChatManager->ShowDice(text, first, second, third);
}
void TfrmChatMulti::ShowGiftMarquee(const TGiftMarquee& line) {
    ChatManager->ShowGiftMarquee(line);
}

}  // namespace kal::room
