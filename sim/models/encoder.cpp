// sim/models/encoder.cpp: the encoder modules' registers.
#include "sim/models/encoder.h"

#include <cmath>

namespace ctlio::sim {

// Models two encoder modules as register maps: calls such as move() and index_pulse() change
// private state, and hooks installed by the constructors turn it into what a driver reads. Live
// counts stay out of the registers; a driver's write latches a snapshot that is then read byte by
// byte. The 32-bit module picks its basic or extended layout at construction.
Encoder32Module::Encoder32Module(bool extended, uint8_t firmware) : RegisterDevice(kId, 96), extended_(extended) {
  reg(45) = extended ? 1 : 0;
  reg(extended ? 82 : 16) = firmware;
  for (uint32_t c = 0; c < 3; ++c) {
    const uint32_t ctl = 5 * c + 1, cnt = 5 * c + 2;
    on_write(ctl, [this, c](uint32_t, uint8_t v) {
      control_[c] = static_cast<uint8_t>(v & (extended_ ? 0x1F : 0x07));
      if (v == 0) pos_[c] = extended_ ? get32(4 * c + 20) : 0;
    });
    on_read(ctl, [this, c](uint32_t) {
      return static_cast<uint8_t>(control_[c] | lines_[c] << (extended_ ? 5 : 3));
    });
    on_write(cnt, [this, c, cnt](uint32_t, uint8_t v) {
      if (v == 0) set32(cnt, pos_[c]);
    });
    if (extended) {
      on_write(4 * c + 83, [this, c](uint32_t, uint8_t v) {
        if (v == 0) set32(4 * c + 83, 0);
      });
      on_write(4 * c + 33, [](uint32_t, uint8_t) {});  // read strobe
      // Enabling the compare output arms it at the first position.
      on_write(12 * c + 53, [this, c](uint32_t o, uint8_t v) {
        // Only a 0 to 1 change of the enable bit arms, so the old register value is tested before
        // it is replaced. Rewriting 1 keeps the next position already reached.
        if ((v & 1) && !(reg(o) & 1)) set32(12 * c + 54, get32(12 * c + 46));
        reg(o) = v;
      });
    }
  }
  if (!extended) {
    on_write(29, [this](uint32_t, uint8_t v) { reg(29) = static_cast<uint8_t>((reg(29) & 0x70) | (v & 7)); });
    on_write(30, [this](uint32_t, uint8_t v) { reg(29) = static_cast<uint8_t>(reg(29) & ~((v & 7) << 4)); });
  }
}

// Steps one count at a time so that a long move cannot jump over a compare position. The unsigned
// count wraps: one step down from 0 reads as -1 in position().
void Encoder32Module::move(unsigned channel, int32_t counts) {
  const unsigned c = channel % 3;
  const int step = counts < 0 ? -1 : 1;
  for (int32_t n = 0; n != counts; n += step) {
    pos_[c] += static_cast<uint32_t>(step);
    if (!extended_ || !(reg(12 * c + 53) & 1)) continue;
    // The compare output fires at the next position and moves it on.
    if (pos_[c] == get32(12 * c + 54)) {
      ++trig_pulses_[c];
      const uint32_t distance = reg(12 * c + 50) | reg(12 * c + 51) << 8 | reg(12 * c + 52) << 16;
      const bool down = (reg(95) >> c) & 1;
      // With a distance of 50, firing at 100 makes the next position 150, or 50 when the channel's
      // bit in register 95 is set.
      set32(12 * c + 54, down ? pos_[c] - distance : pos_[c] + distance);
    }
  }
}

void Encoder32Module::index_pulse(unsigned channel) {
  const unsigned c = channel % 3;
  if (extended_) {
    set32(4 * c + 83, pos_[c]);
    return;
  }
  if (reg(29) & (1u << c)) reg(29) = static_cast<uint8_t>(reg(29) | 1u << (4 + c));
}

void Encoder32Module::external_trigger() {
  if (!extended_) return;
  for (unsigned c = 0; c < 3; ++c)
    if (reg(32) & (1u << c)) set32(4 * c + 33, pos_[c]);
}

void Encoder32Module::set_frequency(unsigned channel, double hz) {
  const unsigned c = channel % 3;
  set32(4 * c + 17, hz > 0 ? static_cast<uint32_t>(std::llround(1e8 / hz)) : 0);
}

Encoder16Module::Encoder16Module() : RegisterDevice(kId, 8) {
  for (uint32_t a = 0; a < 3; ++a) {
    on_write(a, [this, a](uint32_t, uint8_t v) {
      // Latches only when the byte select goes from nonzero to 00, so a high byte read afterwards
      // belongs to the same count as the low byte.
      const bool latch = (v & 3) == 0 && (control_[a] & 3) != 0;
      control_[a] = v;
      // Clearing comes before latching, so a write of 0 latches 0 and not the old count.
      if (!(v & 4)) counts_[a] = 0;
      if (latch) latched_[a] = counts_[a];
    });
    on_read(a + 1, [this, a](uint32_t) {
      switch (control_[a] & 3) {
        case 0: return static_cast<uint8_t>(latched_[a]);
        case 1: return static_cast<uint8_t>(latched_[a] >> 8);
        default: return uint8_t{0xFF};
      }
    });
  }
  on_read(0, [](uint32_t) { return kId; });
}

void Encoder16Module::move(unsigned axis, int32_t counts) {
  const unsigned a = (axis - 1) % 3;
  if (!(control_[a] & 4)) return;  // held in reset
  counts_[a] = static_cast<uint16_t>(counts_[a] + static_cast<uint32_t>(counts));
}

namespace {
const ModelRegistrar basic("5049W", [](std::string_view) { return std::make_shared<Encoder32Module>(false, 4); });
const ModelRegistrar extended("5049W-E", [](std::string_view) { return std::make_shared<Encoder32Module>(true, 1); });
const ModelRegistrar three_axis("5034", [](std::string_view) { return std::make_shared<Encoder16Module>(); });
}  // namespace

}  // namespace ctlio::sim
