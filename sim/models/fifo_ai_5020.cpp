// sim/models/fifo_ai_5020.cpp: the q5020W's pacer, FIFO, single
// conversions, interrupt and EEPROM lines.
#include "sim/models/fifo_ai_5020.h"

#include <algorithm>
#include <cmath>

#include "sim/board_services.h"
#include "sim/system_space.h"

namespace ctlio::sim {
namespace {
using std::chrono::microseconds;
constexpr microseconds kConversionTime{5};
World& w() { return World::get(); }
microseconds now() { return w().clock().now(); }
}  // namespace

FifoAi5020::FifoAi5020(uint8_t firmware) : RegisterDevice(kId, 16), inputs_(8), chip_(std::make_shared<I2cEepromChip>()) {
  reg(10) = 16;
  reg(15) = static_cast<uint8_t>(firmware << 4);
  // As it leaves the factory: unity gain and no offset, user and default
  // calibration of every channel and range.
  for (int base : {0, 32, 64, 96})
    for (int c = 0; c < 8; ++c) {
      chip_->memory()[base + 4 * c + 1] = 0x80;
      chip_->memory()[base + 4 * c + 2] = chip_->memory()[base + 4 * c + 3] = 0;
      chip_->memory()[base + 4 * c] = 0;
    }
  on_write(1, [this](uint32_t, uint8_t v) {
    sync();
    const bool before = pacing();
    config_ = v;
    if (!before && pacing()) {
      t0_ = now();
      ticks_ = 0;
    }
  });
  on_read(4, [this](uint32_t) { return static_cast<uint8_t>(results_[result_ & 7]); });
  on_read(5, [this](uint32_t) {
    const auto hi = static_cast<uint8_t>(static_cast<uint16_t>(results_[result_ & 7]) >> 8);
    ++result_;
    return hi;
  });
  on_read(6, [this](uint32_t) {
    sync();
    uint16_t v = 0;
    if (!fifo_.empty()) {
      v = fifo_.front();
      fifo_.pop_front();
    }
    high_ = static_cast<uint8_t>(v >> 8);
    return static_cast<uint8_t>(v);
  });
  on_read(7, [this](uint32_t) { return high_; });
  on_read(8, [this](uint32_t) { return static_cast<uint8_t>(now() < busy_until_ ? 1 : 0); });
  on_write(8, [this](uint32_t, uint8_t v) {
    if (v != 1) return;
    const int range = config_ >> 7;
    const double t = static_cast<double>(now().count()) / 1e6;
    for (unsigned i = 0; i < 8; ++i) results_[i] = sample(i, range, t);
    result_ = 0;
    ++conversions_;
    busy_until_ = now() + kConversionTime;
  });
  on_read(9, [this](uint32_t) { return state(); });
  on_write(9, [this](uint32_t, uint8_t v) {
    sync();
    const bool before = pacing();
    control_ = v;
    if (v & 64) {
      fifo_.clear();
      overflow_ = false;
      running_ = false;
    } else if (v & 128) {
      if (!running_) push(kStaleWord);
      running_ = true;
    } else {
      running_ = false;
    }
    if (!before && pacing()) {
      t0_ = now();
      ticks_ = 0;
    }
  });
  on_write(11, [this](uint32_t, uint8_t v) {
    sync();
    reg(11) = v;
  });
  on_write(12, [this](uint32_t, uint8_t v) {
    if (v == 0) latched_ = false;
  });
  on_read(15, [this](uint32_t) {
    const bool sda = master_sda_ && chip_->sda_out();
    return static_cast<uint8_t>((reg(15) & 0xF0) | (sda ? 1 : 0));
  });
  on_write(15, [this](uint32_t, uint8_t v) { lines(v); });
}

void FifoAi5020::lines(uint8_t v) {
  master_sda_ = master_sda(v);
  drive_lines(*chip_, v);
}

void FifoAi5020::set_waveform(unsigned input, Waveform wave) { inputs_[input % 8] = std::move(wave); }
void FifoAi5020::set_value(unsigned input, double v) {
  inputs_[input % 8] = [v](double) { return v; };
}

int16_t FifoAi5020::code(double volts, int range) {
  const double c = std::nearbyint(volts / (range ? 10.0 : 5.0) * 32768.0);
  return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
}

int16_t FifoAi5020::sample(unsigned input, int range, double seconds) const {
  const Waveform& f = inputs_[input % 8];
  return code(f ? f(seconds) : 0.0, range);
}

// Pacer period in tenths of a microsecond.
int64_t FifoAi5020::period_tenths() const {
  return static_cast<int64_t>(divisor()) * ((config_ & 1) ? 10 : 1);
}

double FifoAi5020::pacer_hz() const { return 1e7 / static_cast<double>(period_tenths()); }

bool FifoAi5020::pacing() const { return running_ && (config_ & 0x08) && !(config_ & 0x04); }

double FifoAi5020::tick_time(uint64_t k) const {
  return (static_cast<double>(t0_.count()) * 10 + static_cast<double>((k + 1) * period_tenths())) / 1e7;
}

void FifoAi5020::push(uint16_t v) {
  if (fifo_.size() >= kCapacity) {
    overflow_ = true;
    return;
  }
  fifo_.push_back(v);
}

void FifoAi5020::sync() {
  if (syncing_) return;
  syncing_ = true;
  if (pacing()) {
    const uint64_t due = static_cast<uint64_t>((now() - t0_).count() * 10 / period_tenths());
    const int n = std::clamp(channels(), 1, 8);
    const int range = config_ >> 7;
    // Once full, the ticks only lose their words.
    if (overflow_ && fifo_.size() >= kCapacity) ticks_ = due;
    for (; ticks_ < due; ++ticks_) {
      const double t = tick_time(ticks_);
      for (int c = 0; c < n; ++c) push(static_cast<uint16_t>(sample(static_cast<unsigned>(c), range, t)));
      if (overflow_) ticks_ = due - 1;
    }
  }
  syncing_ = false;
  maybe_interrupt();
}

uint8_t FifoAi5020::state() {
  sync();
  if (overflow_) return 10;
  if (fifo_.empty()) return 1;
  return fifo_.size() >= kCapacity / 2 ? 8 : 0;
}

bool FifoAi5020::wants_interrupt() const {
  const uint8_t type = reg(11);
  if (type == 0) return false;
  return type == 1 ? fifo_.size() >= kCapacity / 2 : !fifo_.empty();
}

void FifoAi5020::maybe_interrupt() {
  if (latched_ || !wants_interrupt()) return;
  const int slot = w().slot_of(this);
  if (slot < 1 || slot > 7 || !(system_space().reg(SystemSpace::kMasterMask) & (1u << slot))) return;
  latched_ = true;
  w().fire_interrupt(slot);
}

void FifoAi5020::run_for(microseconds d) {
  const microseconds end = now() + d;
  while (now() < end) {
    microseconds step = end - now();
    if (pacing() && reg(11) != 0) {
      const int n = std::clamp(channels(), 1, 8);
      const size_t want = reg(11) == 1 ? kCapacity / 2 : 1;
      const int64_t words = fifo_.size() < want ? static_cast<int64_t>(want - fifo_.size()) : 1;
      const int64_t ticks = (words + n - 1) / n;
      step = std::min(step, microseconds(std::max<int64_t>(1, (ticks * period_tenths() + 9) / 10)));
    }
    w().clock().advance(step);
    sync();
  }
}

namespace {
const ModelRegistrar registrar("5020W", [](std::string_view) { return std::make_shared<FifoAi5020>(); });
}  // namespace

}  // namespace ctlio::sim
