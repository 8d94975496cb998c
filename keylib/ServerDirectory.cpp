/*
 * Builds and reads the fixed-size record at the same offsets. MakeRecord throws on slots that do
 * not fit, while ReadEntries limits bad counts and lengths and carries on.
 */
#include "keylib/ServerDirectory.h"

#include <algorithm>
#include <stdexcept>

#include "platform/base/ByteIO.h"

namespace kal::keylib {

Record MakeRecord(std::int32_t count, const std::vector<std::string>& slots) {
    if (slots.size() > kSlotCount) throw std::invalid_argument("a record has six slots");
    ByteWriter w(kRecordSize);
    w.At(kOffCount).I32(count);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::string& text = slots[i];
        if (text.size() > kSlotCapacity)
            throw std::invalid_argument("slot " + std::to_string(i + 1) + " holds " +
                                        std::to_string(text.size()) + " bytes, more than 100");
        // Slot 2 (i = 1) starts at 4 + 101 = 105. The check above keeps the length within one
        // byte.
        w.At(kOffFirstSlot + i * kSlotSize).U8(static_cast<std::uint8_t>(text.size())).Bytes(text);
    }
    Record record{};
    std::copy(w.Data().begin(), w.Data().end(), record.begin());
    return record;
}

std::int32_t RecordCount(const Record& record) {
    return ByteReader(record.data(), record.size()).At(kOffCount).I32();
}

std::vector<std::string> ReadEntries(const Record& record) {
    // Clamp while still signed: -1 becomes 0 and gives an empty list, where a direct cast would
    // give a huge count.
    const auto count =
        static_cast<std::size_t>(std::clamp<std::int32_t>(RecordCount(record), 0, kSlotCount));
    std::vector<std::string> entries;
    ByteReader r(record.data(), record.size());
    for (std::size_t i = 0; i < count; ++i) {
        r.At(kOffFirstSlot + i * kSlotSize);
        // A length byte of 200 is read as 100, so slot 6 ends at 509 + 101 = 610 at most.
        const std::size_t length = std::min<std::size_t>(r.U8(), kSlotCapacity);
        const auto text = r.Bytes(length);
        entries.emplace_back(text.begin(), text.end());
    }
    return entries;
}

}  // namespace kal::keylib
