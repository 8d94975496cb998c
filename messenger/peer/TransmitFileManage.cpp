#include "messenger/peer/TransmitFileManage.h"

#include <algorithm>

#include "messenger/peer/TransmitFile.h"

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

int TTransmitFileManage::Add(const TTransmitFileArgs& args, std::string* error) { return -1; }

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

void TTransmitFileManage::AcceptByKey(std::string_view) {}
void TTransmitFileManage::CancelByKey(std::string_view, std::uint32_t) {}
void TTransmitFileManage::DeclineByKey(std::string_view) {}
void TTransmitFileManage::StopByKey(std::string_view, std::uint32_t, std::uint32_t) {}
void TTransmitFileManage::CompleteByKey(std::string_view, std::uint32_t) {}
void TTransmitFileManage::AnswerReceived(TransferBytes) {}
void TTransmitFileManage::CommandReceived(TransferBytes) {}
void TTransmitFileManage::StopForWindow(std::uint32_t, std::uint32_t) {}
void TTransmitFileManage::TransmitFileGet(std::uint32_t) {}

}  // namespace kal
