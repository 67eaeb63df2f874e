// modules/encoder.cpp: the three-channel 32-bit encoder module (basic and
// extended variants) and the three-axis 16-bit encoder module.
#include <array>

#include "ctlio/encoder.h"
#include "platform/result.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

// Reads and drives two families of encoder modules through byte-wide slot registers, with register
// traffic passing through put and get. The first family must be opened with q5049W_Init, which
// records the variant and firmware per slot; later calls check that record, pick a register layout
// from it and return a negative code on refusal or failure. Mode and inversion bits are cached per
// channel and refreshed whenever the control register is read back. The second family keeps a
// shadow of its control bytes and extends 16-bit counters to 32 bits in software, so its update
// must run often enough to see each wrap. State for both lives in per-slot arrays without locking
// here.
bool put(int slot, uint32_t reg, uint8_t value) { return slot::requests::write_byte(slot, reg, value).ok(); }

// Keeps the failure inside the Result, so callers must test it before dereferencing.
Result<uint8_t> get(int slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }

// Four registers, least significant byte first.
Result<uint32_t> get32(int slot, uint32_t first, unsigned bytes = 4) {
  // Bytes 0x78, 0x56, 0x34, 0x12 assemble to 0x12345678. With bytes = 3 the top byte stays zero,
  // which suits the 24-bit trigger distance. The first failed read abandons the partial value.
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    Result<uint8_t> b = get(slot, first + i);
    if (!b) return b.failure();
    v |= static_cast<uint32_t>(*b) << (8 * i);
  }
  return v;
}

// Counterpart of get32, low byte first. It stops at the first failed write, so the registers
// before that one already hold new bytes.
bool put32(int slot, uint32_t first, uint32_t v, unsigned bytes = 4) {
  for (unsigned i = 0; i < bytes; ++i)
    if (!put(slot, first + i, static_cast<uint8_t>(v >> (8 * i)))) return false;
  return true;
}

// ---------------------------------------------------------------- 5049W
constexpr uint8_t kId5049 = 0x32;
// The two variants reuse the same addresses for different things: register 16 is the basic
// firmware but channel 0's filter on the extended one, and 29 and 30 fall inside channel 2's
// extended preset. Settle the variant before touching any register above 15.
constexpr uint32_t kVariant = 45, kBasicFirmware = 16, kExtFirmware = 82, kExtInit = 19,
                   kBasicLatch = 29, kBasicStrobe = 30, kExtTrigger = 32, kDirection = 95;
// Values stored in slotID; zero there means the slot is not initialised.
constexpr uint32_t kBasic = 0x5049, kExtended = 0x6049;
// Errors are negative so that calls returning data, such as a firmware number or latch bits, can
// share the return value with them.
constexpr int kOk = 0, kFailed = -1, kInvalid = -4, kUnavailable = -5;

// Channels are spaced five registers apart: one control byte, then four count bytes. Channel 2
// therefore has control at 11 and its count at 12 to 15.
constexpr uint32_t control_reg(int c) { return 5u * c + 1; }
constexpr uint32_t count_reg(int c) { return 5u * c + 2; }
// Basic variant only; three four-byte periods fill 17 to 28, just below kBasicLatch.
constexpr uint32_t period_reg(int c) { return 4u * c + 17; }
constexpr uint32_t filter_reg(int c) { return 16u + c; }
// Extended variant only; the three presets fill 20 to 31, just below kExtTrigger.
constexpr uint32_t preset_reg(int c) { return 4u * c + 20; }
constexpr uint32_t ex_latch_reg(int c) { return 4u * c + 33; }
// Start of a 12-register trigger block per channel: first position (4 bytes), distance (3), output
// control (1), next position (4). Channel 1's block runs from 58 to 69.
constexpr uint32_t first_reg(int c) { return 12u * c + 46; }
constexpr uint32_t distance_reg(int c) { return 12u * c + 50; }
constexpr uint32_t trig_out_reg(int c) { return 12u * c + 53; }
constexpr uint32_t next_reg(int c) { return 12u * c + 54; }
constexpr uint32_t index_latch_reg(int c) { return 4u * c + 83; }

