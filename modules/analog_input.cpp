// modules/analog_input.cpp: the eight-channel analog input module (ID 3):
// a 14-bit converter behind a multiplexer, five ranges, calibration in a
// Microwire EEPROM, on several board kinds.
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ctlio/analog_input.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/chip/microwire.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

using namespace std::chrono_literals;
using modules::analog::forget_selection;
using modules::analog::reverse16;
using modules::analog::saturate;
using modules::analog::stored;
using modules::analog::wide_select;

// Registers.
// Registers (the result in 1 and 2, the multiplexer's busy flag in 4: see
// analog_common).
constexpr uint32_t kControl = 0, kSelect = 1, kLedLow = 2, kStatus = 3, kLedHigh = 3, kSelectWide = 5, kKind = 7,
                   kStartWide = 7, kDSub = 8;
constexpr uint8_t kModuleId = 3, kStart = 0x80, kIntMode = 0x40, kKindPresent = 0x20;

// Results of the public calls. Failures are negative because the EEPROM calls return a word of 0
// to 65535 through the same int.
constexpr int kOk = 0, kBad = -1, kOldFirmware = -6, kErased = -7, kOutOfRange = -8, kConvTimeout = -9,
              kEepromFault = -15;
constexpr int kLibVersion = 0x3001;

// Board kinds and calibration families.
constexpr int kKind7 = 7, kKind124 = 124, kKind125 = 125, kKind1202 = 1202, kKind19244 = 19244,
              kKind1207 = 1207, kKind138 = 138;
constexpr int kVoltage = 0, kCurrent = 1, kBoth = 2;

// Channels 0 to 14 have their own current calibration. Channel 15 can be selected but has no pair,
// which is why the current paths test for it separately.
constexpr int kSlots = modules::analog::kSlots, kRanges = 5, kMaChannels = 15;
constexpr uint16_t kMark = 0x5099;
// Addresses as sent to the chip. On the small EEPROM 40 is logical word 5, the user offset of
// range 0, and 2 is logical word 16, which lies outside the voltage and date words. 63 reads the
// same in both bit orders and is free in the large layout too.
constexpr unsigned kWordMark = 63, kWordBackup = 2, kWordOffset0 = 40;

// The converter takes a few microseconds; a dead one is reported after this.
constexpr auto kConvDeadline = 1000us;
constexpr auto kConvPause = 2us;
// The low-level calls give up after this many reads of the status register, or at kConvDeadline if
// that comes first. The other calls pass 0 polls and are bound by the deadline alone.
constexpr int kLowLevelPolls = 20;
constexpr auto kLowLevelPause = 1us;
// A word programs in 10 ms at most.
constexpr auto kWordDeadline = 10000us;

struct Defaults {
  uint16_t gain;
  int16_t offset;
};
// Used for a current channel whose words are missing, unreadable or outside the limits in
// load_currents().
constexpr Defaults kCurrentDefaults{33800, -50};

// Kinds with a built-in fallback for voltage calibration. For the others load_voltages() reports
// bad words but has nothing to put in their place. Kind 7 takes the default branch of
// kind_defaults().
bool has_defaults(int kind) { return kind == kKind124 || kind == kKind125 || kind == kKind7; }
Defaults kind_defaults(int kind) {
  switch (kind) {
    case kKind124: return {33642, -173};
    case kKind125: return {33615, -70};
    default: return {33956, -96};
  }
}
// Picks the calibration words a board uses. A kind not named here, including 0 before
// initialisation, counts as a voltage board.
constexpr int family_of(int kind) {
  return kind == kKind19244 || kind == kKind138 ? kCurrent : kind == kKind1207 ? kBoth : kVoltage;
}
// Kinds 1202 and 19244 select through register 5 and convert through 7.
constexpr bool wide(int kind) { return kind == kKind1202 || kind == kKind19244; }
// Kinds 1207 and 19244 carry the larger EEPROM, words unreversed.
constexpr bool large_eeprom(int kind) { return kind == kKind1207 || kind == kKind19244; }
constexpr bool has_current_words(int kind) { return large_eeprom(kind); }

// What is known of the board in one slot. The kind decides registers, EEPROM address width and
// word order, so it must be set before an EEPROM access. The gains and offsets are working copies:
// saving new words to the EEPROM does not change them until they are read back.
struct SlotState {
  int kind = 0, family = 0;
  uint16_t firmware = 0;
  uint8_t jumper = 0;
  int16_t init_status = 0;
  std::array<uint32_t, kRanges> gain{};
  std::array<int16_t, kRanges> offset{};
  std::array<uint32_t, kMaChannels> ma_gain{};
  std::array<int16_t, kMaChannels> ma_offset{};
  uint8_t lines = 0;  // EEPROM shadow of register 0
};

// State for the calls that take no slot argument. make_current() sets the slot, from Q5099_Init
// and q5099H_SetQCID; select() sets the mode and, on boards selecting through register 1, the
// calibration pair.
struct Current {
  int slot = -1;
  uint32_t gain = 0;
  int16_t offset = 0;
  bool int_mode = false;
};

// State of the low-level interface, kept apart from SlotState. One gain, offset and range serve
// all slots, so they belong to whichever slot was selected last; the EEPROM line shadows are per
// slot.
struct LowLevel {
  uint32_t gain = 0;
  int16_t offset = 0;
  int range = 0;
  std::array<uint8_t, kSlots> lines{};  // Data93C46
  std::array<uint8_t, kSlots> opcode{};
};

std::array<SlotState, kSlots> g_slots{};
Current g_current;
LowLevel g_low;

// Clears the exported calibration tables along with the internal state. The selection cache has
// its own reset in analog_common.
const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_slots = {};
  g_current = {};
  g_low = {};
  for (auto& g : Gain5099H) g = 0;
  for (auto& o : Offset5099H) o = 0;
});

constexpr bool good_slot(int slot) { return slot >= 0 && slot < kSlots; }
constexpr bool good_range(int range) { return range >= 0 && range < kRanges; }
bool single_ended(int slot) { return modules::analog::single_ended(slot); }
// Boards that select through register 5 have 8 differential channels or 16 single-ended ones.
// Other boards accept 0 to 15 whatever the setting. The slot must already be checked, since it
// indexes g_slots.
bool good_channel(int slot, int ch) {
  const SlotState& s = g_slots[slot];
  const int last = wide(s.kind) && !single_ended(slot) ? 7 : 15;
  return ch >= 0 && ch <= last;
}

bool put(int slot, uint32_t reg, uint8_t v) { return slot::requests::write_byte(slot, reg, v).ok(); }
Result<uint8_t> get(int slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }

// Gain is a fixed-point factor with 8192 as 1.0, so 32768 turns a 14-bit sample into 16-bit scale.
// Sample 1000 with gain 33642 and offset -173: 33642000 >> 13 is 4106, and the result is 3933. The
// product is taken in 64 bits because a large sample times the gain can exceed 32 bits.
int32_t calibrate(int32_t sample, uint32_t gain, int32_t offset) {
  return saturate(((static_cast<int64_t>(sample) * gain) >> 13) + offset);
}
// The converter's 14 bits sit at the top of the word. Going through int16_t first keeps the sign:
// 0xFFFC becomes -4, then -1.
int32_t sample_of(uint16_t raw) { return static_cast<int16_t>(raw) >> 2; }

