// slotserial/vexbus_master.cpp: the Vexbus master module in a slot. Its
// registers hold the network's I/O image, one 16-bit word per port and
// group; remote analog modules pass their channels one after another
// through their group's word.
#include <array>
#include <chrono>
#include <cmath>

#include "ctlio/system.h"
#include "ctlio/vexbus.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

using namespace std::chrono_literals;

CTLIO_API uint32_t iDO_Group_Value[288];
CTLIO_API uint8_t cAll_Status[18];

namespace ctlio {
namespace {

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  for (auto& v : iDO_Group_Value) v = 0;
  for (auto& v : cAll_Status) v = 0;
});

// Register addressing: group g of port p is at (groupAddr[g] + portAddr[p] + a5a6) * Diff.
constexpr std::array<uint32_t, 8> groupAddr{0, 2, 4, 6, 8, 10, 12, 14};
constexpr std::array<uint32_t, 4> portAddr{0x00, 0x10, 0x20, 0x30};
constexpr uint32_t a5a6 = 0x20, Diff = 1;
constexpr uint32_t kId = 0, kStatusBase = 2;
constexpr uint8_t kModuleId = 0x20;

constexpr auto bit_table(bool set) {
  std::array<uint16_t, 16> t{};
  for (unsigned n = 0; n < 16; ++n) t[n] = static_cast<uint16_t>(set ? 1u << n : ~(1u << n));
  return t;
}
constexpr std::array<uint16_t, 16> EnBitArr = bit_table(true);
constexpr std::array<uint16_t, 16> DisBitArr = bit_table(false);

constexpr int kOk = 0, kFailed = -1, kBadArgument = -3;
constexpr int kLibVersion = 0x2005;

// An analog word is stable when two reads in a row agree; a word still
// moving after this many reads gives up.
constexpr int kStableReads = 128;
// Tick bounds of the analog readers (a tick is a millisecond), and the same
// span on the monotonic clock for a tick counter that stalls.
constexpr uint32_t kChannelTicks = 49, kAllTicks = 99;
constexpr std::chrono::milliseconds kTick{1};
// Between two words that are not yet what the reader waits for. The two
// reads of one word stay back to back.
constexpr std::chrono::microseconds kPollPause{20};

constexpr bool good_slot(int s) { return s >= 1 && s <= 8; }
constexpr bool good_port(int p) { return p >= 0 && p < static_cast<int>(portAddr.size()); }
constexpr bool good_group(int g) { return g >= 0 && g < static_cast<int>(groupAddr.size()); }
constexpr bool good_place(int s, int p, int g) { return good_slot(s) && good_port(p) && good_group(g); }
// Groups taken modulo 8: any number by its low three bits.
constexpr int mod8(int g) { return g & 7; }

constexpr uint32_t low_register(int p, int g) {
  return (groupAddr[static_cast<size_t>(g)] + portAddr[static_cast<size_t>(p)] + a5a6) * Diff;
}
uint32_t& shadow(int s, int p, int g) { return iDO_Group_Value[s * 32 + p * 8 + g]; }

bool put(int s, uint32_t reg, uint8_t v) { return slot::requests::write_byte(s, reg, v).ok(); }
Result<uint8_t> get(int s, uint32_t reg) { return slot::requests::read_byte(s, reg); }

// The group's two registers: low byte, then high byte.
int write_pair(int s, int p, int g, uint8_t low, uint8_t high) {
  const uint32_t r = low_register(p, g);
  return put(s, r, low) && put(s, r + Diff, high) ? kOk : kFailed;
}
int write_word(int s, int p, int g, uint32_t word) {
  shadow(s, p, g) = word;
  return write_pair(s, p, g, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8));
}
int write_low_twice(int s, int p, int g, uint16_t value) {
  shadow(s, p, g) = value;
  return write_pair(s, p, g, static_cast<uint8_t>(value), static_cast<uint8_t>(value));
}
uint16_t changed_bit(int s, int p, int g, int bit, int state) {
  const uint32_t old = shadow(s, p, g);
  const uint32_t next = state == 1 ? old | EnBitArr[static_cast<size_t>(bit)] : old & DisBitArr[static_cast<size_t>(bit)];
  return static_cast<uint16_t>(next);
}

