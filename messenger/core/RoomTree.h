#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kal {

// The room tree of the main window (tvRoom) without the widget: category roots with their
// rooms, and the favourites root. The answers 30016, 30012 and 30014 fill it; it is cleared at
// every login. Main thread only.
struct TRoomNode {
    std::string Text;  // what the node shows
    std::string Data;  // a root: the category key ("999999" for the favourites); a room: its id
    bool Expanded = false;
    std::vector<TRoomNode> Children;
};

class TRoomTree {
public:
    static constexpr const char* kFavouritesKey = "999999";
    static constexpr const char* kFavouritesText = "收藏的房间";

    void Clear() { roots_.clear(); }
    // 30016: a root for a category with a non-empty key.
    void AddCategory(const std::string& key, const std::string& name);
    // 30012: the room under every root whose key equals the entry's key.
    void AddRoom(const std::string& categoryKey, std::uint32_t roomId, const std::string& name);
    // 30014: the favourites root, made (expanded) when missing, even for an empty list.
    TRoomNode& EnsureFavourites();
    // 30014: one room under the favourites root.
    void AddFavourite(std::uint32_t roomId, const std::string& name);

    const std::vector<TRoomNode>& Roots() const { return roots_; }

private:
    std::vector<TRoomNode> roots_;
};

}  // namespace kal
