#pragma once

namespace kal::test {

// How far a centre may stray: the window was centred by its client size, and the frame
// (a title bar) is added around it afterwards.
inline constexpr int kCentred = 12;

}  // namespace kal::test
