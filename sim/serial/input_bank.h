// sim/serial/input_bank.h: the digital inputs of a serial module: levels,
// edge latches and a rising-edge counter per input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ctlio::sim {

struct InputBank {
  uint32_t levels = 0;
  uint32_t latched_high = 0;  // inputs that rose since the latches were cleared
  uint32_t latched_low = 0;   // inputs that fell
  std::array<uint32_t, 32> counters{};

  // New pin levels: each rising edge counts and latches, each falling one
  // latches.
  void set(uint32_t now) {
    const uint32_t rising = now & ~levels, falling = levels & ~now;
    for (size_t b = 0; b < counters.size(); ++b)
      if (rising & (1u << b)) ++counters[b];
    latched_high |= rising;
    latched_low |= falling;
    levels = now;
  }
  uint32_t latched(bool high) const { return high ? latched_high : latched_low; }
  void clear_latches() { latched_high = latched_low = 0; }
};

}  // namespace ctlio::sim