// Maps a filter level to its register byte: zero for level 0, otherwise a single bit, so level 4
// is 8 and level 8 is 128.
constexpr std::array<uint8_t, 9> lpf_table{0, 1, 2, 4, 8, 16, 32, 64, 128};

struct ChannelConfig {
  uint8_t mode = 0, xor_bits = 0;
};
// These arrays are indexed directly by slot number, 1 to 8, which is why they have nine entries
// and entry 0 goes unused.
std::array<uint32_t, 9> slotID{};
std::array<uint8_t, 9> firmware{};
std::array<std::array<ChannelConfig, 3>, 9> enCoderConfig{};
// Software presets for the basic variant. The extended one keeps its preset in module registers
// instead.
std::array<std::array<int32_t, 3>, 9> Preset32Data{};

// Clearing slotID makes check refuse a slot until q5049W_Init succeeds in identifying it again.
const state_hooks::Reset reset_5049(state_hooks::Stage::Devices, [] {
  slotID = {};
  firmware = {};
  enCoderConfig = {};
  Preset32Data = {};
});

// Indexes without a range test, so the slot must have been validated first.
bool extended(int slot) { return slotID[slot] == kExtended; }

// A slot that holds an initialised module, and a channel of it.
int check(int slot, int c) {
  // The range tests come first so that slotID is never indexed out of bounds. Channels here count
  // from 0, unlike the axes of the other module.
  if (slot < 1 || slot > 8 || slotID[slot] == 0) return kFailed;
  if (c < 0 || c > 2) return kInvalid;
  return kOk;
}
// Gate for features only the extended variant has; an initialised basic module gets kUnavailable
// rather than kFailed.
int check_ext(int slot, int c) {
  if (int r = check(slot, c); r != kOk) return r;
  return extended(slot) ? kOk : kUnavailable;
}
// The basic variant from firmware `min` on; the extended one is refused.
int check_basic(int slot, int c, uint8_t min, int on_extended) {
  // The caller picks the code for an extended module: the index latch calls pass kFailed, the
  // frequency call kUnavailable.
  if (int r = check(slot, c); r != kOk) return r;
  if (extended(slot)) return on_extended;
  return firmware[slot] >= min ? kOk : kUnavailable;
}

uint8_t control_value(int slot, int c) {
  const ChannelConfig& k = enCoderConfig[slot][c];
  // Extended layout: inversion in bits 0-2, mode in bits 3-4. Basic layout: inversion in bit 0,
  // mode in bits 1-2. Mode 3 with inversion 1 gives 25 on extended and 7 on basic. The setters'
  // range checks keep the fields from overlapping.
  return static_cast<uint8_t>(extended(slot) ? k.xor_bits + k.mode * 8 : k.xor_bits + k.mode * 2);
}

// Sends the whole control byte from the cache, so changing one field rewrites the other with its
// cached value.
int write_control(int slot, int c) { return put(slot, control_reg(c), control_value(slot, c)) ? kOk : kFailed; }

// Returns the raw byte, status bits included, and refreshes the cached mode and inversion as a
// side effect. It relies on slotID to choose the layout.
Result<uint8_t> read_control(int slot, int c) {
  Result<uint8_t> r = get(slot, control_reg(c));
  if (!r) return r;
  // The register's mode and inversion bits are what the module runs.
  ChannelConfig& k = enCoderConfig[slot][c];
  if (extended(slot)) {
    k.xor_bits = *r & 7;
    k.mode = (*r >> 3) & 3;
  } else {
    k.xor_bits = *r & 1;
    k.mode = (*r >> 1) & 3;
  }
  return r;
}

// Reads a signed 32-bit position and touches *out only once all four bytes have arrived. Callers
// check the pointer beforehand.
int write_pos(int slot, uint32_t first, int32_t* out) {
  Result<uint32_t> v = get32(slot, first);
  if (!v) return kFailed;
  *out = static_cast<int32_t>(*v);
  return kOk;
}

// ---------------------------------------------------------------- 5034
constexpr uint8_t kId5034 = 13;
constexpr uint32_t kIndexLines = 4;
constexpr uint8_t kIdle = 0x03, kRun = 0x04;

