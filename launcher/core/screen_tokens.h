// The names of the screen colour models, as config.ini, the command line and
// the game window write them; a model's number is its index here.
#pragma once

#include <cstddef>

namespace korvane_seam {

inline constexpr const char* kScreenTokens[] = {"raw", "unlit", "frontlit", "backlit", "classic"};
inline constexpr std::size_t kScreenTokenCount = sizeof kScreenTokens / sizeof kScreenTokens[0];

}  // namespace korvane_seam
