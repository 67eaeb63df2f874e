// slot/chip/microwire.h: a three-wire (Microwire) serial EEPROM of the
// 93C46 kind, driven bit by bit through slot registers.
//
// The chip holds 16-bit words (64 with 6 address bits, 256 with 8). Every
// command is a start bit 1, two opcode bits and the address field, most
// significant bit first; WRITE and WRAL add 16 data bits. After WRITE,
// ERASE, ERAL and WRAL the chip programs on its own once chip select falls;
// with chip select raised again its data-out line shows busy (low) until it
// is ready (high). Programming commands are refused by the chip until EWEN;
// EWDS locks it again. The chip powers up locked.
//
// The lines: chip select (CS), clock (SK) and data in (DI) are bits of one
// register, written from a caller-owned shadow cell (a module's exported
// shadow byte or word) that every line change updates and writes whole. Data
// out (DO) is one bit of a register that is read. Nothing else of the shadow
// is touched but what the line description says. A command starts from a
// shadow of 0 with one write whatever the register held; within it a line
// set to the level it already has is not written again.
//
// Results: BadArgument for an address beyond the chip (nothing is sent), Io
// when a register access failed, Timeout when the chip stays busy past the
// ready deadline. A write refused by a locked chip cannot be told from the
// bus. No locks: one caller per slot at a time; the module's other users of
// the line register must not interleave with a command.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/result.h"
#include "slot/chip/chip_api.h"

namespace ctlio::slot::chip {

// When the data line is set within a clock.
enum class ClockOrder {
  // SK low, DI to the bit, SK high: the clock rests high after each bit, so
  // a read samples DO with SK low before raising it again and needs one
  // extra clock after the address to pass the chip's leading dummy 0.
  LowSetHigh,
  // DI to the bit, SK high, SK low: the clock rests low; a read clocks and
  // then samples.
  SetHighLow,
};

struct MicrowireLines {
  uint32_t reg;         // the register CS, SK and DI are written to
  uint32_t cs, sk, di;  // their bits in the shadow
  uint32_t do_reg;      // the register DO is read from
  uint8_t do_mask;      // DO's bit there
  ClockOrder order;
  // Further shadow bits held high from the start bit to the end of a
  // command (strobes of other chips on the same register kept idle).
  uint32_t held = 0;
  int address_bits = 6;
};

// The counter module: register 1 bit 0 CS, bit 1 SK, bit 2 DI, shared with
// the timer chips' strobes (bits 3 to 7 high = idle); DO is register 0 bit 0.
inline constexpr MicrowireLines kCounterLines{1, 0x01, 0x02, 0x04, 0, 0x01, ClockOrder::LowSetHigh, 0xF8};
// The analog input modules: register 0 bit 1 CS, bit 2 SK, bit 3 DI; DO is
// register 3 bit 6. A clock is SK high then low.
inline constexpr MicrowireLines kAnalogInLines{0, 0x02, 0x04, 0x08, 3, 0x40, ClockOrder::SetHighLow};
// The same lines as the compact analog input driver clocks them (SK low,
// DI, SK high), with register 0 bit 0 held high during a command.
inline constexpr MicrowireLines kAnalogInCompactLines{0, 0x02, 0x04, 0x08, 3, 0x40, ClockOrder::LowSetHigh, 0x01};
// The analog output module: register 0 lines as above, DO in register 1
// bit 6; clocked SK low, DI, SK high, bit 0 held high during a command.
inline constexpr MicrowireLines kAnalogOutLines{0, 0x02, 0x04, 0x08, 1, 0x40, ClockOrder::LowSetHigh, 0x01};

// The caller's shadow cell: a byte or a 32-bit word.
class Shadow {
 public:
  Shadow(uint8_t& cell) : byte_(&cell) {}    // NOLINT: a cell is a shadow
  Shadow(uint32_t& cell) : word_(&cell) {}   // NOLINT
  uint32_t get() const { return byte_ ? *byte_ : *word_; }
  void set(uint32_t v) {
    if (byte_)
      *byte_ = static_cast<uint8_t>(v);
    else
      *word_ = v;
  }

 private:
  uint8_t* byte_ = nullptr;
  uint32_t* word_ = nullptr;
};

// The low `bits` bits of `value` in reverse order (bit 0 becomes bit
// bits - 1): for words stored, or addresses sent, least significant first.
constexpr uint32_t reverse_bits(uint32_t value, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((value >> i) & 1u) << (bits - 1 - i);
  return r;
}

class CTLIO_CHIP_API Microwire {
 public:
  // A programming cycle of these chips takes 10 ms at most; ERAL and WRAL
  // on some parts longer.
  static constexpr std::chrono::microseconds kReadyTimeout{100000};
  static constexpr std::chrono::microseconds kReadyPause{50};

  Microwire(int slot, const MicrowireLines& lines, Shadow shadow);

  int words() const { return 1 << lines_.address_bits; }
  void set_ready_timeout(std::chrono::microseconds t) { ready_timeout_ = t; }

  // The commands. Programming ones wait for the chip to be ready.
  Result<uint16_t> read(unsigned address);
  Result<void> write(unsigned address, uint16_t value);
  Result<void> erase(unsigned address);
  Result<void> erase_all();
  Result<void> write_all(uint16_t value);
  Result<void> write_enable();
  Result<void> write_disable();
  // EWEN, WRITE, EWDS: the chip is locked again even when the write failed.
  Result<void> store(unsigned address, uint16_t value);
  // Reads the word and stores `value` only when the word holds something
  // else, sparing the chip's write cycles.
  Result<void> keep(unsigned address, uint16_t value);

  // The pieces of a command, for drivers that frame their own.
  // CS raised with a start bit clocked in (the shadow starts again from DI
  // alone, whatever it held).
  void begin();
  // The low `count` bits of `bits`, most significant first.
  void send(uint32_t bits, int count);
  // One bit from DO: clocked out by the chip, then sampled.
  bool receive();
  // DO as it stands, without a clock.
  bool data_out() { return do_high(); }
  // Ends the command: SK and DI low, CS low.
  void end();
  // Raises CS and waits, clocking, for DO high; CS is dropped either way.
  Result<void> wait_ready();
  // The operation's result so far: Io once a register access failed.
  Result<void> status() const;

 private:
  enum Opcode : uint32_t { kExtended = 0, kWrite = 1, kRead = 2, kErase = 3 };
  void set(uint32_t mask, bool high);
  bool do_high();
  void command(Opcode op, uint32_t address_field);
  uint32_t extended(uint32_t top_bits) const;  // EWEN, EWDS, ERAL, WRAL address fields
  Result<void> finish_programming();
  bool valid(unsigned address) const { return address < static_cast<unsigned>(words()); }

  int slot_;
  MicrowireLines lines_;
  Shadow shadow_;
  std::chrono::microseconds ready_timeout_ = kReadyTimeout;
  bool failed_ = false;
};

}  // namespace ctlio::slot::chip
