// modules/counter32.cpp: the eight-channel 32-bit counter/frequency module.
//
// The module counts in hardware and measures each frequency channel as the
// length of one period (or of eleven, in high-speed mode) in counts of a
// 100 MHz reference. Every setting is kept in its 93C46 EEPROM.
#include <array>
#include <chrono>

#include "ctlio/counter.h"
#include "ctlio/system.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/chip/microwire.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

// Registers.
constexpr uint32_t kId = 0, kXor = 0, kEepLines = 1, kFirmware = 2, kLed = 3, kPulseDir = 4,
                   kFilterLow = 5, kFilterHigh = 6, kInputSelect = 7, kFreqEnable = 8,
                   kHighSpeed = 9, kAbPhase = 10, kEdge = 11, kLatchSelect = 16, kLatch = 17,
                   kLatched = 16, kClear = 19, kWidthGroup = 24, kWidthByte = 27;
// Reading register 0 returns the module ID, while writing the same offset sets the inversion bits,
// which is why kId and kXor are both 0.
constexpr uint8_t kModuleId = 0x71;

// EEPROM words.
constexpr unsigned kWordFreqModes = 32, kWordModes = 33, kWordTimeouts = 41, kWordEdge = 49,
                   kWordXor = 52, kWordWidths = 56, kWordFilters = 59, kWordMark = 62,
                   kWordVersion = 63;
// q5028W_InitDriver takes the stored settings only when word 62 equals kMark; with other contents
// there it writes the defaults instead.
constexpr uint16_t kMark = 0x5028, kLibVersion = 0x6005;

// kBadChannel is also the answer to a null output pointer, and kBadMode to an EEPROM address
// outside 0 to 63. kEepromTimeout is positive, so a test for negative results alone would miss it.
constexpr int kOk = 0, kNotIdentified = -1, kBadSlot = -2, kBadChannel = -3, kBadMode = -10,
              kFreqTimeout = -15, kEepromTimeout = 15;
constexpr uint16_t kDefaultTimeout = 1000;
// The hardware takes the width doubled in 16 bits: 2 * 32767 = 65534 still fits, 2 * 32768 would
// not.
constexpr uint32_t kMaxWidthUs = 32767;
constexpr double kReference = 100000000.0;

enum Mode : uint8_t { kPulseDirMode = 0, kUpDownMode = 1, kFreqMode = 2, kUpMode = 3, kAbMode = 4 };
// In these modes two neighbouring channels (0 and 1, 2 and 3, and so on) work as one counter, so a
// mode change or a clear covers both.
constexpr bool pair_mode(unsigned m) { return m == kPulseDirMode || m == kUpDownMode || m == kAbMode; }

// The EEPROM: register 1 bit 0 CS, bit 1 SK, bit 2 DI; DO (and the ready
// line after a write) is bit 0 of register 1.
constexpr slot::chip::MicrowireLines kLines{kEepLines, 0x01, 0x02, 0x04, kEepLines, 0x01,
                                            slot::chip::ClockOrder::LowSetHigh};
// A word programs in 10 ms at most: a dead chip is reported after that.
constexpr std::chrono::microseconds kWordDeadline{10000};

// Shadows of the write-only registers and the channels' software state.
struct SlotState {
  // One bit per channel, except pulse_dir and ab_phase, which use bits 0 to 3 for the four channel
  // pairs. high_speed is what register 9 was last given; freq_mode_bits is the requested setting
  // that goes to the EEPROM, and it can be set while high_speed is clear.
  uint8_t xor_bits = 0, filters = 0, pulse_dir = 0, ab_phase = 0, edge = 0, freq = 0,
          high_speed = 0, freq_mode_bits = 0;
  uint8_t lines = 0;  // EEPROM line register
  std::array<uint8_t, 8> freq_mode{};
  // One width per filter group, not per channel; group_of gives the index.
  std::array<uint32_t, 3> width_us{1, 1, 1};
  // Cleared by clear_mask and ClearUpOverflow, so that the first count read afterwards has nothing
  // to compare with and reports no overflow.
  std::array<uint8_t, 8> has_previous{};
  // The last raw value read for the channel. The count reads and the frequency reads share this
  // cell, the former storing a count and the latter a period.
  std::array<uint32_t, 8> previous{};
  // Tick at which the channel's period last changed or its wait was restarted; the frequency reads
  // measure their timeout from here.
  std::array<uint32_t, 8> timeout_ticks{};
  std::array<uint16_t, 8> timeout{kDefaultTimeout, kDefaultTimeout, kDefaultTimeout, kDefaultTimeout,
                                  kDefaultTimeout, kDefaultTimeout, kDefaultTimeout, kDefaultTimeout};
};
// Indexed directly by slot number. Since good_slot admits 1 to 8, nine elements are needed and
// element 0 is not reached by the checked calls.
std::array<SlotState, 9> g_state{};
// q5028W_ChannelMode: each channel's mode (0 to 4).
uint8_t q5028W_ChannelMode[9][8];

