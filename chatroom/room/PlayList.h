#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kal::room {

// The music player's list of songs (local files or network addresses) with its current
// position and the advance at the end of a song. Positions are 1-based, as the list shows
// them, and stay 1 ... Count() as entries come and go.
class TPlayList {
public:
    struct Entry {
        std::string Name;     // what the list shows
        std::string Address;  // the file path or network address given to the player
    };

    // A local file: named by the text after its last folder separator. Returns its position.
    std::size_t AddFile(std::string_view path);
    // A network song: the address trimmed; named by the trimmed alias when there is one, else
    // by the text after the address's last "/". Returns its position.
    std::size_t AddAddress(std::string_view address, std::string_view alias);

    // Removes the entry at a 0-based index; the current position follows the entry it named,
    // and the current entry itself removed leaves no current song. Nothing outside the list.
    void Delete(std::size_t index);

    // The address of the entry at a 1-based position; nothing outside the list.
    std::optional<std::string> AddressAt(std::size_t position) const;
    // A double-click: the entry at the position becomes the current song; its address, or
    // nothing outside the list (the current position then stays).
    std::optional<std::string> PlayAt(std::size_t position);
    // The end of a song: the next entry, after the last the first, becomes the current song;
    // its address. Nothing with an empty list or once the current entry was deleted.
    std::optional<std::string> Advance();

    std::size_t Count() const { return entries_.size(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    // The current position; 1 for a new list.
    std::size_t Current() const { return current_; }
    // False once the current entry was deleted, until a song is chosen again.
    bool HasCurrent() const { return hasCurrent_; }

    static std::string FileName(std::string_view path);
    static std::string AddressName(std::string_view address);

private:
    std::size_t Add(std::string name, std::string address);

    std::vector<Entry> entries_;
    std::size_t current_ = 1;
    bool hasCurrent_ = true;
};

}  // namespace kal::room
