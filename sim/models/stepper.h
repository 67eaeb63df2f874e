// sim/models/stepper.h: the two-axis stepper interpolation module.
//
// Registers: 0 reads the ID 14. 1 takes the command FIFO, one byte per
// write, and reads the status: bit 5 busy (bytes in the FIFO, a frame half
// decoded or a pulse cycle running), bit 6 room in the FIFO, bit 7
// interpolating (a pulse cycle running), bits 0 to 4 the X limit inputs.
// Writing 0 twice in a row to register 2 empties the FIFO; register 2 reads
// bit 6 X running, bit 7 Y running, bits 0 to 5 the Y limit inputs.
//
// The module takes bytes from its FIFO while it is not running a pulse
// cycle, one per byte time, and decodes frames: 0x00 0x55 0xAA, command,
// eight parameter bytes, their xor, a sequence number 1 to 80 that follows
// the previous frame's (80 is followed by 1), then the same 14 bytes with
// the xor inverted. Zeros between frames are skipped. Every departure from
// that is logged as a violation and the frame is not run. A pulse command
// (16: X and Y steps, 16-bit sign-magnitude, at most 2047) runs one
// interpolation cycle of `cycle` milliseconds (command 32's first byte;
// 10 at power-up) and moves the integrated position at its start.
//
// Other commands: 1, 2, 3 home the axes (position 0) over 20 cycles; 4 and
// 5 move an axis by a pulse count (sign in bit 4 of the axis byte) at the
// low or given speed (steps per cycle); 6, 7, 8 run an axis until a stop
// (9 slow down, 10 slow stop, 49 axis stop, 50 stop all, 48 reset); 17 is
// the module's own line (32-bit sign-magnitude, at most 0x7FFFF) at the high
// speed; 32 sets cycle, acceleration, low and high speed (1..254, 1..200,
// 1..200 and up to 2047 above the low speed; speeds in 2 bytes); 33, 34, 35
// set two bits, 37 a byte; 0 does nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API StepperModule : public Device {
 public:
  static constexpr uint8_t kId = 14;

  struct Options {
    size_t capacity = 256;                       // FIFO bytes
    std::chrono::microseconds byte_time{2};      // one byte taken from the FIFO
    bool never_room = false;                     // the room bit never shows
    std::chrono::microseconds late_interpolating{0};  // bit 7 rises this long after a run starts
  };

  // A frame that was decoded and run, with the position after it.
  struct Frame {
    uint8_t command;
    std::array<uint8_t, 8> params;
    uint8_t number;
    int64_t x, y;
  };

  StepperModule() : StepperModule(Options{}) {}
  explicit StepperModule(Options options);

  uint8_t read(uint32_t offset) override;
  void write(uint32_t offset, uint8_t value) override;

  const std::vector<Frame>& frames() const { return frames_; }
  // The steps of every pulse command run, in order.
  std::vector<std::array<int32_t, 2>> pulses() const;
  const std::vector<std::string>& violations() const { return violations_; }
  int64_t x() const { return pos_[0]; }
  int64_t y() const { return pos_[1]; }
  // Bytes written into the FIFO (taken or not), and FIFO resets.
  uint64_t bytes_written() const { return bytes_written_; }
  int resets() const { return resets_; }
  size_t queued() const { return fifo_.size(); }

  // Settings as the module holds them (command 32 and 33..37).
  uint8_t cycle_ms() const { return cycle_; }
  uint8_t acceleration() const { return acc_; }
  int low_speed() const { return low_; }
  int high_speed() const { return high_; }
  uint8_t setting(uint8_t command) const;

  // Fault and input controls.
  void set_never_room(bool on) { options_.never_room = on; }
  void set_limits(uint8_t x_bits, uint8_t y_bits) { limit_x_ = x_bits & 0x1F, limit_y_ = y_bits & 0x3F; }
  void set_capacity(size_t bytes) { options_.capacity = bytes; }

 private:
  using Clock = std::chrono::microseconds;
  void catch_up();
  void take(uint8_t b, Clock at);
  void decoded(Clock at);
  bool check_params(std::string& why) const;
  void run(Clock at);
  void violation(const std::string& what);
  bool running(int axis, Clock at) const;
  void stop_axes(uint8_t mask);
  Clock cycle_time() const { return Clock(int64_t{cycle_} * 1000); }

  Options options_;
  std::deque<uint8_t> fifo_;
  std::deque<Clock> written_;  // when each byte came
  Clock next_take_{0};
  // Decoder.
  std::array<uint8_t, 28> frame_{};
  size_t have_ = 0;
  bool sequence_known_ = false;
  uint8_t last_number_ = 0;
  // Execution.
  Clock pulse_until_{0}, run_start_{0};
  std::array<int64_t, 2> pos_{};
  std::array<Clock, 2> axis_until_{};
  std::array<bool, 2> axis_forever_{};
  uint8_t cycle_ = 10, acc_ = 1;
  int low_ = 10, high_ = 100;
  std::array<uint8_t, 64> settings_{};
  uint8_t limit_x_ = 0, limit_y_ = 0;
  int zero_writes_ = 0;
  // Log.
  std::vector<Frame> frames_;
  std::vector<std::string> violations_;
  uint64_t bytes_written_ = 0;
  int resets_ = 0;
};

}  // namespace ctlio::sim