// Only the software state goes back to its start values; no register is written. The modes become
// 0 here, and q5028W_InitDriver later replaces them with the stored ones.
const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_state = {};
  for (auto& row : q5028W_ChannelMode)
    for (auto& m : row) m = 0;
});

constexpr bool good_slot(int slot) { return slot >= 1 && slot <= 8; }
constexpr bool good_channel(int ch) { return ch >= 0 && ch <= 7; }
constexpr uint8_t bit(int ch) { return static_cast<uint8_t>(1u << ch); }
// Channels 0 and 1 share group 0, channels 2 and 3 group 1, and channels 4 to 7 group 2.
constexpr unsigned group_of(int ch) { return ch < 2 ? 0 : ch < 4 ? 1 : 2; }

// Slot, then channel, then the pointers: nothing is read before they pass.
int check(int slot, int ch) {
  if (!good_slot(slot)) return kBadSlot;
  if (!good_channel(ch)) return kBadChannel;
  return kOk;
}

// Reduces a write to true or false so that writes can be chained with &&, where the first failure
// skips the rest.
bool put(int slot, uint32_t reg, uint8_t value) { return slot::requests::write_byte(slot, reg, value).ok(); }

Result<uint8_t> get(int slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }

// With value 0x05 and channel 1, on gives 0x07; with channel 2, off gives 0x01. The cast drops the
// high bits that ~ sets when the byte is promoted to int.
uint8_t set_bit(uint8_t value, int ch, bool on) {
  return static_cast<uint8_t>(on ? value | bit(ch) : value & ~bit(ch));
}

// Each call builds a new object around the slot's line shadow, so a caller doing many accesses,
// like q5028W_InitDriver, keeps one object instead.
slot::chip::Microwire eeprom(int slot) {
  slot::chip::Microwire m(slot, kLines, slot::chip::Shadow(g_state[slot].lines));
  m.set_ready_timeout(kWordDeadline);
  return m;
}

// Only a timeout gets its own code; every other fault is reported like a module that did not
// answer.
int code_of(const Failure& f) { return f.fault == Fault::Timeout ? kEepromTimeout : kNotIdentified; }

// Writes the word only when it holds something else.
Result<void> keep(int slot, unsigned word, uint16_t value) { return eeprom(slot).keep(word, value); }

int keep_code(int slot, unsigned word, uint16_t value) {
  Result<void> r = keep(slot, word, value);
  return r ? kOk : code_of(r.failure());
}

// Latches and reads one 32-bit value: selector n is counter n, n + 8 its
// period register.
Result<uint32_t> latch(int slot, unsigned selector) {
  // The selector must be in place before the write to register 17 takes the snapshot; the value
  // written there is 0 each time. Without the latch, a running counter could change between the
  // four byte reads and give a mixed value.
  if (!put(slot, kLatchSelect, static_cast<uint8_t>(selector)) || !put(slot, kLatch, 0))
    return Failure{Fault::Io};
  uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) {
    Result<uint8_t> b = get(slot, kLatched + i);
    if (!b) return b.failure();
    // Low byte first: 0x10, 0x27, 0, 0 gives 0x2710 = 10000. Widening to 32 bits before the shift
    // keeps a top byte of 0x80 or more from shifting into the sign bit of an int.
    v |= static_cast<uint32_t>(*b) << (8 * i);
  }
  return v;
}

bool clear_mask(int slot, uint8_t mask) {
  // The clear bits are raised and then released with a second write. The previous values are left
  // alone on purpose of use: ReadFreq goes on reporting from them after a clear.
  bool ok = put(slot, kClear, mask) && put(slot, kClear, 0);
  for (int ch = 0; ch < 8; ++ch)
    if (mask & bit(ch)) g_state[slot].has_previous[ch] = 0;
  return ok;
}

// The eight enable bits are split over two registers of four: 0xA5 sends 0x05 to the low one and
// 0x0A to the high one.
bool write_filters(int slot) {
  const uint8_t f = g_state[slot].filters;
  return put(slot, kFilterLow, f & 0x0F) && put(slot, kFilterHigh, static_cast<uint8_t>(f >> 4));
}

// The shadow changes before the write, so after a failed write it holds the requested bits, and
// the next successful write for any channel of the slot delivers them.
bool set_freq_enable(int slot, int ch, bool on) {
  SlotState& s = g_state[slot];
  s.freq = set_bit(s.freq, ch, on);
  return put(slot, kFreqEnable, s.freq);
}

bool set_high_speed(int slot, int ch, bool on) {
  SlotState& s = g_state[slot];
  s.high_speed = set_bit(s.high_speed, ch, on);
  return put(slot, kHighSpeed, s.high_speed);
}

