// sim/serial/digital_module.cpp: remote digital modules.
#include "sim/serial/digital_module.h"

#include "sim/serial/line_text.h"

namespace ctlio::sim {
namespace {

// One row per module code. A zero bit count means the module has no terminals of that direction,
// and command() then skips the matching commands.
struct Kind {
  uint16_t code;
  int out_digits, out_bits, in_bits;
};
// Terminals of each module: output hex digits and bits, input bits.
constexpr Kind kKinds[] = {
    {0x3071, 4, 13, 0}, {0x3019, 4, 16, 0}, {0x3039, 4, 16, 0}, {0x3023, 4, 12, 0}, {0x3015, 2, 7, 0},
    {0x3005, 2, 7, 0},  {0x3059, 2, 8, 4},  {0x3024, 2, 8, 7},  {0x3064, 2, 8, 8},  {0x3041, 2, 5, 4},
    {0x3096, 1, 4, 4},  {0x3070, 1, 3, 8},  {0x3073, 0, 0, 14}, {0x3078, 0, 0, 16}, {0x3074, 0, 0, 16},
    {0x3080, 0, 0, 8},  {0x3035, 0, 0, 8},
};

// The result points into the static table, so it stays valid; null means an unknown code.
const Kind* kind_of(uint16_t code) {
  for (const auto& k : kKinds)
    if (k.code == code) return &k;
  return nullptr;
}

// hex_value() takes up to 16 digits, so the length is capped at 8 to keep the narrowing to 32 bits
// lossless.
std::optional<uint32_t> hex_number(std::string_view s) {
  auto v = s.size() <= 8 ? hex_value(s) : std::nullopt;
  return v ? std::optional<uint32_t>(static_cast<uint32_t>(*v)) : std::nullopt;
}

}  // namespace

bool DigitalRemote::knows(uint16_t code) { return kind_of(code) != nullptr; }

// A code missing from the table leaves all sizes at zero, which ends in the Outputs layout with no
// terminals.
DigitalRemote::DigitalRemote(int address, uint16_t code) : RemoteModule(address, code) {
  if (const Kind* k = kind_of(code)) {
    out_digits_ = k->out_digits;
    out_bits_ = k->out_bits;
    in_bits_ = k->in_bits;
  }
  // The order matters: having no inputs is settled first, then having both directions, and only
  // input-only modules reach the test on the code.
  if (in_bits_ == 0) layout_ = Layout::Outputs;
  else if (out_bits_ > 0) layout_ = Layout::OutputsInputs;
  else if (code == 0x3080 || code == 0x3035) layout_ = Layout::InputsHigh;
  else layout_ = Layout::Inputs;
}

void DigitalRemote::set_inputs(uint32_t levels) {
  std::lock_guard lock(m_);
  // Shifting a 32-bit value by 32 is undefined, hence the separate case. For 4 inputs the mask is
  // 0xF, and higher levels are dropped before edges are computed.
  uint32_t mask = in_bits_ >= 32 ? ~0u : (1u << in_bits_) - 1;
  levels &= mask;
  // Going from 0011 to 0110, bit 2 rises and bit 0 falls; bit 1 stays high and counts nothing.
  uint32_t rising = levels & ~in_, falling = in_ & ~levels;
  for (int i = 0; i < in_bits_; ++i)
    if (rising & (1u << i)) ++counts_[static_cast<size_t>(i)];
  // Latches gather edges over many calls until the "C" command clears them, while in_ holds just
  // the latest levels and must be updated last.
  latch_high_ |= rising;
  latch_low_ |= falling;
  in_ = levels;
}

uint32_t DigitalRemote::outputs() {
  std::lock_guard lock(m_);
  return out_;
}
uint32_t DigitalRemote::safe_value() {
  std::lock_guard lock(m_);
  return safe_;
}
uint32_t DigitalRemote::power_on_value() {
  std::lock_guard lock(m_);
  return power_on_;
}
uint32_t DigitalRemote::counter(int ch) {
  std::lock_guard lock(m_);
  return ch >= 0 && ch < 16 ? counts_[static_cast<size_t>(ch)] : 0;
}

// Wraps either live levels or a latch in the module's layout. Outputs always come from out_, so a
// latch query on a mixed module still shows the present outputs.
std::string DigitalRemote::report(uint32_t inputs) const {
  switch (layout_) {
    case Layout::Outputs:
      // Two-digit modules are padded to the same length: 0x5A becomes "!5A0000", and 0x1234 on a
      // four-digit module "!123400".
      return "!" + (out_digits_ == 4 ? remote_hex(out_, 4) : remote_hex(out_, 2) + "00") + "00";
    case Layout::OutputsInputs: return "!" + remote_hex(out_, 2) + remote_hex(inputs, 2) + "00";
    case Layout::Inputs: return "!" + remote_hex(inputs, 4) + "00";
    case Layout::InputsHigh: return "!" + remote_hex(inputs, 2) + "0000";
  }
  return refused();
}

std::optional<std::string> DigitalRemote::command(std::string_view c) {
  std::string_view r = c.substr(3);
  // Bits without a terminal are cleared: a 13-output module gets 0x1FFF, so writing "FFFF" stores
  // 1FFF and is still accepted.
  uint32_t out_mask = (1u << out_bits_) - 1;
  if (out_bits_ > 0 && c[0] == '@' && static_cast<int>(r.size()) == out_digits_) {
    auto v = hex_number(r);
    if (!v) return std::nullopt;
    if (tripped()) return std::string("!");
    out_ = *v & out_mask;
    return std::string(">");
  }
  if (out_bits_ > 0 && c[0] == '#' && r.size() == 4 && r[2] == '0' && (r[3] == '0' || r[3] == '1')) {
    int bit = -1;
    bool banked = code() == 0x3071 || code() == 0x3019;
    // Banked modules name the output by group and digit: "B3" is 8 + 3 = 11. "B5" gives 13, which
    // the range test below refuses on a module with 13 outputs.
    if (banked && (r[0] == 'A' || r[0] == 'B') && r[1] >= '0' && r[1] <= '7') bit = (r[0] == 'B' ? 8 : 0) + r[1] - '0';
    if (!banked && r[0] == '1') bit = r[1] - '0';  // bits 10 and 11 come as ':' and ';'
    if (bit < 0 || bit >= out_bits_) return std::nullopt;
    // The bit is validated first, so a malformed command gets no answer even when tripped; a valid
    // one gets "!" and changes nothing.
    if (tripped()) return std::string("!");
    out_ = r[3] == '1' ? out_ | (1u << bit) : out_ & ~(1u << bit);
    return std::string(">");
  }
  if (c[0] == '$' && r == "6") return report(in_);
  if (in_bits_ > 0 && c[0] == '#' && r.size() == 1 && hex_digit_value(r[0]) >= 0 && hex_digit_value(r[0]) < in_bits_)
    return ack() + remote_fixed(counts_[static_cast<size_t>(hex_digit_value(r[0]))] % 100000, 5, 0, false);
  if (in_bits_ > 0 && c[0] == '$' && r.size() == 2 && r[0] == 'C' && hex_digit_value(r[1]) >= 0 && hex_digit_value(r[1]) < in_bits_) {
    counts_[static_cast<size_t>(hex_digit_value(r[1]))] = 0;
    return ack();
  }
  // A bare "C" clears both latches for all inputs; with a channel digit, above, it zeroes that
  // channel's counter instead.
  if (in_bits_ > 0 && c[0] == '$' && r == "C") {
    latch_high_ = latch_low_ = 0;
    return ack();
  }
  if (in_bits_ > 0 && c[0] == '$' && (r == "L1" || r == "L0")) return report(r == "L1" ? latch_high_ : latch_low_);
  if (out_bits_ > 0 && c[0] == '~' && r.size() == 2 && (r[1] == 'S' || r[1] == 'P')) {
    // 'S' selects the safe value and 'P' the power-on value; "5" stores the present outputs there
    // and "4" reads the slot back without touching the outputs.
    uint32_t& slot = r[1] == 'S' ? safe_ : power_on_;
    if (r[0] == '5') {
      slot = out_;
      return ack();
    }
    if (r[0] == '4') return ack() + (out_digits_ == 4 ? remote_hex(slot, 4) : remote_hex(slot, 2) + "00");
  }
  return std::nullopt;
}

}  // namespace ctlio::sim