// Per-slot state; the arrays are indexed by axis - 1. control shadows the last byte sent to each
// axis, previous holds the last 16-bit reading taken by update, and position is the running total,
// unsigned so that wrapping is well defined.
struct Card {
  int base = 0;
  std::array<uint8_t, 3> control{};
  std::array<uint16_t, 3> previous{};
  std::array<uint32_t, 3> position{};  // two's complement
};
std::array<Card, 20> card{};

const state_hooks::Reset reset_5034(state_hooks::Stage::Devices, [] { card = {}; });

constexpr bool good_card(int slot) { return slot >= 1 && slot <= 8; }
// Axes count from 1, so code below subtracts one for array and control register indexes.
constexpr bool good_axis(int axis) { return axis >= 1 && axis <= 3; }

// Updates the shadow before writing, so later read-modify-write steps start from the last byte
// attempted. Controls are written at 0 to 2, while axis data is read at 1 to 3.
bool write_axis_control(int slot, int axis, uint8_t v) {
  card[slot].control[axis - 1] = v;
  return put(slot, static_cast<uint32_t>(axis - 1), v);
}

// Latch, low byte, high byte, idle.
Result<uint16_t> read_axis(int slot, int axis) {
  uint8_t b = card[slot].control[axis - 1];
  const uint32_t data = static_cast<uint32_t>(axis);
  // The low two bits step the read sequence and the upper six are preserved. A control of 0x07
  // goes out as 0x04, 0x05, then 0x07, so the run bit stays set throughout.
  b &= 0xFC;
  if (!write_axis_control(slot, axis, b)) return Failure{Fault::Io};
  Result<uint8_t> low = get(slot, data);
  b |= 1;
  if (!write_axis_control(slot, axis, b)) return Failure{Fault::Io};
  Result<uint8_t> high = get(slot, data);
  b |= 3;
  // Idle is written even when a byte read failed, so the axis is not left partway through the
  // sequence; the failures are examined only afterwards.
  const bool idle = write_axis_control(slot, axis, b);
  if (!low || !high || !idle) return Failure{Fault::Io};
  return static_cast<uint16_t>(*high << 8 | *low);
}

// Adds each axis's motion since the previous reading.
bool update(int slot) {
  // All three axes are read before any total changes. A failed read then leaves position and
  // previous untouched, and the motion is picked up by the next successful update.
  std::array<uint16_t, 3> now{};
  for (int a = 1; a <= 3; ++a) {
    Result<uint16_t> v = read_axis(slot, a);
    if (!v) return false;
    now[a - 1] = *v;
  }
  Card& k = card[slot];
  for (int i = 0; i < 3; ++i) {
    // Taking the difference modulo 65536 and viewing it as signed handles counter wrap: from 65530
    // to 4 is +10, and from 4 to 65530 is -10. This holds only while an axis moves less than 32768
    // counts between updates.
    const auto step = static_cast<int16_t>(static_cast<uint16_t>(now[i] - k.previous[i]));
    k.position[i] += static_cast<uint32_t>(static_cast<int32_t>(step));
    k.previous[i] = now[i];
  }
  return true;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

// Indexed by the mode value 0 to 3 that q5049W_SetMode accepts. The explicit extern is needed
// because a const object at namespace scope otherwise has internal linkage in C++.
CTLIO_API extern const char ModeStr[4][32] = {"Stop", "CW/CCW", "Pulse/Dir", "A/B Phase"};

CTLIO_API int q5049W_GetLibVersion(void) { return 0x3100; }

CTLIO_API int q5049W_Init(int slot) {
  if (slot < 1 || slot > 8) return kFailed;
  // Cleared first so that a failed identification leaves the slot refused by check, even if it was
  // initialised before.
  slotID[slot] = 0;
  Result<uint8_t> id = get(slot, 0);
  if (!id || *id != kId5049) return kFailed;
  Result<uint8_t> variant = get(slot, kVariant);
  if (!variant) return kFailed;
  const bool ext = *variant == 1;
  if (ext && !(put(slot, kExtInit, 7) && put(slot, kDirection, 0))) return kFailed;
  // The firmware gates the basic variant's index latch and frequency.
  Result<uint8_t> fw = get(slot, ext ? kExtFirmware : kBasicFirmware);
  if (!fw) return kFailed;
  firmware[slot] = *fw;
  // Must precede the control reads below, because read_control decodes the byte according to the
  // variant in slotID. Those reads load the cache with what the module is already running.
  slotID[slot] = ext ? kExtended : kBasic;
  for (int c = 0; c < 3; ++c)
    if (!read_control(slot, c)) return kFailed;
  return kOk;
}

// Rereads the register and refreshes the cached number that the index latch and frequency calls
// are gated on. Channel 0 is passed to check only to satisfy its channel test.
CTLIO_API int q5049W_GetFirmwareVersion(int slot) {
  if (int r = check(slot, 0); r != kOk) return r;
  Result<uint8_t> fw = get(slot, extended(slot) ? kExtFirmware : kBasicFirmware);
  if (!fw) return kFailed;
  firmware[slot] = *fw;
  return *fw;
}

// Changes the mode without resetting the count; q5049W_SetEncoderMode does both.
CTLIO_API int q5049W_SetMode(int slot, int channel, int mode) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (mode < 0 || mode > 3) return kInvalid;
  enCoderConfig[slot][channel].mode = static_cast<uint8_t>(mode);
  return write_control(slot, channel);
}

