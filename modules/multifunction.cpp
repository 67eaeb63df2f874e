// modules/multifunction.cpp: the multi-function module: six 12-bit analog
// inputs, two 16-bit analog outputs, two digital inputs and outputs, and the
// calibration in a 24-series EEPROM on register 23.
//
// The input converter converts every channel on one start (register 5);
// its range is set by a reference code and select. The output converter
// takes three-byte frames (command, middle, low; the low byte starts the
// transfer). Both report busy in register 3.
#include "ctlio/multifunction.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include "ctlio/memory.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/chip/i2c_bitbang.h"
#include "slot/module_eeprom.h"
#include "slot/slot_access.h"

extern "C" {
// A count, not a time: settle() makes this many status reads, so zero or a negative value makes it
// return at once. All slots share it, and initialising any one slot puts it back to 300.
CTLIO_API int32_t waitDelay = 300;
// Running total of polls that found the input converter busy, counted only where wait_bit is asked
// to. Only the reset hook sets it back to zero, so callers must compare two readings to get the
// cost of one operation.
CTLIO_API uint32_t lpp = 0;
}

namespace ctlio {
namespace {

using namespace std::chrono_literals;
using modules::analog::stored;

// Registers.
constexpr uint32_t kRegId = 0, kRegDo = 0, kRegDio = 1, kRegFrameLow = 1, kRegFrameMid = 2, kRegFrameCmd = 3,
                   kRegStatus = 3, kRegStart = 5, kRegReady = 6, kRegRefLow = 7, kRegRefHigh = 8, kRegRefUnlock = 9,
                   kRegRefSelect = 10, kRegFirmware = 31;
constexpr uint8_t kModuleId = 4;
// Masks for register 3. The two converters have separate bits, so a wait on one ignores the other.
constexpr uint8_t kInputBusy = 0x02, kOutputBusy = 0x10;
constexpr int kLibVersion = 0x1006;

constexpr int kSlots = 9, kInputs = 6, kOutputs = 2, kRanges = 5;

// Public results.
constexpr int kOk = 0, kNotModule = -1, kBadSlot = -2, kBadChannel = -3, kBadRange = -4, kBadArgument = -5,
              kBusy = -6, kNoEeprom = -7;

// Input ranges: reference code, and what a calibrated value is divided by.
constexpr std::array<uint16_t, kRanges> kAIRefG{855, 855, 214, 214, 214};
// Calibrated counts per unit for the float reading: in range 0 a value of 16384 gives 16384 /
// 3276.8 = 5.0.
constexpr std::array<double, kRanges> kAIUnit{3276.8, 6553.6, 13107.2, 26214.4, 1638.4};
// Integer counterpart for the x1000 reading, used with a numerator of 10000: in range 0, 16384 *
// 10000 / 32768 = 5000.
constexpr std::array<int64_t, kRanges> kAIDiv1000{32768, 65535, 131072, 262144, 16384};
// Erased input calibration words read as these.
constexpr uint16_t kErasedWord = 0xFFFF, kShortErasedWord = 0x00FF;
// Stand in for erased user words, and stay in force for every input when the EEPROM does not
// answer. Indexed by range only, so all channels share them.
constexpr std::array<uint16_t, kRanges> kAIDefaultGain{32824, 32824, 33012, 33012, 32921};
constexpr std::array<int16_t, kRanges> kAIDefaultOffset{16, 16, 8, 8, 8};
constexpr uint16_t kUnityInputGain = 32768;

// Output ranges: span, x1000 divisor, converter range code, nominal offset.
constexpr std::array<int, kRanges> kAOSpan{20, 10, 10, 5, 20};
// The span times 1000, so that a x1000 value can be scaled with integers alone.
constexpr std::array<int64_t, kRanges> kAODiv1000{20000, 10000, 10000, 5000, 20000};
// Sent as the low byte of the range frame. Ranges 2 and 4 use the same code, so the converter is
// set alike for both and they differ only in the scaling done here.
constexpr std::array<uint8_t, kRanges> kAORangeCode{4, 3, 1, 0, 1};
// The code for zero output: mid-scale for the two bipolar ranges, the bottom of the scale for the
// others.
constexpr std::array<uint16_t, kRanges> kAONominalOffset{32768, 32768, 0, 0, 0};
constexpr uint16_t kAONominalGain = 0xFFFF;
// Decides whether a 16-bit value passed to q5081W_WriteAOHex is read as signed.
constexpr bool bipolar_output(int range) { return range < 2; }

// EEPROM map: blocks and word indices.
constexpr int kGainBlock = 0, kOffsetBlock = 1, kUserDateBlock = 2, kDefaultDateBlock = 3;
// The four calibration areas follow each other without gaps and hold the same indices in the gain
// and offset blocks: input user words 0 to 29, input defaults 30 to 59, output user 60 to 69,
// output defaults 70 to 79. Changing kInputs or kRanges would make them overlap.
constexpr int ai_user_word(int ch, int r) { return 5 * ch + r; }
constexpr int ai_default_word(int ch, int r) { return 30 + 5 * ch + r; }
constexpr int ao_user_word(int ch, int r) { return 60 + 5 * ch + r; }
constexpr int ao_default_word(int ch, int r) { return 70 + 5 * ch + r; }
// Three words per date, in each of the two date blocks. The last input date (channel 5, range 4)
// takes words 87 to 89, so the output dates start at 90 and end at 119.
constexpr int ai_date_word(int ch, int r) { return 15 * ch + 3 * r; }
constexpr int ao_date_word(int ch, int r) { return 90 + 15 * ch + 3 * r; }
// Lies in the gain block, well past the last calibration word at 79, so saving calibration never
// touches it.
constexpr int kMarkWord = 127;
constexpr uint16_t kMark = 0x5081;

// Converter waits.
constexpr int kMaxPolls = 65535;
// With the pause below, 65535 polls would take over a second, so for a converter that stays busy
// the 100 ms bound normally ends the wait before the poll limit.
constexpr int kQuickPolls = 16;  // polled back to back before pausing
constexpr auto kPollPause = 20us;
constexpr auto kWaitBound = 100ms;
constexpr auto kAfterReady = 2ms;

// What the module remembers for one slot. The calibration arrays are flat and indexed by channel *
// kRanges + range, so channel 2 in range 3 is element 13. The gains and offsets here are working
// copies: writing calibration to the EEPROM does not change them.
struct SlotState {
  std::array<uint16_t, kInputs * kRanges> ai_gain{};
  std::array<int16_t, kInputs * kRanges> ai_offset{};
  std::array<uint16_t, kOutputs * kRanges> ao_gain{};
  std::array<uint16_t, kOutputs * kRanges> ao_offset{};
  // Conversions per reading. It is used as a divisor and must stay at least 1; q5081W_Set_AVGCnt
  // turns 0 into 1 for that reason. Initialising the slot sets it to 1.
  int avg = 3;
  // What the last output call asked for, kept for the read-back functions, which never query the
  // converter.
  std::array<uint16_t, kOutputs> ao_hex{};
  std::array<int16_t, kOutputs> ao_x1000{};
  // Last value written to the digital outputs, needed because a single bit is changed by modifying
  // this copy. The full byte is kept, but only bits 0 and 1 are sent.
  uint8_t dout = 0;
  // The input range this module was last set to (-1: none yet). The
  // selection cache below is shared by all slots, but whether the input
  // stage needs settling depends on this module's own previous range.
  int ai_range = -1;
};
std::array<SlotState, kSlots> g_slot{};
// The acknowledge byte last read on register 23, per slot.
std::array<uint8_t, kSlots> g_eep_err{};

// The last selections, for every slot together.
struct InputSelection {
  // -1 never matches a checked slot or range, so a default-constructed selection forces the next
  // select_input to write the registers. ref holds the code after limiting to 1023.
  int slot = -1, range = -1, ref = -1;
};
InputSelection g_input{};
// The same idea for the outputs: slot, range and channel of the last completed select_output, or
// -1 in all three when the converter's setting is not known.
int preAOSlot = -1, preAOGain = -1, preAOCh = -1;

void clear_caches() {
  g_input = {};
  preAOSlot = preAOGain = preAOCh = -1;
}

// Returns every global of this module to its start value. A new global that must not survive a
// reset has to be added here.
const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_slot = {};
  g_eep_err = {};
  clear_caches();
  waitDelay = 300;
  lpp = 0;
});

