#include "messenger/peer/TransmitFileManage.h"

#include <algorithm>

#include "messenger/peer/TransmitFile.h"
#include "platform/base/DebugMsg.h"

namespace kal {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

TTransmitFileManage::TTransmitFileManage() = default;
TTransmitFileManage::TTransmitFileManage(TTransferEnv& env) : env_(&env) {}
TTransmitFileManage::~TTransmitFileManage() = default;

int TTransmitFileManage::Add(std::unique_ptr<TTransmitFileSession> session) {
    if (!session) return -1;
    sessions_.push_back(std::move(session));
    return static_cast<int>(sessions_.size()) - 1;
}

int TTransmitFileManage::Add(const TTransmitFileArgs& args, std::string* error) {
    if (!env_) {
        if (error) *error = "this list creates no transfers";
        return -1;
    }
    if (args.Direction == 1 && FindByKey(args.TransferKey)) {
        // The same offer again: the session it opened goes on; a decline would end it.
        if (error) *error = "the offer is listed already";
        return -1;
    }
    std::string why;
    auto session = TTransmitFile::Create(*env_, args, &why);
    if (!session) {
        if (args.Direction == 1) {
            // An offer that cannot be taken is declined, and never listed.
            TFileAnswer no;
            no.SenderID = args.SenderId;
            no.TransferKey = args.TransferKey;
            env_->Host.SendCommand(no.Pack(args.OwnUser));
        }
        DebugMsg("TTransmitFileManage.Add: " + why);
        if (error) *error = why;
        return -1;
    }
    return Add(std::move(session));
}

TTransmitFileSession* TTransmitFileManage::GetItem(std::size_t index) const {
    return index < sessions_.size() ? sessions_[index].get() : nullptr;
}

TTransmitFileSession* TTransmitFileManage::FindByKey(std::string_view transferKey) const {
    for (const auto& s : sessions_)
        if (SameKey(s->TransferKey(), transferKey)) return s.get();
    return nullptr;
}

TTransmitFileSession* TTransmitFileManage::FindForWindow(std::uint32_t window) const {
    for (const auto& s : sessions_)
        if (s->Window() == window) return s.get();
    return nullptr;
}

TTransmitFile* TTransmitFileManage::FindTransfer(std::string_view transferKey) const {
    return dynamic_cast<TTransmitFile*>(FindByKey(transferKey));
}

std::vector<std::unique_ptr<TTransmitFileSession>>::iterator TTransmitFileManage::Find(
    std::string_view key) {
    return std::find_if(sessions_.begin(), sessions_.end(),
                        [&](const auto& s) { return SameKey(s->TransferKey(), key); });
}

void TTransmitFileManage::Erase(std::vector<std::unique_ptr<TTransmitFileSession>>::iterator it) {
    sessions_.erase(it);
}

bool TTransmitFileManage::RemoveByKey(std::string_view transferKey) {
    const auto it = Find(transferKey);
    if (it == sessions_.end()) return false;
    Erase(it);
    return true;
}

bool TTransmitFileManage::RemoveForWindow(std::uint32_t window) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s->Window() == window; });
    if (it == sessions_.end()) return false;
    Erase(it);
    return true;
}

void TTransmitFileManage::AcceptByKey(std::string_view transferKey) {
    TTransmitFile* t = FindTransfer(transferKey);
    if (t && t->Direction() == 1) t->Start();
}

void TTransmitFileManage::CancelByKey(std::string_view transferKey) {
    if (TTransmitFile* t = FindTransfer(transferKey)) t->Cancel();
}

void TTransmitFileManage::DeclineByKey(std::string_view transferKey) {
    TTransmitFile* t = FindTransfer(transferKey);
    if (!t || t->Direction() != 1) return;
    t->Decline();
    if (t->Ended()) RemoveByKey(transferKey);
}

void TTransmitFileManage::StopByKey(std::string_view transferKey, std::uint32_t stoppedBy) {
    if (TTransmitFile* t = FindTransfer(transferKey)) t->Stop(stoppedBy);
}

void TTransmitFileManage::CompleteByKey(std::string_view transferKey) {
    TTransmitFile* t = FindTransfer(transferKey);
    if (t && t->Direction() == 0) t->Complete();
}