Result<uint16_t> read_group(int s, int p, int g) {
  const uint32_t r = low_register(p, g);
  Result<uint8_t> lo = get(s, r);
  if (!lo) return lo.failure();
  Result<uint8_t> hi = get(s, r + Diff);
  if (!hi) return hi.failure();
  return static_cast<uint16_t>(*lo | *hi << 8);
}

// One stable analog word: its channel and value, and the index of the read
// that matched its predecessor; kFailed for a word that never settles or a
// failed request (`io_failed` tells them apart).
struct Analog {
  int index = kFailed;
  bool io_failed = false;
  int channel = 0, value = 0;
};
Analog stable_word(int s, int p, int g, int resolution) {
  Analog a;
  uint16_t previous = 0;
  for (int i = 0; i < kStableReads; ++i) {
    Result<uint16_t> w = read_group(s, p, g);
    if (!w) {
      a.io_failed = true;
      return a;
    }
    if (i > 0 && *w == previous) {
      a.index = i;
      a.channel = resolution == 16 ? 0 : *w & 0x0F;
      a.value = resolution == 16 ? *w : *w >> 4;
      return a;
    }
    previous = *w;
  }
  return a;
}

// The readers' clock: ticks since the start, modulo 2^32, so the counter's
// wrap is just another tick; and the monotonic deadline beside it.
class Span {
 public:
  explicit Span(uint32_t ticks) : start_(GetTimeTicks()), ticks_(ticks), end_(platform::now() + kTick * (ticks + 1)) {}
  uint32_t elapsed() const { return GetTimeTicks() - start_; }
  bool over() const { return elapsed() > ticks_ || platform::now() >= end_; }

 private:
  uint32_t start_, ticks_;
  std::chrono::steady_clock::time_point end_;
};

// ---- range conversions, in double.
using modules::analog::stored;

double hex_to_value(uint16_t x, uint16_t low, uint16_t high, double a, double b) {
  // A bipolar range runs from a code above its top code (0x8000 to 0x7FFF):
  // its codes are signed. Differences in 32 bits: 0xFFFF - 0 is 65535.
  const bool bipolar = low > high;
  auto code = [bipolar](uint16_t v) { return bipolar ? static_cast<int32_t>(static_cast<int16_t>(v)) : int32_t{v}; };
  const int32_t d1 = code(high) - code(x), d2 = code(high) - code(low);
  if (d2 == 0) return b;
  return b - static_cast<double>(d1) / d2 * (b - a);
}

// A 12-bit code (the low 12 bits of `hex`) over a range; a bipolar code is
// signed.
double code12_value(int hex, bool bipolar, double low, double high) {
  const int x = hex & 0xFFF;
  if (!bipolar) return hex_to_value(static_cast<uint16_t>(x), 0, 4095, low, high);
  const int s = x > 2047 ? x - 4096 : x;
  return hex_to_value(static_cast<uint16_t>(s), static_cast<uint16_t>(-2048), 2047, low, high);
}

// The span of each input range type: unipolar ranges start at `low`.
struct Range {
  int type;
  bool bipolar;
  double low, high;
};
constexpr Range kRanges[] = {
    {7, false, 4, 20},    {8, true, -10, 10},   {9, true, -5, 5},     {10, true, -1, 1},
    {11, true, -500, 500}, {12, true, -150, 150}, {13, true, -20, 20}, {26, false, 0, 20},
};

double ai_value(int hex, int range, int resolution) {
  const Range* r = nullptr;
  for (const auto& k : kRanges)
    if (k.type == range) r = &k;
  if (r == nullptr) return 0.0;
  if (resolution == 16) {
    const auto x = static_cast<uint16_t>(hex);
    return r->bipolar ? hex_to_value(x, 0x8000, 0x7FFF, r->low, r->high) : hex_to_value(x, 0, 0xFFFF, r->low, r->high);
  }
  return code12_value(hex, r->bipolar, r->low, r->high);
}

constexpr int mod48(int t) { return ((t % 48) + 48) % 48; }

// Full scale of the output types: unipolar 0 (or 4) to top, bipolar +-top.
struct Output {
  bool bipolar;
  double bottom, top;
};
constexpr Output kOutputs[] = {{false, 0, 20}, {false, 4, 20}, {false, 0, 10}, {true, -10, 10}, {false, 0, 5}, {true, -5, 5}};

