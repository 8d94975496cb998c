/*
 * Builds the room tree from category, room and favourite entries, joined by the key in each root's
 * Data. Categories must be added before their rooms, because a room whose key matches no root is
 * dropped.
 */
#include "messenger/core/RoomTree.h"

#include <algorithm>

namespace kal {
namespace {

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // A blank string would otherwise pass npos to substr, which throws.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void TRoomTree::AddCategory(const std::string& key, const std::string& name) {
    const std::string k = Trimmed(key);
    if (k.empty()) return;
    roots_.push_back({name, k, false, {}});
}

void TRoomTree::AddRoom(const std::string& categoryKey, std::uint32_t roomId,
                        const std::string& name) {
    const std::string k = Trimmed(categoryKey);
    // No early exit, so roots with equal keys each get the room; a blank key matches none, as
    // AddCategory refuses it.
    for (auto& root : roots_)
        if (root.Data == k) root.Children.push_back({name, std::to_string(roomId), false, {}});
}

// The reference points into roots_, so adding another root may invalidate it.
TRoomNode& TRoomTree::EnsureFavourites() {
    auto it = std::find_if(roots_.begin(), roots_.end(),
                           [](const TRoomNode& r) { return r.Data == kFavouritesKey; });
    if (it != roots_.end()) return *it;
    roots_.push_back({kFavouritesText, kFavouritesKey, true, {}});
    return roots_.back();
}

void TRoomTree::AddFavourite(std::uint32_t roomId, const std::string& name) {
    EnsureFavourites().Children.push_back({name, std::to_string(roomId), false, {}});
}

}  // namespace kal
