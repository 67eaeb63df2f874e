// sim/serial/analog_module.cpp: remote analog modules.
#include "sim/serial/analog_module.h"

#include <charconv>
#include <cmath>

#include "sim/serial/line_text.h"

namespace ctlio::sim {
namespace {

// Plays remote analog modules that answer text commands, with kKinds giving each code its number
// of inputs and outputs. Test code sets inputs and looks at outputs through the locked accessors,
// while command() answers the line. It handles readings and a few module-specific requests first,
// then tries the output, alarm and mapping commands in that order for the codes that have them. An
// empty optional means the command was not understood, and from a helper it lets the next one try.
// The parsers skip the first three characters, so a command must have at least that many.
struct Kind {
  uint16_t code;
  int inputs, outputs;
};
// What each module has on its terminals.
constexpr Kind kKinds[] = {
    {0x3083, 8, 0}, {0x1099, 8, 0}, {0x1046, 8, 0}, {0x3099, 8, 0}, {0x3046, 8, 0}, {0x3084, 8, 0},
    {0x3056, 6, 0}, {0x3075, 3, 0}, {0x3007, 1, 0}, {0x3020, 1, 0}, {0x3030, 1, 0}, {0x3085, 1, 0},
    {0x3067, 1, 1}, {0x3047, 0, 1}, {0x3040, 0, 3}, {0x3086, 0, 4},
};

const Kind* kind_of(uint16_t code) {
  for (const auto& k : kKinds)
    if (k.code == code) return &k;
  return nullptr;
}

bool alarm_module(uint16_t code) {
  return code == 0x3083 || code == 0x3007 || code == 0x3020 || code == 0x3085 || code == 0x3067;
}

// The sign is taken off by hand because from_chars does not accept a plus. The fixed format
// refuses exponents, and trailing text makes the whole number invalid.
std::optional<double> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') s.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return neg ? -v : v;
}

std::optional<int> hex_int(std::string_view s) {
  // Seven hexadecimal digits are 28 bits, so the result fits a positive int.
  auto v = s.size() <= 7 ? hex_value(s) : std::nullopt;
  return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
}

}  // namespace

bool AnalogRemote::knows(uint16_t code) { return kind_of(code) != nullptr; }

AnalogRemote::AnalogRemote(int address, uint16_t code) : RemoteModule(address, code) {
  if (const Kind* k = kind_of(code)) {
    inputs_ = k->inputs;
    outputs_ = k->outputs;
  }
  if (code == 0x3086 || code == 0x3067) out_fs_ = 10.0;
}

void AnalogRemote::set_input(int channel, double value, Condition c) {
  std::lock_guard lock(m_);
  // Channels the module lacks are ignored without an error, so callers that need to report one
  // must compare with inputs() first.
  if (channel < 0 || channel >= inputs_) return;
  in_[static_cast<size_t>(channel)] = value;
  cond_[static_cast<size_t>(channel)] = c;
}

void AnalogRemote::set_full_scale(double input_fs, double output_fs) {
  std::lock_guard lock(m_);
  in_fs_ = input_fs;
  out_fs_ = output_fs;
}

void AnalogRemote::set_thermocouple_open(bool open) {
  std::lock_guard lock(m_);
  tc_open_ = open;
}

void AnalogRemote::set_digital_input(int value) {
  std::lock_guard lock(m_);
  di_ = value & 0xF;
}

void AnalogRemote::add_events(int n) {
  std::lock_guard lock(m_);
  events_ += n;
}

double AnalogRemote::output(int ch) {
  std::lock_guard lock(m_);
  // Channels outside the module's outputs read as 0.0, which keeps the index inside the array.
  return ch >= 0 && ch < outputs_ ? out_[static_cast<size_t>(ch)] : 0.0;
}
double AnalogRemote::safe_value(int ch) {
  std::lock_guard lock(m_);
  return ch >= 0 && ch < outputs_ ? safe_[static_cast<size_t>(ch)] : 0.0;
}
double AnalogRemote::power_on_value(int ch) {
  std::lock_guard lock(m_);
  return ch >= 0 && ch < outputs_ ? power_on_[static_cast<size_t>(ch)] : 0.0;
}
int AnalogRemote::digital_outputs() {
  std::lock_guard lock(m_);
  return do_;
}
int AnalogRemote::led() {
  std::lock_guard lock(m_);
  return led_;
}
bool AnalogRemote::mapping_enabled() {
  std::lock_guard lock(m_);
  return mapping_;
}

