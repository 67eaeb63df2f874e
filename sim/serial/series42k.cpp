// sim/serial/series42k.cpp: the 42000-series modules.
#include "sim/serial/series42k.h"

#include <cstdio>
#include <cstdlib>

#include "sim/serial/line_text.h"

namespace ctlio::sim {
namespace {

// Exactly `s.size()` upper-case hex digits, or -1.
long long hexnum(std::string_view s) {
  // Eight digits fill 32 bits, so FFFFFFFF comes back as 4294967295 and cannot be mistaken for the
  // -1 that marks a failure.
  auto v = s.size() <= 8 ? hex_value(s) : std::nullopt;
  return v ? static_cast<long long>(*v) : -1;
}

// Returns the number of analog inputs, with 0 also meaning that the model has none. answer() uses
// it to pick the handler, and the largest count, 21, is the size of reading_.
int input_channels(uint32_t code) {
  switch (code) {
    case 0x42030: return 4;
    case 0x42056: return 7;
    case 0x42067: return 3;
    case 0x42099: return 21;
    case 0x42046: case 0x42084: case 0x64056: case 0x64046: case 0x64084: return 8;
    default: return 0;
  }
}
// 0x42067 is listed here and among the inputs, which is why answer() cannot choose a handler from
// one table alone. Counts must not exceed the eight entries of output_ and start_up_.
int output_channels(uint32_t code) {
  switch (code) {
    case 0x42040: case 0x42081: return 3;
    case 0x42086: case 0x64086: return 4;
    case 0x42090: case 0x64090: return 8;
    case 0x42047: case 0x42067: return 1;
    default: return 0;
  }
}

struct DigitalSheet {
  uint32_t code;
  int out_bits, in_bits, counters;
};
// Widths stay at 32 or below because outputs and inputs are held in 32-bit words. Codes are
// unique, so the order of the rows does not matter.
constexpr DigitalSheet kSheets[] = {
    {0x42079, 16, 0, 0}, {0x42088, 16, 0, 0}, {0x42023, 16, 0, 0}, {0x42048, 16, 0, 0},
    {0x42073, 32, 0, 0}, {0x42038, 8, 8, 8},  {0x42064, 8, 8, 8},  {0x42053, 8, 0, 0},
    {0x42041, 8, 0, 0},  {0x42015, 8, 0, 0},  {0x42009, 8, 0, 0},  {0x42026, 8, 0, 0},
    {0x42096, 6, 0, 0},  {0x42070, 4, 4, 4},  {0x42058, 0, 32, 32}, {0x42057, 0, 16, 16},
    {0x42078, 0, 16, 16}, {0x42074, 0, 16, 16}, {0x42080, 0, 8, 8}, {0x42035, 0, 8, 8},
    {0x42025, 0, 8, 8},
};
const DigitalSheet* sheet(uint32_t code) {
  for (const auto& s : kSheets)
    if (s.code == code) return &s;
  return nullptr;
}

}  // namespace

bool Series42kModule::plays(uint32_t code) {
  return input_channels(code) || output_channels(code) || sheet(code);
}

// Any code is accepted; one that plays() rejects gives a module that refuses every command of
// three or more characters.
Series42kModule::Series42kModule(uint32_t code) : code_(code) {
  reading_.fill("+00.000");
  output_.fill("+00.000");
}

void Series42kModule::set_reading(int channel, std::string text) {
  std::lock_guard l(m_);
  // The text is stored unchecked and sent as it stands. The array has 21 entries for every model,
  // and at() throws for a channel outside it, including a negative one, which wraps to a huge
  // index.
  reading_.at(static_cast<size_t>(channel)) = std::move(text);
}
std::string Series42kModule::output_text(int channel) const {
  std::lock_guard l(m_);
  return output_.at(static_cast<size_t>(channel));
}
double Series42kModule::start_up(int channel) const {
  std::lock_guard l(m_);
  return start_up_.at(static_cast<size_t>(channel));
}
uint32_t Series42kModule::outputs() const {
  std::lock_guard l(m_);
  return outputs_;
}
void Series42kModule::set_inputs(uint32_t levels) {
  std::lock_guard l(m_);
  inputs_.set(levels);
}
void Series42kModule::set_counter(int channel, uint32_t value) {
  std::lock_guard l(m_);
  inputs_.counters.at(static_cast<size_t>(channel)) = value;
}
uint32_t Series42kModule::counter(int channel) const {
  std::lock_guard l(m_);
  return inputs_.counters.at(static_cast<size_t>(channel));
}

// A command is a lead character, two address characters and the rest, which may be empty. The lock
// is held through the handlers, so they must not call the public accessors, which take the same
// non-recursive mutex.
std::optional<std::string> Series42kModule::answer(std::string_view cmd) {
  if (cmd.size() < 3) return std::nullopt;
  std::lock_guard l(m_);
  std::string_view aa = cmd.substr(1, 2), rest = cmd.substr(3);
  // The one module that has an output and inputs: its output commands first.
  if (output_channels(code_) && (code_ != 0x42067 || cmd[0] == '$')) {
    // For 0x42067 a '#' command skips this call and goes straight to the inputs, while '$' is
    // tried here first.
    std::string r = analog_out(aa, rest, cmd[0]);
    // Accepted commands start with '!' or '>', so a leading '?' means refused. A module with
    // inputs then gets a second try in analog_in(); a pure output module returns the refusal.
    if (r[0] != '?' || !input_channels(code_)) return r;
  }
  if (input_channels(code_)) return analog_in(aa, rest, cmd[0]);
  if (sheet(code_)) return digital(aa, rest, cmd[0]);
  return "?" + std::string(aa);
}

std::string Series42kModule::analog_in(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa);
  const int n = input_channels(code_);
  if (lead != '#') return refused;
  if (rest.empty()) {
    std::string all = ">";
    // The readings are joined without a separator, so a receiver can split them only by their
    // fixed width, seven characters for the initial "+00.000".
    for (int c = 0; c < n; ++c) all += reading_[static_cast<size_t>(c)];
    return all;
  }
  if (rest.size() != 1 || rest[0] < '0' || rest[0] >= '0' + n) return refused;
  return ">" + reading_[static_cast<size_t>(rest[0] - '0')];
}

