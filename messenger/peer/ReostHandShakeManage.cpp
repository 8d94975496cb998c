/*
 * Owns the list of desktop-viewing sessions and routes card links and received records to the
 * right one. Links find their session by key, records by the peer's user id. A session first
 * carries out its own ending, with card changes and any record to the peer, and is then removed
 * and thereby freed. SetEnvironment has to come before the Add that creates sessions, which
 * otherwise makes none.
 */
#include "messenger/peer/ReostHandShakeManage.h"

#include <algorithm>

#include "messenger/peer/ReostHandShake.h"

namespace kal {

// The index holds only until an earlier session is removed. Pointers to sessions last longer,
// because the list stores owning pointers and its growth does not move the objects.
int TReostHandShakeManage::Add(std::unique_ptr<TReostHandShakeSession> session) {
    if (!session) return -1;
    sessions_.push_back(std::move(session));
    return static_cast<int>(sessions_.size()) - 1;
}

int TReostHandShakeManage::Add(TReostHandShakeSession::Direction direction, std::uint32_t peerId,
                               std::string peerNick, DesktopCardView& chatView,
                               std::uint32_t chatWindow, DesktopBytes invitation,
                               std::uint32_t serverAddress) {
    if (!env_) return -1;
    TDesktopInvite received;
    // A received record that does not parse creates no session and no card. For an own invitation,
    // received keeps its defaults, which the sharer's constructor path does not read.
    if (direction == TReostHandShakeSession::Direction::Received) {
        const auto parsed = TDesktopInvite::Parse(invitation);
        if (!parsed) return -1;
        received = *parsed;
    } else {
        // The transfer server is the messaging server: 0 would send to 0.0.0.0.
        serverAddress = env_->MessagingServer;
    }
    return Add(std::make_unique<TReostHandShake>(*env_, direction, peerId, std::move(peerNick),
                                                 chatView, chatWindow, received, serverAddress));
}

TReostHandShakeSession* TReostHandShakeManage::GetItem(std::size_t index) const {
    return index < sessions_.size() ? sessions_[index].get() : nullptr;
}

// With several sessions for one peer, the one added first is returned.
TReostHandShakeSession* TReostHandShakeManage::FindByPeer(std::uint32_t peerId) const {
    for (const auto& s : sessions_)
        if (s->PeerID() == peerId) return s.get();
    return nullptr;
}

TReostHandShakeSession* TReostHandShakeManage::FindByKey(std::string_view sessionKey) const {
    for (const auto& s : sessions_)
        if (s->SessionKey() == sessionKey) return s.get();
    return nullptr;
}

bool TReostHandShakeManage::RemoveByPeer(std::uint32_t peerId) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s->PeerID() == peerId; });
    if (it == sessions_.end()) return false;
    sessions_.erase(it);
    return true;
}

bool TReostHandShakeManage::RemoveByKey(std::string_view sessionKey) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s->SessionKey() == sessionKey; });
    if (it == sessions_.end()) return false;
    sessions_.erase(it);
    return true;
}

// Compares addresses only and frees the match, so callers must not touch their pointer afterwards.
void TReostHandShakeManage::Remove(const TReostHandShakeSession* session) {
    std::erase_if(sessions_, [&](const auto& s) { return s.get() == session; });
}

void TReostHandShakeManage::AcceptByKey(std::string_view sessionKey) {
    TReostHandShakeSession* s = FindByKey(sessionKey);
    // A second click on a running session is ignored. When Start returns false, the session has
    // already told the peer and marked its card, so only the removal is left.
    if (s && !s->Running() && !s->Start()) Remove(s);
}

void TReostHandShakeManage::DeclineByKey(std::string_view sessionKey) {
    if (TReostHandShakeSession* s = FindByKey(sessionKey)) {
        s->Decline();
        Remove(s);
    }
}

void TReostHandShakeManage::CancelByKey(std::string_view sessionKey) {
    if (TReostHandShakeSession* s = FindByKey(sessionKey)) {
        s->Cancel();
        Remove(s);
    }
}

void TReostHandShakeManage::StopByKey(std::string_view sessionKey, std::uint32_t stopperId) {
    if (TReostHandShakeSession* s = FindByKey(sessionKey)) {
        s->Stop(stopperId);
        Remove(s);
    }
}

// Passing the own id sends the peer a stop record, while the peer's id only adds a notice to the
// chat.
void TReostHandShakeManage::StopByPeer(std::uint32_t peerId, std::uint32_t stopperId) {
    if (TReostHandShakeSession* s = FindByPeer(peerId)) {
        s->Stop(stopperId);
        Remove(s);
    }
}

void TReostHandShakeManage::CancelReceived(DesktopBytes record) {
    const auto c = TDesktopCancelOrStop::Parse(record);
    // Cancel and stop share one record layout, so the code is checked too. The sender id inside
    // the record must match the one in its header, or one user could end another's session.
    if (!c || c->Code != cmd::DesktopCancel || c->FromUserID != c->SenderID) return;
    TReostHandShakeSession* s = FindByPeer(c->SenderID);
    // Once the viewer has accepted, a late cancel changes nothing; a running session is ended by a
    // stop.
    if (!s || s->GetDirection() != TReostHandShakeSession::Direction::Received || s->Running())
        return;
    s->Cancel();
    Remove(s);
}

void TReostHandShakeManage::AnswerReceived(DesktopBytes record) {
    const auto a = TDesktopAnswer::Parse(record);
    if (!a || a->FromUserID != a->AnswererID) return;
    TReostHandShakeSession* s = FindByPeer(a->AnswererID);
    if (!s || s->GetDirection() != TReostHandShakeSession::Direction::OwnInvitation || s->Running())
        return;
    // The addresses are handed over before Start, which gives the channel to the stream.
    s->TakeAnswer(*a);
    if (!a->Accept) {
        s->Decline();
        // Start can fail even after an acceptance, when the program's stream is busy; the session
        // has then ended itself and leaves the list as after a refusal.
        Remove(s);
    } else if (!s->Start()) {
        Remove(s);
    }
}

void TReostHandShakeManage::StopReceived(DesktopBytes record) {
    const auto c = TDesktopCancelOrStop::Parse(record);
    if (!c || c->Code != cmd::DesktopStop || c->FromUserID != c->SenderID) return;
    // The sender is both the peer to look for and the stopper, so the session shows the notice and
    // sends no stop back.
    StopByPeer(c->SenderID, c->SenderID);
}

}  // namespace kal