// The frequency mode without storing it.
bool apply_freq_mode(int slot, int ch, int mode) {
  SlotState& s = g_state[slot];
  s.freq_mode[ch] = static_cast<uint8_t>(mode & 1);
  s.freq_mode_bits = set_bit(s.freq_mode_bits, ch, mode != 0);
  // High speed reaches the hardware only for a channel already in frequency mode, so the channel
  // mode must be set before this runs. In other modes the request stays in freq_mode_bits and the
  // register bit is cleared.
  return set_high_speed(slot, ch, mode != 0 && q5028W_ChannelMode[slot][ch] == kFreqMode);
}

// The pair routing bits, pulse/direction first.
bool set_pair(int slot, int pair, bool pulse_dir, bool ab) {
  SlotState& s = g_state[slot];
  // The bit index here is the pair number, 0 to 3, and not a channel.
  s.pulse_dir = set_bit(s.pulse_dir, pair, pulse_dir);
  s.ab_phase = set_bit(s.ab_phase, pair, ab);
  return put(slot, kPulseDir, s.pulse_dir) && put(slot, kAbPhase, s.ab_phase);
}

// Programs the mode and returns the channels it changed (their bits).
Result<uint8_t> apply_mode(int slot, int ch, int mode) {
  // Channel 5, for example, gives even 4, pair 2 and both 0x30.
  const int even = ch & ~1, pair = ch / 2;
  const uint8_t both = static_cast<uint8_t>(bit(even) | bit(even + 1));
  bool ok = true;
  uint8_t changed = both;
  // A/B phase needs both routing bits of the pair, pulse/direction only the first; the other three
  // modes clear both.
  switch (mode) {
    case kPulseDirMode: ok = set_pair(slot, pair, true, false); break;
    case kAbMode: ok = set_pair(slot, pair, true, true); break;
    default: ok = set_pair(slot, pair, false, false); break;
  }
  // A switch between the two single-channel modes leaves the partner alone: channel 5 going from
  // up to frequency changes 0x20. Entering or leaving a pair mode changes 0x30, because the
  // partner cannot stay in a pair mode by itself. This has to be read before the loop below
  // overwrites the modes.
  const uint8_t current = q5028W_ChannelMode[slot][ch];
  if ((mode == kFreqMode || mode == kUpMode) && (current == kFreqMode || current == kUpMode))
    changed = bit(ch);
  for (int c = even; c <= even + 1; ++c) {
    if (!(changed & bit(c))) continue;
    // The call stands before && so that it runs even after an earlier failure; every affected
    // channel is attempted and the failure is still reported.
    ok = set_freq_enable(slot, c, mode == kFreqMode) && ok;
    q5028W_ChannelMode[slot][c] = static_cast<uint8_t>(mode);
  }
  // Counts gathered under the old mode mean nothing in the new one, so the changed channels start
  // from zero.
  ok = clear_mask(slot, changed) && ok;
  // Frequency mode starts at normal speed, which also drops the channel's bit from freq_mode_bits.
  // The other modes only switch the hardware bit off and leave the stored request as it was.
  if (mode == kFreqMode) ok = apply_freq_mode(slot, ch, 0) && ok;
  else
    for (int c = even; c <= even + 1; ++c)
      if (changed & bit(c)) ok = set_high_speed(slot, c, false) && ok;
  if (!ok) return Failure{Fault::Io};
  return changed;
}

bool program_width(int slot, unsigned group, uint32_t us) {
  // The module counts half microseconds.
  const uint32_t count = 2 * us;
  return put(slot, kWidthByte, 0) && put(slot, kWidthGroup + group, static_cast<uint8_t>(count & 0xFE)) &&
         put(slot, kWidthByte, 1) && put(slot, kWidthGroup + group, static_cast<uint8_t>(count >> 8));
}

// 0 becomes 1 and 40000 becomes 32767, so a width is corrected and not refused.
constexpr uint32_t clamp_width(uint32_t us) { return us == 0 ? 1 : us > kMaxWidthUs ? kMaxWidthUs : us; }

int read_pair(int slot, int ch, int32_t* count, uint32_t* overflow) {
  if (int r = check(slot, ch); r != kOk) return r;
  if (!count || !overflow) return kBadChannel;
  // Either channel of the pair may be given. The result is the even counter minus the odd one,
  // taken modulo 2^32 and then read as signed: 5 and 8 give -3. The overflow flag is set when
  // either counter went backwards.
  const int even = ch & ~1;
  uint32_t a = 0, b = 0, oa = 0, ob = 0;
  // The two counters are latched one after the other, not at one instant. If the second read fails
  // the outputs stay untouched, though the even channel's previous value has already moved on.
  if (int r = q5028W_ReadCntUp(slot, even, &a, &oa); r != kOk) return r;
  if (int r = q5028W_ReadCntUp(slot, even + 1, &b, &ob); r != kOk) return r;
  *count = static_cast<int32_t>(a - b);
  *overflow = (oa || ob) ? 1 : 0;
  return kOk;
}