std::string Series42kModule::analog_out(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  const int n = output_channels(code_);
  const bool no_channel = code_ == 0x42047 || code_ == 0x42067;
  char b[32];
  if (code_ == 0x42067) {
    // The output value follows the '7' as seven characters: "7+05.000" stores "+05.000". Only the
    // length is checked, and the text is kept to be echoed by "6".
    if (lead == '$' && rest.size() == 8 && rest[0] == '7') {
      output_[0] = std::string(rest.substr(1));
      return ack;
    }
    if (lead == '$' && rest == "6") return ack + output_[0];
    return refused;
  }
  if (lead == '#') {
    if (no_channel) {
      // Only 0x42047 gets this far without a channel digit. It takes six characters with the point
      // in third place, such as "12.345".
      if (rest.size() != 6 || rest[2] != '.') return refused;
      output_[0] = std::string(rest);
      return ">";
    }
    if (rest.size() < 2 || rest[0] < '0' || rest[0] >= '0' + n) return refused;
    // The first character is the channel and the remainder is the value, so "2+05.000" puts
    // "+05.000" in channel 2. Keeping text instead of a number makes the read-back match what was
    // written.
    output_[static_cast<size_t>(rest[0] - '0')] = std::string(rest.substr(1));
    return ">";
  }
  if (lead != '$' || rest.empty()) return refused;
  if (rest == "2") return ack + "30" + "06" + "0C";  // range 0x30, 9600 baud, format 0x0C
  if (rest == "M") {  // the module name: its model number
    char name[12];
    // Model codes are hex constants that spell the model number, so 0x42090 prints as "42090".
    // Eight digits and the terminator fit the buffer.
    std::snprintf(name, sizeof name, "%X", static_cast<unsigned>(code_));
    return ack + name;
  }
  if ((rest[0] == '6' || rest[0] == '8') && no_channel && rest.size() == 1) return ack + output_[0];
  if (rest.size() != 2 || rest[1] < '0' || rest[1] >= '0' + n) return refused;
  const size_t ch = static_cast<size_t>(rest[1] - '0');
  switch (rest[0]) {
    case '6': case '8': return ack + output_[ch];
    case '4':
      // The output text becomes a number only here; text that does not start with one gives 0.
      start_up_[ch] = std::strtod(output_[ch].c_str(), nullptr);
      return ack;
    case '7':
      // Two decimals are sent, so an output of "+05.126" saved as the start-up value reads back as
      // "+05.13".
      std::snprintf(b, sizeof b, "%+06.2f", start_up_[ch]);
      return ack + b;
    default: return refused;
  }
}