CTLIO_API int q5049W_SetXOR(int slot, int channel, int xor_bits) {
  if (int r = check(slot, channel); r != kOk) return r;
  // The extended variant has three inversion bits, the basic one a single bit. A larger value
  // would spill into the mode field in control_value.
  if (xor_bits < 0 || xor_bits > (extended(slot) ? 7 : 1)) return kInvalid;
  enCoderConfig[slot][channel].xor_bits = static_cast<uint8_t>(xor_bits);
  return write_control(slot, channel);
}

CTLIO_API int q5049W_SetEncoderMode(int slot, int channel, int mode, int xor_bits) {
  if (int r = check(slot, channel); r != kOk) return r;
  // Both values are validated before either is stored, so a refused call leaves the cached pair
  // intact.
  if (mode < 0 || mode > 3 || xor_bits < 0 || xor_bits > (extended(slot) ? 7 : 1)) return kInvalid;
  enCoderConfig[slot][channel] = {static_cast<uint8_t>(mode), static_cast<uint8_t>(xor_bits)};
  if (int r = write_control(slot, channel); r != kOk) return r;
  return q5049W_ResetEncoder(slot, channel);
}

CTLIO_API int q5049W_GetMode(int slot, int channel, uint8_t* mode) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!mode) return kInvalid;
  // Reads the module rather than trusting the cache; read_control then leaves the decoded mode in
  // enCoderConfig.
  if (!read_control(slot, channel)) return kFailed;
  *mode = enCoderConfig[slot][channel].mode;
  return kOk;
}

CTLIO_API int q5049W_GetXOR(int slot, int channel, uint8_t* xor_bits) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!xor_bits) return kInvalid;
  if (!read_control(slot, channel)) return kFailed;
  *xor_bits = enCoderConfig[slot][channel].xor_bits;
  return kOk;
}

// Three status bits sit above the configuration bits: 5-7 on extended, 3-5 on basic. A raw 0xA8 on
// an extended module gives 5.
CTLIO_API int q5049W_GetLineStatus(int slot, int channel, uint8_t* lines) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!lines) return kInvalid;
  Result<uint8_t> v = read_control(slot, channel);
  if (!v) return kFailed;
  *lines = (*v >> (extended(slot) ? 5 : 3)) & 7;
  return kOk;
}

// Picks out the highest of the three bits returned by q5049W_GetLineStatus.
CTLIO_API int q5049W_GetIndex(int slot, int channel, uint8_t* index) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!index) return kInvalid;
  Result<uint8_t> v = read_control(slot, channel);
  if (!v) return kFailed;
  *index = (*v >> (extended(slot) ? 7 : 5)) & 1;
  return kOk;
}

