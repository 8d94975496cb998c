#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// Thrown when a record is read or written past its end.
class ByteRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Little-endian writer over a growable buffer. Writes at the cursor, or at an explicit offset
// (growing the buffer with zeros), so that a record's layout reads like its offset table.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::size_t size) : buf_(size, 0) {}

    ByteWriter& U8(std::uint8_t v) { return Put(v, 1); }
    ByteWriter& U16(std::uint16_t v) { return Put(v, 2); }
    ByteWriter& U32(std::uint32_t v) { return Put(v, 4); }
    ByteWriter& I32(std::int32_t v) { return Put(static_cast<std::uint32_t>(v), 4); }
    ByteWriter& U64(std::uint64_t v) { return Put(v, 8); }
    ByteWriter& F64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return Put(bits, 8);
    }
    ByteWriter& Bytes(std::span<const std::uint8_t> data) {
        Reserve(pos_ + data.size());
        if (!data.empty()) std::memcpy(buf_.data() + pos_, data.data(), data.size());
        pos_ += data.size();
        return *this;
    }
    ByteWriter& Bytes(std::string_view data) {
        return Bytes({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }
    ByteWriter& Zeros(std::size_t n) {
        Reserve(pos_ + n);
        pos_ += n;
        return *this;
    }
    // Moves the cursor; later writes land there.
    ByteWriter& At(std::size_t offset) {
        Reserve(offset);
        pos_ = offset;
        return *this;
    }

    std::size_t Pos() const { return pos_; }
    std::size_t Size() const { return buf_.size(); }
    const std::vector<std::uint8_t>& Data() const { return buf_; }
    std::vector<std::uint8_t> Take() { return std::move(buf_); }

private:
    void Reserve(std::size_t size) {
        if (buf_.size() < size) buf_.resize(size, 0);
    }
    ByteWriter& Put(std::uint64_t v, int n) {
        Reserve(pos_ + n);
        for (int i = 0; i < n; ++i) buf_[pos_ + i] = static_cast<std::uint8_t>(v >> (8 * i));
        pos_ += n;
        return *this;
    }

    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
};

// Bounds-checked little-endian reader over bytes it does not own. Reading past the end throws
// ByteRangeError; callers that checked a minimum size first never see it.
class ByteReader {
public:
    ByteReader(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    explicit ByteReader(std::span<const std::uint8_t> data) : ByteReader(data.data(), data.size()) {}
    // A reader never owns its bytes: reading a temporary buffer would outlive it.
    explicit ByteReader(std::vector<std::uint8_t>&&) = delete;

    std::uint8_t U8() { return static_cast<std::uint8_t>(Get(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Get(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Get(4)); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint64_t U64() { return Get(8); }
    double F64() {
        const std::uint64_t bits = Get(8);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    std::span<const std::uint8_t> Bytes(std::size_t n) {
        Need(n);
        std::span<const std::uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }
    ByteReader& Skip(std::size_t n) {
        Need(n);
        pos_ += n;
        return *this;
    }
    ByteReader& At(std::size_t offset) {
        if (offset > size_) throw ByteRangeError("read offset past the end");
        pos_ = offset;
        return *this;
    }

    std::size_t Pos() const { return pos_; }
    std::size_t Size() const { return size_; }
    std::size_t Remaining() const { return size_ - pos_; }

private:
    void Need(std::size_t n) const {
        if (n > size_ - pos_) throw ByteRangeError("read past the end of a record");
    }
    std::uint64_t Get(int n) {
        Need(n);
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace kal