// last_ is left alone, so where a module has both commands, $6 still tells the last commanded
// value while $8 tells the safe value now on the output.
void AnalogRemote::apply_safe_values() {
  out_ = safe_;
  do_ = do_safe_;
}

void AnalogRemote::apply_power_on_values() {
  out_ = power_on_;
  // Copied here too, so that $6 and $8 agree until the next output command.
  last_ = power_on_;
  do_ = do_power_on_;
}

std::string AnalogRemote::reading(int ch) const {
  // Keeps the low two bits; values 0 and 3 both end in the plain fixed-point text.
  int format = data_format() & 3;
  Condition c = cond_[static_cast<size_t>(ch)];
  double v = in_[static_cast<size_t>(ch)];
  // The input condition goes before the number: an under-range input gives the same text in all
  // formats, an over-range one has a text per format.
  if (c == Condition::Under) return "-0000";
  if (c == Condition::Over) return format == 1 ? "+999.99" : format == 2 ? "7FFF" : "+9999";
  if (format == 1) return remote_fixed(v / in_fs_ * 100.0, 7, 2, true);
  if (format == 2) {
    // Full scale maps to 32767. With a full scale of 10, an input of 5 gives 16383.5, rounded to
    // 16384 or 4000 in hexadecimal; -5 gives C000, as the casts keep the low 16 bits of the
    // negative number.
    long raw = std::lround(v / in_fs_ * 32767.0);
    return remote_hex(static_cast<uint16_t>(static_cast<int16_t>(raw)), 4);
  }
  return remote_fixed(v, 7, 3, true);
}

std::string AnalogRemote::output_text(double v, bool readback) const {
  if (code() == 0x3086 || code() == 0x3067) return remote_fixed(v, 7, 3, true);
  // Without readback the text is in format 0 whatever the module is set to, which is how safe and
  // power-on values are reported.
  int format = readback ? data_format() & 3 : 0;
  if (format == 1) return "+" + remote_fixed(v / out_fs_ * 100.0, 6, 2, false);
  // Outputs use 4095 steps: 5 of a full scale of 10 is 2047.5, rounded to 2048 and sent as 800.
  if (format == 2) return remote_hex(static_cast<uint32_t>(std::lround(v / out_fs_ * 4095.0)), 3);
  return remote_fixed(v, 6, 3, false);
}

// Tells the format by the shape of the text and does not look at data_format. With a full scale of
// 10, "800" is 2048 / 4095 * 10, about 5.001, while "+050.00" is half of full scale and "05.000"
// is taken as it stands.
std::optional<double> AnalogRemote::parse_output(std::string_view s) const {
  if (code() == 0x3086 || code() == 0x3067) {
    if (s.size() != 7 || (s[0] != '+' && s[0] != '-')) return std::nullopt;
    return number(s);
  }
  if (s.size() == 3) {
    auto raw = hex_int(s);
    if (!raw) return std::nullopt;
    return *raw / 4095.0 * out_fs_;
  }
  if (s.size() == 7 && s[0] == '+') {
    auto pct = number(s.substr(1));
    if (!pct) return std::nullopt;
    return *pct / 100.0 * out_fs_;
  }
  if (s.size() == 6 && s[2] == '.') return number(s);
  return std::nullopt;
}