int read_inputs(int slot, uint8_t* di, uint8_t low_selector) {
  if (!good_slot(slot)) return kBadSlot;
  if (!di) return kBadChannel;
  uint8_t v = 0;
  // Each pass selects a source and reads four inputs back from the same register. The first gives
  // bits 0 to 3, the second, with the selector raised by 4, bits 4 to 7.
  for (uint8_t half = 0; half < 2; ++half) {
    if (!put(slot, kInputSelect, static_cast<uint8_t>(low_selector + 4 * half))) return kNotIdentified;
    Result<uint8_t> r = get(slot, kInputSelect);
    if (!r) return kNotIdentified;
    v |= static_cast<uint8_t>((*r & 0x0F) << (4 * half));
  }
  *di = v;
  return kOk;
}

// A per-channel flag kept in the state cell `flags`, the module register
// `reg` and the EEPROM word `word`.
int set_channel_flag(int slot, int channel, int on, uint8_t SlotState::*flags, uint32_t reg, unsigned word) {
  if (int r = check(slot, channel); r != kOk) return r;
  // The member pointer picks which shadow byte to change, so inversion and edge detection share
  // this code. The order is shadow, register, EEPROM; a failed register write leaves the EEPROM
  // with its old word.
  uint8_t& f = g_state[slot].*flags;
  f = set_bit(f, channel, on != 0);
  if (!put(slot, reg, f)) return kNotIdentified;
  return keep_code(slot, word, f);
}

// Answers from the shadow without touching the module, since these registers cannot be read back.
int read_channel_flag(int slot, int channel, uint8_t* on, uint8_t SlotState::*flags) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!on) return kBadChannel;
  *on = (g_state[slot].*flags >> channel) & 1u;
  return kOk;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int q5028W_GetLibVersion(void) { return kLibVersion; }

CTLIO_API int q5028W_GetFirmwareVersion(int slot, uint16_t* version) {
  if (!good_slot(slot)) return kBadSlot;
  if (!version) return kBadChannel;
  Result<uint8_t> v = get(slot, kFirmware);
  if (!v) return kNotIdentified;
  *version = *v;
  return kOk;
}

// The ID byte (0 to 255) and the negative error codes share the return value without overlapping.
CTLIO_API int GetID(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint8_t> v = get(slot, kId);
  return v ? *v : kNotIdentified;
}

CTLIO_API int Init5028Slot(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  // The ID is checked before the first write, so a different module in the slot is not written to.
  if (GetID(slot) != kModuleId) return kNotIdentified;
  SlotState& s = g_state[slot];
  s.xor_bits = s.filters = s.pulse_dir = s.ab_phase = 0;
  bool ok = put(slot, kXor, 0) && put(slot, kPulseDir, 0) && put(slot, kFilterLow, 0) &&
            put(slot, kFilterHigh, 0);
  return ok ? kOk : kNotIdentified;
}

CTLIO_API int q5028W_RecoverDefaultSetting(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  SlotState& s = g_state[slot];
  // The module first, all channels at once: up counters, nothing inverted,
  // filtered or edge-detected, widths of 1 microsecond.
  s.xor_bits = s.filters = s.pulse_dir = s.ab_phase = s.edge = s.freq = s.high_speed = 0;
  s.freq_mode_bits = 0;
  s.freq_mode = {};
  s.width_us = {1, 1, 1};
  // Set directly and not through apply_mode, because the register writes below put all eight
  // channels in the up-counter state at once.
  for (auto& m : q5028W_ChannelMode[slot]) m = kUpMode;
  for (auto& t : s.timeout) t = kDefaultTimeout;
  bool ok = put(slot, kXor, 0) && put(slot, kPulseDir, 0) && put(slot, kAbPhase, 0) &&
            put(slot, kFreqEnable, 0) && put(slot, kHighSpeed, 0) && write_filters(slot) &&
            put(slot, kEdge, 0) && clear_mask(slot, 0xFF);
  // The loop condition also tests ok, so an earlier failure skips the widths and the EEPROM is not
  // touched.
  for (unsigned g = 0; g < 3 && ok; ++g) ok = program_width(slot, g, 1);
  if (!ok) return kNotIdentified;
  // Then the EEPROM, word by word, stopping at the first that fails.
  struct Word {
    unsigned address;
    uint16_t value;
  };
  // 25 words: inversion, 8 modes, frequency modes, filters, 3 widths, 8 timeouts, edge, mark and
  // version.
  std::array<Word, 25> words{};
  size_t n = 0;
  words[n++] = {kWordXor, 0};
  for (unsigned c = 0; c < 8; ++c) words[n++] = {kWordModes + c, kUpMode};
  words[n++] = {kWordFreqModes, 0};
  words[n++] = {kWordFilters, 0};
  for (unsigned g = 0; g < 3; ++g) words[n++] = {kWordWidths + g, 1};
  for (unsigned c = 0; c < 8; ++c) words[n++] = {kWordTimeouts + c, kDefaultTimeout};
  words[n++] = {kWordEdge, 0};
  // The mark follows all the settings. If storing stops early on an EEPROM without the mark, it is
  // still absent, and the next q5028W_InitDriver starts the defaults again.
  words[n++] = {kWordMark, kMark};
  words[n++] = {kWordVersion, kLibVersion};
  for (const Word& w : words)
    if (int r = keep_code(slot, w.address, w.value); r != kOk) return r;
  return kOk;
}