int cut(double v) { return static_cast<int>(stored(v)); }

}  // namespace
}  // namespace ctlio

using namespace ctlio;

CTLIO_API int q5216W_GetLibVersion(void) { return kLibVersion; }

CTLIO_API int q5216W_Init(int slot) {
  if (!good_slot(slot)) return kBadArgument;
  Result<uint8_t> id = get(slot, kId);
  return id && *id == kModuleId ? kOk : kFailed;
}

CTLIO_API int q5216W_WriteDOGroup(int slot, int port, int group, uint32_t value) {
  if (!good_place(slot, port, group)) return kBadArgument;
  return write_word(slot, port, group, value & 0xFFFF);
}

CTLIO_API int q5216W_WriteDOBit(int slot, int port, int group, int bit, int state) {
  if (!good_place(slot, port, group) || bit < 0 || bit > 15) return kBadArgument;
  return write_word(slot, port, group, changed_bit(slot, port, group, bit, state));
}

CTLIO_API int q5216W_DIO_WriteDOGroup(int slot, int port, int group, uint16_t value) {
  if (!good_place(slot, port, group)) return kBadArgument;
  return write_low_twice(slot, port, group, value);
}

CTLIO_API int q5216W_DIO_WriteDOBit(int slot, int port, int group, int bit, int state) {
  if (!good_place(slot, port, group) || bit < 0) return kBadArgument;
  return write_low_twice(slot, port, group, changed_bit(slot, port, group, bit > 7 ? 7 : bit, state));
}

CTLIO_API int q5216W_ReadDIGroup(int slot, int port, int group) {
  if (!good_slot(slot) || !good_port(port)) return kBadArgument;
  Result<uint16_t> v = read_group(slot, port, mod8(group));
  return v ? *v : kFailed;
}

CTLIO_API int q5216W_ReadDIBit(int slot, int port, int group, int bit) {
  if (!good_slot(slot) || !good_port(port) || bit < 0 || bit > 15) return kBadArgument;
  Result<uint16_t> v = read_group(slot, port, mod8(group));
  return v ? (*v >> bit) & 1 : kFailed;
}

CTLIO_API int q5216W_DIO_ReadDIGroup(int slot, int port, int group) {
  if (!good_slot(slot) || !good_port(port)) return kBadArgument;
  Result<uint8_t> v = get(slot, low_register(port, mod8(group)));
  return v ? *v : kFailed;
}

CTLIO_API int q5216W_DIO_ReadDIBit(int slot, int port, int group, int bit) {
  if (!good_slot(slot) || !good_port(port) || bit < 0) return kBadArgument;
  Result<uint8_t> v = get(slot, low_register(port, mod8(group)));
  return v ? (*v >> (bit > 7 ? 7 : bit)) & 1 : kFailed;
}

CTLIO_API int Get_DIs_Communication_Status(int slot, int port) {
  if (!good_slot(slot) || port < 0 || port > 1) return kBadArgument;
  Result<uint8_t> v = get(slot, kStatusBase << port);
  if (!v) return kFailed;
  cAll_Status[slot * 2 + port] = *v;
  return *v;
}

CTLIO_API int q5216W_ReadInputGroupStatus(int slot, int port, int group) {
  const int status = Get_DIs_Communication_Status(slot, port);
  return status < 0 ? status : (status >> mod8(group)) & 1;
}

CTLIO_API int q5216W_ReadDIGroupStatus(int slot, int port, int group) {
  return q5216W_ReadInputGroupStatus(slot, port, group);
}

CTLIO_API int q5216W_ReadAIHex(int slot, int port, int group, int resolution, int* channel, int* value) {
  if (!good_slot(slot) || !good_port(port) || channel == nullptr || value == nullptr) return kBadArgument;
  const Analog a = stable_word(slot, port, mod8(group), resolution);
  if (a.index < 0) return kFailed;
  *channel = a.channel;
  *value = a.value;
  return a.index;
}

CTLIO_API int q5216W_WriteAOHex(int slot, int port, int group, int32_t unused, int channel, int value) {
  (void)unused;
  if (!good_place(slot, port, group) || channel < 0) return kBadArgument;
  const uint32_t word = ((static_cast<uint32_t>(value) * 16) & 0xFFF0) + static_cast<uint32_t>(channel > 3 ? 3 : channel);
  return write_word(slot, port, group, word);
}

