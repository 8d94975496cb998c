#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small containers under the datagram layers. Only TThreadStack carries a lock, and even its
// Push/Pop do not take it: every owner guards these containers with its own lock around each
// call, so an inner lock would only be paid twice.

namespace kal {

namespace detail {

// Bucket arrays are indexed by key mod count; a count of 0 would divide by zero on every call.
inline std::size_t checkedBucketCount(std::size_t buckets) {
    if (buckets == 0) throw std::invalid_argument("bucket count must be at least 1");
    return buckets;
}

}  // namespace detail

// LIFO of pointer-sized values. Backed by a vector rather than one node per push, so that an
// owner that reserves capacity up front can push without ever touching the heap.
class TThreadStack {
public:
    TThreadStack() = default;
    ~TThreadStack() = default;
    TThreadStack(const TThreadStack&) = delete;
    TThreadStack& operator=(const TThreadStack&) = delete;
    TThreadStack(TThreadStack&&) = delete;
    TThreadStack& operator=(TThreadStack&&) = delete;

    void Lock();
    void Unlock();

    void Push(void* v);
    // False when empty; v is left untouched then.
    bool Pop(void*& v);
    std::size_t Count() const;

    // Makes room for n values in all, so that the pushes up to n cannot fail.
    void Reserve(std::size_t n);

private:
    std::mutex lock_;
    std::vector<void*> items_;
};

// Key to value map over chained buckets. Add never looks for an existing key: the newest node
// of a key sits at the head of its bucket and is the one Find and Remove see first.
template <class V>
class TNumHashList {
public:
    explicit TNumHashList(std::size_t buckets)
        : buckets_(detail::checkedBucketCount(buckets), nullptr) {}
    // Clears like Clear(), so OnDelete hears about every value still held.
    ~TNumHashList() { Clear(); }
    TNumHashList(const TNumHashList&) = delete;
    TNumHashList& operator=(const TNumHashList&) = delete;
    TNumHashList(TNumHashList&&) = delete;
    TNumHashList& operator=(TNumHashList&&) = delete;

    void Add(std::uint32_t key, V v) {
        Node*& head = bucketOf(key);
        head = new Node{head, key, std::move(v)};
        ++count_;
    }

    bool Find(std::uint32_t key, V& v) const {
        for (const Node* n = buckets_[indexOf(key)]; n != nullptr; n = n->next) {
            if (n->key != key) continue;
            v = n->value;
            return true;
        }
        return false;
    }

    bool Remove(std::uint32_t key) {
        Node** link = &bucketOf(key);
        while (*link != nullptr && (*link)->key != key) link = &(*link)->next;
        if (*link == nullptr) return false;
        detachAndNotify(*link);
        return true;
    }

    void Clear() {
        for (Node*& head : buckets_) {
            while (head != nullptr) detachAndNotify(head);
        }
    }

    std::size_t Count() const { return count_; }

    // Raised with the value of each node that Remove or Clear takes out.
    std::function<void(V)> OnDelete;

private:
    struct Node {
        Node* next;
        std::uint32_t key;
        V value;
    };

    std::size_t indexOf(std::uint32_t key) const { return key % buckets_.size(); }
    Node*& bucketOf(std::uint32_t key) { return buckets_[indexOf(key)]; }

    // The node is out of the table before OnDelete runs, so a handler that throws or calls back
    // into the list finds it consistent, and the node is freed either way.
    void detachAndNotify(Node*& link) {
        std::unique_ptr<Node> node(link);
        link = node->next;
        --count_;
        if (OnDelete) OnDelete(node->value);
    }

    std::vector<Node*> buckets_;
    std::size_t count_ = 0;
};

// Key to value map that also keeps its keys in insertion order. Owners walk the nodes from
// First() along Next and may rewrite a node's Value in place.
template <class V>
class THashList {
public:
    struct Node {
        Node* Prev;
        std::uint32_t Key;
        V Value;
        Node* Next;
    };

    explicit THashList(std::size_t buckets) : index_(buckets) {}
    ~THashList() { Clear(); }
    THashList(const THashList&) = delete;
    THashList& operator=(const THashList&) = delete;
    THashList(THashList&&) = delete;
    THashList& operator=(THashList&&) = delete;

    // A known key takes the new value and keeps its place in the order.
    void Add(std::uint32_t key, V v) {
        Node* known = nullptr;
        if (index_.Find(key, known)) {
            known->Value = std::move(v);
            return;
        }
        std::unique_ptr<Node> fresh(new Node{last_, key, std::move(v), nullptr});
        index_.Add(key, fresh.get());
        appendNode(fresh.release());
    }

    bool Find(std::uint32_t key, V& v) const {
        Node* node = nullptr;
        if (!index_.Find(key, node)) return false;
        v = node->Value;
        return true;
    }

    bool SetValue(std::uint32_t key, V v) {
        Node* node = nullptr;
        if (!index_.Find(key, node)) return false;
        node->Value = std::move(v);
        return true;
    }

    bool Remove(std::uint32_t key) {
        Node* node = nullptr;
        if (!index_.Find(key, node)) return false;
        index_.Remove(key);
        unlinkNode(node);
        delete node;
        return true;
    }

    void Clear() {
        index_.Clear();
        Node* node = first_;
        first_ = nullptr;
        last_ = nullptr;
        count_ = 0;
        while (node != nullptr) {
            Node* next = node->Next;
            delete node;
            node = next;
        }
    }

    Node* First() const { return first_; }
    Node* Last() const { return last_; }
    std::size_t Count() const { return count_; }

private:
    void appendNode(Node* node) {
        if (last_ != nullptr) {
            last_->Next = node;
        } else {
            first_ = node;
        }
        last_ = node;
        ++count_;
    }

    void unlinkNode(Node* node) {
        if (node->Prev != nullptr) {
            node->Prev->Next = node->Next;
        } else {
            first_ = node->Next;
        }
        if (node->Next != nullptr) {
            node->Next->Prev = node->Prev;
        } else {
            last_ = node->Prev;
        }
        --count_;
    }

    TNumHashList<Node*> index_;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    std::size_t count_ = 0;
};

// String key to 32-bit value over chained buckets. Like TNumHashList, Add does not look for an
// existing key; the newest node of a key is found first. Keys compare byte for byte.
class TStrHash {
public:
    explicit TStrHash(std::size_t size);
    virtual ~TStrHash();
    TStrHash(const TStrHash&) = delete;
    TStrHash& operator=(const TStrHash&) = delete;
    TStrHash(TStrHash&&) = delete;
    TStrHash& operator=(TStrHash&&) = delete;

    // For each byte c in order: h = rotl(h, 2) xor c, starting from 0.
    virtual std::uint32_t HashOf(std::string_view key) const;

    void Add(std::string_view key, std::int32_t value);
    // -1 when the key is absent.
    std::int32_t ValueOf(std::string_view key) const;
    // Removes the node that ValueOf would see; nothing when absent.
    void Remove(std::string_view key);
    void Clear();
    std::size_t Count() const;

private:
    struct Node {
        Node* next;
        std::string key;
        std::int32_t value;
    };

    std::size_t indexOf(std::string_view key) const;

    std::vector<Node*> buckets_;
    std::size_t count_ = 0;
};

}  // namespace kal