constexpr bool good_slot(int slot) { return slot >= 0 && slot < kSlots; }
constexpr bool good_range(int range) { return range >= 0 && range < kRanges; }

int check(int slot) { return good_slot(slot) ? kOk : kBadSlot; }
// The order of the tests decides the result when several arguments are bad: slot first, then
// channel, then range. Passing also guarantees that the table indices built from these arguments
// are in bounds.
int check(int slot, int ch, int channels, int range) {
  if (!good_slot(slot)) return kBadSlot;
  if (ch < 0 || ch >= channels) return kBadChannel;
  if (!good_range(range)) return kBadRange;
  return kOk;
}
int check_in(int slot, int ch, int range) { return check(slot, ch, kInputs, range); }
int check_out(int slot, int ch, int range) { return check(slot, ch, kOutputs, range); }

// The one mapping of internal failures to the public results.
int status(const Failure& f) {
  // Io has no case of its own and falls to the default, so a failed register access is reported as
  // kNotModule.
  switch (f.fault) {
    case Fault::Timeout: return kBusy;
    case Fault::Refused: return kNoEeprom;
    case Fault::BadArgument: return kBadArgument;
    default: return kNotModule;
  }
}
int status(const Result<void>& r) { return r ? kOk : status(r.failure()); }

// Register access: any failure (slot not open, request refused) is an Io
// fault, so that it never reads as a converter or EEPROM result.
Result<uint8_t> in(int slot, uint32_t reg) {
  Result<uint8_t> r = slot::requests::read_byte(slot, reg);
  if (!r) return Failure{Fault::Io, r.failure().err};
  return r;
}
Result<void> out(int slot, uint32_t reg, uint8_t v) {
  Result<void> r = slot::requests::write_byte(slot, reg, v);
  if (!r) return Failure{Fault::Io, r.failure().err};
  return r;
}

// ------------------------------------------------------------ converters

// Polls register 3 until `bit` clears: at most 65535 polls and never past
// the bound. A ready converter gets its 2 ms.
Result<void> wait_bit(int slot, uint8_t bit, bool count_polls) {
  // Taken once, so the bound covers the whole wait and not each poll.
  const auto deadline = platform::now() + kWaitBound;
  for (int polls = 1;; ++polls) {
    Result<uint8_t> s = in(slot, kRegStatus);
    if (!s) return s.failure();
    if (!(*s & bit)) {
      // Only the ready path pays this delay; an error or a timeout returns at once.
      platform::sleep_for(kAfterReady);
      return {};
    }
    if (count_polls) ++lpp;
    // Tested after the status read, so even a thread that was held up past the deadline gets at
    // least one look at the bit before a timeout is reported.
    if (polls >= kMaxPolls || platform::now() >= deadline) return Failure{Fault::Timeout};
    if (polls >= kQuickPolls) platform::sleep_for(kPollPause);
  }
}
Result<void> wait_input(int slot, bool count_polls = false) { return wait_bit(slot, kInputBusy, count_polls); }
Result<void> wait_output(int slot) { return wait_bit(slot, kOutputBusy, false); }

// A delay made of register reads: the values are discarded and only the time they take matters. It
// therefore varies with the speed of the slot access, and a failed read ends it early.
Result<void> settle(int slot) {
  for (int32_t i = 0; i < waitDelay; ++i)
    if (Result<uint8_t> r = in(slot, kRegStatus); !r) return r.failure();
  return {};
}

// One conversion of every channel; the raw 12-bit result of `ch`.
Result<uint16_t> convert(int slot, int ch, bool count_polls) {
  // Registers 5 and up have two meanings: written, register 5 starts a conversion; read, they hold
  // the results, low byte first. Channel 0 is in 5 and 6, channel 5 in 15 and 16. They are read
  // only after the busy bit has cleared.
  if (Result<void> r = out(slot, kRegStart, 1); !r) return r.failure();
  if (Result<void> r = wait_input(slot, count_polls); !r) return r.failure();
  Result<uint8_t> lo = in(slot, kRegStart + 2 * ch);
  if (!lo) return lo.failure();
  Result<uint8_t> hi = in(slot, kRegStart + 2 * ch + 1);
  if (!hi) return hi.failure();
  return static_cast<uint16_t>(*hi * 256 + *lo);
}

