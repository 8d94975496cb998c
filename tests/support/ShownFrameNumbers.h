#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

namespace kal::test {

// The test pattern's frame numbers read off the pictures a panel showed, in the order it showed
// them. A stream plays forward when every picture from the first one on carries a number (it is
// a frame that was sent, not a blend or a blank) and no number is smaller than one shown before
// it.
class ShownFrameNumbers {
public:
    // One reading; nothing when the picture held no readable number (or no picture yet).
    void Add(std::optional<std::uint32_t> number) { seen_.push_back(number); }

    testing::AssertionResult PlaysForward() const {
        std::optional<std::uint32_t> last;
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            if (!seen_[i]) {
                if (last) return testing::AssertionFailure() << "no frame number: " << Text(i);
                continue;  // nothing shown yet
            }
            if (last && *seen_[i] < *last)
                return testing::AssertionFailure() << "an earlier frame again: " << Text(i);
            last = seen_[i];
        }
        return testing::AssertionSuccess() << Text(seen_.size());
    }

    // Whether a number at least `by` above the first one was shown.
    bool MovedOn(std::uint32_t by = 1) const {
        std::optional<std::uint32_t> first;
        for (const auto& n : seen_) {
            if (!n) continue;
            if (!first) first = n;
            if (*n >= *first + by) return true;
        }
        return false;
    }

    std::optional<std::uint32_t> Last() const {
        return seen_.empty() ? std::nullopt : seen_.back();
    }

    // The readings up to and including index `at` (all when past the end), "-" for none.
    std::string Text(std::size_t at) const {
        std::ostringstream out;
        for (std::size_t i = 0; i < seen_.size() && i <= at; ++i) {
            if (i > 0) out << ' ';
            if (seen_[i])
                out << *seen_[i];
            else
                out << '-';
        }
        return out.str();
    }

private:
    std::vector<std::optional<std::uint32_t>> seen_;
};

}  // namespace kal::test
