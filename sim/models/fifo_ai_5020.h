// sim/models/fifo_ai_5020.h: the q5020W FIFO analog input module (eight
// inputs sampled together).
//
// Registers: 0 reads the ID 2; 1 takes the configuration byte (bit 0 time
// base 1 MHz when set, else 10 MHz; bit 1 trigger mode; bit 2 hold; bit 3
// scan; bit 7 range, +-10 V when set, else +-5 V); 2 and 3 the pacer
// divisor minus 1; 4 and 5 read the single conversion results, low then
// high byte, one input per pair; 6 reads the next FIFO word's low byte
// (taking the word) and 7 its high byte; 8 reads bit 0 busy, and a write of
// 1 converts all inputs once; 9 reads the FIFO state (1 empty, 0 data,
// 8 half full, 10 overflowed) and takes the FIFO control (64 resets and
// holds it, 128 runs the pacer, 0 stops it); 10 the channel-count code
// (2 per channel); 11 the interrupt type (0 off, 1 at half full, other
// values while data is there); 12: 0 acknowledges the interrupt; 13 the
// trigger output; 15 the EEPROM lines (bit 0 SDA, 1 SDA drive, 2 SCL,
// 3 write protect; reading: bit 0 SDA, bits 4 to 7 firmware). The EEPROM
// comes with unity calibration (gain 32768, offset 0) in its user and
// default words.
//
// Pacing on the virtual clock: with the FIFO running, the scan bit set and
// no hold, every pacer tick puts one word per channel (inputs 0 to count - 1,
// sampled at the tick) into the FIFO; the FIFO's first word after a run
// starts is a stale one. A word that finds the FIFO full is lost and marks
// the overflow. The interrupt reaches the process while the slot's bit of
// the controller's master mask is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "sim/models/i2c_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API FifoAi5020 : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 2;
  static constexpr size_t kCapacity = 4096;  // words
  static constexpr uint16_t kStaleWord = 0x7FFF;
  using Waveform = std::function<double(double seconds)>;

  explicit FifoAi5020(uint8_t firmware = 2);

  void set_waveform(unsigned input, Waveform w);
  void set_value(unsigned input, double volts);
  // The converter's code of `volts` on range 0 (+-5 V) or 1 (+-10 V).
  static int16_t code(double volts, int range);
  int16_t sample(unsigned input, int range, double seconds) const;

  // Observations.
  uint8_t config() const { return config_; }
  uint32_t divisor() const { return static_cast<uint32_t>(reg(2) | reg(3) << 8) + 1; }
  double pacer_hz() const;
  int channels() const { return reg(10) / 2; }
  bool pacing() const;
  // Time of pacer tick k (0 is the first after the start), in seconds.
  double tick_time(uint64_t k) const;
  size_t level() const { return fifo_.size(); }
  bool overflowed() const { return overflow_; }
  uint8_t interrupt_type() const { return reg(11); }
  bool trigger_output() const { return reg(13) == 1; }
  I2cEepromChip& chip() { return *chip_; }
  int conversions() const { return conversions_; }

  void run_for(std::chrono::microseconds d);

 private:
  uint8_t& reg(uint32_t o) { return RegisterDevice::reg(o); }
  uint8_t reg(uint32_t o) const { return const_cast<FifoAi5020*>(this)->RegisterDevice::reg(o); }
  void sync();
  void push(uint16_t w);
  uint8_t state();
  void lines(uint8_t v);
  void maybe_interrupt();
  bool wants_interrupt() const;
  int64_t period_tenths() const;

  std::vector<Waveform> inputs_;
  std::deque<uint16_t> fifo_;
  uint8_t config_ = 0, control_ = 0, high_ = 0;
  bool overflow_ = false;
  std::chrono::microseconds t0_{0};
  uint64_t ticks_ = 0;
  bool running_ = false;
  std::chrono::microseconds busy_until_{0};
  int16_t results_[8]{};
  int result_ = 0;
  int conversions_ = 0;
  bool latched_ = false, syncing_ = false;
  std::shared_ptr<I2cEepromChip> chip_;
  bool master_sda_ = true;
};

}  // namespace ctlio::sim