constexpr std::array<double, kRanges> kDivisors{3276.0, 6553.0, 13106.8, 26213.6, 1638.0};
constexpr std::array<double, kRanges> kFineDivisors{3276.8, 6553.6, 13107.2, 26214.4, 1638.4};
constexpr std::array<double, kRanges> kFactors{10.0 / 32768, 5.0 / 32768, 2.5 / 32768, 1.25 / 32768,
                                               20.0 / 32768};

// The quotient is rounded to double before it is narrowed to float, so that 32-bit and 64-bit
// builds agree in the last digit.
float divide(int32_t value, double divisor) { return static_cast<float>(stored(value / divisor)); }
float scale(int32_t value, double factor) { return static_cast<float>(stored(value * factor)); }

// ------------------------------------------------------------ conversion

Result<void> start(int slot) {
  if (wide(g_slots[slot].kind)) return put(slot, kStartWide, 0) ? Result<void>{} : Failure{Fault::Io};
  if (!put(slot, kControl, kStart) || !put(slot, kControl, 0)) return Failure{Fault::Io};
  return {};
}

Result<uint16_t> convert(int slot) {
  if (Result<void> r = start(slot); !r) return r.failure();
  return modules::analog::wait_result(slot, 0, kConvPause, kConvDeadline);
}

// A conversion or multiplexer that ran out of time gets its own code; other failures become the
// general error.
int code_of(const Failure& f) { return f.fault == Fault::Timeout ? kConvTimeout : kBad; }

// ------------------------------------------------------------ selection

uint8_t narrow_select(int channel, int range) {
  const int bits = range == 4 ? 16 : range * 8;
  return static_cast<uint8_t>(bits + channel + (channel > 7 ? 120 : 0));
}

// Checked arguments; the multiplexer is switched only when the selection
// differs from the one cached.
int select(int slot, int channel, int range, int mode) {
  SlotState& s = g_slots[slot];
  g_current.int_mode = mode != 0;
  const bool w = wide(s.kind);
  const uint32_t reg = w ? kSelectWide : kSelect;
  const uint8_t value = w ? wide_select(channel, range, single_ended(slot)) : narrow_select(channel, range);
  if (!w) {
    // Ranges 2 and 4 share the hardware selection, not the calibration.
    g_current.gain = s.gain[range];
    g_current.offset = s.offset[range];
  }
  // Only the register writes are skipped on a cache hit; the mode and calibration above are set
  // either way, because ranges 2 and 4 can hit the same entry with different pairs.
  if (!modules::analog::selection_cached(slot, reg, value, mode != 0)) {
    // The entry is dropped before the first write and stored after the last one. A write that
    // fails halfway then leaves no entry, and the next call selects again.
    forget_selection(slot);
    if (w) {
      if (!put(slot, reg, value)) return kBad;
      if (Result<void> r = modules::analog::settle_mux(slot); !r) return code_of(r.failure());
    } else {
      if (!put(slot, reg, value)) return kBad;
      if (!put(slot, kControl, mode ? kIntMode : 0)) return kBad;
    }
    modules::analog::remember_selection(slot, reg, value, mode != 0);
  }
  // This pause is taken on a cache hit as well.
  platform::sleep_for(1ms);
  return kOk;
}

int check(int slot, int channel, int range) {
  if (!good_slot(slot) || !good_range(range) || !good_channel(slot, channel)) return kBad;
  return kOk;
}

// On a board with both families, current calibration applies to range 4 with differential inputs;
// its other ranges are voltage.
bool uses_current(int slot, int range) {
  const SlotState& s = g_slots[slot];
  return s.family == kCurrent || (s.family == kBoth && !single_ended(slot) && range == 4);
}

// The calibrated value of a raw result, or nothing for a channel without
// calibration words.
Result<int32_t> calibrated(uint16_t raw, int slot, int channel, int range) {
  const SlotState& s = g_slots[slot];
  if (uses_current(slot, range)) {
    if (channel >= kMaChannels) return Failure{Fault::BadArgument};
    return calibrate(sample_of(raw), s.ma_gain[channel], s.ma_offset[channel]);
  }
  return calibrate(sample_of(raw), s.gain[range], s.offset[range]);
}

int read_hex(int slot, int channel, int range, int32_t* value) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  // calibrated() fails for just this case. Testing it here saves a conversion and makes it valid
  // to take its result below without a check.
  if (uses_current(slot, range) && channel >= kMaChannels) return kBad;
  if (int r = select(slot, channel, range, 0); r != kOk) return r;
  Result<uint16_t> raw = convert(slot);
  if (!raw) return code_of(raw.failure());
  *value = *calibrated(*raw, slot, channel, range);
  return kOk;
}

// Averages the raw words and calibrates once at the end, so the calibration's rounding and
// saturation act on the mean and not on each sample. A count of 0 is treated as 1, which also
// avoids a division by zero.
int read_average(int slot, int channel, int range, uint16_t count, int32_t* value) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (uses_current(slot, range) && channel >= kMaChannels) return kBad;
  if (count == 0) count = 1;
  if (int r = select(slot, channel, range, 0); r != kOk) return r;
  int64_t sum = 0;
  for (unsigned i = 0; i < count; ++i) {
    Result<uint16_t> raw = convert(slot);
    if (!raw) return code_of(raw.failure());
    sum += static_cast<int16_t>(*raw);
  }
  // A mean of 16-bit values fits 16 bits again. The division drops the fraction towards zero: a
  // sum of -7 over 2 samples gives -3.
  const auto mean = static_cast<uint16_t>(static_cast<int16_t>(sum / count));
  *value = *calibrated(mean, slot, channel, range);
  return kOk;
}

// ------------------------------------------------------------ EEPROM

int address_bits(int kind) { return large_eeprom(kind) ? 8 : 6; }
// Addresses as sent: 0 and seven bits on the large EEPROM.
unsigned address_limit(int kind) { return large_eeprom(kind) ? 128 : 64; }

// Builds the EEPROM access for the board's kind, so the slot's kind must be known. The ready
// timeout covers the programming time of a word.
slot::chip::Microwire chip(int slot) {
  slot::chip::MicrowireLines lines = slot::chip::kAnalogInLines;
  lines.address_bits = address_bits(g_slots[slot].kind);
  slot::chip::Microwire m(slot, lines, slot::chip::Shadow(g_slots[slot].lines));
  m.set_ready_timeout(kWordDeadline);
  return m;
}

// A word in logical bit order.
Result<uint16_t> eep_read(int slot, unsigned address, uint16_t* clocked = nullptr) {
  const int kind = g_slots[slot].kind;
  if (address >= address_limit(kind)) return Failure{Fault::BadArgument};
  auto m = chip(slot);
  Result<uint16_t> w = modules::analog::read_word(m, address, address_bits(kind), slot::chip::ClockOrder::SetHighLow);
  if (!w) return w;
  if (clocked) *clocked = *w;
  return large_eeprom(kind) ? *w : reverse16(*w);
}

