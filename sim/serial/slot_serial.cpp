// sim/serial/slot_serial.cpp: the slot serial I/O modules.
#include "sim/serial/slot_serial.h"

#include <cstdio>
#include <cstdlib>

#include "sim/serial/line_text.h"

namespace ctlio::sim {
namespace {

// Exactly `s.size()` upper-case hex digits, or -1.
long long hexnum(std::string_view s) {
  auto v = s.size() <= 8 ? hex_value(s) : std::nullopt;
  // This helper and the tables below have internal linkage, so the same names in another source
  // file do not clash.
  return v ? static_cast<long long>(*v) : -1;
}

// Exactly `s.size()` upper-case hex digits, or -1.
// What each digital module has, as its data sheet lists it.
struct DigitalSheet {
  uint32_t code;
  int out_bits;   // output width (0: none)
  int in_bits;    // input width (0: none)
  int counters;   // input counters
  // The flag is exclusive: digital() takes output writes only with '@' when it is set and only
  // with '#' when it is not.
  bool at_form;   // outputs written with '@'
};
// A row with at_form needs a width that is a multiple of four, because its digit count is out_bits
// / 4. The '#' rows stay at 16 outputs or fewer, as their single-bit command names the bit with
// one hex digit.
constexpr DigitalSheet kSheets[] = {
    {0x5079, 16, 0, 0, false}, {0x5024, 16, 16, 0, false}, {0x5048, 16, 0, 0, false},
    {0x5088, 16, 0, 0, false}, {0x5071, 16, 16, 0, true},  {0x5073, 32, 0, 0, true},
    {0x6073, 32, 0, 0, true},  {0x5038, 8, 8, 8, false},   {0x5064, 8, 8, 8, false},
    {0x5053, 8, 0, 0, false},  {0x5041, 8, 0, 0, false},   {0x5015, 8, 0, 0, false},
    {0x5009, 8, 0, 0, false},  {0x5026, 8, 0, 0, false},   {0x5069, 8, 8, 0, false},
    {0x5096, 6, 0, 0, false},  {0x5070, 4, 4, 4, false},   {0x4070, 4, 0, 0, false},
    {0x4096, 6, 0, 0, false},  {0x5058, 0, 32, 32, false}, {0x6058, 0, 32, 32, false},
    {0x5057, 0, 16, 16, false}, {0x5078, 0, 16, 16, false}, {0x5074, 0, 16, 16, false},
    {0x5080, 0, 8, 8, false},  {0x5035, 0, 8, 8, false},
};
const DigitalSheet* sheet(uint32_t code) {
  for (const auto& s : kSheets)
    if (s.code == code) return &s;
  return nullptr;
}

// Zero means no analog inputs. Counts must stay within the eight entries of reading_, alarm_ and
// alarm_status_, which the handlers index without a bounds check.
int input_channels(uint32_t code) {
  switch (code) {
    case 0x5030: case 0x5075: case 0x4030: return 4;
    case 0x5099: case 0x5046: case 0x6099: case 0x4046: return 8;
    default: return 0;
  }
}
int output_channels(uint32_t code) {
  switch (code) {
    case 0x5040: case 0x5081: return 2;
    case 0x5086: case 0x6086: return 4;
    default: return 0;
  }
}

}  // namespace

bool SlotSerialModule::plays(uint32_t code) {
  return input_channels(code) || output_channels(code) || sheet(code);
}

SlotSerialModule::SlotSerialModule(uint32_t code, int slot) : code_(code), slot_(slot) {
  // The kind is settled once, and reply() relies on it. No code appears in two tables, so the
  // order of the tests does not affect the result.
  kind_ = input_channels(code) ? Kind::Input : output_channels(code) ? Kind::Output
                                 : sheet(code)   ? Kind::Digital : Kind::Unknown;
  reading_.fill("+00.000");
}

void SlotSerialModule::set_reading(int channel, std::string text) {
  std::lock_guard l(m_);
  // at() throws for a channel outside the eight entries, but accepts one that the model itself
  // does not have.
  reading_.at(static_cast<size_t>(channel)) = std::move(text);
}
double SlotSerialModule::output(int channel) const {
  std::lock_guard l(m_);
  return output_.at(static_cast<size_t>(channel));
}
double SlotSerialModule::start_up(int channel) const {
  std::lock_guard l(m_);
  return start_up_.at(static_cast<size_t>(channel));
}
char SlotSerialModule::alarm_mode(int channel, bool high) const {
  std::lock_guard l(m_);
  // The bool serves as the index: entry 0 is the low alarm and entry 1 the high one. analog_in()
  // uses the same order when it changes them.
  return alarm_.at(static_cast<size_t>(channel))[high].mode;
}
bool SlotSerialModule::alarm_enabled(int channel, bool high) const {
  std::lock_guard l(m_);
  return alarm_.at(static_cast<size_t>(channel))[high].enabled;
}
std::string SlotSerialModule::alarm_limit(int channel, bool high) const {
  std::lock_guard l(m_);
  return alarm_.at(static_cast<size_t>(channel))[high].limit;
}
std::string SlotSerialModule::alarm_connection(int channel, bool high) const {
  std::lock_guard l(m_);
  return alarm_.at(static_cast<size_t>(channel))[high].connection;
}
void SlotSerialModule::set_alarm_status(int channel, int low, int high) {
  std::lock_guard l(m_);
  // The reply writes both numbers in decimal with nothing between them, so only single-digit
  // values keep it at two characters.
  alarm_status_.at(static_cast<size_t>(channel)) = {low, high};
}
uint32_t SlotSerialModule::outputs() const {
  std::lock_guard l(m_);
  return outputs_;
}
void SlotSerialModule::set_inputs(uint32_t levels) {
  std::lock_guard l(m_);
  inputs_.set(levels);
}
uint32_t SlotSerialModule::counter(int channel) const {
  std::lock_guard l(m_);
  return inputs_.counters.at(static_cast<size_t>(channel));
}
void SlotSerialModule::set_counter(int channel, uint32_t value) {
  std::lock_guard l(m_);
  inputs_.counters.at(static_cast<size_t>(channel)) = value;
}

std::optional<std::string> SlotSerialModule::answer(std::string_view cmd) {
  // Not this slot: another module on the link answers.
  if (cmd.size() < 5 || cmd[3] != 'S' || cmd[4] != static_cast<char>('0' + slot_)) return std::nullopt;
  std::lock_guard l(m_);
  // The address, slot mark and slot digit take five characters with the lead, so a bare "#AAS3"
  // leaves an empty rest, the request for all channels. The handlers run under the lock taken here
  // and must not take it again.
  return reply(cmd.substr(1, 2), cmd.substr(5), cmd[0]);
}

std::string SlotSerialModule::reply(std::string_view aa, std::string_view rest, char lead) {
  switch (kind_) {
    case Kind::Input: return analog_in(aa, rest, lead);
    case Kind::Output: return analog_out(aa, rest, lead);
    case Kind::Digital: return digital(aa, rest, lead);
    default: return "?" + std::string(aa);
  }
}

std::string SlotSerialModule::analog_in(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  const int n = input_channels(code_);
  // 0x5075 reads a single channel with '$' where the others use '#'. The all-channel read below
  // uses '#' for every model.
  const char read_lead = code_ == 0x5075 ? '$' : '#';
  if (lead == '#' && rest.empty()) {
    std::string all = ">";
    for (int c = 0; c < n; ++c) all += reading_[static_cast<size_t>(c)];
    return all;
  }
  if (rest.size() < 2 || rest[0] != 'C' || rest[1] < '0' || rest[1] >= '0' + n) return refused;
  const size_t ch = static_cast<size_t>(rest[1] - '0');
  std::string_view sub = rest.substr(2);
  if (lead == read_lead && sub.empty()) return ">" + reading_[ch];
  // Everything past this point is an alarm command, which needs '$' and some text after the
  // channel.
  if (lead != '$' || sub.empty()) return refused;
  // Low comes before high, so a status of {0, 1} is sent as "01".
  if (sub == "S") return ack + std::to_string(alarm_status_[ch][0]) + std::to_string(alarm_status_[ch][1]);
  if (sub.size() < 2 || (sub[1] != 'H' && sub[1] != 'L')) return refused;
  // The second character picks the side, H or L. The reference points into alarm_, so the
  // assignments below change the module's lasting state.
  Alarm& a = alarm_[ch][sub[1] == 'H'];
  std::string_view tail = sub.substr(2);
  // Acknowledged without changing the mode, the limit or the status.
  if (sub[0] == 'C' && tail.empty()) return ack;
  if (sub[0] == 'R' && tail == "U") return ack + a.limit;
  if (sub[0] != 'A') return refused;
  if (tail.empty()) return ack + a.mode;
  // The length of the tail tells the settings apart: one character for the mode, two for the
  // switch, five for the connection and eight for the limit.
  if (tail.size() == 1 && (tail[0] == 'D' || tail[0] == 'M' || tail[0] == 'L')) {
    a.mode = tail[0];
    return ack;
  }
  if (tail.size() == 2 && tail[0] == 'E' && (tail[1] == 'E' || tail[1] == 'D')) {
    // The switch is separate from the mode: "EE" turns the alarm on and "ED" turns it off, and the
    // mode letter stays as it was.
    a.enabled = tail[1] == 'E';
    return ack;
  }
  // After the U come a sign and six characters, so "U+050.00" stores "+050.00". Only the sign and
  // the length are checked.
  if (tail.size() == 8 && tail[0] == 'U' && (tail[1] == '+' || tail[1] == '-')) {
    a.limit = std::string(tail.substr(1));
    return ack;
  }
  if (tail.size() == 5 && tail.substr(0, 2) == "CS" && tail[3] == 'C') {
    // "CS2C5" is stored as "S2C5". Both places take any character, so the initial "S*C*" can be
    // written back too.
    a.connection = "S" + std::string(1, tail[2]) + "C" + std::string(1, tail[4]);
    return ack;
  }
  return refused;
}

std::string SlotSerialModule::analog_out(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  const int n = output_channels(code_);
  if (rest.size() < 2 || rest[0] != 'C' || rest[1] < '0' || rest[1] >= '0' + n) return refused;
  const size_t ch = static_cast<size_t>(rest[1] - '0');
  std::string_view sub = rest.substr(2);
  char b[32];
  if (lead == '#') {
    if (sub.size() != 7 || (sub[0] != '+' && sub[0] != '-')) return refused;
    // strtod() needs a terminated string, which a view does not promise, hence the copy. Text with
    // no number after the sign sets the output to 0.
    output_[ch] = std::strtod(std::string(sub).c_str(), nullptr);
    return ">";
  }
  if (lead != '$' || sub.size() != 1) return refused;
  switch (sub[0]) {
    // The output is kept as a number and formatted again, seven characters wide: 5 reads back as
    // "+05.000".
    case '6': std::snprintf(b, sizeof b, "%+07.3f", output_[ch]); return ack + b;
    case 'B': return ack + "3" + std::to_string(ch) + "0C";  // range 0x3c, format 0x0C
    // The full value is saved and the output is left alone; rounding to two decimals happens only
    // in the '7' reply.
    case '4': start_up_[ch] = output_[ch]; return ack;
    case '7': std::snprintf(b, sizeof b, "%+06.2f", start_up_[ch]); return ack + b;
    default: return refused;
  }
}

std::string SlotSerialModule::digital(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  // reply() comes here only for Kind::Digital, which the constructor sets when sheet() finds the
  // code, so the pointer is not null.
  const DigitalSheet& s = *sheet(code_);
  const int out_digits = s.out_bits > 16 ? 8 : s.out_bits > 8 ? 4 : s.out_bits > 4 || s.at_form ? 2 : 1;
  // Shifting a 32-bit one by 32 is undefined, so the full width is handled apart. Six outputs give
  // 0x3F.
  const uint32_t out_mask = s.out_bits >= 32 ? 0xFFFFFFFFu : (1u << s.out_bits) - 1;
  if (s.out_bits && lead == '@' && s.at_form) {
    if (rest.size() == 5 && rest.substr(0, 2) == "SC") {  // one bit
      // Two hex digits name the bit and one gives its level, so "SC0B1" switches on bit 11. The
      // bit is checked against the width before it is used as a shift.
      long long bit = hexnum(rest.substr(2, 2)), v = hexnum(rest.substr(4, 1));
      if (bit < 0 || bit >= s.out_bits || v < 0 || v > 1) return refused;
      outputs_ = v ? outputs_ | (1u << bit) : outputs_ & ~(1u << bit);
      return ">";
    }
    // Sixteen outputs take exactly four digits and 32 take eight, so the value cannot exceed the
    // width and needs no mask check.
    long long v = rest.size() == static_cast<size_t>(s.out_bits / 4) ? hexnum(rest) : -1;
    if (v < 0) return refused;
    outputs_ = static_cast<uint32_t>(v);
    return ">";
  }
  if (s.out_bits && !s.at_form && lead == '#' && rest.size() >= 3 && rest.substr(0, 2) == "00") {
    std::string_view data = rest.substr(2);
    if (out_digits == 1) {
      // Modules with four outputs still send two characters, the first of which must be 0: "0A" is
      // cut to "A" before the length check.
      if (data.size() != 2 || data[0] != '0') return refused;
      data.remove_prefix(1);
    }
    long long v = data.size() == static_cast<size_t>(out_digits) ? hexnum(data) : -1;
    // Bits beyond the width refuse the whole write and leave the outputs unchanged, as "40" does
    // with six outputs.
    if (v < 0 || (static_cast<uint32_t>(v) & ~out_mask)) return refused;
    outputs_ = static_cast<uint32_t>(v);
    return ">";
  }
  if (s.out_bits && !s.at_form && lead == '#' && rest.size() == 4 && rest[0] == '1' && rest[2] == '0') {
    // The leading '1' separates this from the whole-word form, which starts with "00". "1B01"
    // switches on bit 11.
    long long bit = hexnum(rest.substr(1, 1)), v = hexnum(rest.substr(3, 1));
    if (bit < 0 || bit >= s.out_bits || v < 0 || v > 1) return refused;
    outputs_ = v ? outputs_ | (1u << bit) : outputs_ & ~(1u << bit);
    return ">";
  }
  const int counter_digits = s.counters > 16 ? 2 : 1;
  if (s.counters && lead == '#' && rest.size() == static_cast<size_t>(1 + counter_digits) && rest[0] == 'C') {
    long long ch = hexnum(rest.substr(1));
    if (ch < 0 || ch >= s.counters) return refused;
    char b[16];
    // Only the low 16 bits are sent: a count of 70000 reads as 04464, while counter() still
    // returns the full value.
    std::snprintf(b, sizeof b, "%05u", inputs_.counters[static_cast<size_t>(ch)] & 0xFFFF);
    return ack + b;
  }
  if (lead != '$') return refused;
  if (rest == "6") {
    const uint32_t in = inputs_.levels;
    // These models have layouts of their own. 0x5071 and 0x5024 must be caught here, since the
    // general case for more than eight outputs would leave out their inputs.
    switch (code_) {
      case 0x5071: return ack + hex_text(outputs_, 4) + hex_text(in, 4);
      case 0x5073: case 0x6073: return ack + hex_text(outputs_, 8);
      // Outputs and inputs share one word, so a bit reads as set when either is on: outputs 0001
      // with inputs 0100 give 0101.
      case 0x5024: return ack + hex_text(outputs_ | in, 4) + "00";
      case 0x5070: return ack + hex_text(outputs_, 2) + hex_text(in, 2) + "00";
      case 0x5058: case 0x6058: return ack + hex_text(in, 8);
      default: break;
    }
    if (s.out_bits > 8) return ack + hex_text(outputs_, 4) + "00";
    if (s.out_bits && s.in_bits) return ack + hex_text(outputs_, 2) + hex_text(in, 2) + "00";
    if (s.out_bits) return ack + hex_text(outputs_, 2) + "0000";
    if (s.in_bits > 8) return ack + hex_text(in, 4) + "00";
    return ack + hex_text(in, 2) + "0000";
  }
  if (s.counters && rest.size() == static_cast<size_t>(1 + counter_digits) && rest[0] == 'C') {
    long long ch = hexnum(rest.substr(1));
    // 0x5035 lets its counters be read but refuses to clear them, and it refuses the latch clear
    // below as well.
    if (ch < 0 || ch >= s.counters || code_ == 0x5035) return refused;
    inputs_.counters[static_cast<size_t>(ch)] = 0;
    return ack;
  }
  if (s.counters && rest == "C" && code_ != 0x5035) {
    inputs_.clear_latches();
    return ack;
  }
  // Latches are offered only where there are counters, so 0x5069, which has inputs but no
  // counters, is refused. Unlike the "6" reply, these replies do not carry the address.
  if (s.in_bits && s.counters && rest.size() == 2 && rest[0] == 'L' && (rest[1] == '0' || rest[1] == '1')) {
    const uint32_t l = inputs_.latched(rest[1] == '1');
    switch (code_) {
      case 0x5058: case 0x6058: return "!" + hex_text(l, 8);
      // The first two digits, where the "6" reply has the outputs, are fixed at 00 here.
      case 0x5038: case 0x5064: return "!00" + hex_text(l, 2) + "00";
      case 0x5070: return "!000" + hex_text(l, 1) + "00";
      default: break;
    }
    // Only modules without outputs are left by now, with 16 or 8 inputs.
    return s.in_bits > 8 ? "!" + hex_text(l, 4) + "00" : "!" + hex_text(l, 2) + "0000";
  }
  return refused;
}

}  // namespace ctlio::sim
