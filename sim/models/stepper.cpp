// sim/models/stepper.cpp: the stepper interpolation module: its command
// FIFO drained on the virtual clock, the frame decoder that checks every
// byte, and the axes that integrate what the frames command.
#include "sim/models/stepper.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace ctlio::sim {
namespace {

using Micros = std::chrono::microseconds;
Micros time_now() { return World::get().clock().now(); }

// Three header bytes, the command, eight parameter bytes, a check byte and the sequence number.
constexpr size_t kHalf = 14;  // one copy of a frame
constexpr int kHomeCycles = 20;

// The mask keeps one byte, so callers may pass an inverted value that was widened to int.
std::string hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Sign-magnitude fields.
int64_t signed16(uint16_t v) { return (v & 0x8000) ? -int64_t{v & 0x7FFF} : int64_t{v}; }
// Bit 31 is only the sign: 0x80000005 is -5, and 0x80000000 is 0.
int64_t signed32(uint32_t v) { return (v & 0x80000000u) ? -int64_t{v & 0x7FFFFFFF} : int64_t{v}; }

// Checks from up to but not including to.
bool zeros(const uint8_t* p, int from, int to) {
  for (int i = from; i < to; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

StepperModule::StepperModule(Options options) : options_(options) {}

uint8_t StepperModule::setting(uint8_t command) const { return settings_[command & 63]; }

// Rebuilt from the accepted frames, so pulse frames that failed a check do not appear.
std::vector<std::array<int32_t, 2>> StepperModule::pulses() const {
  std::vector<std::array<int32_t, 2>> out;
  for (const Frame& f : frames_)
    if (f.command == 16)
      out.push_back({static_cast<int32_t>(signed16(be16(&f.params[0]))), static_cast<int32_t>(signed16(be16(&f.params[2])))});
  return out;
}

void StepperModule::violation(const std::string& what) { violations_.push_back(what); }

// At the exact end time an axis no longer counts as running.
bool StepperModule::running(int axis, Clock at) const { return axis_forever_[axis] || at < axis_until_[axis]; }

void StepperModule::stop_axes(uint8_t mask) {
  const Clock now = time_now();
  for (int a = 0; a < 2; ++a)
    if (mask & (1 << a)) {
      axis_forever_[a] = false;
      // The minimum keeps a stop from lengthening a move that has already ended.
      axis_until_[a] = std::min(axis_until_[a], now);
    }
}

uint8_t StepperModule::read(uint32_t offset) {
  // The model has no timer of its own: reads and writes first replay what the FIFO did since the
  // last access, so the state below is current.
  catch_up();
  const Clock now = time_now();
  switch (offset) {
    case 0:
      return kId;
    case 1: {
      uint8_t s = limit_x_;
      const bool pulsing = now < pulse_until_;
      // One held byte does not count as work, because it may be just a padding zero.
      if (!fifo_.empty() || have_ > 1 || pulsing) s |= 0x20;
      if (!options_.never_room && fifo_.size() < options_.capacity) s |= 0x40;
      // The bit appears only once the current run has lasted late_interpolating.
      if (pulsing && now - run_start_ >= options_.late_interpolating) s |= 0x80;
      return s;
    }
    case 2:
      return static_cast<uint8_t>(limit_y_ | (running(0, now) ? 0x40 : 0) | (running(1, now) ? 0x80 : 0));
    default:
      return 0xFF;
  }
}

void StepperModule::write(uint32_t offset, uint8_t value) {
  // Bytes due to leave by now must go first, or a write could be refused although there is room.
  catch_up();
  if (offset == 1) {
    // Counts refused bytes as well.
    ++bytes_written_;
    if (options_.never_room || fifo_.size() >= options_.capacity) {
      violation("write of " + hex(value) + " while the FIFO has no room");
      return;
    }
    fifo_.push_back(value);
    // Runs in step with fifo_, one time per byte, so both must be pushed, popped and cleared
    // together.
    written_.push_back(time_now());
    return;
  }
  if (offset == 2) {
    // Two zeros in a row empty the FIFO and end any frame half decoded.
    zero_writes_ = value == 0 ? zero_writes_ + 1 : 0;
    if (zero_writes_ == 2) {
      zero_writes_ = 0;
      fifo_.clear();
      written_.clear();
      have_ = 0;
      // The next frame may then start at any number from 1 to 80. Positions and running moves are
      // not touched by this reset.
      sequence_known_ = false;
      ++resets_;
    }
  }
}

void StepperModule::catch_up() {
  const Clock now = time_now();
  while (!fifo_.empty()) {
    // A byte leaves when the byte before it is done, the pulse period is over and it has been
    // written, whichever is last. With 100, 5000 and 40 us it leaves at 5000 us, so a pulse frame
    // holds back all that follows it, and a late catch-up still gives each byte its own time.
    const Clock at = std::max({next_take_, pulse_until_, written_.front()});
    if (at > now) break;
    const uint8_t b = fifo_.front();
    fifo_.pop_front();
    written_.pop_front();
    next_take_ = at + options_.byte_time;
    take(b, at);
  }
}

void StepperModule::take(uint8_t b, Clock at) {
  // have_ runs through both copies, 0 to 27, so the remainder makes the header check apply again
  // at bytes 14 to 16.
  const size_t i = have_ % kHalf;
  if (have_ == 0 && b == 0) {  // padding, or the start of a frame
    frame_[0] = 0;
    have_ = 1;
    return;
  }
  if (have_ == 1 && b == 0) return;  // more padding
  if (i < 3) {
    static constexpr uint8_t kHeader[3] = {0x00, 0x55, 0xAA};
    if (b != kHeader[i]) {
      violation(std::string(have_ >= kHalf ? "header of the second copy" : "header") + ": " + hex(b) +
                " where " + hex(kHeader[i]) + " belongs");
      have_ = 0;
      // A zero in the wrong place may open the next frame: in 00 55 00 55 AA the third byte is
      // kept as a new first byte. Other wrong bytes leave the decoder waiting for a zero.
      if (b == 0) have_ = 1, frame_[0] = 0;
      return;
    }
  }
  frame_[have_++] = b;
  if (have_ == 2 * kHalf) {
    decoded(at);
    have_ = 0;
  }
}

// Returns true, or false with the reason in why. The lambda bad always returns false, so
// "zeros(...) || bad(...)" sets the reason only when the test fails.
bool StepperModule::check_params(std::string& why) const {
  const uint8_t cmd = frame_[3];
  const uint8_t* p = &frame_[4];
  auto bad = [&](const std::string& w) {
    why = "parameters of command " + std::to_string(cmd) + ": " + w;
    return false;
  };
  switch (cmd) {
    case 0: case 48: case 50:
      return zeros(p, 0, 8) || bad("not all zero");
    case 1: case 2: case 3: case 6: case 7:
      // Only bits 0, 1 and 4 may be set: 0x11 passes and 0x04 does not.
      if (p[0] & ~0x13) return bad("axis byte " + hex(p[0]));
      return zeros(p, 1, 8) || bad("unused bytes set");
    case 4: case 5: case 8: {
      if (p[0] & ~0x13) return bad("axis byte " + hex(p[0]));
      if (cmd == 8) {
        if (be16(p + 1) > 2047) return bad("speed above 2047");
        return zeros(p, 3, 8) || bad("unused bytes set");
      }
      if (cmd == 5 && be16(p + 5) > 2047) return bad("speed above 2047");
      // The 32-bit step count fills bytes 1 to 4; command 5 adds a speed in bytes 5 and 6, so its
      // unused bytes begin later.
      return zeros(p, cmd == 4 ? 5 : 7, 8) || bad("unused bytes set");
    }
    case 9: case 10: case 33: case 34: case 35:
      if (p[0] > 3) return bad("value " + hex(p[0]));
      return zeros(p, 1, 8) || bad("unused bytes set");
    case 37:
      return zeros(p, 1, 8) || bad("unused bytes set");
    case 49:
      if (p[0] != 1 && p[0] != 2) return bad("axis " + hex(p[0]));
      return zeros(p, 1, 8) || bad("unused bytes set");
    case 16:
      // The sign bit is masked off before the limit: 0x87FF is -2047 and passes, 0x8800 does not.
      if ((be16(p) & 0x7FFF) > 2047 || (be16(p + 2) & 0x7FFF) > 2047) return bad("more than 2047 steps");
      return zeros(p, 4, 8) || bad("unused bytes set");
    case 17: {
      const uint32_t x = be32(p) & 0x7FFFFFFF, y = be32(p + 4) & 0x7FFFFFFF;
      if (x > 0x7FFFF || y > 0x7FFFF) return bad("beyond 0x7FFFF");
      // A negative zero counts as zero here too.
      return (x || y) || bad("a line of length 0");
    }
    case 32: {
      const int low = be16(p + 2), high = be16(p + 4);
      if (p[0] < 1 || p[0] > 254) return bad("cycle " + std::to_string(p[0]));
      if (p[1] < 1 || p[1] > 200) return bad("acceleration " + std::to_string(p[1]));
      if (low < 1 || low > 200) return bad("low speed " + std::to_string(low));
      if (high > 2047 || high <= low) return bad("high speed " + std::to_string(high));
      return zeros(p, 6, 8) || bad("unused bytes set");
    }
    default:
      why = "unknown command " + std::to_string(cmd);
      return false;
  }
}

// Checks both copies and logs each mismatch it finds, not just the first. The command runs only if
// all checks pass.
void StepperModule::decoded(Clock at) {
  const uint8_t* a = &frame_[0];
  const uint8_t* b = &frame_[kHalf];
  uint8_t x = a[3];
  // The xor covers the command and its parameters. Command 48 with zero parameters needs 0x30 in
  // the first copy and the inverse, 0xCF, in the second.
  for (int i = 4; i < 12; ++i) x ^= a[i];
  bool good = true;
  auto fail = [&](const std::string& w) {
    violation(w);
    good = false;
  };
  if (a[12] != x) fail("check byte " + hex(a[12]) + ", the xor is " + hex(x));
  if (!std::equal(a + 3, a + 12, b + 3)) fail("the second copy carries other command or parameter bytes");
  if (b[12] != static_cast<uint8_t>(~x)) fail("inverted check byte " + hex(b[12]) + ", not " + hex(~x));
  if (b[13] != a[13]) fail("the copies carry numbers " + std::to_string(a[13]) + " and " + std::to_string(b[13]));
  const uint8_t number = a[13];
  if (number < 1 || number > 80) {
    fail("sequence number " + std::to_string(number) + " outside 1 to 80");
  } else {
    if (sequence_known_) {
      // Numbers count from 1 to 80 and then return to 1.
      const uint8_t want = last_number_ == 80 ? 1 : static_cast<uint8_t>(last_number_ + 1);
      if (number != want)
        fail("sequence number " + std::to_string(number) + " after " + std::to_string(last_number_));
    }
    // The number is taken over even after a mismatch, so one gap is logged once and not again for
    // each later frame.
    sequence_known_ = true;
    last_number_ = number;
  }
  std::string why;
  if (good && !check_params(why)) fail(why);
  if (!good) return;
  // Must come before the record is built, which stores the positions after the command.
  run(at);
  Frame f{a[3], {}, number, pos_[0], pos_[1]};
  std::copy(a + 4, a + 12, f.params.begin());
  frames_.push_back(f);
}

void StepperModule::run(Clock at) {
  const uint8_t cmd = frame_[3];
  const uint8_t* p = &frame_[4];
  const Clock cycle = cycle_time();
  // Rounds up to whole cycles: 250 steps at 100 per cycle take 3.
  auto cycles = [&](int64_t steps, int64_t speed) { return cycle * ((steps + speed - 1) / std::max<int64_t>(speed, 1)); };
  switch (cmd) {
    case 1: case 2: case 3:
      for (int a = 0; a < 2; ++a)
        if (p[0] & (1 << a)) {
          // The position is zero at once; only the running time lasts kHomeCycles.
          pos_[a] = 0;
          axis_forever_[a] = false;
          axis_until_[a] = at + cycle * kHomeCycles;
        }
      break;
    case 4: case 5: {
      const int64_t n = be32(p + 1), speed = cmd == 4 ? low_ : std::max<int>(be16(p + 5), 1);
      for (int a = 0; a < 2; ++a)
        if (p[0] & (1 << a)) {
          pos_[a] += (p[0] & 0x10) ? -n : n;
          // Moves are not queued: each starts at its own frame's time, and the later end counts.
          axis_until_[a] = std::max(axis_until_[a], at + cycles(n, speed));
        }
      break;
    }
    case 6: case 7: case 8:
      // These axes run until a stop, reset or home command clears the flag, and the position is
      // not advanced meanwhile.
      for (int a = 0; a < 2; ++a)
        if (p[0] & (1 << a)) axis_forever_[a] = true;
      break;
    case 10: case 49:
      // Command 49 allows only 1 or 2, which serve directly as the masks of the first and second
      // axis.
      stop_axes(p[0]);
      break;
    case 48:
      cycle_ = 10, acc_ = 1, low_ = 10, high_ = 100;
      // Restoring the defaults also stops both axes, as command 50 does alone.
      [[fallthrough]];
    case 50:
      stop_axes(3);
      pulse_until_ = std::min(pulse_until_, at);
      break;
    case 16: {
      const int64_t d[2] = {signed16(be16(p)), signed16(be16(p + 2))};
      // A frame decoded exactly when the last period ends continues the run, so run_start_ stays.
      if (at > pulse_until_) run_start_ = at;  // a new run after an idle gap
      pulse_until_ = at + cycle;
      for (int a = 0; a < 2; ++a) {
        pos_[a] += d[a];
        if (d[a]) axis_until_[a] = std::max(axis_until_[a], pulse_until_);
      }
      break;
    }
    case 17: {
      const int64_t d[2] = {signed32(be32(p)), signed32(be32(p + 4))};
      // Both axes share the time of the longer one: 300 and -1200 steps at a high speed of 100
      // take 12 cycles. pulse_until_ is left alone, so the FIFO keeps draining during a line.
      const int64_t longest = std::max(d[0] < 0 ? -d[0] : d[0], d[1] < 0 ? -d[1] : d[1]);
      for (int a = 0; a < 2; ++a) {
        pos_[a] += d[a];
        if (d[a]) axis_until_[a] = std::max(axis_until_[a], at + cycles(longest, high_));
      }
      break;
    }
    case 32:
      cycle_ = p[0], acc_ = p[1], low_ = be16(p + 2), high_ = be16(p + 4);
      break;
    case 33: case 34: case 35: case 37:
      // The command number is the index that setting() reads back.
      settings_[cmd] = p[0];
      break;
    default:
      break;
  }
}

namespace {
// The factory ignores its argument and builds the module without passing any options.
const ModelRegistrar registrar("5018", [](std::string_view) { return std::make_shared<StepperModule>(); });
}  // namespace

}  // namespace ctlio::sim