// Returns the word as it went to the chip, which on the small EEPROM is the bit-reversed value and
// not the argument.
Result<uint16_t> eep_write(int slot, unsigned address, uint16_t value) {
  const int kind = g_slots[slot].kind;
  if (address >= address_limit(kind)) return Failure{Fault::BadArgument};
  const uint16_t sent = large_eeprom(kind) ? value : reverse16(value);
  auto m = chip(slot);
  if (Result<void> r = m.store(address, sent); !r) return r.failure();
  return sent;
}

// A refused address is the caller's mistake and gets the general code. Other failures are reported
// as an EEPROM fault.
int eep_code(const Failure& f) { return f.fault == Fault::BadArgument ? kBad : kEepromFault; }

Result<void> write_word(int slot, unsigned address, uint16_t value) {
  Result<uint16_t> r = eep_write(slot, address, value);
  if (!r) return r.failure();
  return {};
}

// Writes the word only when it holds something else.
Result<void> keep(int slot, unsigned address, uint16_t value) {
  Result<uint16_t> now = eep_read(slot, address);
  if (!now) return now.failure();
  if (*now == value) return {};
  return write_word(slot, address, value);
}

// Mirrors a six-bit address for the small EEPROM: 1 becomes 32 and 5 becomes 40. Higher bits are
// dropped, so 65 gives the same result as 1. Applying it twice returns the original.
unsigned rev(unsigned a) { return slot::chip::reverse_bits(a & 0x3F, 6); }

// Voltage words: user gain, user offset, default gain, default offset.
enum class Word { UserGain, UserOffset, DefaultGain, DefaultOffset };
// Each kind of word has a block of five, one per range. The user offset of range 1 is logical word
// 6, sent as 24 on the small EEPROM, and word 86 on kind 1207. The order of the tables must match
// the enum.
unsigned voltage_word(int kind, Word w, int range) {
  static constexpr unsigned kLogical[] = {0, 5, 32, 37};
  static constexpr unsigned kLarge[] = {80, 85, 96, 101};
  const auto i = static_cast<unsigned>(w);
  return kind == kKind1207 ? kLarge[i] + range : rev(kLogical[i] + range);
}
// Current words are addressed without bit reversal, since the boards that have them carry the
// large EEPROM. Channel 3 has its user gain at 3, user offset at 19, default gain at 35 and
// default offset at 67.
unsigned current_word(Word w, int channel) {
  static constexpr unsigned kBase[] = {0, 16, 32, 64};
  return kBase[static_cast<unsigned>(w)] + channel;
}
// Three words each for the user and default dates. On the large EEPROM they are 122 to 124 and 125
// to 127; on the small one logical 10 to 12 and 13 to 15, reversed before sending.
unsigned date_word(int kind, bool user, int i) {
  return large_eeprom(kind) ? (user ? 122u : 125u) + i : rev((user ? 10u : 13u) + i);
}

// Voltage words exist on families 0 and 2; on family 1 their addresses are
// current calibration.
int voltage_check(int slot, int range) {
  if (!good_slot(slot) || !good_range(range)) return kBad;
  if (g_slots[slot].family == kCurrent) return kBad;
  return kOk;
}
int current_check(int slot, int channel) {
  if (!good_slot(slot) || channel < 0 || channel >= kMaChannels) return kBad;
  if (!has_current_words(g_slots[slot].kind)) return kBad;
  return kOk;
}

// The gain goes first. If the offset write then fails, the new gain stays in the EEPROM beside the
// old offset.
Result<void> write_pair(int slot, unsigned gain_word, uint16_t gain, unsigned offset_word, int16_t offset) {
  if (Result<void> r = write_word(slot, gain_word, gain); !r) return r;
  return write_word(slot, offset_word, static_cast<uint16_t>(offset));
}

// The outputs are set after both reads have succeeded, so on failure the caller's values are
// untouched.
Result<void> read_pair(int slot, unsigned gain_word, uint16_t* gain, unsigned offset_word, int16_t* offset) {
  Result<uint16_t> g = eep_read(slot, gain_word);
  if (!g) return g.failure();
  Result<uint16_t> o = eep_read(slot, offset_word);
  if (!o) return o.failure();
  *gain = *g;
  *offset = static_cast<int16_t>(*o);
  return {};
}

int status_of(Result<void> r) { return r ? kOk : eep_code(r.failure()); }

// Writes the user or the default pair of a range. The working copy in SlotState is not updated, so
// conversions go on with the old pair until the words are loaded again. The gain and offset are
// stored without a range check.
int save_voltage(int slot, int range, uint16_t gain, int16_t offset, bool user) {
  if (int r = voltage_check(slot, range); r != kOk) return r;
  const int kind = g_slots[slot].kind;
  const Word gw = user ? Word::UserGain : Word::DefaultGain, ow = user ? Word::UserOffset : Word::DefaultOffset;
  Result<void> r = write_pair(slot, voltage_word(kind, gw, range), gain, voltage_word(kind, ow, range), offset);
  // Range 4 is the hardware range of 2.
  if (r && range == 2) r = write_pair(slot, voltage_word(kind, gw, 4), gain, voltage_word(kind, ow, 4), offset);
  return status_of(r);
}

// The plausible gains for voltage calibration. Both an erased word (65535) and a cleared one (0)
// fall outside.
constexpr bool good_gain(uint32_t g) { return g >= 30001 && g <= 39999; }

// Reads a user pair and, for range 0 on boards other than kind 1207, looks after a spare copy of
// the gain. A good gain refreshes the spare; a bad one is replaced from the spare if that is good.
// So this read can write to the EEPROM, and a failure of such a write is returned as a failure of
// the read.
Result<void> read_user_voltage(int slot, int range, uint16_t* gain, int16_t* offset) {
  SlotState& s = g_slots[slot];
  const int kind = s.kind;
  Result<void> r = read_pair(slot, voltage_word(kind, Word::UserGain, range), gain,
                             voltage_word(kind, Word::UserOffset, range), offset);
  if (r && kind != kKind1207 && range == 0) {
    if (good_gain(*gain)) {
      s.gain[0] = *gain;
      r = keep(slot, kWordBackup, *gain);
      if (r) r = keep(slot, kWordOffset0, static_cast<uint16_t>(*offset));
    } else if (Result<uint16_t> backup = eep_read(slot, kWordBackup); !backup) {
      r = backup.failure();
    } else if (good_gain(*backup)) {
      *gain = *backup;
      // Both words are rewritten, though just the gain was repaired. The offset goes back as it
      // was read.
      r = write_pair(slot, voltage_word(kind, Word::UserGain, 0), *gain, voltage_word(kind, Word::UserOffset, 0),
                     *offset);
    }
  }
  // The EEPROM lines share register 0 with the multiplexer's mode.
  forget_selection(slot);
  return r;
}

