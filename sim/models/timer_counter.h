// sim/models/timer_counter.h: the eight-channel counter module built on
// four 8254 timer chips, with its 93C46 settings EEPROM.
//
// Registers: 0 reads the ID 0x61 (bit 0 is the EEPROM's data out) and
// takes the inversion bits; 1 is the strobe register shared by the timer
// chips (0xEF control word, counter << 6 | 0x2F a data write, | 0x1F a data
// read, 0xFF idle) and the EEPROM lines (bit 0 CS, bit 1 SK, bit 2 DI);
// 4 routes pair k as pulse/direction by bit k; 5, 6 filter enables
// (channels 0-3, 4-7); 7 input read-back selector (0/4 after inversion,
// 8/12 after the filter too); 0x10, 0x14, 0x18, 0x1C the data ports of
// chips 0 to 3. Channels 0/1 are chip 0 counters 0/1, 2/3 chip 1, 4/5
// chip 2, 6 chip 0 counter 2, 7 chip 1 counter 2; chip 3 makes the filter
// clocks of channels 0-1, 2-3 and 4-7.
//
// The counters count falling edges of their inputs after inversion, so
// flipping an input's inversion bit and back clocks its counter once.
#pragma once

#include <array>
#include <memory>

#include "sim/models/microwire_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

// One 8254: three 16-bit down-counters, binary counting, LSB/MSB access.
class CTLIO_SIM_API Timer8254 {
 public:
  void control(uint8_t word);
  void write(unsigned counter, uint8_t byte);
  uint8_t read(unsigned counter);
  void clock(unsigned counter, uint32_t edges = 1);  // falling CLK edges

  struct Counter {
    uint8_t mode = 0, access = 0;  // access 1 LSB, 2 MSB, 3 LSB then MSB
    uint16_t reload = 0, value = 0;
    bool waiting = true;   // no count written yet
    bool pending = false;  // a count written, loaded on the next edge
    bool write_msb = false, read_msb = false;
    bool latched = false;
    uint16_t latch = 0;
  };
  const Counter& counter(unsigned n) const { return c_[n % 3]; }

 private:
  std::array<Counter, 3> c_{};
};

class CTLIO_SIM_API TimerCounterModule : public RegisterDevice, public MicrowireEepromCarrier {
 public:
  static constexpr uint8_t kId = 0x61;
  explicit TimerCounterModule(std::shared_ptr<MicrowireEepromChip> eeprom = nullptr);

  // Stimulus: pulses on an input (each one falling edge after inversion;
  // on a pulse/direction pair the even input's pulses go to the even
  // counter while the odd input is high, else to the odd counter), and
  // input levels.
  void pulses(unsigned channel, uint32_t count);
  void set_level(unsigned channel, bool level);

  Timer8254& chip(unsigned n) { return chips_[n % 4]; }
  uint16_t counter_value(unsigned channel) const;
  uint16_t filter_count(unsigned group) const { return chips_[3].counter(group).reload; }
  uint8_t filter_mode(unsigned group) const { return chips_[3].counter(group).mode; }
  uint8_t inversion() const { return xor_; }
  uint8_t routing() { return reg(4); }
  MicrowireEepromChip& eeprom() override { return *eeprom_; }

 private:
  void edge(unsigned channel, uint32_t count);  // falling edges on an input after inversion
  uint8_t seen() const { return static_cast<uint8_t>(levels_ ^ xor_); }

  std::shared_ptr<MicrowireEepromChip> eeprom_;
  std::array<Timer8254, 4> chips_{};
  uint8_t xor_ = 0, levels_ = 0, strobe_ = 0xFF, selector_ = 0;
};

}  // namespace ctlio::sim