CTLIO_API int q5028W_InitDriver(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  if (int r = Init5028Slot(slot); r != kOk) return r;
  SlotState& s = g_state[slot];
  // One tick value for all channels, so every frequency timeout starts at initialization.
  const uint32_t now = GetTimeTicks();
  s.width_us = {1, 1, 1};
  for (int c = 0; c < 8; ++c) {
    s.has_previous[c] = 0;
    s.previous[c] = 0;
    s.timeout_ticks[c] = now;
    s.timeout[c] = kDefaultTimeout;
  }
  // Every stored word is read before any is written, so a pair's stored
  // modes are what gets applied.
  std::array<uint16_t, 64> word{};
  auto m = eeprom(slot);
  // Fills word at the EEPROM's own address, so the code below uses the same kWord constants as
  // indexes. A failed read ends initialization before any stored setting is applied.
  auto load = [&](unsigned address) {
    Result<uint16_t> v = m.read(address);
    if (v) word[address] = *v;
    return v.ok();
  };
  if (!load(kWordMark)) return kNotIdentified;
  // Without the mark the remaining words are not even read; the defaults are programmed and
  // stored, and their result is the result of this call.
  if (word[kWordMark] != kMark) return q5028W_RecoverDefaultSetting(slot);
  for (unsigned a : {kWordFreqModes, kWordEdge, kWordXor, kWordFilters})
    if (!load(a)) return kNotIdentified;
  for (unsigned i = 0; i < 8; ++i)
    if (!load(kWordModes + i) || !load(kWordTimeouts + i)) return kNotIdentified;
  for (unsigned g = 0; g < 3; ++g)
    if (!load(kWordWidths + g)) return kNotIdentified;

  // Modes: from the up-counter state, so a single-channel mode changes its
  // channel alone; a pair mode covers its partner. A stored value that is no
  // mode becomes the up counter.
  for (auto& mode : q5028W_ChannelMode[slot]) mode = kUpMode;
  std::array<uint8_t, 8> applied{};
  // A pair mode on an even channel settles both channels, so the loop steps by two and the odd
  // channel's own word is not applied. Applying it could undo the pair.
  for (int c = 0; c < 8;) {
    // Only the low four bits count: 0x0013 is taken as mode 3, and 7 becomes the up counter. In
    // both cases the applied mode differs from the full word, so the loop further down rewrites
    // it.
    unsigned mode = word[kWordModes + c] & 0x0F;
    if (mode > kAbMode) mode = kUpMode;
    if (!apply_mode(slot, c, static_cast<int>(mode))) return kNotIdentified;
    applied[c] = static_cast<uint8_t>(mode);
    if (pair_mode(mode) && c % 2 == 0) {
      applied[c + 1] = static_cast<uint8_t>(mode);
      c += 2;
    } else {
      ++c;
    }
  }
  s.xor_bits = static_cast<uint8_t>(word[kWordXor]);
  s.filters = static_cast<uint8_t>(word[kWordFilters]);
  s.edge = static_cast<uint8_t>(word[kWordEdge]);
  bool ok = put(slot, kXor, s.xor_bits) && write_filters(slot) && put(slot, kEdge, s.edge);
  for (unsigned g = 0; g < 3 && ok; ++g) {
    // The mask already limits the width to 32767, so the clamp only matters for zero: 0x8000 gives
    // 0 and then 1.
    const uint32_t us = clamp_width(word[kWordWidths + g] & 0x7FFF);
    s.width_us[g] = us;
    ok = program_width(slot, g, us);
  }
  // This must follow the modes, since apply_mode clears the high-speed request of a frequency
  // channel and apply_freq_mode looks at the channel's mode.
  for (int c = 0; c < 8 && ok; ++c) ok = apply_freq_mode(slot, c, (word[kWordFreqModes] >> c) & 1);
  if (!ok) return kNotIdentified;
  for (int c = 0; c < 8; ++c) s.timeout[c] = word[kWordTimeouts + c];

  // Store only what init itself corrected.
  for (unsigned c = 0; c < 8; ++c)
    if (applied[c] != word[kWordModes + c])
      if (int r = keep_code(slot, kWordModes + c, applied[c]); r != kOk) return r;
  for (unsigned g = 0; g < 3; ++g)
    if (s.width_us[g] != word[kWordWidths + g])
      if (int r = keep_code(slot, kWordWidths + g, static_cast<uint16_t>(s.width_us[g])); r != kOk)
        return r;
  return kOk;
}

