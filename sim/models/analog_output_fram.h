// sim/models/analog_output_fram.h: the eight-channel analog output module
// with FRAM (four channels in its other variant).
//
// Registers: 0 reads the ID 5; 3, 2 and 1 take a 24-bit converter frame
// (command, then two data bytes), and the write of 1 sends it; 4 reads the
// variant (0x80 eight channels, 0xC0 four); 5 and 6 take the FRAM byte
// address and page (0 to 31); 7 reads and writes the FRAM byte; 11 reads
// the status (bit 1 converter busy, bits 2 and 3 the module state); 15
// takes the watchdog time-out code (0.432 s steps), 17 the watchdog
// interrupt enable (2 on), 18 the refresh (0x55); 19 reads the firmware.
//
// Module state: 1 after a reset that put the power-on or retentive frames
// out, 2 after a watchdog expiry that put the safe frames out, 0 after a
// reset with no set in force, 3 once the controller has handed the FRAM to
// the bus (the next frame sent after one of the others). The FRAM answers
// reads only in state 3 and takes writes in states 1 and 3.
//
// Converters: a frame whose command has bits 2 to 4 set addresses a
// control register of channel (command bits 0, 1, and bit 5 for the second
// converter): data byte 0x40 the range (low nibble of the last byte: 0 to
// 3 the voltage ranges, 5 the current loop), 0x41 the output enable, 0x60
// the converter's power-up. A command with those bits clear loads the
// channel's code. Voltage ranges: 0 to 5 V and 0 to 10 V straight binary,
// +-5 V and +-10 V offset binary; the current loop 4 to 20 mA.
//
// The module's controller replays the frames stored in a FRAM page (the two
// power-up frames at bytes 0 and 4, then per channel the range, value and
// enable frames at 8 + 12 * channel, each followed by 0xFF when valid):
// after a reset the page that FRAM page 0 byte 0 names (0x11 page 1, 0x22
// page 3, 0x62 page 4); when the watchdog expires page 2. The watchdog runs
// while FRAM page 0 byte 2 is not 0 and a code is set; it expires once per
// code write, on the world's clock, and then raises the slot's interrupt
// when register 17 is 2 and the slot is unmasked in the master mask.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API AnalogOutputFramModule : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 5;
  static constexpr int kPages = 32;

  struct Frame {
    uint8_t command, high, low;
    bool operator==(const Frame&) const = default;
  };
  struct Converter {
    int range = 0;  // range field of the last range frame
    bool enabled = false;
    uint16_t code = 0;
  };

  explicit AnalogOutputFramModule(int channels = 8, uint8_t firmware = 2);

  // What the outputs show: volts, or milliamperes on the current loop; 0
  // while the channel is not enabled.
  double output(int channel) const;
  const Converter& converter(int channel) const { return conv_[channel & 7]; }
  bool powered(int converter) const { return powered_[converter & 1]; }
  // Frames the bus sent (register 1 writes), dummy frames included.
  std::vector<Frame> sent;

  uint8_t& fram(int page, int address) { return fram_[page & 31][address & 0xFF]; }
  int state() const { return state_; }
  void set_state(int s) { state_ = s & 3; }

  // A reset (power cycle): converters off, watchdog stopped, then the set
  // in force replayed.
  void power_cycle();
  // Checks the watchdog against the clock (every register access does).
  void poll();
  bool expired() const { return expired_; }

  // The nominal user and default calibration of every channel and range
  // (gain 0xFFFF, offset 0), as a new module carries.
  void calibrate(uint16_t gain = 0xFFFF, uint16_t offset = 0);

  // Faults: the FRAM never handed to the bus; reads of register 11 that
  // show the converter busy after each frame.
  bool never_grant = false;
  int busy_reads = 0;

 private:
  void send(const Frame& f);
  void apply(const Frame& f);
  void replay(int page);
  void expire();

  int channels_;
  std::array<std::array<uint8_t, 256>, kPages> fram_{};
  std::array<Converter, 8> conv_{};
  std::array<bool, 2> powered_{};
  int state_ = 0;
  int busy_left_ = 0;
  bool armed_ = false, expired_ = false;
  std::chrono::microseconds last_kick_{0};
};

}  // namespace ctlio::sim