std::string Series42kModule::digital(std::string_view aa, std::string_view rest, char lead) {
  const std::string refused = "?" + std::string(aa), ack = "!" + std::string(aa);
  // answer() calls this only after sheet() has found the code, so the pointer is not null.
  const DigitalSheet& s = *sheet(code_);
  const int digits = s.out_bits > 16 ? 8 : s.out_bits > 8 ? 4 : s.out_bits > 4 ? 2 : 1;
  if (s.out_bits && lead == '@') {
    long long v = rest.size() == static_cast<size_t>(digits) ? hexnum(rest) : -1;
    // Bits above the module's width are refused, not dropped: with 6 outputs "3F" passes, but "40"
    // shifted right by 6 leaves 1. At 32 bits the eight digits cannot exceed the width.
    if (v < 0 || (s.out_bits < 32 && (v >> s.out_bits) != 0)) return refused;
    outputs_ = static_cast<uint32_t>(v);
    return ">";
  }
  if (s.out_bits && lead == '#' && rest.size() == 4 && rest[0] >= 'A' && rest[0] <= 'D' && rest[2] == '0') {
    // The letter picks a group of eight and the digit a bit in it: "B301" gives 1 * 8 + 3 = 11 and
    // switches it on. The check below keeps the shift inside the word.
    int bit = (rest[0] - 'A') * 8 + (rest[1] - '0');
    if (rest[1] < '0' || rest[1] > '7' || bit >= s.out_bits || (rest[3] != '0' && rest[3] != '1')) return refused;
    outputs_ = rest[3] == '1' ? outputs_ | (1u << bit) : outputs_ & ~(1u << bit);
    return ">";
  }
  // With 32 counters the channel takes two hex digits, "00" to "1F"; with 16 or fewer, one digit
  // is enough.
  const size_t cd = s.counters > 16 ? 2 : 1;
  if (s.counters && lead == '#' && rest.size() == cd) {
    long long ch = hexnum(rest);
    if (ch < 0 || ch >= s.counters) return refused;
    char b[16];
    // The reply has room for 16 bits in five decimal digits, so a count of 65536 is sent as 00000
    // while the stored counter keeps its value.
    std::snprintf(b, sizeof b, "%05u", inputs_.counters[static_cast<size_t>(ch)] & 0xFFFF);
    return ack + b;
  }
  if (lead != '$') return refused;
  // Builds the reply for both current and latched inputs, which therefore share one layout. It
  // starts with '!' without the address, and an empty string tells the caller to refuse.
  auto fields = [&](uint32_t in) -> std::string {
    if (code_ == 0x42048) return "";
    if (s.out_bits > 16) return "!" + hex_text(outputs_, 8);
    if (s.out_bits > 8) return "!" + hex_text(outputs_, 4) + "00";
    if (s.out_bits && s.in_bits) return "!" + hex_text(outputs_, 2) + hex_text(in, 2) + "00";
    if (s.out_bits) return "!" + hex_text(outputs_, 2) + "0000";
    if (s.in_bits > 16) return "!" + hex_text(in, 8);
    if (s.in_bits > 8) return "!" + hex_text(in, 4) + "00";
    return "!" + hex_text(in, 2) + "0000";
  };
  if (rest == "6") {
    std::string f = fields(inputs_.levels);
    return f.empty() ? refused : f;
  }
  if (s.in_bits && rest.size() == 2 && rest[0] == 'L' && (rest[1] == '0' || rest[1] == '1'))
    return fields(inputs_.latched(rest[1] == '1'));
  // This clears the latches and leaves the counters; "C" followed by a channel, below, does the
  // reverse for one counter.
  if (rest == "C") {
    inputs_.clear_latches();
    return ack;
  }
  if (s.counters && rest.size() == 1 + cd && rest[0] == 'C') {
    long long ch = hexnum(rest.substr(1));
    if (ch < 0 || ch >= s.counters) return refused;
    inputs_.counters[static_cast<size_t>(ch)] = 0;
    return ack;
  }
  return refused;
}

}  // namespace ctlio::sim