CTLIO_API int q5028W_SetChannelMode(int slot, int channel, int mode) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (mode < 0 || mode > 5) return kBadMode;
  // Mode 5 is accepted and changes nothing, neither registers nor EEPROM.
  if (mode == 5) return kOk;
  Result<uint8_t> changed = apply_mode(slot, channel, mode);
  if (!changed) return kNotIdentified;
  // A pair change stores the mode for both channels, so that the next q5028W_InitDriver finds the
  // pair's words in agreement.
  for (int c = 0; c < 8; ++c)
    if (*changed & bit(c))
      if (int r = keep_code(slot, kWordModes + c, static_cast<uint16_t>(mode)); r != kOk) return r;
  // apply_mode has just reset the channel to normal speed; without this store, the old high-speed
  // bit would come back at the next initialization.
  if (mode == kFreqMode) return keep_code(slot, kWordFreqModes, g_state[slot].freq_mode_bits);
  return kOk;
}

CTLIO_API int q5028W_ReadChannelMode(int slot, int channel, uint8_t* mode) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!mode) return kBadChannel;
  *mode = q5028W_ChannelMode[slot][channel];
  return kOk;
}

CTLIO_API int q5028W_SetXorRegister(int slot, int channel, int on) {
  return set_channel_flag(slot, channel, on, &SlotState::xor_bits, kXor, kWordXor);
}

CTLIO_API int q5028W_ReadXorRegister(int slot, int channel, uint8_t* on) {
  return read_channel_flag(slot, channel, on, &SlotState::xor_bits);
}

CTLIO_API int q5028W_SetLowPassFilter_Status(int slot, int channel, int on) {
  if (int r = check(slot, channel); r != kOk) return r;
  SlotState& s = g_state[slot];
  s.filters = set_bit(s.filters, channel, on != 0);
  // Only the register holding the channel's nibble is written: channel 6 switched on alone makes
  // filters 0x40 and sends 4 to the high register. The EEPROM word carries all eight bits.
  const bool ok = channel < 4 ? put(slot, kFilterLow, s.filters & 0x0F)
                              : put(slot, kFilterHigh, static_cast<uint8_t>(s.filters >> 4));
  if (!ok) return kNotIdentified;
  return keep_code(slot, kWordFilters, s.filters);
}

CTLIO_API int q5028W_ReadLowPassFilter_Status(int slot, int channel, uint8_t* on) {
  if (int r = check(slot, channel); r != kOk) return r;
  const uint8_t b = (g_state[slot].filters >> channel) & 1u;
  // The bit is also the return value, so the pointer may be null here, unlike in the other read
  // functions.
  if (on) *on = b;
  return b;
}

CTLIO_API int q5028W_SetLowPassFilter_Us(int slot, int channel, uint32_t us) {
  if (int r = check(slot, channel); r != kOk) return r;
  const unsigned g = group_of(channel);
  const uint32_t v = clamp_width(us);
  // The width belongs to the whole group: setting it for channel 5 also changes channels 4, 6 and
  // 7.
  g_state[slot].width_us[g] = v;
  if (!program_width(slot, g, v)) return kNotIdentified;
  return keep_code(slot, kWordWidths + g, static_cast<uint16_t>(v));
}

CTLIO_API int q5028W_ReadLowPassFilter_Us(int slot, int channel, uint32_t* us) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!us) return kBadChannel;
  *us = g_state[slot].width_us[group_of(channel)];
  return kOk;
}

CTLIO_API int q5028W_SetEdgeDetectMode(int slot, int channel, int on) {
  return set_channel_flag(slot, channel, on, &SlotState::edge, kEdge, kWordEdge);
}

CTLIO_API int q5028W_GetEdgeDetectMode(int slot, int channel, uint8_t* on) {
  return read_channel_flag(slot, channel, on, &SlotState::edge);
}

CTLIO_API int q5028W_SetFreqMode(int slot, int channel, int mode) {
  if (int r = check(slot, channel); r != kOk) return r;
  // Call this after q5028W_SetChannelMode, because selecting frequency mode there resets the
  // channel to normal speed and drops an earlier request.
  if (!apply_freq_mode(slot, channel, mode)) return kNotIdentified;
  return keep_code(slot, kWordFreqModes, g_state[slot].freq_mode_bits);
}

CTLIO_API int q5028W_ReadFreqMode(int slot, int channel, uint8_t* mode) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!mode) return kBadChannel;
  *mode = g_state[slot].freq_mode[channel];
  return kOk;
}

