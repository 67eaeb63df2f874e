// sim/motion/driver.h: the motion cards' kernel driver, as the virtual
// controller plays it.
//
// What the driver offers: "/proc/q5012", which reads "{T0, T1, ..., T7}\n"
// with the type of each card number in hex (0: no card); the device nodes
// "/dev/q5012W0" to "/dev/q5012W7"; one ioctl per command with request
// number 0xC0324C00 + command and a 50-byte record (16-bit status at 0, then
// P0..P11 as 32-bit words, little-endian). Every other request number is
// refused with ENOTTY. Each request is decoded and logged.
//
// The driver answers status 0x8000 when it did the command, else 0x8000 + n:
//   1 the axis word is not one axis (or the axes of a move are not distinct)
//   2 a value out of the controller's range: range 16,000..8,000,000, a
//     speed or acceleration register 1..8000, a jerk register 0, a mode,
//     logic or port word it does not know
//   3 Vexbus command on a card without the port
//   4 range change of a running axis
//   5 a move on an axis that is already running
//   6 continuous interpolation segment or end without a run begun
//   13 an interpolated move not preceded by the axes direction check of
//     exactly its axes with bytes that match its distances
//   and any status a test scripts.
//
// Kinematics: each drive follows its profile on the virtual clock. Speeds
// are registers x M, accelerations registers x 125 M, jerks 62,500,000 M /
// register, with M = 8,000,000 / range of the axis (the first axis of an
// interpolation). Trapezoids accelerate, cruise and decelerate; an S-curve
// phase is played as its average acceleration, sqrt(dv x jerk) / 2, so end
// positions and durations are those of the S-curve. Lines run along their
// Euclidean length, arcs along the circle through the start point;
// continuous interpolation runs its segments one after the other at the
// run's speed. Drives end exactly on their target pulse count. A decelerating
// stop (38) slows down at the drive's deceleration, an immediate stop (39)
// freezes the axis. Held axes (command 20) take moves without starting
// them until command 1F; a move prepared for a synchronous action (252 in
// place of the direction) waits the same way. Homing drives the axis back to
// position 0 and clears both counters. Software limits stop an axis at the
// limit and set bit 0 (plus) or 1 (minus) of its error status. The ring
// value, the MPG, synchronous-action and interrupt settings are kept, not
// played.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim::motion {

constexpr unsigned long kRequestBase = 0xC0324C00ul;
constexpr uint16_t kTypePlain = 0x45;    // 'E': 5012
constexpr uint16_t kTypeVexbus = 0x53;   // 'S': 5012F, with the Vexbus port
constexpr uint32_t kPowerUpRange = 800000;

// A request record, decoded.
struct CTLIO_SIM_API Record {
  uint16_t status = 0;
  std::array<uint32_t, 12> p{};
};

struct CTLIO_SIM_API Logged {
  int card;
  unsigned long code;
  unsigned command;  // code - 0xC0324C00 (any value for refused codes)
  Record in, out;
  int result;  // 0, or -1 with `error`
  int error;
};

class Driver;

// One card as the driver serves it.
class CTLIO_SIM_API Card {
 public:
  explicit Card(uint16_t type);
  uint16_t type() const { return type_; }

  // The state of axis 0..3 now (on the virtual clock).
  int32_t command_position(int axis);
  int32_t encoder_position(int axis);
  bool running(int axis);
  uint32_t range(int axis) const { return axes_[axis].range; }
  // Words of the last configuration command of the axis (05..10, 0B, 0E,
  // 0F, 21, 22, 23, 24, 36): P0..P11 as sent; nothing when never sent.
  std::optional<Record> setting(int axis, unsigned command) const;
  bool in_continuous_run() const { return conti_.active; }
  size_t queued_segments();

  // Inputs a test sets: the values the status queries answer.
  uint32_t latch[4] = {};
  uint16_t mdi[4] = {}, int_status[4] = {};
  uint8_t in3[4] = {};
  uint16_t error_status[4] = {};
  uint16_t vexbus_in[16] = {};
  uint16_t vexbus_out[8] = {};

  // Faults. A scripted reply answers the next `count` requests of
  // `command` (0: any) with `status` and P0 = `detail`, without doing them.
  void script_status(unsigned command, uint16_t status, uint32_t detail = 0, int count = 1);
  // The next `count` requests of `command` (0: any; count < 0: for ever)
  // fail with `error`, leaving `status` in the record when given.
  void fail_calls(unsigned command, int count = -1, int error = 5 /* EIO */, std::optional<uint16_t> status = {});
  // Requests of `command` are done but the status word is left as sent.
  void leave_status(unsigned command) { leave_status_.push_back(command); }
  // What open and reset report as the four ranges (default: the ranges).
  std::optional<std::array<uint32_t, 4>> reported_ranges;
  // Open of the node fails with EIO.
  bool fail_open = false;
  // How many times the node was opened.
  int opens = 0;

 private:
  friend class Driver;
  struct Drive;
  struct Axis {
    uint32_t range = kPowerUpRange;
    double origin = 0;          // command position when the drive began
    double encoder_offset = 0;  // encoder = command + offset
    std::shared_ptr<Drive> drive;
    bool held = false;
    bool servo = false;
    bool soft_enabled = false;
    int32_t soft_plus = 0, soft_minus = 0;
    uint16_t acc_reg = 0;
    std::map<unsigned, Record> settings;
  };
  struct Segment;
  struct Conti {
    bool active = false;
    int axes[3] = {-1, -1, -1};
    uint32_t saved[3] = {};
    double speed = 0;  // pulses/s
    std::deque<std::shared_ptr<Segment>> queue;
  };
  struct Fault {
    unsigned command;
    int count;
    bool fail;
    int error;
    std::optional<uint16_t> status;
    uint32_t detail;
  };

  double multiplier(int axis) const { return 8000000.0 / axes_[axis].range; }
  void settle();  // brings every drive up to now
  double position(int axis);
  void start(std::shared_ptr<Drive> d, const std::vector<int>& axes);
  void feed_continuous();
  uint16_t handle(unsigned command, Record& r);

  uint16_t type_;
  std::array<Axis, 4> axes_;
  Conti conti_;
  double conti_end_ = 0;  // when the last segment started ends
  uint32_t check_mask_ = 0;
  std::array<uint8_t, 4> check_bytes_{};
  std::vector<Fault> faults_;
  std::vector<unsigned> leave_status_;
};

// The driver: its cards, discovery file, nodes and request log.
class CTLIO_SIM_API Driver {
 public:
  static Driver& get();

  // A card with number 0..7 (the driver is then loaded).
  Card& add_card(int number, uint16_t type = kTypePlain);
  Card* card(int number);
  // The driver is loaded: "/proc/q5012" exists (with no card it reads all
  // zeros). Unloaded, the file and the nodes are missing.
  bool loaded = false;
  // A discovery text in place of the one the cards give (malformed files).
  std::optional<std::string> proc_text;
  int proc_reads = 0;

  const std::vector<Logged>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  // The commands of the log, in order.
  std::vector<unsigned> commands() const;

  // Back to no driver; installs the nodes in `world` (its reset does this).
  void install(World& world);

  int request(int card, unsigned long code, void* arg);

 private:
  Driver() = default;
  std::map<int, std::unique_ptr<Card>> cards_;
  std::vector<Logged> log_;
};

inline Driver& driver() { return Driver::get(); }

}  // namespace ctlio::sim::motion