CTLIO_API int q5049W_ResetEncoder(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  Result<uint8_t> v = read_control(slot, channel);
  if (!v) return kFailed;
  // The configuration must be saved before zero is written, since that write also clears mode and
  // inversion. The mask drops the status bits, five configuration bits being kept on extended and
  // three on basic.
  const uint8_t keep = extended(slot) ? (*v & 31) : (*v & 7);
  return put(slot, control_reg(channel), 0) && put(slot, control_reg(channel), keep) ? kOk : kFailed;
}

// Returns the raw count, without the software preset of a basic module. The write to the count
// register comes before the four byte reads and is part of each reading.
CTLIO_API int q5049W_ReadVal_32(int slot, int channel, int32_t* value) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!value) return kInvalid;
  if (!put(slot, count_reg(channel), 0)) return kFailed;
  return write_pos(slot, count_reg(channel), value);
}

CTLIO_API int q5049W_GetIndexLatchStatus(int slot, int channel, uint8_t* latched, uint8_t* enabled) {
  // Needs a basic module with firmware 4 or later. One register serves all channels: enables in
  // bits 0-2, latched flags in bits 4-6.
  if (int r = check_basic(slot, channel, 4, kFailed); r != kOk) return r;
  if (!latched || !enabled) return kInvalid;
  Result<uint8_t> v = get(slot, kBasicLatch);
  if (!v) return kFailed;
  *enabled = (*v >> channel) & 1;
  *latched = (*v >> (4 + channel)) & 1;
  return kOk;
}

// On success a basic module with an index latch returns 0 to 3: latched counts 2 and enabled
// counts 1. Callers must therefore treat only negative results as errors. Extended modules return
// 0.
CTLIO_API int q5049W_Read32BitEncoder(int slot, int channel, int32_t* value) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!value) return kInvalid;
  int32_t raw = 0;
  if (int r = q5049W_ReadVal_32(slot, channel, &raw); r != kOk) return r;
  if (extended(slot)) {
    *value = raw;
    return kOk;
  }
  *value = static_cast<int32_t>(static_cast<uint32_t>(Preset32Data[slot][channel]) + static_cast<uint32_t>(raw));
  // Older firmware has no index latch to report.
  uint8_t latched = 0, enabled = 0;
  // The position is already stored, so a failure to obtain latch status still counts as a
  // successful read.
  if (q5049W_GetIndexLatchStatus(slot, channel, &latched, &enabled) != kOk) return kOk;
  return latched * 2 + enabled;
}

CTLIO_API int q5049W_SetPresetValue(int slot, int channel, int32_t value) {
  if (int r = check(slot, channel); r != kOk) return r;
  // An extended module is given the preset in its registers. For a basic one it is only remembered
  // here and added by q5049W_Read32BitEncoder, so after the reset below a count of 5 with preset
  // 100 reads as 105.
  if (extended(slot)) {
    if (!put32(slot, preset_reg(channel), static_cast<uint32_t>(value))) return kFailed;
  } else {
    Preset32Data[slot][channel] = value;
  }
  return q5049W_ResetEncoder(slot, channel);
}

CTLIO_API int q5049W_GetPresetValue(int slot, int channel, int32_t* value) {
  if (int r = check(slot, channel); r != kOk) return r;
  if (!value) return kInvalid;
  if (!extended(slot)) {
    *value = Preset32Data[slot][channel];
    return kOk;
  }
  return write_pos(slot, preset_reg(channel), value);
}

CTLIO_API int q5049W_SetIndexLatchStatus(int slot, int channel, int on) {
  if (int r = check_basic(slot, channel, 4, kFailed); r != kOk) return r;
  Result<uint8_t> v = get(slot, kBasicLatch);
  if (!v) return kFailed;
  const auto mask = static_cast<uint8_t>(1u << channel);
  // Masking with 7 keeps the three enables and drops the latched flags. With 0x15 in the register,
  // enabling channel 1 writes 7, while disabling channel 0 writes 4.
  const auto next = static_cast<uint8_t>(on ? ((*v & 7) | mask) : ((*v & 7) & ~mask));
  // The channel's strobe bit is raised and then lowered after the enable is written; the
  // short-circuit stops the sequence at the first failed write.
  return put(slot, kBasicLatch, next) && put(slot, kBasicStrobe, mask) && put(slot, kBasicStrobe, 0) ? kOk : kFailed;
}