Result<void> select_input(int slot, int range, int ref) {
  // The code is split below into eight low and two high bits, so anything larger than 1023 is
  // limited first. The limited value is also what the cache compares, so 1023 and 2000 count as
  // the same selection.
  const int code = std::min(ref, 1023);
  // Repeated readings in one range skip all the writes, waits and dummy conversions below.
  // Alternating between two slots misses here each time, because the cache holds one selection for
  // all slots.
  if (g_input.slot == slot && g_input.range == range && g_input.ref == code) return {};
  int& previous = g_slot[slot].ai_range;
  const int before = previous;
  // Both records are dropped before the first write. If any step below fails, the next call
  // repeats the whole sequence and treats the module as never set, instead of trusting a
  // half-written selection.
  g_input = {};  // until the selection is complete
  previous = -1;
  const uint8_t select = (range == 1 || range == 3) ? 0xFE : 0xE2;
  // Written in the order select, unlock, high bits, low bits, stopping at the first failure. A
  // code of 855 is sent as high 3 and low 87, since 3 * 256 + 87 = 855; 214 is sent as high 0 and
  // low 214.
  for (auto [reg, v] : {std::pair<uint32_t, uint8_t>{kRegRefSelect, select}, {kRegRefUnlock, 5},
                        {kRegRefHigh, static_cast<uint8_t>((code >> 8) & 3)}, {kRegRefLow, static_cast<uint8_t>(code)}})
    if (Result<void> r = out(slot, reg, v); !r) return r;
  if (Result<void> r = wait_input(slot); !r) return r;
  // A module with no known range gets the longer treatment: a settling delay before the dummies
  // and three dummies instead of two.
  const bool first = before < 0;
  int dummies = 2;
  if (first) {
    if (Result<void> r = settle(slot); !r) return r;
    ++dummies;
  }
  // These conversions are started and waited for but their results are thrown away, so that no
  // reading is taken from the first conversions after a change. Channel 0 serves because one start
  // converts all channels.
  for (int i = 0; i < dummies; ++i)
    if (Result<uint16_t> r = convert(slot, 0, false); !r) return r.failure();
  // Between the two reference codes the input stage needs time.
  if (!first && (range < 2) != (before < 2))
    if (Result<void> r = settle(slot); !r) return r;
  // Recorded only now that everything has succeeded; see the invalidation above.
  previous = range;
  g_input = {slot, range, code};
  return {};
}

// Signed 12-bit value of a raw result.
constexpr int32_t signed12(uint16_t raw) {
  // Bit 11 is the sign: 0x7FF gives 2047, 0x800 gives -2048 and 0xFFF gives -1. Bits above the
  // twelfth are ignored.
  return (raw & 0x800) ? static_cast<int32_t>(raw & 0xFFF) - 4096 : raw & 0xFFF;
}

// The mean of the slot's conversion count, averaged as signed values.
Result<uint16_t> average(int slot, int ch, int range) {
  // Asks for the range's standard code, so a different code set through q5081W_SetRefGain is
  // replaced by the next reading.
  if (Result<void> r = select_input(slot, range, kAIRefG[range]); !r) return r.failure();
  const int n = g_slot[slot].avg;
  // Summing signed values matters around zero: raw words 0x001 and 0xFFF average to 0 here, while
  // their unsigned mean would be 0x800, the most negative value.
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    Result<uint16_t> raw = convert(slot, ch, true);
    if (!raw) return raw.failure();
    sum += signed12(*raw);
  }
  // Floor division: the same mean as the raw words give where no sign changes.
  int64_t mean = sum / n;
  // Division in C++ truncates toward zero, so a negative sum with a remainder is moved down by
  // one: a sum of -3 over 2 conversions gives -1, then -2, returned as 0xFFE.
  if (sum % n != 0 && sum < 0) --mean;
  return static_cast<uint16_t>(mean & 0xFFF);
}

Result<int16_t> calibrated(int slot, int ch, int range) {
  Result<uint16_t> raw = average(slot, ch, range);
  if (!raw) return raw.failure();
  const int i = ch * kRanges + range;
  uint16_t gain = g_slot[slot].ai_gain[i];
  int16_t offset = g_slot[slot].ai_offset[i];
  // Either value means no usable gain, and the stored offset is then dropped as well, because the
  // two words only make sense as a pair.
  if (gain == 0 || gain == 0xFFFF) {  // uncalibrated
    gain = kUnityInputGain;
    offset = 0;
  }
  // The shift puts the 12-bit sign bit in bit 15, so the cast yields a signed 16-bit value: 0x800
  // becomes -32768 and 0x7FF becomes 32752. The low four bits are zero going into the calibration.
  return modules::analog::calibrate(static_cast<int16_t>((*raw << 4) & 0xFFF0), gain, offset);
}

// A checked calibrated reading, given to the caller in its unit.
template <class T, class Unit>
int read_calibrated(int slot, int ch, int range, T* value, Unit unit) {
  // Arguments are checked before any hardware access, and the caller's variable is written only on
  // success. The unit conversion is passed in, so the three public readings share everything else.
  if (int r = check_in(slot, ch, range); r != kOk) return r;
  if (!value) return kBadArgument;
  Result<int16_t> v = calibrated(slot, ch, range);
  if (!v) return status(v.failure());
  *value = unit(*v);
  return kOk;
}

// ------------------------------------------------------------ outputs

struct AoCal {
  // Held in 64 bits so that the products of gain and value in the write functions cannot overflow.
  int64_t gain, offset;
};
// The one place that decides what scaling a write uses. A missing gain replaces the pair as a
// whole by the nominal one, even if an offset is stored.
AoCal output_cal(int slot, int ch, int range) {
  const int i = ch * kRanges + range;
  const uint16_t gain = g_slot[slot].ao_gain[i];
  if (gain == 0 || gain == 0xFFFF) return {kAONominalGain, kAONominalOffset[range]};
  return {gain, g_slot[slot].ao_offset[i]};
}


