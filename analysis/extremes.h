// SPDX-License-Identifier: MIT
#pragma once

// The largest and the smallest of three values; for bytes, for the integer
// shortcuts and for the doubles of the conversions alike.
template <class T>
constexpr T Max3(T a, T b, T c) {
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

template <class T>
constexpr T Min3(T a, T b, T c) {
    return a < b ? (a < c ? a : c) : (b < c ? b : c);
}
