// sim/serial/vexbus_gateway.cpp: the Vexbus serial gateway's commands.
#include "sim/serial/vexbus_gateway.h"

#include <stdexcept>

#include "sim/serial/line_text.h"

namespace ctlio::sim {
namespace {
// Gives -1 for text longer than eight digits or refused by hex_value. The long long return keeps
// FFFFFFFF apart from that -1.
long long hexnum(std::string_view s) {
  auto v = s.size() <= 8 ? hex_value(s) : std::nullopt;
  return v ? static_cast<long long>(*v) : -1;
}
int digit(std::string_view s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9' ? s[0] - '0' : -1; }
}  // namespace

void VexbusGateway::set_counts(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::lock_guard l(m_);
  counts_ = {a, b, c, d};
}
void VexbusGateway::set_inputs(int group, uint16_t levels) {
  std::lock_guard l(m_);
  // at() throws std::out_of_range for a bad group; a negative one turns into a huge size_t and
  // throws as well.
  in_.at(static_cast<size_t>(group)) = levels;
}
uint16_t VexbusGateway::outputs(int group) const {
  std::lock_guard l(m_);
  return out_.at(static_cast<size_t>(group));
}
void VexbusGateway::set_online(int kind, uint8_t modules) {
  std::lock_guard l(m_);
  online_.at(static_cast<size_t>(kind)) = modules;
}

// Takes no lock: answer() already holds m_, which is not recursive. A failed parse (-1) ends as
// nullopt like any other bad kind or group.
std::optional<uint16_t> VexbusGateway::group(int kind, int g) const {
  if (kind == 0 && g >= 0 && g < kOutGroups) return out_[static_cast<size_t>(g)];
  if (kind == 1 && g >= 0 && g < kInGroups) return in_[static_cast<size_t>(g)];
  return std::nullopt;
}

std::optional<std::string> VexbusGateway::answer(std::string_view cmd) {
  std::lock_guard l(m_);
  // Without a lead and two address characters there is no AA to refuse with, so the gateway stays
  // silent.
  if (cmd.size() < 3) return std::nullopt;
  const char lead = cmd[0];
  const std::string aa(cmd.substr(1, 2));
  const std::string_view rest = cmd.substr(3);
  const std::string refused = "?" + aa;
  auto op = [&](std::string_view name) { return rest.substr(0, name.size()) == name; };

  if (lead == '$' && rest == "GC") {
    std::string r = ">" + aa;
    for (uint16_t c : counts_) r += hex_text(c & 0xFFF, 3);
    return r;
  }
  if (lead == '$' && op("GS") && rest.size() == 3) {
    const int k = digit(rest.substr(2));
    if (k < 0 || k > 1) return refused;
    return ">" + hex_text(online_[static_cast<size_t>(k)], 2);
  }
  if (lead == '@' && rest.empty()) {
    std::string r = ">";
    for (int g = kInGroups - 1; g >= 0; --g) r += hex_text(out_[static_cast<size_t>(g)], 4);
    for (int g = kInGroups - 1; g >= 0; --g) r += hex_text(in_[static_cast<size_t>(g)], 4);
    return r;
  }
  if (lead == '@' && rest.size() == 32) {
    // All eight groups are parsed before any is stored, so a bad digit in the last one leaves the
    // outputs as they were.
    std::array<uint16_t, 8> v{};
    for (size_t k = 0; k < 8; ++k) {
      const long long x = hexnum(rest.substr(4 * k, 4));
      if (x < 0) return refused;
      v[7 - k] = static_cast<uint16_t>(x);
    }
    for (size_t g = 0; g < 8; ++g) out_[g] = v[g];
    return ">";
  }
  if (lead == '@' && op("GG") && rest.size() == 5) {
    const int k = digit(rest.substr(2, 1));
    const long long g = hexnum(rest.substr(3, 2));
    auto v = group(k, static_cast<int>(g));
    if (!v) return refused;
    std::string r = ">";
    // 0x1234 goes out as "4321".
    for (int i = 0; i < 4; ++i) r += hex_text((*v >> (4 * i)) & 0xF, 1);  // least significant first
    return r;
  }
  if (lead == '@' && op("GC") && rest.size() == 6) {
    const int k = digit(rest.substr(2, 1));
    const long long c = hexnum(rest.substr(3, 3));
    // Channel 01A is 26: group 1, bit 10. The c < 0 test is needed because -1 / 16 is 0, which
    // would pass as group 0.
    auto v = c < 0 ? std::nullopt : group(k, static_cast<int>(c / 16));
    if (!v) return refused;
    return ">" + hex_text((*v >> (c % 16)) & 1, 1);
  }
  if (lead == '#' && op("SG") && rest.size() == 8) {
    const long long g = hexnum(rest.substr(2, 2)), v = hexnum(rest.substr(4, 4));
    if (g < 0 || g >= kOutGroups || v < 0) return refused;
    // Both fields were checked above, and four hex digits cannot exceed 16 bits, so the cast loses
    // nothing.
    out_[static_cast<size_t>(g)] = static_cast<uint16_t>(v);
    return ">";
  }
  if (lead == '#' && op("SC") && rest.size() == 6) {
    const long long c = hexnum(rest.substr(2, 3));
    const int d = digit(rest.substr(5, 1));
    if (c < 0 || c >= 16 * kOutGroups || d < 0 || d > 1) return refused;
    // Channel 025 is 37: group 2, mask 0x0020. Only that bit changes; the other fifteen channels
    // of the group keep their state.
    uint16_t& w = out_[static_cast<size_t>(c / 16)];
    const auto bit = static_cast<uint16_t>(1u << (c % 16));
    w = static_cast<uint16_t>(d ? w | bit : w & ~bit);
    return ">";
  }
  return refused;
}

}  // namespace ctlio::sim
