// sim/models/fifo_ai_5085.h: the q5085W FIFO analog input module.
//
// Registers: 0 reads the ID 8 and strobes an isolated command (any write);
// 1 takes the command value, 2 the command register (bit 7 its flag); 3
// reads the status (bit 0 controller busy, 3 overflow, 4 data, 5 half full,
// 6 full, 7 limit reached) and a write of 1 acknowledges the module
// interrupt; 4 and 5 read the FIFO byte count (reading 4 latches 5); a
// write of 1 to 5 unlocks the FIFO after an overflow; 6 reads FIFO bytes and
// a write of 1 empties the FIFO (which stops the scan); 7 is the 24-series
// EEPROM's bus; 8 the limit level 0 to 7 (8 .. 2048 samples); 9 enables the
// module interrupt (1); 10 reads firmware (bits 0 to 3) and board kind
// (bits 4 to 7, 1 = current inputs).
//
// Commands: 0/1 pacer divisor (125 kHz / divisor, 0 runs at 250 kHz), 2 the
// scan count (0x55 plain and then flagged puts the information word into
// the FIFO: controller firmware high, single-ended jumper low), 3 start
// (flag 0) or stop (flag 1) with value 1, 4 the same for the external start
// (armed until trigger()), 5 the single-read selection, 6 value 1 takes one
// reading into the FIFO, 7 the trigger configuration, 16 + i scan entry i
// (range * 64 + input mode * 8 + channel; mode 2 selects inputs 8 to 15).
//
// Pacing on the virtual clock: sample k of a scan is taken at start +
// (k + 1) periods from entry k mod count. A sample that finds the FIFO full
// is lost, sets the overflow bit and locks the FIFO. Inputs carry
// test-set waveforms of time (volts; milliamperes on current boards, read
// through a 125 ohm shunt). The module interrupt is raised while it is
// enabled, not acknowledged and the FIFO holds the limit level's samples; it
// reaches the process when the slot's bit of the controller's master mask
// is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/models/eeprom_module.h"

namespace ctlio::sim {

class CTLIO_SIM_API FifoAi5085 : public EepromModule {
 public:
  static constexpr uint8_t kId = 8;
  static constexpr size_t kCapacity = 4096;  // samples
  using Waveform = std::function<double(double seconds)>;

  struct Options {
    bool current_board = false;
    bool single_ended = true;  // the jumper: 16 single-ended inputs
    uint8_t firmware = 3;      // register 10
    uint8_t controller_firmware = 0x21;
  };
  FifoAi5085();
  explicit FifoAi5085(Options o);

  // Inputs 0 to 15.
  void set_waveform(unsigned input, Waveform w);
  void set_value(unsigned input, double value);
  double value(unsigned input, double seconds) const;
  // The converter's code of an input level on hardware range 0 to 3.
  static int16_t code(double volts, int range);
  // The code input `input` gives at `seconds` on hardware range `range`.
  int16_t sample(unsigned input, int range, double seconds) const;

  // Observations.
  bool running() const { return running_; }
  uint16_t divisor() const { return divisor_; }
  std::chrono::microseconds period() const;
  int scan_count() const { return count_; }
  uint8_t entry(int i) const { return entries_[i & 15]; }
  std::chrono::microseconds started_at() const { return t0_; }
  uint64_t samples_taken() const { return taken_; }
  size_t level() const;  // whole samples in the FIFO
  bool overflowed() const { return overflow_; }
  uint8_t limit_level() const { return limit_; }
  bool interrupt_enabled() const { return irq_enabled_; }
  int interrupts_delivered() const { return delivered_; }
  uint8_t trigger_config() const { return trigger_; }
  uint8_t single_selection() const { return single_; }

  // External start.
  void trigger();
  // Moves the virtual clock on by `d`, in steps that let every limit-level
  // interrupt be delivered (and served) on time.
  void run_for(std::chrono::microseconds d);
  // Fault: the high byte of the next sample or reading enters the FIFO
  // `delay` after its low byte.
  void delay_next_high_byte(std::chrono::microseconds delay) { late_high_ = delay; }

 private:
  void command(uint8_t reg, bool flag, uint8_t value);
  void start();
  void sync();
  void push(uint16_t word, std::chrono::microseconds at);
  void push_byte(uint8_t b);
  int16_t read_entry(uint8_t code, std::chrono::microseconds at) const;
  uint8_t status();
  void maybe_interrupt();

  Options opt_;
  std::vector<Waveform> inputs_;
  std::deque<uint8_t> fifo_;
  uint8_t cmd_reg_ = 0, cmd_value_ = 0;
  uint16_t divisor_ = 0xFFFF;
  int count_ = 0;
  uint8_t entries_[16]{};
  uint8_t single_ = 0, trigger_ = 0, limit_ = 7;
  bool info_armed_ = false;
  bool running_ = false, armed_ = false;
  std::chrono::microseconds t0_{0};
  uint64_t taken_ = 0;
  bool overflow_ = false, locked_ = false;
  std::chrono::microseconds busy_until_{0};
  std::vector<std::pair<std::chrono::microseconds, uint16_t>> singles_;  // readings in conversion
  std::vector<std::pair<std::chrono::microseconds, uint8_t>> late_;      // late high bytes
  std::chrono::microseconds late_high_{0};
  uint8_t count_high_ = 0;
  bool irq_enabled_ = false, irq_latched_ = false;
  int delivered_ = 0;
  bool syncing_ = false;
};

}  // namespace ctlio::sim
