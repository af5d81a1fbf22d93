#pragma once

// Flags and Boolean results are integers: true is -1, false is 0.
constexpr int kTrue = -1;
constexpr int kFalse = 0;

inline constexpr int toFlag(bool value) { return value ? kTrue : kFalse; }