// Limits instead of wrapping: a result of 65540 is sent as 65535, not as 4, which would swing the
// output to the other end.
constexpr uint16_t code16(int64_t code) { return static_cast<uint16_t>(std::clamp<int64_t>(code, 0, 65535)); }

// The low byte must go last because it starts the transfer; a failure before it leaves the frame
// unsent. Returning only when the converter is idle lets callers send frames back to back.
Result<void> frame(int slot, uint8_t cmd, uint8_t mid, uint8_t low) {
  if (Result<void> r = out(slot, kRegFrameCmd, cmd); !r) return r;
  if (Result<void> r = out(slot, kRegFrameMid, mid); !r) return r;
  if (Result<void> r = out(slot, kRegFrameLow, low); !r) return r;
  return wait_output(slot);
}

Result<void> select_output(int slot, int ch, int range) {
  // The channel is part of the key, so writing the two outputs in turn sends the three set-up
  // frames each time, while repeated writes to one output send only the code.
  if (preAOSlot == slot && preAOGain == range && preAOCh == ch) return {};
  // Forgotten until all three frames have gone out, so a failure in the middle makes the next call
  // send them all again.
  preAOSlot = preAOGain = preAOCh = -1;
  if (Result<void> r = frame(slot, ch == 0 ? 8 : 10, 0, kAORangeCode[range]); !r) return r;
  if (Result<void> r = frame(slot, 0x19, 0, 5); !r) return r;
  if (Result<void> r = frame(slot, 0x10, 0, 0x0F); !r) return r;
  preAOSlot = slot;
  preAOGain = range;
  preAOCh = ch;
  return {};
}