CTLIO_API int q5028W_SetFreqTimeoutValue(int slot, int channel, uint16_t ticks) {
  if (int r = check(slot, channel); r != kOk) return r;
  // The unit is that of GetTimeTicks. With 0, each frequency read finds its wait already expired.
  g_state[slot].timeout[channel] = ticks;
  return keep_code(slot, kWordTimeouts + static_cast<unsigned>(channel), ticks);
}

CTLIO_API int q5028W_ReadFreqTimeoutValue(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  return g_state[slot].timeout[channel];
}

CTLIO_API int q5028W_ReadCntUp(int slot, int channel, uint32_t* count, uint32_t* overflow) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!count || !overflow) return kBadChannel;
  // Selectors 0 to 7 are the counters themselves.
  Result<uint32_t> v = latch(slot, static_cast<unsigned>(channel));
  if (!v) return kNotIdentified;
  // A count below the previous one is taken as a wrap: 4294967290 followed by 5 reports overflow.
  // A counter that wraps and passes its previous value between two reads goes unnoticed, so reads
  // must come often enough.
  SlotState& s = g_state[slot];
  *overflow = (s.has_previous[channel] && *v < s.previous[channel]) ? 1 : 0;
  s.previous[channel] = *v;
  s.has_previous[channel] = 1;
  *count = *v;
  return kOk;
}

// This and the next two functions are the same read under three names; the channel's mode is not
// checked against the name.
CTLIO_API int q5028W_ReadCntUpDown(int slot, int channel, int32_t* count, uint32_t* overflow) {
  return read_pair(slot, channel, count, overflow);
}
CTLIO_API int q5028W_ReadCntABPhase(int slot, int channel, int32_t* count, uint32_t* overflow) {
  return read_pair(slot, channel, count, overflow);
}
CTLIO_API int q5028W_ReadCntPulseDir(int slot, int channel, int32_t* count, uint32_t* overflow) {
  return read_pair(slot, channel, count, overflow);
}

CTLIO_API int q5028W_ReadFreq(int slot, int channel, uint32_t* hz) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!hz) return kBadChannel;
  // Selectors 8 to 15 are the period registers of channels 0 to 7.
  Result<uint32_t> c = latch(slot, static_cast<unsigned>(channel) + 8);
  if (!c) return kNotIdentified;
  SlotState& s = g_state[slot];
  const uint32_t now = GetTimeTicks();
  // Unsigned subtraction gives the right elapsed time even when the tick counter has wrapped in
  // between.
  const bool expired = now - s.timeout_ticks[channel] >= s.timeout[channel];
  // A zero register means no period has been measured. Until the wait expires the call falls
  // through and reports from the previous period; afterwards it returns the timeout and leaves the
  // timer as it is, so the next zero read times out at once.
  if (*c == 0) {
    if (expired) {
      *hz = 0;
      clear_mask(slot, bit(channel));
      return kFreqTimeout;
    }
  } else if (*c == s.previous[channel]) {
    // The same period again can be a steady signal or a leftover. After the wait the channel is
    // cleared to make it measure anew, while this call still answers with the known period.
    if (expired) {
      clear_mask(slot, bit(channel));
      s.timeout_ticks[channel] = now;
    }
  } else {
    s.previous[channel] = *c;
    s.timeout_ticks[channel] = now;
  }
  // At normal speed a period of 100000 counts gives 1000 Hz. In high-speed mode 1101 counts give
  // 1100 / 11 = 100 and so 1000000 Hz; 11 counts or fewer give q = 0 and 0 Hz.
  const uint32_t p = s.previous[channel];
  // Eleven periods and the count of the first edge in high-speed mode;
  // a count too small for that is no measurement.
  const uint32_t q = (s.high_speed & bit(channel)) ? (p == 0 ? 0 : (p - 1) / 11) : p;
  *hz = q == 0 ? 0 : static_cast<uint32_t>(100000000u / q);
  return kOk;
}

CTLIO_API int q5028W_ReadFreq_Float(int slot, int channel, float* hz) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!hz) return kBadChannel;
  Result<uint32_t> c = latch(slot, static_cast<unsigned>(channel) + 8);
  if (!c) return kNotIdentified;
  SlotState& s = g_state[slot];
  const uint32_t now = GetTimeTicks();
  const uint32_t setting = s.timeout[channel];
  const bool expired = now - s.timeout_ticks[channel] >= setting;
  if (*c == 0) {
    // Zero is tolerated for one and a half times the setting, 1500 ticks at the default of 1000.
    // After that the old period is forgotten and the timer restarted, so later zero reads give 0
    // Hz without an error until the wait has passed again.
    if (now - s.timeout_ticks[channel] >= setting + setting / 2) {
      *hz = 0;
      clear_mask(slot, bit(channel));
      s.previous[channel] = 0;
      s.timeout_ticks[channel] = now;
      return kFreqTimeout;
    }
  } else if (*c == s.previous[channel]) {
    if (expired) {
      clear_mask(slot, bit(channel));
      s.timeout_ticks[channel] = now;
    }
  } else {
    s.previous[channel] = *c;
    s.timeout_ticks[channel] = now;
  }
  const uint32_t p = s.previous[channel];
  // The division below is done in double, so fractions survive: q = 300000 gives about 333.33 Hz,
  // where q5028W_ReadFreq returns 333.
  const uint32_t q = (s.high_speed & bit(channel)) ? p / 11 : p;
  *hz = q == 0 ? 0.0f : static_cast<float>(kReference / q);
  return kOk;
}

