#pragma once

#include <cstdlib>
#include <memory>

namespace kal {

// Memory that a C library hands out with malloc for its caller to free (xcb's replies), freed
// with its owner.
struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeWithFree>;

}  // namespace kal