CTLIO_API int q5216W_ReadAI_Ch(int slot, int port, int group, int resolution, int range, int channel, float* value) {
  if (!good_slot(slot) || !good_port(port) || value == nullptr || channel < 0 || channel > 15 ||
      (resolution == 16 && channel != 0))
    return kBadArgument;
  const Span span(kChannelTicks);
  for (;;) {
    const Analog a = stable_word(slot, port, mod8(group), resolution);
    if (a.io_failed) return kFailed;
    if (a.index >= 0 && a.channel == channel) {
      *value = static_cast<float>(ai_value(a.value, range, resolution));
      return static_cast<uint16_t>(span.elapsed());
    }
    if (span.over()) return kFailed;
    platform::sleep_for(kPollPause);
  }
}

CTLIO_API int q5216W_ReadAI_All(int slot, int port, int group, int resolution, int sixteen, const int* ranges,
                                float* values) {
  if (!good_slot(slot) || !good_port(port) || ranges == nullptr || values == nullptr) return kBadArgument;
  const int count = resolution == 16 ? 1 : sixteen ? 16 : 8;
  std::array<bool, 16> seen{};
  std::array<int, 16> code{};
  int missing = count;
  const Span span(kAllTicks);
  while (missing > 0) {
    const Analog a = stable_word(slot, port, mod8(group), resolution);
    if (a.io_failed) return kFailed;
    // A channel number beyond the caller's arrays is not kept.
    if (a.index >= 0 && a.channel < count) {
      const auto k = static_cast<size_t>(a.channel);
      if (!seen[k]) --missing;
      seen[k] = true;
      code[k] = a.value;
    }
    if (missing == 0) break;
    if (span.over()) return kFailed;
    platform::sleep_for(kPollPause);
  }
  for (int k = 0; k < count; ++k) values[k] = static_cast<float>(ai_value(code[static_cast<size_t>(k)], ranges[k], resolution));
  return static_cast<uint16_t>(span.elapsed());
}

CTLIO_API int q5216W_AIHexToFloat(int hex, int range, int resolution, float* value) {
  if (value == nullptr) return kBadArgument;
  *value = static_cast<float>(ai_value(hex, range, resolution));
  return kOk;
}

CTLIO_API int q5216W_WriteAOFloat(int slot, int port, int group, int32_t unused, int channel, int type, float value) {
  (void)unused;
  if (!good_place(slot, port, group) || channel < 0 || channel > 3) return kBadArgument;
  const int code = AOFloatToHex(value, type);
  if (code < 0) return kBadArgument;
  return write_word(slot, port, group, static_cast<uint32_t>(channel) + static_cast<uint32_t>(code) * 16);
}

CTLIO_API float HexToFloat(uint16_t x, uint16_t low, uint16_t high, float a, float b) {
  return static_cast<float>(hex_to_value(x, low, high, a, b));
}

CTLIO_API float AOHexToFloat(int hex, int type) {
  const int t = mod48(type);
  if (t >= static_cast<int>(std::size(kOutputs))) return 0.0f;
  const Output& o = kOutputs[t];
  return static_cast<float>(code12_value(hex, o.bipolar, o.bottom, o.top));
}

CTLIO_API int AOFloatToHex(float value, int type) {
  const int t = mod48(type);
  if (std::isnan(value) || t >= static_cast<int>(std::size(kOutputs))) return kFailed;
  const Output& o = kOutputs[t];
  const double v = value;
  int code;
  if (!o.bipolar) {
    if (v > o.top) return 0xFFF;
    if (v < o.bottom) return 0;
    // 4 to 20 mA: (v - 4) * 4095 / 16, as 4095 * 0.0625.
    code = t == 1 ? cut(stored(stored(v - 4) * 4095) * 0.0625) : cut(stored(v * 4095) / o.top);
  } else {
    if (v > o.top) return 0x7FF;
    if (v < -o.top) return 0x800;
    code = v < 0 ? cut(stored(v * 2048) / o.top) + 4096 : cut(stored(v * 2047) / o.top);
  }
  // Slightly negative values reach 4096 (code 0 one bit too high).
  return code & 0xFFF;
}