CTLIO_API int q5028W_ClrCnt(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  const int even = channel & ~1;
  // In a pair mode the count is the difference of two counters, so clearing one alone would leave
  // a false count; both go together.
  const uint8_t mask = pair_mode(q5028W_ChannelMode[slot][channel])
                           ? static_cast<uint8_t>(bit(even) | bit(even + 1))
                           : bit(channel);
  return clear_mask(slot, mask) ? kOk : kNotIdentified;
}

CTLIO_API int q5028W_ClrCnt_All(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return clear_mask(slot, 0xFF) ? kOk : kNotIdentified;
}

// Selectors 0 and 4 here, 8 and 12 in the next function, choose which stage of the inputs is read.
CTLIO_API int q5028W_ReadDI_Xor(int slot, uint8_t* di) { return read_inputs(slot, di, 0); }
CTLIO_API int q5028W_ReadDI_XorLPF(int slot, uint8_t* di) { return read_inputs(slot, di, 8); }

CTLIO_API int q5028W_EepReadWord(int slot, int address, uint16_t* value) {
  if (!good_slot(slot)) return kBadSlot;
  if (address < 0 || address > 63) return kBadMode;
  if (!value) return kBadChannel;
  // After a failed read the caller's value is set to 0, so only the return code tells a failure
  // from a stored zero.
  Result<uint16_t> v = eeprom(slot).read(static_cast<unsigned>(address));
  *value = v.value_or(0);
  return v ? kOk : kNotIdentified;
}

CTLIO_API int q5028W_EepWriteWord(int slot, int address, uint16_t value) {
  if (!good_slot(slot)) return kBadSlot;
  if (address < 0 || address > 63) return kBadMode;
  // Only the EEPROM changes. A setting written this way reaches the registers and shadows at the
  // next q5028W_InitDriver.
  Result<void> r = eeprom(slot).store(static_cast<unsigned>(address), value);
  return r ? kOk : code_of(r.failure());
}

CTLIO_API int q5028W_EepWriteEnable(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return eeprom(slot).write_enable() ? kOk : kNotIdentified;
}

CTLIO_API int q5028W_EepWriteDisable(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return eeprom(slot).write_disable() ? kOk : kNotIdentified;
}

CTLIO_API int SelectLED(int slot, uint8_t value) {
  if (!good_slot(slot)) return kBadSlot;
  return put(slot, kLed, value) ? kOk : kNotIdentified;
}

CTLIO_API int EnableF(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  // Sets the enable bit alone: the recorded channel mode stays as it was and nothing is stored, so
  // initialization puts the bit back in line with the mode.
  return set_freq_enable(slot, channel, true) ? kOk : kNotIdentified;
}
CTLIO_API int DisableF(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  return set_freq_enable(slot, channel, false) ? kOk : kNotIdentified;
}
CTLIO_API int EnableHS(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  // Bypasses the mode check and the stored request of apply_freq_mode. The frequency reads follow
  // this bit, so they divide by eleven from the next call on.
  return set_high_speed(slot, channel, true) ? kOk : kNotIdentified;
}
CTLIO_API int DisableHS(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  return set_high_speed(slot, channel, false) ? kOk : kNotIdentified;
}

CTLIO_API int ClearUpOverflow(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  // The hardware counter keeps its count; only the comparison value is dropped, so the next count
  // read reports no overflow.
  g_state[slot].has_previous[channel] = 0;
  return kOk;
}

// Steps back one place after every swap, so the front stays ordered.
CTLIO_API void sort(uint32_t* values, int n) {
  if (!values) return;
  // With 3, 1, 2 the first swap gives 1, 3, 2 and steps back to index 0, then forward to 2, where
  // the second swap gives 1, 2, 3. An n of 1 or less leaves the loop unentered.
  int i = 1;
  while (i < n) {
    // Stepping back can bring i to 0, where there is no left neighbour; the i > 0 test guards
    // values[i - 1] and lets the loop move forward again.
    if (i > 0 && values[i] < values[i - 1]) {
      uint32_t t = values[i];
      values[i] = values[i - 1];
      values[i - 1] = t;
      --i;
    } else {
      ++i;
    }
  }
}

}  // extern "C"