CTLIO_API int q5049W_ClearLatchedIndex(int slot, int channel) {
  if (int r = check(slot, channel); r != kOk) return r;
  // The variants clear differently: a single zero write to the position latch here, a strobe pulse
  // followed by a discarded count read below.
  if (extended(slot)) return put(slot, index_latch_reg(channel), 0) ? kOk : kFailed;
  if (firmware[slot] < 4) return kUnavailable;
  const auto mask = static_cast<uint8_t>(1u << channel);
  if (!put(slot, kBasicStrobe, mask) || !put(slot, kBasicStrobe, 0)) return kFailed;
  int32_t dummy = 0;
  return q5049W_ReadVal_32(slot, channel, &dummy);
}

// Divides 100,000,000 by the 32-bit period, so a period of 100,000 gives 1000 Hz. A zero period is
// reported as 0 rather than divided by. Requires basic firmware 3 or later.
CTLIO_API int q5049W_ReadFreq(int slot, int channel, float* hz) {
  if (int r = check_basic(slot, channel, 3, kUnavailable); r != kOk) return r;
  if (!hz) return kInvalid;
  Result<uint32_t> p = get32(slot, period_reg(channel));
  if (!p) return kFailed;
  *hz = *p == 0 ? 0.0f : static_cast<float>(100000000.0 / *p);
  return kOk;
}

CTLIO_API int q5049W_SetLowPassFilter(int slot, int channel, int level) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (level < 0) return kInvalid;
  // The remainder keeps the table index in range, so levels above 8 wrap around: 9 selects the
  // same entry as 0.
  return put(slot, filter_reg(channel), lpf_table[static_cast<unsigned>(level) % 9]) ? kOk : kFailed;
}

CTLIO_API int q5049W_GetLowPassFilter(int slot, int channel, uint8_t* level) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!level) return kInvalid;
  Result<uint8_t> v = get(slot, filter_reg(channel));
  if (!v) return kFailed;
  // Reverse lookup of the register byte. Table values are distinct, so at most one level matches.
  for (size_t i = 0; i < lpf_table.size(); ++i)
    if (lpf_table[i] == *v) *level = static_cast<uint8_t>(i);
  return kOk;
}

CTLIO_API int q5049W_ReadIndexLatchedPosition(int slot, int channel, int32_t* position) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!position) return kInvalid;
  // Read without a preceding write, because writing zero to this register is how
  // q5049W_ClearLatchedIndex clears it.
  return write_pos(slot, index_latch_reg(channel), position);
}

CTLIO_API int q5049W_ReadExTrigLatchedPosition(int slot, int channel, int32_t* position) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!position) return kInvalid;
  // As with the live count, a zero write to the first byte precedes the read.
  if (!put(slot, ex_latch_reg(channel), 0)) return kFailed;
  return write_pos(slot, ex_latch_reg(channel), position);
}

CTLIO_API int q5049W_ReadNextPosition(int slot, int channel, int32_t* position) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!position) return kInvalid;
  return write_pos(slot, next_reg(channel), position);
}

CTLIO_API int q5049W_SetExTrigMode(int slot, int channel, int mode) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (mode < 0 || mode > 2) return kInvalid;
  Result<uint8_t> r = get(slot, kExtTrigger);
  if (!r) return kFailed;
  // One register is shared by the three channels and the signal bit 7, hence the
  // read-modify-write. Each channel has an enable at bit c and a second bit at 4 + c; for channel
  // 1 those are 0x02 and 0x20.
  const unsigned c = 1u << channel, second = 1u << (4 + channel), b3 = 1u << 3;
  unsigned v = *r;
  if (mode == 0) v &= ~(c | b3);
  else if (mode == 1) v = (v & ~(b3 | second)) | c;
  else v |= c | second;
  if (!put(slot, kExtTrigger, static_cast<uint8_t>(v))) return kFailed;
  return get(slot, kExtTrigger) ? kOk : kFailed;
}

