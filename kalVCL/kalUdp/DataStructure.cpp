/*
 * Implements a pointer stack and a string-keyed table of singly linked buckets. The stack's mutex
 * is touched by Lock and Unlock alone, so callers have to serialise the other calls themselves.
 * The table finds a bucket through HashOf for adding, looking up and removing, so a key must hash
 * alike for as long as it is held.
 */
#include "kalVCL/kalUdp/DataStructure.h"

#include <bit>
#include <memory>

namespace kal {

// ---- TThreadStack ----

void TThreadStack::Lock() { lock_.lock(); }

void TThreadStack::Unlock() { lock_.unlock(); }

void TThreadStack::Push(void* v) { items_.push_back(v); }

bool TThreadStack::Pop(void*& v) {
    if (items_.empty()) return false;
    v = items_.back();
    items_.pop_back();
    return true;
}

std::size_t TThreadStack::Count() const { return items_.size(); }

void TThreadStack::Reserve(std::size_t n) { items_.reserve(n); }

// ---- TStrHash ----

TStrHash::TStrHash(std::size_t size) : buckets_(detail::checkedBucketCount(size), nullptr) {}

TStrHash::~TStrHash() { Clear(); }

std::uint32_t TStrHash::HashOf(std::string_view key) const {
    std::uint32_t h = 0;
    // The cast keeps bytes above 0x7F from sign-extending into the upper bits. "ab" gives 0x61,
    // then 0x184 xor 0x62 = 0x1E6.
    for (char c : key) h = std::rotl(h, 2) ^ static_cast<unsigned char>(c);
    return h;
}

std::size_t TStrHash::indexOf(std::string_view key) const { return HashOf(key) % buckets_.size(); }

void TStrHash::Add(std::string_view key, std::int32_t value) {
    Node*& head = buckets_[indexOf(key)];
    head = new Node{head, std::string(key), value};
    ++count_;
}

std::int32_t TStrHash::ValueOf(std::string_view key) const {
    for (const Node* n = buckets_[indexOf(key)]; n != nullptr; n = n->next) {
        if (n->key == key) return n->value;
    }
    return -1;
}

void TStrHash::Remove(std::string_view key) {
    // link addresses the pointer that leads to the node, so a bucket's head and a later node are
    // unlinked alike.
    Node** link = &buckets_[indexOf(key)];
    while (*link != nullptr && (*link)->key != key) link = &(*link)->next;
    if (*link == nullptr) return;
    std::unique_ptr<Node> node(*link);
    *link = node->next;
    --count_;
}

void TStrHash::Clear() {
    for (Node*& head : buckets_) {
        while (head != nullptr) {
            std::unique_ptr<Node> node(head);
            head = node->next;
        }
    }
    count_ = 0;
}

std::size_t TStrHash::Count() const { return count_; }

}  // namespace kal
