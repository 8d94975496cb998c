/*
 * Assigns streams to six panels and counts how often this window has taken the shared sender.
 * Members fill the first five panels and the own stream has the last. Panels and the sender's
 * count are ended separately: StopAll touches only panels, ReleaseAll only the count, so a closing
 * window needs both.
 */
#include "messenger/chat/MultiChatAV.h"

namespace kal {

// Panels and sender are borrowed: every pointer must be set and all must outlive this object.
TMultiChatAV::TMultiChatAV(const std::array<TMultiAVPanel*, kPanelCount>& panels,
                           TSharedAVSender& sender, std::uint32_t registration)
    : panels_(panels), sender_(sender), registration_(registration) {}

int TMultiChatAV::FirstInactiveMemberPanel() const {
    for (int i = 0; i < kOwnPanel; ++i)
        if (!panels_[i]->Active()) return i;
    return -1;
}

void TMultiChatAV::StartPanel(int index, const TMultiAVStream& stream) {
    TMultiAVPanel& panel = *panels_[index];
    panel.Start(stream.UserID, stream.NickName, stream.RelayIP, stream.RelayPort, registration_);
    // With "语音" off, a stream that starts now stays silent like the others.
    if (!audioOn_) panel.PauseAudio();
}

void TMultiChatAV::StopPanel(int index) {
    // Accepts -1, so StopUser can pass on a failed search unchecked.
    if (index >= 0 && index < kPanelCount && panels_[index]->Active()) panels_[index]->Stop();
}

int TMultiChatAV::StartMember(const TMultiAVStream& stream) {
    const int index = FirstInactiveMemberPanel();
    if (index >= 0) StartPanel(index, stream);
    return index;
}

void TMultiChatAV::StartOwn(const TMultiAVStream& own) {
    sender_.StartAVSend();
    // Counted even when the panel already shows the stream. After two starts held_ is 2; one
    // StopOwn leaves 1, which ReleaseAll gives back.
    ++held_;
    TMultiAVPanel& panel = *panels_[kOwnPanel];
    if (!panel.Active() || panel.UserID() != own.UserID) {
        StopPanel(kOwnPanel);
        StartPanel(kOwnPanel, own);
    }
    panel.PauseAudio();
}

bool TMultiChatAV::StopOwn() {
    // The panel stops even when no sender user is held.
    StopPanel(kOwnPanel);
    if (held_ == 0) return false;
    --held_;
    sender_.StopAVSend();
    return true;
}

int TMultiChatAV::FindUserPanel(std::uint32_t userId) const {
    // 0 stands for no user, as in PanelUsers, so it never matches a panel.
    if (userId == 0) return -1;
    for (int i = 0; i < kPanelCount; ++i)
        if (panels_[i]->Active() && panels_[i]->UserID() == userId) return i;
    return -1;
}

int TMultiChatAV::StopUser(std::uint32_t userId) {
    const int index = FindUserPanel(userId);
    StopPanel(index);
    return index;
}

int TMultiChatAV::StopMember(std::uint32_t userId) {
    if (userId == 0) return -1;
    // The own panel is left out, so a leaving member's id can never stop the own video.
    for (int i = 0; i < kOwnPanel; ++i) {
        if (panels_[i]->Active() && panels_[i]->UserID() == userId) {
            StopPanel(i);
            return i;
        }
    }
    return -1;
}

void TMultiChatAV::StopAll() {
    for (int i = 0; i < kPanelCount; ++i) StopPanel(i);
}

void TMultiChatAV::ReleaseAll() {
    for (; held_ > 0; --held_) sender_.StopAVSend();
}

void TMultiChatAV::SetAudio(bool on) {
    // Remembered for panels that start later; StartPanel reads it.
    audioOn_ = on;
    sender_.EnableAudio(on);
    for (TMultiAVPanel* panel : panels_) {
        if (on) {
            panel->ResumeAudio();
        } else {
            panel->PauseAudio();
        }
    }
}

std::array<std::uint32_t, TMultiChatAV::kPanelCount> TMultiChatAV::PanelUsers() const {
    std::array<std::uint32_t, kPanelCount> users{};
    for (int i = 0; i < kPanelCount; ++i)
        if (panels_[i]->Active()) users[i] = panels_[i]->UserID();
    return users;
}

}  // namespace kal
