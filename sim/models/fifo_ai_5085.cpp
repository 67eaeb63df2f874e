// sim/models/fifo_ai_5085.cpp: the q5085W's command interface, pacer, FIFO
// and interrupt.
#include "sim/models/fifo_ai_5085.h"

#include <algorithm>
#include <cmath>

#include "sim/board_services.h"
#include "sim/system_space.h"

namespace ctlio::sim {
namespace {
using std::chrono::microseconds;

constexpr size_t kLimitSamples[8] = {8, 16, 32, 64, 128, 256, 512, 2048};
constexpr double kFullScale[4] = {10.0, 5.0, 2.5, 1.25};
constexpr microseconds kCommandTime{3}, kConversionTime{10};
constexpr double kShuntOhms = 125.0;

World& w() { return World::get(); }
microseconds now() { return w().clock().now(); }
}  // namespace

FifoAi5085::FifoAi5085() : FifoAi5085(Options{}) {}

FifoAi5085::FifoAi5085(Options o) : EepromModule(kId), opt_(o), inputs_(16) {
  reg(10) = static_cast<uint8_t>((opt_.firmware & 0x0F) | (opt_.current_board ? 0x10 : 0x00));
  on_write(0, [this](uint32_t, uint8_t) { command(cmd_reg_ & 0x7F, (cmd_reg_ & 0x80) != 0, cmd_value_); });
  on_write(1, [this](uint32_t, uint8_t v) { cmd_value_ = v; });
  on_write(2, [this](uint32_t, uint8_t v) { cmd_reg_ = v; });
  on_read(3, [this](uint32_t) { return status(); });
  on_write(3, [this](uint32_t, uint8_t v) {
    if (v == 1) irq_latched_ = false;
  });
  on_read(4, [this](uint32_t) {
    sync();
    const size_t n = fifo_.size();
    count_high_ = static_cast<uint8_t>(n >> 8);
    return static_cast<uint8_t>(n);
  });
  on_read(5, [this](uint32_t) { return count_high_; });
  on_write(5, [this](uint32_t, uint8_t v) {
    if (v == 1) locked_ = false;
  });
  on_read(6, [this](uint32_t) {
    sync();
    if (fifo_.empty()) return uint8_t{0};
    const uint8_t b = fifo_.front();
    fifo_.pop_front();
    return b;
  });
  on_write(6, [this](uint32_t, uint8_t v) {
    if (v != 1) return;
    sync();
    fifo_.clear();
    singles_.clear();
    late_.clear();
    overflow_ = false;
    running_ = armed_ = false;
  });
  on_read(8, [this](uint32_t) { return limit_; });
  on_write(8, [this](uint32_t, uint8_t v) { limit_ = static_cast<uint8_t>(v & 7); });
  on_write(9, [this](uint32_t, uint8_t v) {
    sync();
    irq_enabled_ = v == 1;
  });
}

void FifoAi5085::set_waveform(unsigned input, Waveform wave) { inputs_[input % 16] = std::move(wave); }
void FifoAi5085::set_value(unsigned input, double v) {
  inputs_[input % 16] = [v](double) { return v; };
}

double FifoAi5085::value(unsigned input, double seconds) const {
  const Waveform& f = inputs_[input % 16];
  return f ? f(seconds) : 0.0;
}

int16_t FifoAi5085::code(double volts, int range) {
  const double c = std::nearbyint(volts / kFullScale[range & 3] * 32768.0);
  return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
}

int16_t FifoAi5085::sample(unsigned input, int range, double seconds) const {
  double v = value(input, seconds);
  if (opt_.current_board) v = v / 1000.0 * kShuntOhms;
  return code(v, range);
}

microseconds FifoAi5085::period() const { return microseconds(divisor_ ? divisor_ * 8 : 4); }

size_t FifoAi5085::level() const { return fifo_.size() / 2; }

int16_t FifoAi5085::read_entry(uint8_t c, microseconds at) const {
  const int range = c >> 6, mode = (c >> 3) & 7, ch = c & 7;
  const unsigned input = static_cast<unsigned>(mode == 2 ? ch + 8 : ch);
  return sample(input, range, static_cast<double>(at.count()) / 1e6);
}

void FifoAi5085::command(uint8_t r, bool flag, uint8_t v) {
  sync();
  busy_until_ = now() + kCommandTime;
  const bool info_step = r == 2 && v == 0x55;
  switch (r) {
    case 0: divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | v); break;
    case 1: divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | v << 8); break;
    case 2:
      if (!flag) count_ = v;
      else if (info_step && info_armed_)
        push(static_cast<uint16_t>(opt_.controller_firmware << 8 | (opt_.single_ended ? 1 : 0)), now());
      break;
    case 3:
    case 4:
      if (v != 1) break;
      if (flag) running_ = armed_ = false;
      else if (r == 3) start();
      else armed_ = true;
      break;
    case 5: single_ = v; break;
    case 6:
      if (v == 1) singles_.push_back({now() + kConversionTime, static_cast<uint16_t>(read_entry(single_, now()))});
      break;
    case 7: trigger_ = v; break;
    default:
      if (r >= 16 && r < 32) entries_[r - 16] = v;
      break;
  }
  info_armed_ = info_step && !flag;
}

