/*
 * Converts gift records between their packed bytes and TGiftRecord, and keeps the loaded ones in a
 * catalogue. Load reads the whole file and hands it to LoadBytes, which cuts it into records and
 * passes each to Append. Append alone fills the list, the categories and the id index, so the
 * three stay in step.
 */
#include "chatroom/room/Gift.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {

// A short string takes a length byte plus its capacity, which gives the offsets: the name at 4
// ends at 4 + 1 + 10 = 15, where the category starts.
TGiftRecord TGiftRecord::Parse(std::span<const std::uint8_t, kSize> bytes) {
    ByteReader r(bytes.data(), bytes.size());
    TGiftRecord g;
    g.GiftID = r.I32();
    g.Name = Gbk::ReadShortUtf8(r.At(kNameAt), kNameCapacity);
    g.Category = Gbk::ReadShortUtf8(r.At(kCategoryAt), kNameCapacity);
    g.Price = r.At(kPriceAt).I32();
    g.Dedication = r.At(kDedicationAt).U8() != 0;
    g.GivePicture = Gbk::ReadShortUtf8(r.At(kGivePictureAt), kPictureCapacity);
    g.Picture = Gbk::ReadShortUtf8(r.At(kPictureAt), kPictureCapacity);
    return g;
}

// Bytes 30 to 39 have no field, so parsing a record and writing it back does not carry them over.
std::array<std::uint8_t, TGiftRecord::kSize> TGiftRecord::Bytes() const {
    ByteWriter w(kSize);
    w.At(0).I32(GiftID);
    Gbk::WriteShortUtf8(w.At(kNameAt), Name, kNameCapacity);
    Gbk::WriteShortUtf8(w.At(kCategoryAt), Category, kNameCapacity);
    w.At(kPriceAt).I32(Price);
    w.At(kDedicationAt).U8(Dedication ? 1 : 0);
    Gbk::WriteShortUtf8(w.At(kGivePictureAt), GivePicture, kPictureCapacity);
    Gbk::WriteShortUtf8(w.At(kPictureAt), Picture, kPictureCapacity);
    std::array<std::uint8_t, kSize> out{};
    std::copy_n(w.Data().begin(), kSize, out.begin());
    return out;
}

bool TGift::Load(const std::filesystem::path& file) {
    // Cleared before the file is opened, so a failed load does not leave the previous gifts
    // behind.
    Clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (in.bad()) return false;
    LoadBytes(bytes);
    return true;
}

void TGift::LoadBytes(std::span<const std::uint8_t> bytes) {
    Clear();
    constexpr std::size_t n = TGiftRecord::kSize;
    // The offset never passes the size, so the unsigned difference cannot wrap. With 200 bytes,
    // records start at 0 and 83; at 166 only 34 bytes remain and the loop ends.
    for (std::size_t at = 0; bytes.size() - at >= n; at += n)
        Append(TGiftRecord::Parse(bytes.subspan(at).first<n>()));
}

void TGift::Clear() {
    gifts_.clear();
    categories_.clear();
    firstById_.clear();
}

void TGift::Append(const TGiftRecord& record) {
    // Must come before push_back, while the size is still the new record's index. emplace leaves
    // an existing key alone, so the first record with an id wins.
    firstById_.emplace(record.GiftID, gifts_.size());
    gifts_.push_back(record);
    if (std::find(categories_.begin(), categories_.end(), record.Category) == categories_.end())
        categories_.push_back(record.Category);
}

// The pointer goes into gifts_ and is invalid once the catalogue is cleared or loaded again.
const TGiftRecord* TGift::GetGift(std::int32_t id) const {
    const auto at = firstById_.find(id);
    return at == firstById_.end() ? nullptr : &gifts_[at->second];
}

const TGiftRecord* TGift::GetGiftByIndex(int index) const {
    if (index < 0 || index >= GiftCount()) return nullptr;
    return &gifts_[static_cast<std::size_t>(index)];
}

std::string TGift::GetCategory(int index) const {
    if (index < 0 || index >= CategoryCount()) return {};
    return categories_[static_cast<std::size_t>(index)];
}

TGift& GiftCatalogue() {
    // Made empty on the first call; every caller shares this object.
    static TGift catalogue;
    return catalogue;
}

}  // namespace kal::room
