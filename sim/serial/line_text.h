// sim/serial/line_text.h: the number texts the simulated serial modules read and
// write. The modules answer in upper case and accept upper-case hex only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace ctlio::sim {

// An upper-case hex digit's value, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `s.size()` upper-case hex digits (at least one), or nothing.
inline std::optional<uint64_t> hex_value(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d = hex_digit_value(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return v;
}

// `v` in upper-case hex, zero-padded to at least `digits`.
inline std::string hex_text(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

}  // namespace ctlio::sim