void TTransmitFileManage::AnswerReceived(TransferBytes record) {
    const auto a = TFileAnswer::Parse(record);
    if (!a) return;
    TTransmitFile* t = FindTransfer(a->TransferKey);
    if (!t || t->Direction() != 0 || a->FromUserID != t->PeerId() || t->Started() || t->Ending() ||
        t->Ended())
        return;
    if (!a->Accept) {
        t->Decline();
        RemoveByKey(a->TransferKey);
        return;
    }
    t->Answered(a->Addresses);
    t->Start();
}

void TTransmitFileManage::CommandReceived(TransferBytes record) {
    if (const auto c = TFileCancel::Parse(record)) {
        TTransmitFile* t = FindTransfer(c->TransferKey);
        if (t && t->Direction() == 1 && c->FromUserID == t->PeerId()) t->Cancel();
        return;
    }
    if (const auto s = TFileStopOrDone::Parse(record)) {
        TTransmitFile* t = FindTransfer(s->TransferKey);
        if (!t || s->FromUserID != t->PeerId()) return;
        if (s->Code == cmd::FileStop && s->OwnID == t->PeerId()) t->Stop(s->OwnID);
        if (s->Code == cmd::FileDone && t->Direction() == 0) t->Complete();
        return;
    }
    AnswerReceived(record);
}

void TTransmitFileManage::EndWhere(const std::function<bool(const TTransmitFileSession&)>& match,
                                   const std::function<bool(TTransmitFile&)>& end) {
    std::vector<std::string> gone;
    for (const auto& s : sessions_) {
        if (!match(*s)) continue;
        auto* t = dynamic_cast<TTransmitFile*>(s.get());
        if (!t || end(*t)) gone.push_back(s->TransferKey());
    }
    for (const auto& key : gone) RemoveByKey(key);
}

namespace {

// Ends a session as its own user would: a started one is stopped, an own unanswered offer
// cancelled, a received unanswered one declined; the endings still tell the other end. A
// session whose mover runs is waited for: it is completing. True once it has ended.
bool EndByOwnUser(TTransmitFile& t, std::uint32_t ownId) {
    if (t.Moving()) {
        t.WaitForMover();
        return true;
    }
    if (t.Started())
        t.Stop(ownId);
    else if (t.Direction() == 0)
        t.Cancel();
    else
        t.Decline();
    return t.Ended();
}

}  // namespace

void TTransmitFileManage::StopForWindow(std::uint32_t window, std::uint32_t ownId) {
    EndWhere([&](const TTransmitFileSession& s) { return s.Window() == window; },
             [&](TTransmitFile& t) {
                 // The window and its view are going.
                 t.DetachWindow();
                 return EndByOwnUser(t, ownId);
             });
}

void TTransmitFileManage::EndAll(std::uint32_t ownId) {
    EndWhere([](const TTransmitFileSession&) { return true; },
             [&](TTransmitFile& t) {
                 const bool ended = EndByOwnUser(t, ownId);
                 t.EndNow();
                 return ended || t.Ended();
             });
}

void TTransmitFileManage::LoseForPeer(std::uint32_t peerId, TransferCards::Lost why) {
    EndWhere([&](const TTransmitFileSession& s) { return s.PartnerID() == peerId; },
             [&](TTransmitFile& t) { return t.Lose(why) || t.Ended(); });
}

void TTransmitFileManage::LoseAll(TransferCards::Lost why) {
    EndWhere([](const TTransmitFileSession&) { return true; },
             [&](TTransmitFile& t) { return t.Lose(why) || t.Ended(); });
}

void TTransmitFileManage::TransmitFileGet(std::uint32_t intervalMs) {
    for (std::size_t i = sessions_.size(); i-- > 0;) {
        auto* t = dynamic_cast<TTransmitFile*>(sessions_[i].get());
        if (!t) continue;
        try {
            t->Step(intervalMs);
        } catch (const std::exception& e) {
            DebugMsg(std::string("TTransmitFileManage.TransmitFileGet: ") + e.what());
        }
        if (t->Ended()) sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace kal
