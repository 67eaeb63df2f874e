// sim/serial/counter_module.cpp: the remote counter module.
#include "sim/serial/counter_module.h"

namespace ctlio::sim {
namespace {

// Parses exactly eight upper-case hex digits. Lower case, a sign or any other length gives
// nothing, so callers can leave their field untouched.
std::optional<uint32_t> hex8(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    // Eight digits of four bits fill 32 bits exactly, so this cannot overflow: "0000001A" ends as
    // 1 * 16 + 10 = 26.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// An empty text counts as not all digits.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Maps '0' and '1' to an array index and anything else to -1, which callers must test before
// indexing the two-element arrays.
int counter_digit(char c) { return c == '0' || c == '1' ? c - '0' : -1; }

}  // namespace

CounterRemote::CounterRemote(int address) : RemoteModule(address, 0x3033) {}

// Pulses are dropped while the counter is stopped or the index is out of range; the range test
// comes first because it guards the array access.
void CounterRemote::pulse(int counter, uint32_t n) {
  std::lock_guard lock(m_);
  if (counter < 0 || counter > 1 || !running_[static_cast<size_t>(counter)]) return;
  auto i = static_cast<size_t>(counter);
  for (uint32_t k = 0; k < n; ++k) {
    // The pulse that arrives at the maximum reloads the preset instead of adding one. With maximum
    // 5, preset 2 and count 4, three pulses give 5, then 2 with the overflow flag set, then 3.
    // Testing with >= also catches a maximum lowered below the current count.
    if (count_[i] >= max_[i]) {
      count_[i] = preset_[i];
      overflow_[i] = true;
    } else {
      ++count_[i];
    }
  }
  // The limit is compared once, after the whole batch. The output bit is only ever set here, so it
  // stays on when the count falls back, until the "DO0" command or apply_safe_values() changes it.
  if (alarm_[i] && count_[i] >= limit_[i]) do_ |= 1 << counter;
}

uint32_t CounterRemote::count(int counter) {
  std::lock_guard lock(m_);
  return counter == 0 || counter == 1 ? count_[static_cast<size_t>(counter)] : 0;
}
uint32_t CounterRemote::max_value(int counter) {
  std::lock_guard lock(m_);
  return counter == 0 || counter == 1 ? max_[static_cast<size_t>(counter)] : 0;
}
std::string CounterRemote::display() {
  std::lock_guard lock(m_);
  return display_;
}
int CounterRemote::digital_outputs() {
  std::lock_guard lock(m_);
  return do_;
}

// Matches the text after the three leading characters by length and letters, and returns nothing
// for whatever it does not recognise. The command must hold at least three characters, or substr
// throws.
std::optional<std::string> CounterRemote::command(std::string_view c) {
  std::string_view r = c.substr(3);
  char lead = c[0];
  int ch = r.empty() ? -1 : counter_digit(r[0]);
  if (lead == '#' && r.size() == 1 && ch >= 0) return ">" + remote_hex(count_[static_cast<size_t>(ch)], 8);
  if (lead == '$') {
    if (r.size() >= 2 && r[0] == '3' && counter_digit(r[1]) >= 0) {
      auto i = static_cast<size_t>(counter_digit(r[1]));
      if (r.size() == 2) return ack() + remote_hex(max_[i], 8);
      // The maximum changes only if all eight digits parse; the count is left alone even when it
      // now exceeds the maximum.
      if (auto v = hex8(r.substr(2))) {
        max_[i] = *v;
        return ack();
      }
      return std::nullopt;
    }
    if (r.size() == 2 && r[0] == '5' && counter_digit(r[1]) >= 0) {
      auto i = static_cast<size_t>(counter_digit(r[1]));
      // The answer is built before the flag is cleared, so reading consumes the overflow: a second
      // query gives "0" unless the counter wrapped again in between.
      std::string s = ack() + (overflow_[i] ? "1" : "0");
      overflow_[i] = false;
      return s;
    }
    if (r.size() == 3 && r[0] == '5' && counter_digit(r[1]) >= 0 && (r[2] == '0' || r[2] == '1')) {
      running_[static_cast<size_t>(counter_digit(r[1]))] = r[2] == '1';
      return ack();
    }
    if (r.size() == 2 && r[0] == '6' && counter_digit(r[1]) >= 0) {
      // A reset goes back to the preset, not to zero, and leaves the overflow flag as it is.
      count_[static_cast<size_t>(counter_digit(r[1]))] = preset_[static_cast<size_t>(counter_digit(r[1]))];
      return ack();
    }
    if (r.size() == 2 && r[0] == 'B' && (r[1] == '0' || r[1] == '1')) {
      input_mode_ = r[1] - '0';
      return ack();
    }
    if (r == "B") return ack() + char('0' + input_mode_);
    if (r.size() >= 2 && r[0] == '1' && (r[1] == 'H' || r[1] == 'L')) {
      // The reference picks the high or low field once, so the query and the setting below share
      // it.
      std::string& level = r[1] == 'H' ? level_high_ : level_low_;
      if (r.size() == 2) return ack() + level;
      // Both texts are two digits long, so comparing them as text orders them as numbers: "50"
      // passes and "51" does not.
      if (r.size() == 4 && all_digits(r.substr(2)) && r.substr(2) <= "50") {
        level = std::string(r.substr(2));
        return ack();
      }
      return std::nullopt;
    }
    if (r.size() >= 2 && r[0] == '0' && (r[1] == 'H' || r[1] == 'L')) {
      std::string& width = r[1] == 'H' ? width_high_ : width_low_;
      if (r.size() == 2) return ack() + width;
      // The same fixed-width comparison with five digits; a shorter "100" is refused by the length
      // test and must come as "00100".
      if (r.size() == 7 && all_digits(r.substr(2)) && r.substr(2) <= "65535") {
        width = std::string(r.substr(2));
        return ack();
      }
      return std::nullopt;
    }
    if (r.size() == 2 && r[0] == 'A' && r[1] >= '0' && r[1] <= '2') {
      gate_ = r[1] - '0';
      return ack();
    }
    if (r == "A") return ack() + char('0' + gate_);
    if (r.size() == 7 && r[0] == '9') {
      // The six characters are kept as they come, with no check that they form a number.
      display_ = std::string(r.substr(1));
      return ack();
    }
  }
  if (lead == '@') {
    if (r.size() == 2 && r[0] == 'R' && (r[1] == 'P' || r[1] == 'A')) return ack() + remote_hex(limit_[r[1] == 'P' ? 0 : 1], 8);
    // "PA" and "SA" set the limits of counters 0 and 1. "PA" cannot be mistaken for the preset
    // command below, which needs a digit after the 'P'.
    if (r.size() == 10 && (r[0] == 'P' || r[0] == 'S') && r[1] == 'A') {
      auto v = hex8(r.substr(2));
      if (!v) return std::nullopt;
      limit_[r[0] == 'P' ? 0 : 1] = *v;
      return ack();
    }
    if (r.size() == 10 && r[0] == 'P' && counter_digit(r[1]) >= 0) {
      auto v = hex8(r.substr(2));
      if (!v) return std::nullopt;
      preset_[static_cast<size_t>(counter_digit(r[1]))] = *v;
      return ack();
    }
    if (r.size() == 2 && r[0] == 'G' && counter_digit(r[1]) >= 0)
      return ack() + remote_hex(preset_[static_cast<size_t>(counter_digit(r[1]))], 8);
    if (r.size() == 3 && (r.starts_with("EA") || r.starts_with("DA"))) {
      bool on = r[0] == 'E';
      if (counter_digit(r[2]) >= 0) {
        alarm_[static_cast<size_t>(counter_digit(r[2]))] = on;
        return ack();
      }
      // 'L' or 'M' switches both alarms on together; with the "DA" prefix these letters are
      // refused, as both are switched off by a bare "DA".
      if (on && (r[2] == 'L' || r[2] == 'M')) {
        alarm_ = {true, true};
        alarm_mode_ = r[2];
        return ack();
      }
      return std::nullopt;
    }
    if (r == "DA") {
      alarm_ = {false, false};
      return ack();
    }
    // One alarm flag covers both counters, then come output 1 and output 0. With an alarm on and
    // do_ at 2 the text is "1", "1", "0", "00".
    if (r == "DI")
      return ack() + (alarm_[0] || alarm_[1] ? "1" : "0") + char('0' + ((do_ >> 1) & 1)) + char('0' + (do_ & 1)) + "00";
    if (r.size() == 4 && r.starts_with("DO0") && r[3] >= '0' && r[3] <= '3') {
      // A tripped module refuses the write and keeps its outputs; otherwise the digit replaces
      // both bits, including any set by an alarm.
      if (tripped()) return refused();
      do_ = r[3] - '0';
      return ack();
    }
  }
  if (lead == '~') {
    if (r.size() == 2 && r[0] == 'A' && (r[1] == '0' || r[1] == '1')) {
      module_mode_ = r[1] - '0';
      return ack();
    }
    if (r == "A") return ack() + char('0' + module_mode_);
  }
  return std::nullopt;
}

}  // namespace ctlio::sim