// The enable bit decides first, so a second bit left set by an earlier mode 2 still reads as mode
// 0 once the channel is disabled.
CTLIO_API int q5049W_GetExTrigMode(int slot, int channel, uint8_t* mode) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!mode) return kInvalid;
  Result<uint8_t> r = get(slot, kExtTrigger);
  if (!r) return kFailed;
  *mode = !(*r & (1u << channel)) ? 0 : (*r & (1u << (4 + channel))) ? 2 : 1;
  return kOk;
}

// Applies to the whole module, so channel 0 is passed merely to reuse check_ext. Only bit 7
// changes, leaving the channels' trigger modes as they were.
CTLIO_API int q5049W_SetExSignal(int slot, int value) {
  if (int r = check_ext(slot, 0); r != kOk) return r;
  if (value != 0 && value != 1) return kInvalid;
  Result<uint8_t> r = get(slot, kExtTrigger);
  if (!r) return kFailed;
  const auto v = static_cast<uint8_t>(value ? (*r | 0x80) : (*r & 0x7F));
  return put(slot, kExtTrigger, v) ? kOk : kFailed;
}

CTLIO_API int q5049W_GetExSignal(int slot, uint8_t* value) {
  if (int r = check_ext(slot, 0); r != kOk) return r;
  if (!value) return kInvalid;
  Result<uint8_t> r = get(slot, kExtTrigger);
  if (!r) return kFailed;
  *value = *r >> 7;
  return kOk;
}

CTLIO_API int q5049W_ClearNextPosition(int slot, int channel) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  Result<uint8_t> v = get(slot, trig_out_reg(channel));
  if (!v) return kFailed;
  // With the output disabled there is nothing to restart. Otherwise bit 0 is dropped and raised
  // again, which leaves the output enabled as before.
  if (!(*v & 1)) return kOk;
  return put(slot, trig_out_reg(channel), *v & 0xFE) && put(slot, trig_out_reg(channel), *v | 1) ? kOk : kFailed;
}

CTLIO_API int q5049W_SetFirstTrigPosition(int slot, int channel, int32_t position) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  const auto v = static_cast<uint32_t>(position);
  // Written from the highest byte down to the lowest, unlike put32, so keep the order if this is
  // refactored. The next position is then restarted so it follows the new start.
  for (int i = 3; i >= 0; --i)
    if (!put(slot, first_reg(channel) + static_cast<uint32_t>(i), static_cast<uint8_t>(v >> (8 * i)))) return kFailed;
  return q5049W_ClearNextPosition(slot, channel);
}

CTLIO_API int q5049W_GetFirstTrigPosition(int slot, int channel, int32_t* position) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!position) return kInvalid;
  return write_pos(slot, first_reg(channel), position);
}

CTLIO_API int q5049W_SetTrigDistance(int slot, int channel, int direction, uint32_t distance) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (direction != 0 && direction != 1) return kFailed;
  // The distance has only three registers; a fourth byte would land on the channel's output
  // control.
  if (distance > 0xFFFFFF) return kInvalid;
  Result<uint8_t> d = get(slot, kDirection);
  if (!d) return kFailed;
  const auto bit = static_cast<uint8_t>(1u << channel);
  // Direction bits for the three channels share one register, so only this channel's bit is
  // changed.
  if (!put(slot, kDirection, static_cast<uint8_t>(direction ? (*d | bit) : (*d & ~bit)))) return kFailed;
  if (!put32(slot, distance_reg(channel), distance, 3)) return kFailed;
  return q5049W_ClearNextPosition(slot, channel);
}

CTLIO_API int q5049W_GetTrigDistance(int slot, int channel, uint8_t* direction, uint32_t* distance) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!direction || !distance) return kInvalid;
  Result<uint8_t> d = get(slot, kDirection);
  if (!d) return kFailed;
  Result<uint32_t> v = get32(slot, distance_reg(channel), 3);
  if (!v) return kFailed;
  *direction = (*d >> channel) & 1;
  *distance = *v;
  return kOk;
}