// Reads a channel's pair and makes it the working calibration as well. An implausible gain
// replaces both words, because the offset beside it cannot be relied on: an erased pair yields
// 32880 and -20. The EEPROM itself is not corrected.
Result<void> read_current(int slot, int channel, uint16_t* gain, int16_t* offset) {
  Result<void> r = read_pair(slot, current_word(Word::UserGain, channel), gain,
                             current_word(Word::UserOffset, channel), offset);
  if (!r) return r;
  if (*gain < 25001 || *gain > 39999) {
    *gain = 32880;
    *offset = -20;
  }
  g_slots[slot].ma_gain[channel] = *gain;
  g_slots[slot].ma_offset[channel] = *offset;
  return {};
}

// The source pair is read completely before anything is written, so a failed read leaves the
// target as it was.
Result<void> copy_pair(int slot, unsigned from_gain, unsigned from_offset, unsigned to_gain, unsigned to_offset) {
  uint16_t g = 0;
  int16_t o = 0;
  if (Result<void> r = read_pair(slot, from_gain, &g, from_offset, &o); !r) return r;
  return write_pair(slot, to_gain, g, to_offset, o);
}

// Fills the working current calibration, with defaults for boards that have no such words.
// Failures are not reported: an unreadable channel simply gets the defaults.
void load_currents(int slot, int channels) {
  SlotState& s = g_slots[slot];
  for (int c = 0; c < channels; ++c) {
    uint16_t g = kCurrentDefaults.gain;
    int16_t o = kCurrentDefaults.offset;
    if (has_current_words(s.kind) && !read_current(slot, c, &g, &o)) {
      g = kCurrentDefaults.gain;
      o = kCurrentDefaults.offset;
    }
    // These limits are narrower at the bottom than those of read_current(). A stored gain of 26000
    // passes there but becomes 33800 here. Gain and offset are judged separately, so a good offset
    // is kept beside a replaced gain.
    if (g < 30000 || g > 40000) g = kCurrentDefaults.gain;
    if (o < -1000 || o > 1000) o = kCurrentDefaults.offset;
    s.ma_gain[c] = g;
    s.ma_offset[c] = o;
  }
}

// Loads the five voltage pairs and returns one status for them. A range with a problem overwrites
// the status of an earlier one, and a good range leaves it alone. Loading goes on after a failure
// so that the remaining ranges are still filled.
int load_voltages(int slot) {
  SlotState& s = g_slots[slot];
  int status = kOk;
  const Defaults d = kind_defaults(s.kind);
  for (int range = 0; range < kRanges; ++range) {
    uint16_t g = 0xFFFF;
    int16_t o = 0;
    if (!read_user_voltage(slot, range, &g, &o)) {
      // An EEPROM that does not answer holds no calibration.
      if (has_defaults(s.kind)) {
        s.gain[range] = d.gain;
        s.offset[range] = d.offset;
      }
      status = kEepromFault;
      continue;
    }
    uint32_t gain = g;
    int16_t offset = o;
    bool check_gain = true;
    // An erased gain on a kind with defaults is reported as erased and skips the limit check. On
    // other kinds the check below still runs and turns the status into out of range. An erased
    // offset reads as -1, which is within the limits.
    if (g == 0xFFFF) {
      status = kErased;
      if (has_defaults(s.kind)) {
        gain = d.gain;
        check_gain = false;
      }
    }
    if (check_gain && !good_gain(gain)) {
      if (has_defaults(s.kind)) gain = d.gain;
      status = kOutOfRange;
    }
    if (offset < -499 || offset > 499) {
      if (has_defaults(s.kind)) offset = d.offset;
      status = kOutOfRange;
    }
    s.gain[range] = gain;
    s.offset[range] = offset;
  }
  return status;
}

Result<uint8_t> status_register(int slot) { return get(slot, kStatus); }
// Takes bits 1 to 5 of the status register; bit 0 is the jumper. Status 0x0B means firmware 5 with
// the jumper bit set.
uint16_t firmware_of(uint8_t status) { return static_cast<uint16_t>((status & 0x3E) >> 1); }

// Points the calls without a slot argument at this slot. Interrupt mode is switched off, so that
// q5099H_GetRawAD starts its own conversion until a selection asks otherwise.
void make_current(int slot) {
  g_current.slot = slot;
  g_current.int_mode = false;
}

// ------------------------------------------------------------ low level

int low_check(int slot, int channel, int range) {
  if (!good_slot(slot) || !good_range(range) || channel < 0 || channel > 15) return kBad;
  return kOk;
}

// Copies the pair from the exported tables, not from SlotState. A later change to the tables
// reaches Q5099_Hex_Cal after the next selection.
void load_low(int slot, int range) {
  g_low.gain = Gain5099H[slot * kRanges + range];
  g_low.offset = Offset5099H[slot * kRanges + range];
}

Result<int32_t> low_convert(int slot) {
  if (!put(slot, kControl, kStart) || !put(slot, kControl, 0)) return Failure{Fault::Io};
  Result<uint16_t> raw = modules::analog::wait_result(slot, kLowLevelPolls, kLowLevelPause, kConvDeadline);
  if (!raw) return raw.failure();
  return sample_of(*raw);
}

// Selects without the cache and writes the registers each time. The checks come first because
// load_low() indexes the exported tables with slot and range.
int low_select(int slot, int channel, int range, int mode) {
  if (int r = low_check(slot, channel, range); r != kOk) return r;
  load_low(slot, range);
  g_low.range = range;
  // The same register value as narrow_select() gives: channel 9 in range 1 is 128 + 8 + 1 = 137.
  const int bits = range == 4 ? 16 : (range & 3) * 8;
  const auto v = static_cast<uint8_t>((channel & 8) * 16 + bits + (channel & 7));
  if (!put(slot, kSelect, v) || !put(slot, kControl, mode ? kIntMode : 0) || !put(slot, kControl, kStart) ||
      !put(slot, kControl, 0))
    return kBad;
  platform::sleep_for(1us);
  return kOk;
}

// The low-level calls have a single failure value, so a bus error looks like a time-out here.
int32_t timeout_or(Result<int32_t> r) { return r ? *r : Q5099_TIMEOUT; }

int polling(int slot, int channel, int range, int count, int32_t* out, bool cal) {
  if (low_check(slot, channel, range) != kOk || !out) return kBad;
  if (int r = low_select(slot, channel, range, 0); r != kOk) return r;
  // Caps the number of samples at 32786; a larger request is shortened without an error. A count
  // of 0 or less still selects the channel but stores nothing.
  if (count >= 32787) count = 32786;
  for (int i = 0; i < count; ++i) {
    Result<int32_t> s = low_convert(slot);
    if (!s) return code_of(s.failure());
    out[i] = cal ? calibrate(*s, g_low.gain, g_low.offset) : *s;
  }
  return kOk;
}

// Always uses the default EEPROM lines with six address bits, whatever the board's kind, and the
// line shadow of the low-level interface.
slot::chip::Microwire low_chip(int slot) {
  slot::chip::Microwire m(slot, slot::chip::kAnalogInLines, slot::chip::Shadow(g_low.lines[slot]));
  m.set_ready_timeout(kWordDeadline);
  return m;
}

