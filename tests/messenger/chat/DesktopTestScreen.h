#pragma once

namespace kal::test {

// The size of the screen that the desktop tests share: a 320×240 Xvfb or a synthetic screen.
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

}  // namespace kal::test
