// sim/models/microwire_eeprom.h: a 93C46-style three-wire serial EEPROM at
// pin level, and its wiring to a module's registers.
//
// The chip samples DI on the rising edge of SK while CS is high. It ignores
// leading zeros, then takes a start bit 1, two opcode bits and the address
// field (6 bits: 64 words of 16 bits; 8 bits: 256 words):
//   10 READ  : a dummy 0 on DO after the last address bit, then one data bit
//              per rising clock, bit 15 first, on into the following words
//   01 WRITE : 16 data bits; programs when CS falls
//   11 ERASE : the word to 0xFFFF when CS falls
//   00 11xx  : EWEN, 00 00xx: EWDS (the chip powers up locked)
//   00 10xx  : ERAL, 00 01xx: WRAL with 16 data bits; program when CS falls
// While it programs, DO shows busy (low) whenever CS is high and ready
// (high) once the cycle is over; a start bit while busy is refused. With CS
// low, or when the chip drives nothing, DO floats high.
//
// What a careful master never does is logged as a violation and otherwise
// handled as the chip would: nothing happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API MicrowireEepromChip {
 public:
  struct Config {
    int address_bits = 6;
    // A programming cycle ends when both have passed: virtual time since CS
    // fell, and rising clocks with CS high since then.
    std::chrono::microseconds write_time{2000};
    int busy_clocks = 0;
    bool never_ready = false;  // a dead chip that stays busy
  };

  enum class Violation {
    ClockDeselected,    // a rising clock with CS low
    ClockWithSelect,    // CS and SK changed in one write
    DataWithClock,      // DI changed in the write that raised SK
    CutShort,           // CS fell before the command was complete
    ExtraBits,          // more clocks than the command takes
    WriteDisabled,      // a programming command while locked
    StartWhileBusy,     // a command while the chip was programming
  };

  enum class Op { Read, Write, Erase, EraseAll, WriteAll, Enable, Disable };
  struct Command {
    Op op;
    unsigned address;  // 0 for the commands without one
    uint16_t data;     // WRITE and WRAL
  };

  MicrowireEepromChip();
  explicit MicrowireEepromChip(Config c);

  // One write of the lines (true = high).
  void set_lines(bool cs, bool sk, bool di);
  bool do_out() const;

  std::vector<uint16_t>& memory() { return mem_; }
  const Config& config() const { return cfg_; }
  bool write_enabled() const { return enabled_; }
  bool busy() const;
  // Complete commands in the order the chip took them.
  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<Violation>& violations() const { return violations_; }
  int programming_cycles() const { return cycles_; }
  // Programming cycles that changed or rewrote each word (its wear).
  int word_writes(unsigned address) const { return address < wear_.size() ? wear_[address] : 0; }

 private:
  enum class State { Idle, Opcode, Address, Data, Output, Complete, Refused };
  void rising();
  void deselect();
  void violation(Violation v) { violations_.push_back(v); }
  void program();

  Config cfg_;
  std::vector<uint16_t> mem_;
  bool cs_ = false, sk_ = false, di_ = false;
  State state_ = State::Idle;
  uint32_t shift_ = 0;
  int bits_ = 0;  // bits taken after the start bit
  unsigned opcode_ = 0, address_ = 0;
  int out_bit_ = 0;  // READ: data bit to show next, 16 = the next word
  bool out_ = true;
  bool extra_logged_ = false;
  bool enabled_ = false;
  bool programming_ = false;
  std::chrono::microseconds busy_until_{0};
  int clocks_left_ = 0;
  int cycles_ = 0;
  std::vector<int> wear_;
  std::vector<Command> commands_;
  std::vector<Violation> violations_;
};

// A module model that carries one of these chips (rack files preload it).
class CTLIO_SIM_API MicrowireEepromCarrier {
 public:
  virtual ~MicrowireEepromCarrier() = default;
  virtual MicrowireEepromChip& eeprom() = 0;
};

// Where a chip hangs on a module: the bits of CS, SK and DI in the register
// written, and the bit of DO in the register read.
struct MicrowireWiring {
  uint32_t line_reg;
  uint8_t cs, sk, di;
  uint32_t do_reg;
  uint8_t do_mask;
};

// Hooks the chip onto the module's register writes and reads. Writes of the
// line register go to the chip only (what that register reads is the
// module's); the DO register reads its stored value with the DO bit
// replaced by the chip's. A module model that computes other bits of that
// register itself hooks it on its own and asks do_out().
CTLIO_SIM_API void attach_microwire(RegisterDevice& module, std::shared_ptr<MicrowireEepromChip> chip,
                                    const MicrowireWiring& wiring);

}  // namespace ctlio::sim