// The command byte picks the channel and the code follows high byte first: 0x1234 is sent as
// middle 0x12 and low 0x34. It relies on an earlier select_output for the range.
Result<void> send_code(int slot, int ch, uint16_t code) {
  return frame(slot, ch == 0 ? 0 : 2, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
}

// Selects, keeps what the read-backs give and sends.
int output(int slot, int ch, int range, uint16_t code, int16_t x1000, bool keep_x1000, uint16_t hex) {
  if (Result<void> r = select_output(slot, ch, range); !r) return status(r);
  SlotState& s = g_slot[slot];
  // The read-backs are updated after the selection but before the code is sent: a failed selection
  // leaves the old values, a failed transfer leaves the new ones. A hex write does not touch the
  // x1000 value, which stays from the last write that set it.
  if (keep_x1000) s.ao_x1000[ch] = x1000;
  s.ao_hex[ch] = hex;
  return status(send_code(slot, ch, code));
}

// ------------------------------------------------------------ EEPROM

constexpr slot::ModuleEeprom kEeprom{slot::chip::kRegister23Lines, g_eep_err};
constexpr int kEepOk = slot::ModuleEeprom::kOk, kEepBadSlot = slot::ModuleEeprom::kBadSlot,
              kEepBadAddress = slot::ModuleEeprom::kBadAddress;

int word_check(int slot, int block, int index) {
  // An empty read checks slot and block and touches nothing.
  if (int r = kEeprom.multi_read(slot, block, 0, 0, nullptr); r != kEepOk) return r;
  // The index is bounded here, before it is doubled into a byte address. Each word takes two
  // bytes, hence half the block size.
  return index < 0 || index >= slot::ModuleEeprom::kBlockSize / 2 ? kEepBadAddress : kEepOk;
}

// A little-endian word at a checked index, with the EEPROM's own results.
int load_word(int slot, int block, int index, uint16_t& value) {
  uint8_t b[2];
  // The value is assigned only after a complete read, so on failure the caller's variable keeps
  // what it had. Bytes 0x81 and 0x50 combine to 0x5081.
  const int r = kEeprom.multi_read(slot, block, 2 * index, 2, b);
  if (r == kEepOk) value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return r;
}
int store_word(int slot, int block, int index, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return kEeprom.store(slot, block, 2 * index, 2, b);
}

// Words of the calibration map, as internal results.
Failure eeprom_failure(int r) { return Failure{r == kEepBadSlot ? Fault::Io : Fault::Refused}; }
// Only a bad-slot result counts as an Io fault; other EEPROM errors become Refused. q5081W_Init
// depends on this split: it gives up on the first and carries on with defaults on the second.
Result<uint16_t> get_word(int slot, int block, int index) {
  uint16_t v = 0;
  if (int r = load_word(slot, block, index, v); r != kEepOk) return eeprom_failure(r);
  return v;
}
Result<void> put_word(int slot, int block, int index, uint16_t value) {
  if (int r = store_word(slot, block, index, value); r != kEepOk) return eeprom_failure(r);
  return {};
}

// A gain and an offset word at the same index of blocks 0 and 1.
struct Pair {
  uint16_t gain, offset;
};
Result<Pair> get_pair(int slot, int index) {
  Result<uint16_t> g = get_word(slot, kGainBlock, index);
  if (!g) return g.failure();
  Result<uint16_t> o = get_word(slot, kOffsetBlock, index);
  if (!o) return o.failure();
  return Pair{*g, *o};
}
// Two separate writes with no way back: if the offset fails, the new gain is already stored beside
// the old offset.
Result<void> put_pair(int slot, int index, Pair p) {
  if (Result<void> r = put_word(slot, kGainBlock, index, p.gain); !r) return r;
  return put_word(slot, kOffsetBlock, index, p.offset);
}

// The user input calibration with erased words read as the defaults.
Pair input_defaults(int range) { return {kAIDefaultGain[range], static_cast<uint16_t>(kAIDefaultOffset[range])}; }
Pair user_input_cal(Pair p, int range) {
  const Pair d = input_defaults(range);
  // Worked out before anything is replaced, and the offset is settled before the gain, because the
  // offset test needs the gain as it was read.
  const bool gain_erased = p.gain == kErasedWord || p.gain == kShortErasedWord;
  // An offset of 0xFFFF is also a valid -1, so it counts as erased only when the gain is 0xFFFF
  // too. In range 0, gain and offset both 0xFFFF become 32824 and 16, while gain 33000 with offset
  // 0xFFFF is kept and means -1.
  if (p.offset == kShortErasedWord || (p.offset == kErasedWord && p.gain == kErasedWord)) p.offset = d.offset;
  if (gain_erased) p.gain = d.gain;
  return p;
}

// Changes the EEPROM only. Readings and writes go on using the tables in g_slot until those are
// loaded again.
int write_pair(int slot, int ch, int range, int channels, int index, uint16_t gain, uint16_t offset) {
  if (int r = check(slot, ch, channels, range); r != kOk) return r;
  return status(put_pair(slot, index, {gain, offset}));
}

// The template parameter lets inputs return a signed offset and outputs an unsigned one from the
// same stored word. got receives the same pair that the caller gets, and input_user turns on the
// replacement of erased words.
template <class Offset>
int read_pair(int slot, int ch, int range, int channels, int index, uint16_t* gain, Offset* offset, Pair* got = nullptr,
              bool input_user = false) {
  if (int r = check(slot, ch, channels, range); r != kOk) return r;
  if (!gain || !offset) return kBadArgument;
  Result<Pair> p = get_pair(slot, index);
  if (!p) return status(p.failure());
  const Pair v = input_user ? user_input_cal(*p, range) : *p;
  *gain = v.gain;
  *offset = static_cast<Offset>(v.offset);
  if (got) *got = v;
  return kOk;
}

int save_date(int slot, int ch, int range, int channels, int block, int index, uint16_t y, uint16_t m, uint16_t d) {
  if (int r = check(slot, ch, channels, range); r != kOk) return r;
  // Year, month and day go to three consecutive words. A failure part way leaves the earlier words
  // already changed.
  for (uint16_t v : {y, m, d})
    if (Result<void> r = put_word(slot, block, index++, v); !r) return status(r);
  return kOk;
}

int load_date(int slot, int ch, int range, int channels, int block, int index, uint16_t* y, uint16_t* m, uint16_t* d) {
  if (int r = check(slot, ch, channels, range); r != kOk) return r;
  if (!y || !m || !d) return kBadArgument;
  // Collected locally first, so the caller's variables are either all set or all left alone.
  uint16_t v[3];
  for (uint16_t& w : v) {
    Result<uint16_t> r = get_word(slot, block, index++);
    if (!r) return status(r.failure());
    w = *r;
  }
  *y = v[0];
  *m = v[1];
  *d = v[2];
  return kOk;
}

// The two function pointers give the word index for a channel and range, so one loop serves inputs
// (30 pairs) and outputs (10 pairs). Words are copied as stored, erased ones included. The first
// failure stops it with the earlier pairs already copied, and the tables in g_slot are not
// refreshed.
int copy_defaults(int slot, int channels, int (*user)(int, int), int (*def)(int, int)) {
  if (int r = check(slot); r != kOk) return r;
  for (int ch = 0; ch < channels; ++ch)
    for (int r = 0; r < kRanges; ++r) {
      Result<Pair> p = get_pair(slot, def(ch, r));
      if (!p) return status(p.failure());
      if (Result<void> w = put_pair(slot, user(ch, r), *p); !w) return status(w);
    }
  return kOk;
}

// The output calibration of one channel and range, as the writes use it.
void keep_output_cal(int slot, int ch, int range, Pair p) {
  g_slot[slot].ao_gain[ch * kRanges + range] = p.gain;
  g_slot[slot].ao_offset[ch * kRanges + range] = p.offset;
}

// Loads the user output calibration of one channel and range into the
// output tables.
Result<void> load_output_cal(int slot, int ch, int range) {
  // On failure the tables stay as they are, which is why q5081W_Init zeroes the gain before
  // calling this.
  Result<Pair> p = get_pair(slot, ao_user_word(ch, range));
  if (!p) return p.failure();
  keep_output_cal(slot, ch, range, *p);
  return {};
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

// ------------------------------------------------------------ set-up

CTLIO_API int q5081W_Init(int slot) {
  if (int r = check(slot); r != kOk) return r;
  waitDelay = 300;
  SlotState& s = g_slot[slot];
  s.avg = 1;
  Result<uint8_t> id = in(slot, kRegId);
  if (!id || *id != kModuleId) return kNotModule;
  // Must come before the input selection: it clears the selection caches and this slot's range, so
  // the next line really writes the registers and goes through the full first-time settling.
  if (EEP_81Init(slot) != kEepOk) return kNotModule;
  if (Result<void> r = select_input(slot, 0, 855); !r) return status(r);

  // An EEPROM that does not answer leaves the defaults; it is not asked again.
  bool eeprom = true;
  for (int ch = 0; ch < kInputs; ++ch)
    for (int r = 0; r < kRanges; ++r) {
      Pair p = input_defaults(r);
      if (eeprom) {
        // Three outcomes: a pair, with erased words replaced; a register failure, which ends the
        // set-up; or an EEPROM that refuses, after which this and all later entries use defaults
        // without another attempt.
        Result<Pair> got = get_pair(slot, ai_user_word(ch, r));
        if (got) p = user_input_cal(*got, r);
        else if (got.fault() == Fault::Io) return kNotModule;
        else eeprom = false;
      }
      s.ai_gain[ch * kRanges + r] = p.gain;
      s.ai_offset[ch * kRanges + r] = static_cast<int16_t>(p.offset);
    }
  for (int ch = 0; ch < kOutputs; ++ch) {
    for (int r = 0; r < kRanges; ++r) {
      // With a zero gain output_cal gives the nominal calibration, so the write below works even
      // when nothing could be read.
      s.ao_gain[ch * kRanges + r] = 0;  // uncalibrated until read
      if (!eeprom) continue;
      if (Result<void> got = load_output_cal(slot, ch, r); !got) {
        if (got.fault() == Fault::Io) return kNotModule;
        eeprom = false;
      }
    }
    // Follows the loading of this channel's calibration so that zero is sent with the right
    // offset; with the nominal pair that is code 32768.
    if (int r = q5081W_WriteAO(slot, ch, 0, 0.0f); r != kOk) return r;
  }
  if (!out(slot, kRegStart, 1) || !out(slot, kRegReady, 1)) return kNotModule;
  if (int r = q5081W_WriteDO(slot, 0); r != kOk) return r;
  // kNoEeprom here means that set-up was completed and the module can be used, but with default
  // calibration.
  return eeprom ? kOk : kNoEeprom;
}

CTLIO_API int q5081W_Set_AVGCnt(int slot, int count) {
  if (int r = check(slot); r != kOk) return r;
  if (count < 0) return kBadArgument;
  g_slot[slot].avg = count == 0 ? 1 : count;
  // Success returns the count now in force, so a request for 0 returns 1; it does not return kOk.
  return g_slot[slot].avg;
}

CTLIO_API int q5081W_SetRefGain(int slot, int range, uint16_t ref) {
  if (int r = check(slot); r != kOk) return r;
  if (!good_range(range)) return kBadRange;
  // Runs the full selection, including waits and dummy conversions, unless the same slot, range
  // and code are already set.
  return status(select_input(slot, range, ref));
}

CTLIO_API int q5081W_GetFirmwareVer(int slot) {
  if (int r = check(slot); r != kOk) return r;
  Result<uint8_t> v = in(slot, kRegFirmware);
  // The version is 0 to 255, so a negative result is always an error.
  return v ? *v : kNotModule;
}

CTLIO_API int q5081W_GetLibVersion(void) { return kLibVersion; }

CTLIO_API void q5081W_SetDelay(int32_t count) { waitDelay = count; }
CTLIO_API int32_t q5081W_GetDelay(void) { return waitDelay; }
// Measures nothing; it only restores the standard count.
CTLIO_API void Check_CPUSpeed(void) { waitDelay = 300; }

CTLIO_API int us_delay(int slot) {
  if (int r = check(slot); r != kOk) return r;
  // The length depends on waitDelay and on the speed of the reads, not on a number of
  // microseconds.
  return status(settle(slot));
}

CTLIO_API int waitReady(int slot, int kind, int count) {
  // This function has its own results. For the output (kind 1), ready is -1 and a timeout 65535;
  // for any other kind, ready is 0 and a timeout is the busy mask, 2. Bad slots and failed reads
  // give -2. A nonzero count adds busy polls to lpp, for the input only.
  constexpr int kFailed = -2;
  if (!good_slot(slot)) return kFailed;
  const bool output = kind == 1;
  Result<void> r = output ? wait_output(slot) : wait_input(slot, count != 0);
  if (r) return output ? -1 : 0;
  if (r.fault() != Fault::Timeout) return kFailed;
  return output ? 65535 : kInputBusy;
}

// ------------------------------------------------------------ inputs

CTLIO_API int q5081W_ADHex(int slot, int channel, int range) {
  if (int r = check_in(slot, channel, range); r != kOk) return r;
  Result<uint16_t> raw = average(slot, channel, range);
  // The uncalibrated mean as a 12-bit two's complement word from 0 to 4095, so a mean of -1 is
  // returned as 4095 and negative results are errors.
  return raw ? *raw : status(raw.failure());
}

CTLIO_API int q5081W_ReadAIHex(int slot, int channel, int range, int16_t* value) {
  return read_calibrated(slot, channel, range, value, [](int16_t v) { return v; });
}

CTLIO_API int q5081W_ReadAI(int slot, int channel, int range, float* value) {
  return read_calibrated(slot, channel, range, value,
                         [range](int16_t v) { return static_cast<float>(stored(v / kAIUnit[range])); });
}

CTLIO_API int q5081W_ReadAI_x1000(int slot, int channel, int range, int16_t* value) {
  // The quotient is truncated toward zero. The widest range gives at most 20000 in size, so the
  // result fits in 16 bits.
  return read_calibrated(slot, channel, range, value,
                         [range](int16_t v) { return static_cast<int16_t>(int64_t{v} * 10000 / kAIDiv1000[range]); });
}

// ------------------------------------------------------------ outputs

CTLIO_API int q5081W_AO_ChGain(int slot, int channel, int range) {
  if (int r = check_out(slot, channel, range); r != kOk) return r;
  return status(select_output(slot, channel, range));
}

CTLIO_API int q5081W_DA(int slot, int channel, int range, uint16_t code) {
  if (int r = check_out(slot, channel, range); r != kOk) return r;
  // Sends the code as it is: no calibration, no range selection and no change to the read-backs.
  // The range is only checked; the output keeps the one selected before.
  return status(send_code(slot, channel, code));
}

CTLIO_API int q5081W_WriteAO(int slot, int channel, int range, float value) {
  if (int r = check_out(slot, channel, range); r != kOk) return r;
  // NaN would fail both limit tests below and reach the integer conversion, which is undefined for
  // it.
  if (std::isnan(value)) return kBadArgument;
  const AoCal c = output_cal(slot, channel, range);
  // Codes per unit of output. Nominal range 0: 65535 / 20 = 3276.75, so a value of 5.0 gives 5 *
  // 3276.75 + 32768 = 49151.75 and is sent as 49151.
  const float gain = modules::analog::stored_float(static_cast<float>(c.gain) / static_cast<float>(kAOSpan[range]));
  const float offset = static_cast<float>(c.offset);
  const double v = stored(stored(static_cast<double>(value) * gain) + offset);
  // Limited before the cast, since converting an out-of-range floating value to an integer is
  // undefined. Infinite values end at 0 or 65535.
  const uint16_t code = v <= 0 ? 0 : v >= 65535 ? 65535 : static_cast<uint16_t>(v);
  const double milli = std::trunc(stored(static_cast<double>(value) * 1000.0));
  // The read-back holds the requested value, limited to 16 bits, even where the code sent was
  // limited to the converter's range.
  const auto x1000 = static_cast<int16_t>(std::clamp(milli, -32768.0, 32767.0));
  return output(slot, channel, range, code, x1000, true, code);
}

CTLIO_API int q5081W_WriteAOHex(int slot, int channel, int range, uint16_t value) {
  if (int r = check_out(slot, channel, range); r != kOk) return r;
  const AoCal c = output_cal(slot, channel, range);
  const int64_t v = bipolar_output(range) ? int64_t{static_cast<int16_t>(value)} : int64_t{value};
  // The product shifted arithmetically: a negative one scales below the offset.
  const uint16_t code = code16(((c.gain * v) >> 16) + c.offset);
  // Keeps the caller's value for the hex read-back, where the other two write functions keep the
  // calibrated code.
  return output(slot, channel, range, code, 0, false, value);
}

CTLIO_API int q5081W_WriteAO_x1000(int slot, int channel, int range, int16_t value) {
  if (int r = check_out(slot, channel, range); r != kOk) return r;
  const AoCal c = output_cal(slot, channel, range);
  // In nominal range 0, 5000 gives 5000 * 65535 / 20000 = 16383, and with the offset 49151, the
  // same code as a float write of 5.0.
  const uint16_t code = code16(c.offset + (int64_t{value} * c.gain) / kAODiv1000[range]);
  return output(slot, channel, range, code, value, true, code);
}

CTLIO_API int q5081W_ReadbackAO(int slot, int channel, float* value) {
  // The range plays no part here; 0 is passed only to satisfy the shared check.
  if (int r = check_out(slot, channel, 0); r != kOk) return r;
  if (!value) return kBadArgument;
  *value = static_cast<float>(g_slot[slot].ao_x1000[channel] / 1000.0);
  return kOk;
}

CTLIO_API int q5081W_ReadbackAO_x1000(int slot, int channel, int16_t* value) {
  if (int r = check_out(slot, channel, 0); r != kOk) return r;
  if (!value) return kBadArgument;
  *value = g_slot[slot].ao_x1000[channel];
  return kOk;
}

CTLIO_API int q5081W_ReadbackAOHex(int slot, int channel, uint16_t* code) {
  if (int r = check_out(slot, channel, 0); r != kOk) return r;
  if (!code) return kBadArgument;
  *code = g_slot[slot].ao_hex[channel];
  return kOk;
}

// ------------------------------------------------------------ digital I/O

CTLIO_API int q5081W_ReadDIO(int slot, uint8_t* di, uint8_t* dout, uint8_t di_bits[2], uint8_t do_bits[2]) {
  if (int r = check(slot); r != kOk) return r;
  if (!di || !dout || !di_bits || !do_bits) return kBadArgument;
  Result<uint8_t> v = in(slot, kRegDio);
  if (!v) return kNotModule;
  *di = static_cast<uint8_t>(~*v & 3);
  *dout = static_cast<uint8_t>((*v >> 4) & 3);
  // Inputs are inverted, so a low line reads as 1, while outputs in bits 4 and 5 are not. A
  // register value of 0x12 gives di 1 and dout 1; the function returns the register byte
  // unchanged.
  for (int b = 0; b < 2; ++b) {
    di_bits[b] = static_cast<uint8_t>((*di >> b) & 1);
    do_bits[b] = static_cast<uint8_t>((*dout >> b) & 1);
  }
  return *v;
}

CTLIO_API int q5081W_WriteDO(int slot, uint8_t value) {
  if (int r = check(slot); r != kOk) return r;
  // Stored before the write, so a later q5081W_WriteDOBit builds on this value even if the
  // register access failed.
  g_slot[slot].dout = value;
  return status(out(slot, kRegDo, value & 3));
}

CTLIO_API int q5081W_WriteDOBit(int slot, int bit, int state) {
  if (int r = check(slot); r != kOk) return r;
  if (bit < 0 || bit > 1) return kBadChannel;
  uint8_t& d = g_slot[slot].dout;
  // Starts from the stored byte, not from the register: with 1 stored, setting bit 1 sends 3.
  // Output changes made through outB or Debug are not in that byte and are overwritten here.
  d = static_cast<uint8_t>(state ? (d | 1u << bit) : (d & ~(1u << bit)));
  return status(out(slot, kRegDo, d & 3));
}

// ------------------------------------------------------------ calibration

CTLIO_API int q5081W_WriteAIGainOffset(int slot, int channel, int range, uint16_t gain, int16_t offset) {
  // Readings keep the old pair until q5081W_Init loads the tables again.
  return write_pair(slot, channel, range, kInputs, ai_user_word(channel, range), gain, static_cast<uint16_t>(offset));
}
CTLIO_API int q5081W_SaveAIDefaultSetting(int slot, int channel, int range, uint16_t gain, int16_t offset) {
  return write_pair(slot, channel, range, kInputs, ai_default_word(channel, range), gain,
                    static_cast<uint16_t>(offset));
}
CTLIO_API int q5081W_ReadAIGainOffset(int slot, int channel, int range, uint16_t* gain, int16_t* offset) {
  return read_pair(slot, channel, range, kInputs, ai_user_word(channel, range), gain, offset, nullptr, true);
}
CTLIO_API int q5081W_LoadAIDefaultSetting(int slot, int channel, int range, uint16_t* gain, int16_t* offset) {
  // Unlike the user calibration, erased words are returned as they are.
  return read_pair(slot, channel, range, kInputs, ai_default_word(channel, range), gain, offset);
}
CTLIO_API int q5081W_RecoverAIDefaultSetting(int slot) {
  return copy_defaults(slot, kInputs, ai_user_word, ai_default_word);
}

CTLIO_API int q5081W_WriteAO_GainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset) {
  return write_pair(slot, channel, range, kOutputs, ao_user_word(channel, range), gain, offset);
}
CTLIO_API int q5081W_SaveAO_DefaultGainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset) {
  return write_pair(slot, channel, range, kOutputs, ao_default_word(channel, range), gain, offset);
}
CTLIO_API int q5081W_ReadAO_GainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset) {
  Pair p{};
  const int r = read_pair(slot, channel, range, kOutputs, ao_user_word(channel, range), gain, offset, &p);
  // Reading back also puts the pair into use: after q5081W_WriteAO_GainOffset, this call makes the
  // following output writes apply the new values without a new set-up.
  if (r == kOk) keep_output_cal(slot, channel, range, p);
  return r;
}
CTLIO_API int q5081W_LoadAO_DefaultGainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset) {
  return read_pair(slot, channel, range, kOutputs, ao_default_word(channel, range), gain, offset);
}
CTLIO_API int q5081W_RecoverAODefaultSetting(int slot) {
  return copy_defaults(slot, kOutputs, ao_user_word, ao_default_word);
}