std::optional<std::string> AnalogRemote::output_command(std::string_view c) {
  char lead = c[0];
  std::string_view rest = c.substr(3);
  size_t ch = 0;
  bool multi = outputs_ > 1;
  // Commands that name a channel carry it first.
  auto channel = [&](std::string_view& r) {
    // Single-output modules send no channel digit, so the text is left whole and ch stays 0.
    if (!multi) return true;
    if (r.empty() || r[0] < '0' || r[0] - '0' >= outputs_) return false;
    ch = static_cast<size_t>(r[0] - '0');
    r.remove_prefix(1);
    return true;
  };
  if (code() == 0x3067) {
    if (lead == '$' && rest.size() == 8 && rest[0] == '7') {
      auto v = parse_output(rest.substr(1));
      if (!v) return std::nullopt;
      // Tested after parsing, so a malformed value gets no answer even while tripped, and a valid
      // one is refused with the output unchanged.
      if (tripped()) return refused();
      out_[0] = last_[0] = *v;
      return ack();
    }
    if (lead == '$' && rest == "6") return ack() + output_text(last_[0], true);
    return std::nullopt;
  }
  if (lead == '#') {
    std::string_view r = rest;
    if (!channel(r)) return std::nullopt;
    auto v = parse_output(r);
    if (!v) return std::nullopt;
    if (tripped()) return refused();
    out_[ch] = last_[ch] = *v;
    return std::string(">");
  }
  if (rest.empty()) return std::nullopt;
  char op = rest[0];
  std::string_view r = rest.substr(1);
  // Text left over after the channel makes the command invalid.
  if (!channel(r) || !r.empty()) return std::nullopt;
  if (lead == '$' && (op == '6' || op == '8')) return ack() + output_text(op == '6' ? last_[ch] : out_[ch], true);
  if (lead == '~' && op == '5') {
    // Stores what is on the output now, so the wanted value has to be sent first. Command $4 does
    // the same for the power-on value.
    safe_[ch] = out_[ch];
    return ack();
  }
  if (lead == '~' && op == '4') return ack() + output_text(safe_[ch], false);
  if (lead == '$' && op == '4') {
    power_on_[ch] = out_[ch];
    return ack();
  }
  if (lead == '$' && op == '7' && code() == 0x3086) return ack() + output_text(power_on_[ch], false);
  return std::nullopt;
}

std::optional<std::string> AnalogRemote::alarm_command(std::string_view c) {
  std::string_view r = c.substr(3);
  bool wide = code() == 0x3083;
  // The third character is the power-on state and the fifth the safe state: 50201 stores 2 and 1.
  if (c[0] == '~' && !wide && code() != 0x3067 && r.size() == 5 && r.substr(0, 2) == "50" && r[3] == '0' &&
      r[2] >= '0' && r[2] <= '3' && r[4] >= '0' && r[4] <= '3') {
    do_power_on_ = r[2] - '0';
    do_safe_ = r[4] - '0';
    return ack();
  }
  if (c[0] != '@') return std::nullopt;
  if (r.starts_with("DO")) {
    std::string_view v = r.substr(2);
    std::optional<int> value;
    // The wide module takes two hexadecimal digits up to 3F. The others use just the second digit,
    // 0 to 3, and for 0x3067 a leading 1 is accepted but not stored.
    if (wide && v.size() == 2) value = hex_int(v);
    else if (!wide && v.size() == 2 && (v[0] == '0' || (code() == 0x3067 && v[0] == '1')) && v[1] >= '0' && v[1] <= '3')
      value = v[1] - '0';
    if (!value || *value > (wide ? 0x3F : 3)) return std::nullopt;
    if (tripped()) return refused();
    do_ = *value;
    return ack();
  }
  if (r == "DI") {
    if (wide) return ack() + remote_hex(static_cast<uint32_t>(do_), 2);
    // Outputs are written as two binary digits, high bit first, so a state of 2 becomes "10";
    // 0x3067 sends a 0 and one hexadecimal digit.
    std::string bits = code() == 0x3067 ? std::string("0") + remote_hex(static_cast<uint32_t>(do_), 1)
                                        : std::string(1, char('0' + ((do_ >> 1) & 1))) + char('0' + (do_ & 1));
    return ack() + (alarm_on_ ? "1" : "0") + bits + "0" + remote_hex(static_cast<uint32_t>(di_), 1);
  }
  if (!wide && r.size() == 3 && r.substr(0, 2) == "EA" && (r[2] == 'L' || r[2] == 'M')) {
    alarm_on_ = true;
    alarm_mode_ = r[2];
    return ack();
  }
  if (!wide && (r == "DA" || r == "CA")) {
    // CA is acknowledged but changes no state; DA also switches the alarm off.
    if (r == "DA") alarm_on_ = false;
    return ack();
  }
  if (wide && r.size() == 4 && (r[0] == 'D' || r[0] == 'C') && (r[1] == 'H' || r[1] == 'L') && r[2] == 'C' &&
      hex_digit_value(r[3]) >= 0 && hex_digit_value(r[3]) < 8)
    return ack();
  // The limit is checked as a number but kept as text, so the read command returns it exactly as
  // it was sent.
  if ((r.starts_with("HI") || r.starts_with("LO")) && r.size() == (wide ? 14u : 9u)) {
    std::string_view v = r.substr(2, 7);
    if (!number(v)) return std::nullopt;
    (r[0] == 'H' ? alarm_hi_ : alarm_lo_) = std::string(v);
    if (wide) alarm_mode_ = r[11];
    return ack();
  }
  if (r.size() == (wide ? 3u : 2u) && r[0] == 'R' && (r[1] == 'H' || r[1] == 'L'))
    return ack() + (r[1] == 'H' ? alarm_hi_ : alarm_lo_) + alarm_mode_ + "O0";
  if (!wide && r == "RE") return ack() + remote_fixed(events_, 5, 0, false);
  if (!wide && r == "CE") {
    events_ = 0;
    return ack();
  }
  return std::nullopt;
}