// Changes one line and rewrites the register from the shadow, so the other lines keep their level.
// The shadow is needed because reading register 0 returns the module ID, not the lines written. It
// is updated even if the write fails.
void line(int slot, int reg, uint8_t mask, bool high) {
  if (!good_slot(slot) || reg < 0) return;
  uint8_t& shadow = g_low.lines[slot];
  shadow = static_cast<uint8_t>(high ? shadow | mask : shadow & ~mask);
  put(slot, static_cast<uint32_t>(reg), shadow);
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

// Calibration for the low-level calls: 9 slots of 5 ranges, at slot * 5 + range, so slot 2 in
// range 3 is entry 13. An entry left at 0 calibrates each sample to the bare offset.
CTLIO_API uint16_t Gain5099H[45];
CTLIO_API int16_t Offset5099H[45];

CTLIO_API int Q5099_GetLibVersion(void) { return kLibVersion; }

CTLIO_API int revAdd(int address) { return static_cast<int>(rev(static_cast<unsigned>(address))); }

// Sets the kind by hand instead of reading it from the board, and returns the firmware number. No
// calibration is loaded, so gains and offsets stay as they were.
CTLIO_API int q5099H_SetQCID(int slot, int kind) {
  if (!good_slot(slot)) return kBad;
  SlotState& s = g_slots[slot];
  Result<uint8_t> st = status_register(slot);
  if (!st) return kBad;
  s.kind = kind;
  s.family = family_of(kind);
  s.firmware = firmware_of(*st);
  forget_selection(slot);
  make_current(slot);
  modules::analog::set_mux_ready_time(400);
  return s.firmware;
}

// Identifies the board, then loads its calibration. The kind must be stored before the loading
// starts, because EEPROM address width and word order follow from it. Calibration problems come
// back as the status, but the slot is set up by then and the call does not undo it.
CTLIO_API int Q5099_Init(int slot) {
  if (!good_slot(slot)) return kBad;
  Result<uint8_t> id = get(slot, kControl);
  if (!id || *id != kModuleId) return kBad;
  Result<uint8_t> st = status_register(slot);
  if (!st) return kBad;
  SlotState& s = g_slots[slot];
  int kind = s.kind;
  // Without this bit the board has no kind register to ask and is taken as kind 7.
  if (!(*st & kKindPresent)) {
    kind = kKind7;
  } else {
    Result<uint8_t> k = get(slot, kKind);
    if (!k) return kBad;
    switch (*k) {
      case 0: kind = kKind124; break;
      case 1: kind = kKind125; break;
      case 2: kind = kKind1202; break;
      case 3: kind = kKind19244; break;
      case 4: kind = kKind1207; break;
      case 0x80: kind = kKind138; break;
      default: break;  // unknown: as it was
    }
  }
  s.kind = kind;
  s.family = family_of(kind);
  modules::analog::set_mux_ready_time(400);
  s.firmware = firmware_of(*st);
  make_current(slot);
  s.jumper = *st & 1;
  forget_selection(slot);
  // Register 3 is the status when read and the upper LED byte when written, so this clears LEDs
  // and leaves the status alone.
  if (!put(slot, kLedLow, 0) || !put(slot, kLedHigh, 0)) return kBad;

  int status = kOk;
  switch (s.family) {
    case kVoltage: status = load_voltages(slot); break;
    case kCurrent: load_currents(slot, kMaChannels); break;
    case kBoth:
      for (int range = 0; range < kRanges; ++range) {
        uint16_t g = 0;
        int16_t o = 0;
        if (read_user_voltage(slot, range, &g, &o)) {
          s.gain[range] = g;
          s.offset[range] = o;
        }
      }
      // On this family current calibration is loaded for channels 0 to 7, the differential ones.
      load_currents(slot, 8);
      break;
    default: break;
  }
  s.init_status = static_cast<int16_t>(status);
  return status;
}

CTLIO_API int q5099H_Set_ChannelGainMode(int slot, int channel, int range, int mode) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  return select(slot, channel, range, mode);
}

CTLIO_API int32_t Q5099H_Get_ADHexRaw(int slot) {
  if (!good_slot(slot)) return kBad;
  Result<uint16_t> raw = convert(slot);
  return raw ? *raw : Q5099_TIMEOUT;
}

// Returns 0 for bad arguments and for a channel without calibration, so a 0 is not proof of a
// measured zero.
CTLIO_API int16_t q5099H_CalibrateHex(uint16_t raw, int slot, int channel, int range) {
  if (!good_slot(slot) || !good_range(range) || channel < 0 || channel > 15) return 0;
  Result<int32_t> v = calibrated(raw, slot, channel, range);
  return static_cast<int16_t>(v ? *v : 0);
}

CTLIO_API float _16HexToFloat(int16_t value, int slot, int range) {
  (void)slot;
  if (!good_range(range)) return 0;
  return divide(value, kDivisors[range]);
}

CTLIO_API int Q5099_ReadAIHex(int slot, int channel, int range, int16_t* value) {
  if (!value) return kBad;
  int32_t v = 0;
  int r = read_hex(slot, channel, range, &v);
  if (r == kOk) *value = static_cast<int16_t>(v);
  return r;
}

// The 14-bit code as the converter gave it, without calibration or sign extension: raw 0xFFFC is
// returned as 0x3FFF, not -1.
CTLIO_API int Q5099_ReadAI14(int slot, int channel, int range, uint16_t* value) {
  if (!value) return kBad;
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (int r = select(slot, channel, range, 0); r != kOk) return r;
  Result<uint16_t> raw = convert(slot);
  if (!raw) return code_of(raw.failure());
  *value = static_cast<uint16_t>(*raw >> 2);
  return kOk;
}

CTLIO_API int Q5099_ReadAI(int slot, int channel, int range, float* value) {
  if (!value) return kBad;
  int32_t v = 0;
  int r = read_hex(slot, channel, range, &v);
  if (r == kOk) *value = divide(v, kDivisors[range]);
  return r;
}

// There is no channel argument, so where calibration is per channel the pair of channel 0 is
// applied.
CTLIO_API float Q5099_HexToFloat(uint16_t raw, int slot, int range) {
  return _16HexToFloat(q5099H_CalibrateHex(raw, slot, 0, range), slot, range);
}

CTLIO_API int Q5099_ReadAIHex_AVG(int slot, int channel, int range, uint16_t count, int16_t* value) {
  if (!value) return kBad;
  int32_t v = 0;
  int r = read_average(slot, channel, range, count, &v);
  if (r == kOk) *value = static_cast<int16_t>(v);
  return r;
}

CTLIO_API int Q5099_ReadAI_AVG(int slot, int channel, int range, uint16_t count, float* value) {
  if (!value) return kBad;
  int32_t v = 0;
  int r = read_average(slot, channel, range, count, &v);
  if (r == kOk) *value = divide(v, kDivisors[range]);
  return r;
}

