#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kal::room {

// One gift of Gift.dat, 83 bytes, packed, little-endian; texts are GBK short strings, held here
// as UTF-8:
//   +0  i32              gift id
//   +4  short string[10] name ("支票" marks a cheque)
//   +15 short string[10] category ("Flash" marks an animated gift)
//   +26 i32              price of one gift, in coins
//   +30 10 bytes         not interpreted
//   +40 u8               dedication flag: giving asks for a dedication word
//   +41 short string[20] picture in kalGive/ (the gift panel's 38 x 38 icon)
//   +62 short string[20] picture in Gift30/ (gift lines, marquee), or a Flash gift's animation
struct TGiftRecord {
    static constexpr std::size_t kSize = 83;
    static constexpr std::size_t kNameAt = 4, kCategoryAt = 15, kPriceAt = 26, kDedicationAt = 40,
                                 kGivePictureAt = 41, kPictureAt = 62;
    static constexpr std::size_t kNameCapacity = 10, kPictureCapacity = 20;
    static constexpr std::string_view kChequeName = "支票";
    static constexpr std::string_view kFlashCategory = "Flash";

    std::int32_t GiftID = 0;
    std::string Name;
    std::string Category;
    std::int32_t Price = 0;
    bool Dedication = false;
    std::string GivePicture;
    std::string Picture;

    bool IsCheque() const { return Name == kChequeName; }
    bool IsFlash() const { return Category == kFlashCategory; }
    // Giving it asks for a dedication word: flagged, and not a cheque.
    bool AsksDedication() const { return Dedication && !IsCheque(); }

    static TGiftRecord Parse(std::span<const std::uint8_t, kSize> bytes);
    std::array<std::uint8_t, kSize> Bytes() const;
};

// The gift catalogue: Gift.dat's records in file order, looked up by id or by index, and the
// categories in order of first appearance. It does not change after loading.
class TGift {
public:
    TGift() = default;
    explicit TGift(const std::filesystem::path& file) { Load(file); }

    // Replaces the catalogue with the file's records. A missing or unreadable file leaves it
    // empty (false); a trailing part shorter than a record is ignored.
    bool Load(const std::filesystem::path& file);
    // The same from bytes already read.
    void LoadBytes(std::span<const std::uint8_t> bytes);
    void Clear();

    // The first record with that id (ids may repeat), or nullptr.
    const TGiftRecord* GetGift(std::int32_t id) const;
    const TGiftRecord* GetGiftByIndex(int index) const;
    // Empty when the index is outside the categories.
    std::string GetCategory(int index) const;
    int GiftCount() const { return static_cast<int>(gifts_.size()); }
    int CategoryCount() const { return static_cast<int>(categories_.size()); }

    const std::vector<TGiftRecord>& Gifts() const { return gifts_; }
    const std::vector<std::string>& Categories() const { return categories_; }

private:
    void Append(const TGiftRecord& record);

    std::vector<TGiftRecord> gifts_;
    std::vector<std::string> categories_;
    std::unordered_map<std::int32_t, std::size_t> firstById_;
};

// The program's one catalogue (GiftCatalogue of the program's shared objects): the hall loads
// Gift.dat into it when it is first shown; the room window reads it.
TGift& GiftCatalogue();

}  // namespace kal::room
