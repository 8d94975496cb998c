/*
 * Holds the room's members in an owning vector in arrival order, with a hash index from user id to
 * the same records, and passes changes on to the registered views. The views hold raw pointers, so
 * a record is stored before they hear of it and is destroyed after they have let it go. Copies
 * made for the second view sit in a separate store that neither the index nor the count covers,
 * and they live until Clear or the end of the list.
 */
#include "chatroom/room/UserManage.h"

#include <algorithm>

namespace kal::room {

// Works on its own copy of the view list, so each view that got BeginBatch also gets EndBatch,
// even if another view registers in between.
TUserManage::Batch::Batch(TUserManage& list) : views_(list.views_) {
    for (TUserListView* view : views_) view->BeginBatch();
}

TUserManage::Batch::~Batch() {
    for (TUserListView* view : views_) view->EndBatch();
}

bool TUserManage::RegisterView(TUserListView* view) {
    if (!view || std::find(views_.begin(), views_.end(), view) != views_.end()) return false;
    views_.push_back(view);
    return true;
}

TUserInfo_Chat* TUserManage::Add(const TUserInfo_Chat& user) {
    if (Exists(user.UserID())) return nullptr;
    return Add(std::make_unique<TUserInfo_Chat>(user));
}

TUserInfo_Chat* TUserManage::Add(std::unique_ptr<TUserInfo_Chat> user) {
    if (Exists(user->UserID())) return nullptr;
    // The record lives on the heap, so its address stays valid when the vector grows; the index
    // and the views rely on that.
    TUserInfo_Chat* record = records_.emplace_back(std::move(user)).get();
    index_[record->UserID()] = record;
    for (TUserListView* view : views_) view->AddNode(record);
    return record;
}

TUserInfo_Chat* TUserManage::AddToSecondView(const TUserInfo_Chat& user) {
    secondViewCopies_.push_back(std::make_unique<TUserInfo_Chat>(user));
    TUserInfo_Chat* copy = secondViewCopies_.back().get();
    // The second view is the second one registered, so the order of RegisterView calls matters.
    // With fewer than two views the copy is stored but offered to nobody.
    if (views_.size() >= 2) views_[1]->AddNode(copy);
    return copy;
}

bool TUserManage::Remove(std::uint32_t userId) {
    const auto found = index_.find(userId);
    if (found == index_.end()) return false;
    // The views go first, while the record still exists. The pointer is read out before the index
    // entry is erased, because that erase invalidates the iterator.
    for (TUserListView* view : views_) view->RemoveNode(userId);
    const TUserInfo_Chat* record = found->second;
    index_.erase(found);
    // Destroys the record. Those behind it move up one place, so after removing index 2 the former
    // index 3 is reached with Get(2).
    records_.erase(std::find_if(records_.begin(), records_.end(),
                                [record](const auto& r) { return r.get() == record; }));
    return true;
}

TUserInfo_Chat* TUserManage::Find(std::uint32_t userId) {
    if (const auto found = index_.find(userId); found != index_.end()) return found->second;
    // Of the unlisted ids only 0 creates a record, and it goes through Add, so Count grows by one
    // and the views are told. The const overload returns null instead.
    if (userId != 0) return nullptr;
    TUserInfo_Chat everybody;
    everybody.SetNickNameGbk("\xB4\xF3\xBC\xD2");  // 大家
    return Add(everybody);
}

const TUserInfo_Chat* TUserManage::Find(std::uint32_t userId) const {
    const auto found = index_.find(userId);
    return found == index_.end() ? nullptr : found->second;
}

TUserInfo_Chat* TUserManage::Get(std::size_t index) {
    return index < records_.size() ? records_[index].get() : nullptr;
}

// Uses the const Find, so asking about an unlisted id 0 creates nothing and gives 0.
std::uint8_t TUserManage::GetMicType(std::uint32_t userId) const {
    const TUserInfo_Chat* user = Find(userId);
    return user ? user->MicType() : 0;
}

bool TUserManage::IsVisitorWithoutRole(std::uint32_t userId) const {
    const TUserInfo_Chat* user = Find(userId);
    return user && user->Level().Id() == kVisitorLevel && user->Role().Id() == 0;
}

void TUserManage::RefreshViews() {
    // Must stay a named local: it closes the batch at the end of the function, after the last view
    // has been asked.
    const Batch batch(*this);
    for (TUserListView* view : views_) {
        for (const auto& record : records_) view->AddOrCheck(record.get());
    }
}

void TUserManage::RefreshMember(std::uint32_t userId) {
    const auto found = index_.find(userId);
    if (found == index_.end()) return;
    for (TUserListView* view : views_) view->AddOrCheck(found->second);
}

void TUserManage::RepaintViews() {
    for (TUserListView* view : views_) view->Repaint();
}

void TUserManage::Clear() {
    // The views drop their pointers before either store of records is destroyed.
    for (TUserListView* view : views_) view->Clear();
    index_.clear();
    records_.clear();
    secondViewCopies_.clear();
}

void TUserManage::OnTimer(std::uint32_t now) {
    if (!micTimer_.Due(now)) return;
    for (const auto& record : records_) {
        // Each due call adds the fixed interval, not a measured time: 4000 becomes 5000. Members
        // on another microphone type keep their value.
        if (record->MicType() == mt_PubMic) {
            record->SetMicTimeUsed(record->MicTimeUsed() + kMicTimerInterval);
        }
    }
    RepaintViews();
}

}  // namespace kal::room