CTLIO_API int Q5099_Array_HexToFloat(const int32_t* raw, float* values, int slot, int range, int count) {
  if (!raw || !values || count < 0 || !good_slot(slot) || !good_range(range)) return kBad;
  for (int i = 0; i < count; ++i) values[i] = Q5099_HexToFloat(static_cast<uint16_t>(raw[i]), slot, range);
  return kOk;
}

// Returns the number stored by Q5099_Init or q5099H_SetQCID without touching the board. It is 0
// before either has run, which is reported as old firmware, with the output still written.
CTLIO_API int Q5099_GetFirmwareVersion(int slot, uint16_t* version) {
  if (!good_slot(slot) || !version) return kBad;
  *version = g_slots[slot].firmware;
  return *version < 1 ? kOldFirmware : kOk;
}

CTLIO_API int Q5099_Get_D_Sub_Status(int slot, uint16_t* status) {
  if (!good_slot(slot) || !status) return kBad;
  Result<uint8_t> v = get(slot, kDSub);
  if (!v) return kBad;
  *status = *v & 1;
  return kOk;
}

// The low byte goes to register 2 and the high byte to register 3: 0x1234 is sent as 0x34 and
// 0x12.
CTLIO_API int Q5099_SetLED(int slot, uint16_t pattern) {
  if (!good_slot(slot)) return kBad;
  put(slot, kLedLow, static_cast<uint8_t>(pattern));
  return put(slot, kLedHigh, static_cast<uint8_t>(pattern >> 8)) ? kOk : kBad;
}

CTLIO_API int q5099HW_Set_LED(int slot, uint16_t pattern) {
  Q5099_SetLED(slot, pattern);
  return kOk;
}

CTLIO_API int Q5099_SetLed(int slot, uint16_t pattern) { return Q5099_SetLED(slot, pattern); }

// Boards that select through register 5 report the software setting. The others are asked for the
// jumper bit each time.
CTLIO_API int Q5099_GetSingleEndJumper(int slot, uint16_t* jumper) {
  if (!good_slot(slot) || !jumper) return kBad;
  SlotState& s = g_slots[slot];
  if (wide(s.kind)) {
    *jumper = single_ended(slot);
  } else {
    Result<uint8_t> st = status_register(slot);
    if (!st) return kBad;
    *jumper = *st & 1;
  }
  s.jumper = static_cast<uint8_t>(*jumper);
  return kOk;
}

// `mode` counts on kind 1202 alone, by its lowest bit. Kind 19244 is always differential, and the
// remaining kinds follow their jumper. If the jumper cannot be read, the setting stays as it was.
// A change drops the cached selection.
CTLIO_API void Q5099_Select_SingleEnd(int slot, int mode) {
  if (!good_slot(slot)) return;
  const SlotState& s = g_slots[slot];
  bool on = single_ended(slot);
  if (s.kind == kKind1202) {
    on = mode & 1;
  } else if (s.kind == kKind19244) {
    on = false;
  } else {
    uint16_t j = 0;
    if (Q5099_GetSingleEndJumper(slot, &j) == kOk) on = j != 0;
  }
  modules::analog::set_single_ended(slot, on);
}

CTLIO_API void Q5099_Set_MUXReadyTime(uint16_t value) { modules::analog::set_mux_ready_time(value); }
CTLIO_API uint16_t Q5099_Get_MUXReadyTime(void) { return modules::analog::mux_ready_time(); }

// Works on the slot made current last. In interrupt mode it waits for a conversion started
// elsewhere; starting one here would also clear the mode bit in register 0.
CTLIO_API int32_t q5099H_GetRawAD(void) {
  const int slot = g_current.slot;
  if (!good_slot(slot)) return Q5099_TIMEOUT;
  Result<uint16_t> raw = g_current.int_mode ? modules::analog::wait_result(slot, 0, kConvPause, kConvDeadline) : convert(slot);
  return raw ? *raw : Q5099_TIMEOUT;
}

CTLIO_API int32_t Get_LTC1418(void) {
  const int32_t raw = q5099H_GetRawAD();
  if (raw == Q5099_TIMEOUT) return Q5099_TIMEOUT;
  return calibrate(sample_of(static_cast<uint16_t>(raw)), g_current.gain, g_current.offset);
}

// Failure is NaN here, because each ordinary float could be a reading; test with isnan. A bad
// range gives 0.
CTLIO_API float q5099H_Get_AD_FValue(int range) {
  if (!good_range(range)) return 0;
  const int32_t v = Get_LTC1418();
  if (v == Q5099_TIMEOUT) return std::numeric_limits<float>::quiet_NaN();
  return divide(v, kFineDivisors[range]);
}

// Cuts the calibrated value down to a 14-bit code without a sign: -4 becomes 0xFFFC and then
// 0x3FFF.
CTLIO_API int32_t q5099H_Get_AD_HValue(void) {
  const int32_t v = Get_LTC1418();
  if (v == Q5099_TIMEOUT) return Q5099_TIMEOUT;
  return static_cast<uint16_t>(v) >> 2;
}

// ------------------------------------------------------------ calibration maintenance

CTLIO_API int Q5099_EEP_Read(int slot, int address, uint16_t* clocked) {
  if (!good_slot(slot) || address < 0 || !clocked) return kBad;
  Result<uint16_t> w = eep_read(slot, static_cast<unsigned>(address), clocked);
  return w ? *w : eep_code(w.failure());
}

// Returns the word as clocked out, so on the small EEPROM a successful write of 1 returns 0x8000.
// As with reading, the address must already be reversed; revAdd does that.
CTLIO_API int Q5099_EEP_Write(int slot, int address, uint16_t value) {
  if (!good_slot(slot) || address < 0) return kBad;
  Result<uint16_t> sent = eep_write(slot, static_cast<unsigned>(address), value);
  return sent ? *sent : eep_code(sent.failure());
}

CTLIO_API int Q5099_SaveMark(int slot) {
  if (!good_slot(slot)) return kBad;
  return status_of(write_word(slot, kWordMark, kMark));
}

CTLIO_API int Q5099_ClearSavedMark(int slot) {
  if (!good_slot(slot)) return kBad;
  return status_of(write_word(slot, kWordMark, 0));
}

// An EEPROM that cannot be read counts as having no mark.
CTLIO_API int Q5099_HasSaveMark(int slot) {
  if (!good_slot(slot)) return 0;
  Result<uint16_t> w = eep_read(slot, kWordMark);
  return w && *w == kMark ? 1 : 0;
}

CTLIO_API int Q5099_SaveDefaultSetting(int slot, int range, uint16_t gain, int16_t offset) {
  return save_voltage(slot, range, gain, offset, false);
}

CTLIO_API int Q5099_SetGainOffset_Info(int slot, int range, uint16_t gain, int16_t offset) {
  return save_voltage(slot, range, gain, offset, true);
}

CTLIO_API int Q5099_LoadDefaultSetting(int slot, int range, uint16_t* gain, int16_t* offset) {
  if (!gain || !offset) return kBad;
  if (int r = voltage_check(slot, range); r != kOk) return r;
  const int kind = g_slots[slot].kind;
  return status_of(read_pair(slot, voltage_word(kind, Word::DefaultGain, range), gain,
                             voltage_word(kind, Word::DefaultOffset, range), offset));
}

