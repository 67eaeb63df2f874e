// sim/serial/serial_counter.cpp: the serial counter/frequency modules.
#include "sim/serial/serial_counter.h"

#include <cstdio>

namespace ctlio::sim {

// Answers counter commands from per-channel counts, overflows and status digits, which the setters
// and getters share with the line under one mutex. answer() splits a command into address and
// remainder, then picks one of two grammars by the module code and a leading 'S': remote_form()
// names a channel by its digit, slot_form() by 'C' and a digit after the slot. Both helpers, and
// field(), rely on the lock answer() holds. The address is not compared here, only echoed in
// replies.
SerialCounterModule::SerialCounterModule(uint32_t code, int slot) : code_(code), slot_(slot) {}

void SerialCounterModule::set_count(int channel, int64_t value) {
  std::lock_guard l(m_);
  // Channels are 0 to 7; at() throws std::out_of_range for others, as it does in the other
  // accessors.
  count_.at(static_cast<size_t>(channel)) = value;
}
int64_t SerialCounterModule::count(int channel) const {
  std::lock_guard l(m_);
  return count_.at(static_cast<size_t>(channel));
}
void SerialCounterModule::set_overflow(int channel, unsigned value) {
  std::lock_guard l(m_);
  overflow_.at(static_cast<size_t>(channel)) = value;
}
int SerialCounterModule::status(int channel) const {
  std::lock_guard l(m_);
  return status_.at(static_cast<size_t>(channel));
}
void SerialCounterModule::set_wide(bool wide) {
  std::lock_guard l(m_);
  wide_ = wide;
}

std::string SerialCounterModule::field(int64_t v) const {
  char b[32];
  // The width includes the minus sign: -5 becomes "-0000005", or "-0000000005" when wide. It is a
  // minimum, so larger values lengthen the field.
  if (wide_) std::snprintf(b, sizeof b, "%011lld", static_cast<long long>(v));
  else std::snprintf(b, sizeof b, "%08lld", static_cast<long long>(v));
  return b;
}

std::optional<std::string> SerialCounterModule::answer(std::string_view cmd) {
  if (cmd.size() < 3) return std::nullopt;
  std::lock_guard l(m_);
  std::string_view aa = cmd.substr(1, 2), rest = cmd.substr(3);
  const bool slot_form = !rest.empty() && rest[0] == 'S';
  if (slot_form && (code_ == 0x5033 || code_ == 0x42028)) {
    // Silence, not a refusal, for a different slot. With slot 3, "#01S3C0" passes and slot_form()
    // receives "C0".
    if (rest.size() < 2 || rest[1] != static_cast<char>('0' + slot_)) return std::nullopt;  // another slot
    // The local flag hides the method of the same name, hence the explicit this.
    return this->slot_form(aa, rest.substr(2), cmd[0]);
  }
  if (code_ == 0x5033) return "?" + std::string(aa);
  return remote_form(aa, rest, cmd[0]);
}

std::string SerialCounterModule::remote_form(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  const bool eight = code_ != 0x3033;
  // Code 0x3033 takes channels 0 and 1 only; the other codes take 0 to 7.
  auto channel = [&](char c) { return c >= '0' && c <= (eight ? '7' : '1') ? c - '0' : -1; };
  if (lead == '#') {
    // A bare "#AA" returns all eight fields after a single '>', 1 + 8 * 8 = 65 characters when
    // narrow and no field overruns. Code 0x3033 falls through to a refusal.
    if (rest.empty() && eight) {
      std::string all = ">";
      for (int64_t v : count_) all += field(v);
      return all;
    }
    int ch = rest.size() == 1 ? channel(rest[0]) : -1;
    return ch < 0 ? refused : ">" + field(count_[static_cast<size_t>(ch)]);
  }
  if (lead != '$' || rest.empty()) return refused;
  // Must precede the channel check, which would refuse a command without a channel digit. One
  // nonzero overflow is enough to give "10" after the address, otherwise "00".
  if (rest == "7" && code_ == 0x42028) {
    unsigned any = 0;
    for (unsigned o : overflow_) any |= o ? 1u : 0u;
    return ack + std::to_string(any) + "0";
  }
  int ch = rest.size() >= 2 ? channel(rest[1]) : -1;
  if (ch < 0) return refused;
  const size_t c = static_cast<size_t>(ch);
  if (rest.size() == 2 && rest[0] == '6') {
    count_[c] = 0;
    return ack;
  }
  // Only the last decimal digit is reported, so an overflow of 12 reads "2".
  if (rest.size() == 2 && rest[0] == '7') return ack + std::to_string(overflow_[c] % 10);
  if (rest.size() == 2 && rest[0] == '5') return ack + std::to_string(status_[c]);
  // A third character turns the status query into a write: "$0153" reads channel 3, "$01532" sets
  // it to 2.
  if (rest.size() == 3 && rest[0] == '5' && rest[2] >= '0' && rest[2] <= '9') {
    status_[c] = rest[2] - '0';
    return ack;
  }
  return refused;
}

std::string SerialCounterModule::slot_form(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  char b[32];
  if (lead == '#' && rest.empty()) {
    std::string all = ">";
    for (int64_t v : count_) all += field(v);
    return all;
  }
  // Handled before the channel check because it covers all channels, each in at least four digits,
  // or six when wide.
  if (lead == '$' && rest == "7") {
    std::string all = ack;
    for (unsigned o : overflow_) {
      std::snprintf(b, sizeof b, wide_ ? "%06u" : "%04u", o);
      all += b;
    }
    return all;
  }
  if (rest.size() < 2 || rest[0] != 'C' || rest[1] < '0' || rest[1] > '7') return refused;
  const size_t c = static_cast<size_t>(rest[1] - '0');
  std::string_view op = rest.substr(2);
  if (lead == '#') {
    if (op.empty()) return ">" + field(count_[c]);
    // The reply is built before the count is cleared, and both happen under one lock, so a
    // concurrent set_count() cannot fall between them.
    if (op == "R") {
      std::string r = ">" + field(count_[c]);
      count_[c] = 0;
      return r;
    }
    // Overflow first, then count: 2 and 15 give ">000200000015" when narrow.
    if (op == "V") {
      std::snprintf(b, sizeof b, wide_ ? "%06u" : "%04u", overflow_[c]);
      return ">" + std::string(b) + field(count_[c]);
    }
    return refused;
  }
  if (lead != '$') return refused;
  if (op == "6") {
    // Only the count is cleared; the overflow keeps its value.
    count_[c] = 0;
    return ack;
  }
  if (op == "5") return ack + std::to_string(status_[c]);
  if (op.size() == 2 && op[0] == '5' && op[1] >= '0' && op[1] <= '9') {
    status_[c] = op[1] - '0';
    return ack;
  }
  return refused;
}

}  // namespace ctlio::sim