std::optional<std::string> AnalogRemote::mapping_command(std::string_view c) {
  char lead = code() == 0x3085 ? '$' : '@';
  if (c[0] != lead) return std::nullopt;
  std::string_view r = c.substr(3);
  if (r == "A1" || r == "A0") {
    mapping_ = r[1] == '1';
    return ack();
  }
  if (r == "A") return ack() + (mapping_ ? "1" : "0");
  // Two numbers of seven characters each, without a separator.
  auto pair_ok = [](std::string_view p) { return p.size() == 14 && number(p.substr(0, 7)) && number(p.substr(7)); };
  if (r.size() == 15 && (r[0] == '6' || r[0] == '7') && pair_ok(r.substr(1))) {
    (r[0] == '6' ? map_source_ : map_target_) = std::string(r.substr(1));
    return ack();
  }
  // Setting uses 6 and 7 on both modules, but reading back uses 3 and 5 on 0x3085.
  char read_source = code() == 0x3085 ? '3' : '6', read_target = code() == 0x3085 ? '5' : '7';
  if (r.size() == 1 && r[0] == read_source) return ack() + map_source_;
  if (r.size() == 1 && r[0] == read_target) return ack() + map_target_;
  return std::nullopt;
}

std::optional<std::string> AnalogRemote::command(std::string_view c) {
  std::string_view rest = c.substr(3);
  // Placed before the output commands, so a bare # reads the inputs of 0x3067, which has both. A #
  // command that matches neither form falls through to the later handlers.
  if (inputs_ > 0 && c[0] == '#') {
    if (rest.empty()) {
      std::string all = ">";
      for (int i = 0; i < inputs_; ++i) all += reading(i);
      return all;
    }
    if (inputs_ > 1 && rest.size() == 1 && rest[0] >= '0' && rest[0] - '0' < inputs_)
      return ">" + reading(rest[0] - '0');
  }
  // Sends all eight inputs as raw hexadecimal whatever the data format, and without looking at the
  // input conditions.
  if (code() == 0x3099 && c[0] == '$' && rest == "A") {
    std::string raw = ">";
    for (int i = 0; i < 8; ++i)
      raw += remote_hex(static_cast<uint16_t>(static_cast<int16_t>(std::lround(in_[static_cast<size_t>(i)] / in_fs_ * 32767.0))), 4);
    return raw;
  }
  if (code() == 0x3007 && c[0] == '$' && rest == "B") return ack() + (tc_open_ ? "1" : "0");
  if (code() == 0x3067 && c[0] == '$') {
    if (rest.size() == 2 && rest[0] == '3' && (rest[1] == '0' || rest[1] == '1')) {
      led_ = rest[1] - '0';
      return ack();
    }
    // Acknowledged without touching the LED state.
    if (rest.size() == 3 && rest.substr(0, 2) == "33" && rest[2] == '0') return ack();
    if (rest == "3") return ack() + char('0' + led_);
  }
  if ((code() == 0x3075 || code() == 0x3030) && c[0] == '$') {
    if (rest.size() == 2 && rest[0] == '8' && rest[1] >= '0' && rest[1] <= '2') {
      led_ = rest[1] - '0';
      return ack();
    }
    if (rest == "8") return ack() + char('0' + led_);
  }
  if (outputs_ > 0)
    if (auto r = output_command(c)) return r;
  if (alarm_module(code()))
    if (auto r = alarm_command(c)) return r;
  if (code() == 0x3085 || code() == 0x3067)
    if (auto r = mapping_command(c)) return r;
  return std::nullopt;
}

}  // namespace ctlio::sim