CTLIO_API int q5081W_SaveMark(int slot) {
  if (int r = check(slot); r != kOk) return r;
  return status(put_word(slot, kGainBlock, kMarkWord, kMark));
}

CTLIO_API int q5081W_HasSaveMark(int slot) {
  if (int r = check(slot); r != kOk) return r;
  Result<uint16_t> w = get_word(slot, kGainBlock, kMarkWord);
  if (!w) return status(w.failure());
  // An erased or different word is a plain 0, so a negative result means that the mark could not
  // be read.
  return *w == kMark ? 1 : 0;
}

CTLIO_API int q5081W_AI_SaveUserDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day) {
  return save_date(slot, channel, range, kInputs, kUserDateBlock, ai_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AI_SaveDefaultDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day) {
  return save_date(slot, channel, range, kInputs, kDefaultDateBlock, ai_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AO_SaveUserDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day) {
  return save_date(slot, channel, range, kOutputs, kUserDateBlock, ao_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AO_SaveDefaultDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day) {
  return save_date(slot, channel, range, kOutputs, kDefaultDateBlock, ao_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AI_LoadUserDate(int slot, int channel, int range, uint16_t* year, uint16_t* month, uint16_t* day) {
  return load_date(slot, channel, range, kInputs, kUserDateBlock, ai_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AI_LoadDefaultDate(int slot, int channel, int range, uint16_t* year, uint16_t* month,
                                        uint16_t* day) {
  return load_date(slot, channel, range, kInputs, kDefaultDateBlock, ai_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AO_LoadUserDate(int slot, int channel, int range, uint16_t* year, uint16_t* month, uint16_t* day) {
  return load_date(slot, channel, range, kOutputs, kUserDateBlock, ao_date_word(channel, range), year, month, day);
}
CTLIO_API int q5081W_AO_LoadDefaultDate(int slot, int channel, int range, uint16_t* year, uint16_t* month,
                                        uint16_t* day) {
  return load_date(slot, channel, range, kOutputs, kDefaultDateBlock, ao_date_word(channel, range), year, month, day);
}

// ------------------------------------------------------------ EEPROM

CTLIO_API int EEP_81Init(int slot) {
  // The EEP_81 functions return the EEPROM's own result codes, not the public ones used above.
  if (!good_slot(slot)) return kEepBadSlot;
  // Drops the selections of every slot, so the next access on any of them writes its range again.
  // Only this slot forgets its previous input range and has to settle as if new.
  clear_caches();
  g_slot[slot].ai_range = -1;
  return kEeprom.init(slot);
}
CTLIO_API int EEP_81RandomRead(int slot, int block, int address) { return kEeprom.random_read(slot, block, address); }
CTLIO_API int EEP_81ReadNext(int slot, int block) { return kEeprom.read_next(slot, block); }
CTLIO_API int EEP_81MultiRead(int slot, int block, int address, int count, uint8_t* buffer) {
  return kEeprom.multi_read(slot, block, address, count, buffer);
}
CTLIO_API int EEP_81RandomWrite(int slot, int block, int address, uint8_t value) {
  return kEeprom.random_write(slot, block, address, value);
}
CTLIO_API int EEP_81MultiWrite(int slot, int block, int address, int count, const uint8_t* buffer) {
  return kEeprom.multi_write(slot, block, address, count, buffer);
}
CTLIO_API int EEP_81WriteEnable(int slot) { return kEeprom.write_enable(slot); }
CTLIO_API int EEP_81WriteProtect(int slot) { return kEeprom.write_protect(slot); }
CTLIO_API int EEP_81WriteChar(int slot, int block, int address, uint8_t value) {
  return kEeprom.write_char(slot, block, address, value);
}
CTLIO_API int EEP_81ReadChar(int slot, int block, int address) { return kEeprom.read_char(slot, block, address); }

CTLIO_API int EEP_81WriteWord(int slot, int block, int index, uint16_t value) {
  // Checked first so that an out-of-range index is never doubled into a byte address.
  if (int r = word_check(slot, block, index); r != kEepOk) return r;
  return store_word(slot, block, index, value);
}

CTLIO_API int32_t EEP_81ReadWord(int slot, int block, int index) {
  if (int r = word_check(slot, block, index); r != kEepOk) return r;
  uint16_t v = 0;
  const int r = load_word(slot, block, index, v);
  // The wider return type leaves room for every word from 0 to 65535.
  return r == kEepOk ? int32_t{v} : r;
}

CTLIO_API int Set_81EEP(int slot) { return kEeprom.put_lines(slot); }
CTLIO_API int Get_81EEP(int slot) { return kEeprom.get_lines(slot); }

// ------------------------------------------------------------ raw access

CTLIO_API int outB(int slot, int reg, uint8_t value) {
  if (int r = check(slot); r != kOk) return r;
  // A negative number would turn into a huge register number in the cast. Raw writes also bypass
  // the selection caches: after changing registers 7 to 10 here, a cached input range is still
  // taken as set.
  if (reg < 0) return kBadArgument;
  return status(out(slot, static_cast<uint32_t>(reg), value));
}

CTLIO_API int inB(int slot, int reg) {
  if (int r = check(slot); r != kOk) return r;
  if (reg < 0) return kBadArgument;
  Result<uint8_t> v = in(slot, static_cast<uint32_t>(reg));
  return v ? *v : kNotModule;
}

CTLIO_API int Debug(int slot, int n) {
  if (int r = check(slot); r != kOk) return r;
  if (n < 0 || n > 33) return kBadArgument;
  // Walks a single set bit through registers 0 to 3: n = 10 writes 4 to register 1. Registers 1 to
  // 3 carry the output converter's frame, and a write to register 1 starts a transfer.
  if (n < 32) return status(out(slot, static_cast<uint32_t>(n / 8), static_cast<uint8_t>(1u << (n % 8))));
  int result = kOk;
  for (uint32_t reg = 0; reg < 4; ++reg) result = status(out(slot, reg, n == 32 ? 0x00 : 0xFF));
  return result;
}

}  // extern "C"