CTLIO_API int Q5099_ReadGainOffset_Info(int slot, int range, uint16_t* gain, int16_t* offset) {
  if (!gain || !offset) return kBad;
  if (int r = voltage_check(slot, range); r != kOk) return r;
  return status_of(read_user_voltage(slot, range, gain, offset));
}

// The words are written one by one; a failure at the second leaves the first already replaced.
static int save_date(int slot, bool user, uint16_t a, uint16_t b, uint16_t c) {
  if (!good_slot(slot)) return kBad;
  const int kind = g_slots[slot].kind;
  const uint16_t w[3] = {a, b, c};
  for (int i = 0; i < 3; ++i)
    if (Result<void> r = write_word(slot, date_word(kind, user, i), w[i]); !r) return status_of(r);
  return kOk;
}

// The words are collected first, so a failed read leaves the caller's three values unchanged.
static int load_date(int slot, bool user, uint16_t* a, uint16_t* b, uint16_t* c) {
  if (!good_slot(slot) || !a || !b || !c) return kBad;
  const int kind = g_slots[slot].kind;
  uint16_t w[3];
  for (int i = 0; i < 3; ++i) {
    Result<uint16_t> r = eep_read(slot, date_word(kind, user, i));
    if (!r) return eep_code(r.failure());
    w[i] = *r;
  }
  *a = w[0];
  *b = w[1];
  *c = w[2];
  return kOk;
}

CTLIO_API int Q5099_SaveDefaultDate(int slot, uint16_t a, uint16_t b, uint16_t c) {
  return save_date(slot, false, a, b, c);
}
CTLIO_API int Q5099_SaveUserDate(int slot, uint16_t a, uint16_t b, uint16_t c) { return save_date(slot, true, a, b, c); }
CTLIO_API int Q5099_LoadDefaultDate(int slot, uint16_t* a, uint16_t* b, uint16_t* c) {
  return load_date(slot, false, a, b, c);
}
CTLIO_API int Q5099_LoadUserDate(int slot, uint16_t* a, uint16_t* b, uint16_t* c) {
  return load_date(slot, true, a, b, c);
}

CTLIO_API int Q5099_SaveDefault_mA_Setting(int slot, int channel, uint16_t gain, int16_t offset) {
  if (int r = current_check(slot, channel); r != kOk) return r;
  return status_of(write_pair(slot, current_word(Word::DefaultGain, channel), gain,
                              current_word(Word::DefaultOffset, channel), offset));
}

CTLIO_API int Q5099_Set_mA_GainOffset_Info(int slot, int channel, uint16_t gain, int16_t offset) {
  if (int r = current_check(slot, channel); r != kOk) return r;
  return status_of(write_pair(slot, current_word(Word::UserGain, channel), gain,
                              current_word(Word::UserOffset, channel), offset));
}

CTLIO_API int Q5099_LoadDefault_mA_Setting(int slot, int channel, uint16_t* gain, int16_t* offset) {
  if (!gain || !offset) return kBad;
  if (int r = current_check(slot, channel); r != kOk) return r;
  return status_of(read_pair(slot, current_word(Word::DefaultGain, channel), gain,
                             current_word(Word::DefaultOffset, channel), offset));
}

CTLIO_API int Q5099_Read_mA_GainOffset(int slot, int channel, uint16_t* gain, int16_t* offset) {
  if (!gain || !offset) return kBad;
  if (int r = current_check(slot, channel); r != kOk) return r;
  return status_of(read_current(slot, channel, gain, offset));
}

// Copies the default words over the user words in the EEPROM. The working calibration is not
// reloaded, so Q5099_Init has to run afterwards for the defaults to take effect. The firmware
// number is read from the board, not taken from SlotState.
CTLIO_API int Q5099_RecoverDefaultSetting(int slot, int unused) {
  (void)unused;
  if (!good_slot(slot)) return kBad;
  Result<uint8_t> st = status_register(slot);
  if (!st) return kBad;
  if (firmware_of(*st) < 4) return kOldFirmware;
  const SlotState& s = g_slots[slot];
  Result<void> r;
  auto currents = [&](int channels) {
    // `r` starts as success and is shared by both helpers, so the first failure stops the
    // remaining channels and ranges. Pairs copied before it stay copied.
    for (int c = 0; r && c < channels; ++c)
      r = copy_pair(slot, current_word(Word::DefaultGain, c), current_word(Word::DefaultOffset, c),
                    current_word(Word::UserGain, c), current_word(Word::UserOffset, c));
  };
  auto voltages = [&] {
    for (int range = 0; r && range < kRanges; ++range)
      r = copy_pair(slot, voltage_word(s.kind, Word::DefaultGain, range),
                    voltage_word(s.kind, Word::DefaultOffset, range), voltage_word(s.kind, Word::UserGain, range),
                    voltage_word(s.kind, Word::UserOffset, range));
  };
  if (s.family == kVoltage) voltages();
  else if (s.family == kCurrent && s.kind == kKind19244) currents(kMaChannels);
  else if (s.family == kBoth && s.kind == kKind1207) {
    currents(8);
    voltages();
  }
  return status_of(r);
}

CTLIO_API int Q5099_DumpEEP(int slot) {
  if (!good_slot(slot)) return kBad;
  char line[64];
  int length = 0;
  for (int a = 0; a < 255; ++a) {
    Result<uint16_t> w = eep_read(slot, rev(static_cast<unsigned>(a)));
    if (!w) return eep_code(w.failure());
    length = std::snprintf(line, sizeof line, *w >= 0xF001 ? "[%02X][%02d]= %d \n" : "[%02X][%02d]= %u \n", a, a,
                           *w >= 0xF001 ? static_cast<int>(static_cast<int16_t>(*w)) : static_cast<int>(*w));
  }
  return length;
}

// ------------------------------------------------------------ low-level interface

CTLIO_API int Q5099_SetChannelGainMode(int slot, int channel, int range, int mode) {
  return low_select(slot, channel, range, mode);
}

CTLIO_API int32_t Q5099_GetCurAdChannel_Hex(int slot) {
  if (!good_slot(slot)) return Q5099_TIMEOUT;
  return timeout_or(low_convert(slot));
}

CTLIO_API int32_t Q5099HW_GetCurAdChannel_Hex(int slot) { return Q5099_GetCurAdChannel_Hex(slot); }

CTLIO_API int32_t Q5099_Hex_Cal(int32_t sample) { return calibrate(sample, g_low.gain, g_low.offset); }

// Also leaves the pair loaded, so later calls of Q5099_Hex_Cal use this slot and range. The range
// used by the float conversion is not changed.
CTLIO_API int32_t Q5099_Hex_Cal_Slot_Gain(int slot, int range, int32_t sample) {
  if (!good_slot(slot) || !good_range(range)) return 0;
  load_low(slot, range);
  return Q5099_Hex_Cal(sample);
}

CTLIO_API int32_t Q5099_GetCurAdChannel_Hex_Cal(int slot) {
  const int32_t s = Q5099_GetCurAdChannel_Hex(slot);
  return s == Q5099_TIMEOUT ? s : Q5099_Hex_Cal(s);
}