void FifoAi5085::start() {
  running_ = true;
  armed_ = false;
  t0_ = now();
  taken_ = 0;
}

void FifoAi5085::trigger() {
  sync();
  if (armed_) start();
}

void FifoAi5085::push_byte(uint8_t b) { fifo_.push_back(b); }

void FifoAi5085::push(uint16_t word, microseconds at) {
  if (locked_ || fifo_.size() + 2 > kCapacity * 2) {
    overflow_ = locked_ = true;
    return;
  }
  push_byte(static_cast<uint8_t>(word));
  if (late_high_.count() > 0) {
    late_.push_back({at + late_high_, static_cast<uint8_t>(word >> 8)});
    late_high_ = microseconds{0};
    return;
  }
  push_byte(static_cast<uint8_t>(word >> 8));
}

void FifoAi5085::sync() {
  if (syncing_) return;
  syncing_ = true;
  const microseconds t = now();
  const int n = std::min(count_, 16);
  if (running_ && n > 0) {
    const microseconds p = period();
    const uint64_t due = static_cast<uint64_t>((t - t0_) / p);
    // A locked FIFO takes nothing: the samples are lost at once.
    if (locked_ && due > taken_) taken_ = due;
    while (taken_ < due) {
      const microseconds at = t0_ + p * static_cast<int64_t>(taken_ + 1);
      push(static_cast<uint16_t>(read_entry(entries_[taken_ % n], at)), at);
      ++taken_;
      if (locked_) taken_ = due;
    }
  }
  for (auto it = singles_.begin(); it != singles_.end();) {
    if (it->first > t) {
      ++it;
      continue;
    }
    push(it->second, it->first);
    it = singles_.erase(it);
  }
  for (auto it = late_.begin(); it != late_.end();) {
    if (it->first > t) {
      ++it;
      continue;
    }
    push_byte(it->second);
    it = late_.erase(it);
  }
  syncing_ = false;
  maybe_interrupt();
}

uint8_t FifoAi5085::status() {
  sync();
  uint8_t s = 0;
  if (now() < busy_until_) s |= 0x01;
  if (overflow_) s |= 0x08;
  if (!fifo_.empty()) s |= 0x10;
  if (level() >= kCapacity / 2) s |= 0x20;
  if (level() >= kCapacity) s |= 0x40;
  if (level() >= kLimitSamples[limit_]) s |= 0x80;
  return s;
}

void FifoAi5085::maybe_interrupt() {
  if (!irq_enabled_ || irq_latched_ || level() < kLimitSamples[limit_]) return;
  const int slot = w().slot_of(this);
  if (slot < 1 || slot > 7) return;
  if (!(system_space().reg(SystemSpace::kMasterMask) & (1u << slot))) return;
  irq_latched_ = true;
  ++delivered_;
  w().fire_interrupt(slot);
}

void FifoAi5085::run_for(microseconds d) {
  const microseconds end = now() + d;
  while (now() < end) {
    microseconds step = end - now();
    if (running_ && count_ > 0 && irq_enabled_) {
      const size_t want = kLimitSamples[limit_];
      const size_t have = level();
      const int64_t need = have < want ? static_cast<int64_t>(want - have) : 1;
      step = std::min(step, period() * need);
    }
    w().clock().advance(step);
    sync();
  }
}

namespace {
const ModelRegistrar registrar("5085W", [](std::string_view) { return std::make_shared<FifoAi5085>(); });
const ModelRegistrar registrar_current("5085W-mA", [](std::string_view) {
  FifoAi5085::Options o;
  o.current_board = true;
  o.single_ended = false;
  return std::make_shared<FifoAi5085>(o);
});
}  // namespace

}  // namespace ctlio::sim
