/*
 * Keeps an ordered list of songs and the 1-based position of the current one. AddFile and
 * AddAddress derive the shown name and append through Add; a song becomes current in PlayAt, which
 * Advance uses too. Deleting the current entry clears hasCurrent_, which stops Advance until
 * PlayAt succeeds again.
 */
#include "chatroom/room/PlayList.h"

#include <algorithm>

namespace kal::room {
namespace {

constexpr std::string_view kSpaces = " \t\r\n";

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

std::string After(std::string_view text, std::string_view separators) {
    const std::size_t last = text.find_last_of(separators);
    // A text that ends in a separator gives an empty name; one without a separator is returned
    // whole.
    return std::string(last == std::string_view::npos ? text : text.substr(last + 1));
}

}  // namespace

std::string TPlayList::FileName(std::string_view path) {
    // Both separators: a list may hold paths typed on either kind of system.
    return After(path, "/\\");
}

std::string TPlayList::AddressName(std::string_view address) { return After(address, "/"); }

std::size_t TPlayList::Add(std::string name, std::string address) {
    entries_.push_back({std::move(name), std::move(address)});
    return entries_.size();
}

std::size_t TPlayList::AddFile(std::string_view path) {
    return Add(FileName(path), std::string(path));
}

std::size_t TPlayList::AddAddress(std::string_view address, std::string_view alias) {
    const std::string_view trimmed = Trim(address);
    const std::string_view name = Trim(alias);
    return Add(name.empty() ? AddressName(trimmed) : std::string(alias), std::string(trimmed));
}

void TPlayList::Delete(std::size_t index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    // index is 0-based and current_ 1-based, so this test must come before current_ moves.
    // Deleting index 1 while position 4 is current leaves position 3, the same song.
    if (current_ == index + 1) hasCurrent_ = false;
    if (current_ > index) --current_;
}

std::optional<std::string> TPlayList::AddressAt(std::size_t position) const {
    if (position < 1 || position > entries_.size()) return std::nullopt;
    return entries_[position - 1].Address;
}

std::optional<std::string> TPlayList::PlayAt(std::size_t position) {
    std::optional<std::string> address = AddressAt(position);
    if (!address) return std::nullopt;
    current_ = position;
    hasCurrent_ = true;
    return address;
}

std::optional<std::string> TPlayList::Advance() {
    if (entries_.empty() || !hasCurrent_) return std::nullopt;
    // With 3 entries, position 2 advances to 3, and position 3 goes back to 1.
    return PlayAt(current_ >= entries_.size() ? 1 : current_ + 1);
}

}  // namespace kal::room