// The range is the one of the last low-level selection, whichever slot that was for, so select on
// this slot first. Calibration is read from the tables now, not from the pair loaded at selection.
CTLIO_API float Q5099_GetCurAdChannel_Float_Cal(int slot) {
  const int32_t s = Q5099_GetCurAdChannel_Hex(slot);
  if (s == Q5099_TIMEOUT) return std::numeric_limits<float>::quiet_NaN();
  return HEX_TO_FLOAT_Cal(s, slot, g_low.range);
}

// A bad range falls back to range 0. In range 0 a calibrated value of 16384 gives 5.0.
CTLIO_API float HEX_TO_FLOAT_Cal(int32_t sample, int slot, int range) {
  if (!good_slot(slot)) return 0;
  if (!good_range(range)) range = 0;
  const int i = slot * kRanges + range;
  return scale(calibrate(sample, Gain5099H[i], Offset5099H[i]), kFactors[range]);
}

CTLIO_API float CalHex_TO_FLOAT(int32_t value, int range) {
  if (!good_range(range)) return 0;
  return scale(saturate(value), kFactors[range]);
}

CTLIO_API int ARRAY_HEX_TO_FLOAT_cal(const int32_t* samples, float* values, int slot, int range, int count) {
  if (!samples || !values || count < 0 || !good_slot(slot)) return kBad;
  // A range without its own entry is calibrated with range 0's and left unscaled.
  const int i = slot * kRanges + (good_range(range) ? range : 0);
  const double factor = good_range(range) ? kFactors[range] : 1.0;
  for (int n = 0; n < count; ++n) values[n] = scale(calibrate(samples[n], Gain5099H[i], Offset5099H[i]), factor);
  return kOk;
}

CTLIO_API int ARRAY_CalHex_TO_FLOAT(const int32_t* in, float* out, int range, int count) {
  if (!in || !out || count < 0) return kBad;
  const double factor = good_range(range) ? kFactors[range] : 1.0;
  for (int n = 0; n < count; ++n) out[n] = scale(in[n], factor);
  return kOk;
}

CTLIO_API int Q5099_AD_POLLING(int slot, int channel, int range, int count, int32_t* samples) {
  return polling(slot, channel, range, count, samples, false);
}

CTLIO_API int Q5099_AD_POLLING_Cal(int slot, int channel, int range, int count, int32_t* values) {
  return polling(slot, channel, range, count, values, true);
}

// Like Q5099_AD_POLLING, but the channel is selected again during a long run. Samples are not
// calibrated.
CTLIO_API int Q5099HW_AD_POLLING(int slot, int channel, int range, int count, int32_t* samples) {
  if (low_check(slot, channel, range) != kOk || !samples) return kBad;
  if (count >= 32787) count = 32786;
  auto selected = platform::now();
  if (int r = low_select(slot, channel, range, 0); r != kOk) return r;
  for (int i = 0; i < count; ++i) {
    // The multiplexer drifts off a channel held too long.
    if (platform::now() - selected > 1ms) {
      if (int r = low_select(slot, channel, range, 0); r != kOk) return r;
      selected = platform::now();
    }
    Result<int32_t> s = low_convert(slot);
    if (!s) return code_of(s.failure());
    samples[i] = *s;
  }
  return kOk;
}

// Takes a logical address, unlike Q5099_EEP_Read: address 5 is sent as 40 and the word is reversed
// back. The word is returned as 0 to 65535, failures as negative codes.
CTLIO_API int Q5099_EE_Read(int slot, int address) {
  if (!good_slot(slot) || address < 0 || address >= 64) return kBad;
  auto m = low_chip(slot);
  g_low.opcode[slot] = static_cast<uint8_t>(address * 4 | 1);
  // Address and data go least significant bit first.
  Result<uint16_t> w = modules::analog::read_word(m, rev(static_cast<unsigned>(address)), 6, slot::chip::ClockOrder::SetHighLow);
  return w ? reverse16(*w) : eep_code(w.failure());
}

// Returns 1 when written, 0 when the chip access failed and -1 for bad arguments, so 0 is not
// success here.
CTLIO_API int Q5099_EE_Write(int slot, int address, uint16_t value) {
  if (!good_slot(slot) || address < 0 || address >= 64) return kBad;
  auto m = low_chip(slot);
  g_low.opcode[slot] = static_cast<uint8_t>(address * 4 | 2);
  return m.write(rev(static_cast<unsigned>(address)), reverse16(value)) ? 1 : 0;
}

CTLIO_API int Q5099_EE_Erease(int slot, int unused, int opcode) {
  (void)unused;
  if (!good_slot(slot)) return kBad;
  // The opcode carries the address above its two lowest bits, with 64 added. For address 5 it is
  // 64 + 5 * 4 + 3 = 87: the byte is 23, its low bits are 3, and 23 >> 2 is 5, sent as 40.
  const auto byte = static_cast<uint8_t>(static_cast<unsigned>(opcode) - 64u);
  // Only the erase of one word: the other opcodes this byte can form include
  // erasing or writing the whole chip.
  if ((byte & 3) != 3) return kBad;
  g_low.opcode[slot] = byte;
  auto m = low_chip(slot);
  return m.erase(rev(byte >> 2)) ? 1 : 0;
}

CTLIO_API int Q5099_EE_WriteEnable(int slot) {
  if (!good_slot(slot)) return kBad;
  g_low.opcode[slot] = 12;
  auto m = low_chip(slot);
  return m.write_enable() ? kOk : kBad;
}

CTLIO_API int Q5099_EE_WriteDisable(int slot) {
  if (!good_slot(slot)) return kBad;
  g_low.opcode[slot] = 0;
  auto m = low_chip(slot);
  return m.write_disable() ? kOk : kBad;
}

CTLIO_API void ClrCS(int slot, int reg) { line(slot, reg, 0x02, false); }
CTLIO_API void SetCS(int slot, int reg) { line(slot, reg, 0x02, true); }
CTLIO_API void ClrSK(int slot, int reg) { line(slot, reg, 0x04, false); }
CTLIO_API void SetSK(int slot, int reg) { line(slot, reg, 0x04, true); }
CTLIO_API void ClrDI(int slot, int reg) { line(slot, reg, 0x08, false); }
CTLIO_API void SetDI(int slot, int reg) { line(slot, reg, 0x08, true); }

// One clock pulse, rising edge first. Set the data line before calling, and expect the clock to be
// low afterwards.
CTLIO_API void SetClock(int slot, int reg) {
  SetSK(slot, reg);
  ClrSK(slot, reg);
}

// Returns 0x40 for a high line, not 1, and -1 on failure. Compare with 0 or 0x40; a plain truth
// test would take a failure for a high line.
CTLIO_API int GetDO(int slot, int reg) {
  if (!good_slot(slot) || reg < 0) return kBad;
  Result<uint8_t> v = get(slot, static_cast<uint32_t>(reg));
  return v ? (*v & 0x40) : kBad;
}

}  // extern "C"
