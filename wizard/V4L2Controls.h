#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kal {

// A camera's picture controls (brightness, exposure, ...) through V4L2 on its device node.
struct TV4L2Control {
    enum class Kind { Integer, Boolean };
    std::uint32_t Id = 0;
    std::string Name;
    Kind Type = Kind::Integer;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Step = 1;
    std::int32_t Default = 0;
    std::int32_t Value = 0;
};

// The node's integer and boolean controls that are neither disabled nor read-only, in the
// driver's order, each with its current value. Empty when the node cannot be opened or asked.
std::vector<TV4L2Control> QueryV4L2Controls(const std::string& node);

// Sets one control; false when the node or the driver refuses.
bool SetV4L2Control(const std::string& node, std::uint32_t id, std::int32_t value);

}  // namespace kal