CTLIO_API int q5049W_ConfigTriggerOut(int slot, int channel, int on) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  const auto v = static_cast<uint8_t>((on ? 1 : 0) | 0xFE);
  if (!put(slot, trig_out_reg(channel), v)) return kFailed;
  // Switching on also cycles the enable bit through q5049W_ClearNextPosition; switching off needs
  // only the write above.
  return on ? q5049W_ClearNextPosition(slot, channel) : kOk;
}

CTLIO_API int q5049W_GetTriggerOutConfig(int slot, int channel, uint8_t* on) {
  if (int r = check_ext(slot, channel); r != kOk) return r;
  if (!on) return kInvalid;
  Result<uint8_t> v = get(slot, trig_out_reg(channel));
  if (!v) return kFailed;
  *on = *v & 1;
  return kOk;
}

// ---------------------------------------------------------------- 5034

CTLIO_API int Q5034_REGISTRATION(int slot) {
  if (!good_card(slot)) return 0;
  Result<uint8_t> id = get(slot, 0);
  if (!id || *id != kId5034) return 0;
  card[slot].base = slot;
  return 1;
}

CTLIO_API int Q5034_INIT_CARD(int slot, uint8_t x_mode, uint8_t y_mode, uint8_t z_mode) {
  if (!good_card(slot)) return kFailed;
  const uint8_t modes[3] = {x_mode, y_mode, z_mode};
  // Each write comes before "&& ok", so one failing axis does not stop the others from being set
  // up. A mode of 0x10 is sent as 0x13, then as 0x17 on release.
  bool ok = true;
  // Counters held in reset, then released.
  for (int a = 1; a <= 3; ++a) ok = write_axis_control(slot, a, static_cast<uint8_t>((modes[a - 1] | 7) & ~kRun)) && ok;
  for (int a = 1; a <= 3; ++a) ok = write_axis_control(slot, a, static_cast<uint8_t>(card[slot].control[a - 1] | kRun)) && ok;
  // Zeroed to match the freshly reset counters; a stale previous value would show up as motion at
  // the next update.
  card[slot].previous = {};
  card[slot].position = {};
  return ok ? kOk : kFailed;
}

CTLIO_API uint16_t Q5034_GET_ENCODER(int slot, int axis) {
  if (!good_card(slot) || !good_axis(axis)) return 0;
  // A failed read also yields 0, so this call cannot tell it from a true zero count.
  return read_axis(slot, axis).value_or(0);
}

CTLIO_API int Q5034_RESET_ENCODER(int slot, int axis) {
  if (!good_card(slot) || !good_axis(axis)) return kFailed;
  const uint8_t b = card[slot].control[axis - 1];
  // Pulses the run bit low and then high, both bytes built from the same saved value so the other
  // control bits survive.
  const bool ok = write_axis_control(slot, axis, static_cast<uint8_t>(b & ~kRun)) &&
                  write_axis_control(slot, axis, static_cast<uint8_t>(b | kRun));
  return ok ? kOk : kFailed;
}

CTLIO_API uint8_t Q5034_GET_INDEX(int slot) {
  if (!good_card(slot)) return 0;
  return get(slot, kIndexLines).value_or(0) & 7;
}

// Folds recent motion into the 32-bit totals. Call it often enough that no axis moves 32768 counts
// between updates.
CTLIO_API int Q5034_ENCODER32_ISR(int slot) {
  if (!good_card(slot)) return kFailed;
  return update(slot) ? kOk : kFailed;
}

CTLIO_API int Q5034_RESET_ENCODER32(int slot, int axis) {
  if (!good_card(slot) || !good_axis(axis)) return kFailed;
  // The other axes keep the motion since their last update.
  if (!update(slot)) return kFailed;
  // The update has just set previous to the current reading, so counting resumes from this point.
  // The hardware counter itself is not reset.
  card[slot].position[axis - 1] = 0;
  return kOk;
}

CTLIO_API int32_t Q5034_GET_ENCODER32(int slot, int axis) {
  if (!good_card(slot) || !good_axis(axis)) return 0;
  // If this update fails, the total is unchanged and the last known position is returned.
  update(slot);
  return static_cast<int32_t>(card[slot].position[axis - 1]);
}

}  // extern "C"
