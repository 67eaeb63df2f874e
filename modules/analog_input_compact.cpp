// modules/analog_input_compact.cpp: the compact driver of the sixteen-input
// analog board (ID 3, board kind register 2): selection through register
// 5, conversion through register 7, its own calibration tables and its own
// clocking of the EEPROM lines.
#include <array>
#include <chrono>
#include <cstdint>

#include "ctlio/analog_input.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/chip/microwire.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

using namespace std::chrono_literals;
namespace analog = modules::analog;
using analog::reverse16;

// Register 7 has two roles: read, it gives the board kind that Q6099_15_Init checks; written, it
// starts a conversion in convert.
constexpr uint32_t kId = 0, kSelect = 5, kKind = 7, kStart = 7;
constexpr uint8_t kModuleId = 3, kKindCode = 2;
constexpr int kOk = 0, kBad = -1, kConvTimeout = -9, kEepromFault = -15, kWriteTimeout = 15, kLoaded = 5;
constexpr int kSlots = analog::kSlots, kRanges = 5;

// Gain and offset words of each range, addresses as sent.
constexpr unsigned kGainWord[kRanges] = {0, 32, 16, 48, 8};
// With their six bits reversed, the gain addresses count from 0 to 4 and these from 5 to 9: 40 is
// 101000, which reversed is 000101, or 5.
constexpr unsigned kOffsetWord[kRanges] = {40, 24, 56, 4, 36};
constexpr unsigned kBackupWord = 2;

constexpr auto kConvDeadline = 1000us;
constexpr auto kConvPause = 2us;
constexpr auto kWordDeadline = 10000us;

// A gain of 32768 stands for 1. Until Q6099_15_Init has loaded the tables, gain and offset are 0,
// so calibrate computes 0 for each sample.
struct SlotState {
  std::array<uint32_t, kRanges> gain{};  // q6099W_Gain
  std::array<int16_t, kRanges> offset{};  // q6099W_Offset
  uint8_t lines = 0;                      // Data93C46_6099
};
std::array<SlotState, kSlots> g_slots{};

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] { g_slots = {}; });

constexpr bool good_slot(int slot) { return slot >= 0 && slot < kSlots; }
constexpr bool good_range(int range) { return range >= 0 && range < kRanges; }
// After Q6099_15_Init the inputs are not single-ended, so channels 8 to 15 are refused until
// Q6099_15_SetSingleEnd turns that mode on.
bool good_channel(int slot, int ch) { return ch >= 0 && ch <= (analog::single_ended(slot) ? 15 : 7); }

bool put(int slot, uint32_t reg, uint8_t v) { return slot::requests::write_byte(slot, reg, v).ok(); }

// The slot must have passed good_slot, since it indexes g_slots here.
slot::chip::Microwire chip(int slot) {
  slot::chip::Microwire m(slot, slot::chip::kAnalogInCompactLines, slot::chip::Shadow(g_slots[slot].lines));
  m.set_ready_timeout(kWordDeadline);
  return m;
}

Result<uint16_t> read_raw(int slot, unsigned address) {
  if (address > 63) return Failure{Fault::BadArgument};
  auto m = chip(slot);
  return analog::read_word(m, address, 6, slot::chip::ClockOrder::LowSetHigh);
}

// A word in logical bit order.
Result<uint16_t> read_logical(int slot, unsigned address, uint16_t* clocked = nullptr) {
  Result<uint16_t> w = read_raw(slot, address);
  if (!w) return w;
  if (clocked) *clocked = *w;
  return reverse16(*w);
}

// Returns the word as it went to the chip, not the logical value; q6099W_EEP_Write hands that to
// its caller.
Result<uint16_t> write_logical(int slot, unsigned address, uint16_t value) {
  if (address > 63) return Failure{Fault::BadArgument};
  const uint16_t sent = reverse16(value);
  auto m = chip(slot);
  if (Result<void> r = m.store(address, sent); !r) return r.failure();
  return sent;
}

int eep_code(const Failure& f) { return f.fault == Fault::BadArgument ? kBad : kEepromFault; }
int status_of(const Result<void>& r) { return r ? kOk : eep_code(r.failure()); }

Result<void> write_word(int slot, unsigned address, uint16_t value) {
  Result<uint16_t> r = write_logical(slot, address, value);
  if (!r) return r.failure();
  return {};
}

// Writes the word only when it holds something else.
Result<void> keep(int slot, unsigned address, uint16_t value) {
  Result<uint16_t> now = read_logical(slot, address);
  if (!now) return now.failure();
  if (*now == value) return {};
  return write_word(slot, address, value);
}

// The gain goes first, and if it fails the offset is not attempted. A negative offset is stored as
// its two's complement: -5 becomes 65531, and read_calibration casts it back.
Result<void> write_range(int slot, int range, uint16_t gain, int16_t offset) {
  if (Result<void> r = write_word(slot, kGainWord[range], gain); !r) return r;
  return write_word(slot, kOffsetWord[range], static_cast<uint16_t>(offset));
}

// Writes the EEPROM alone; calibrate keeps working with the tables in g_slots, which Q6099_15_Init
// reloads.
Result<void> set_calibration(int slot, int range, uint16_t gain, int16_t offset) {
  Result<void> r = write_range(slot, range, gain, offset);
  // Range 4 is the hardware range of 2.
  if (r && range == 2) r = write_range(slot, 4, gain, offset);
  return r;
}

// 32768, a gain of 1, lies inside; an erased word (65535) and a zero word lie outside.
constexpr bool good_gain(uint32_t g) { return g >= 30001 && g <= 39999; }

// Range 0 is checked and repaired from its backup. The other ranges are passed on as read, and so
// is a range 0 gain when the backup is out of range as well. If the gain or offset read fails, the
// outputs stay untouched.
Result<void> read_calibration(int slot, int range, uint16_t* gain, int16_t* offset) {
  Result<uint16_t> g = read_logical(slot, kGainWord[range]);
  Result<uint16_t> o = g ? read_logical(slot, kOffsetWord[range]) : g;
  Result<void> r;
  if (!g || !o) {
    r = (!g ? g : o).failure();
  } else {
    *gain = *g;
    *offset = static_cast<int16_t>(*o);
    if (range == 0) {
      if (good_gain(*gain)) {
        g_slots[slot].gain[0] = *gain;
        // keep costs one read when the backup already matches, so repeated calls do not program
        // the chip again.
        r = keep(slot, kBackupWord, *gain);
        if (r) r = keep(slot, kOffsetWord[0], static_cast<uint16_t>(*offset));
      } else if (Result<uint16_t> backup = read_logical(slot, kBackupWord); !backup) {
        r = backup.failure();
      } else if (good_gain(*backup)) {
        *gain = *backup;
        // For example, a gain word of 65535 with a backup of 33000 yields 33000, which is written
        // back to the main word with the offset just read.
        r = set_calibration(slot, 0, *gain, *offset);
      }
    }
  }
  // The EEPROM lines share register 0 with the module's other controls.
  analog::forget_selection(slot);
  return r;
}

int select(int slot, int channel, int range) {
  const uint8_t v = analog::wide_select(channel, range, analog::single_ended(slot));
  // The same byte still in place needs neither a write nor the settling wait.
  if (analog::selection_cached(slot, kSelect, v, false)) return kOk;
  // Dropped before the write, so a failure in the write or the wait leaves no remembered selection
  // that a later call would wrongly reuse.
  analog::forget_selection(slot);
  if (!put(slot, kSelect, v)) return kBad;
  // The first sample after a switch waits for the multiplexer.
  if (Result<void> r = analog::settle_mux(slot); !r) return r.failure().fault == Fault::Timeout ? kConvTimeout : kBad;
  analog::remember_selection(slot, kSelect, v, false);
  return kOk;
}

int check(int slot, int channel, int range) {
  if (!good_slot(slot) || !good_range(range) || !good_channel(slot, channel)) return kBad;
  return kOk;
}

// Samples whichever channel and range were selected last; a caller must run select beforehand.
Result<uint16_t> convert(int slot) {
  if (!put(slot, kStart, 0)) return Failure{Fault::Io};
  return analog::wait_result(slot, 0, kConvPause, kConvDeadline);
}

// Takes raw as signed and the gain in steps of 1/32768. Raw 0xF000 is -4096; with gain 33000 and
// offset 5 that gives -4125 + 5 = -4120. The shift rounds down, so raw -1 gives -2 before the
// offset. The 64-bit product keeps the sign, which a 32-bit product with the unsigned gain would
// lose.
int32_t calibrate(uint16_t raw, int slot, int range) {
  const SlotState& s = g_slots[slot];
  return analog::saturate(((static_cast<int64_t>(static_cast<int16_t>(raw)) * s.gain[range]) >> 15) +
                          s.offset[range]);
}

int read_hex(int slot, int channel, int range, int32_t* value) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (int r = select(slot, channel, range); r != kOk) return r;
  Result<uint16_t> raw = convert(slot);
  if (!raw) return raw.failure().fault == Fault::Timeout ? kConvTimeout : kBad;
  *value = calibrate(*raw, slot, range);
  return kOk;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API uint16_t ReverseWord(uint16_t value) { return reverse16(value); }

// Returns 5 when the tables were loaded, and 0 for a module with the right ID but another board
// kind, for which nothing is set up.
CTLIO_API int Q6099_15_Init(int slot) {
  if (!good_slot(slot)) return kBad;
  Result<uint8_t> id = slot::requests::read_byte(slot, kId);
  if (!id || *id != kModuleId) return kBad;
  Result<uint8_t> kind = slot::requests::read_byte(slot, kKind);
  if (!kind) return kBad;
  if (*kind != kKindCode) return kOk;
  analog::set_single_ended(slot, false);
  for (int range = 0; range < kRanges; ++range) {
    uint16_t g = 0;
    int16_t o = 0;
    if (Result<void> r = read_calibration(slot, range, &g, &o); !r) return eep_code(r.failure());
    g_slots[slot].gain[range] = g;
    g_slots[slot].offset[range] = o;
  }
  return kLoaded;
}

CTLIO_API int Q6099_15_SetSingleEnd(int slot, int mode) {
  if (!good_slot(slot)) return kBad;
  analog::set_single_ended(slot, mode & 1);
  return kOk;
}

CTLIO_API int Q6099_15_GetSingleEnd(int slot) {
  if (!good_slot(slot)) return kBad;
  return analog::single_ended(slot) ? 1 : 0;
}

CTLIO_API int Q6099_15_Set_ChannelGainMode(int slot, int channel, int range) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  return select(slot, channel, range);
}

// Gives the uncalibrated sample of the last selection, 0 to 65535. A bad slot and each conversion
// fault give Q5099_TIMEOUT alike.
CTLIO_API int32_t q6099W_GetRawAD(int slot) {
  if (!good_slot(slot)) return Q5099_TIMEOUT;
  Result<uint16_t> raw = convert(slot);
  return raw ? *raw : Q5099_TIMEOUT;
}

// The tables are kept by range, so channel has no influence.
CTLIO_API int16_t Q6099_15_CalibrateHex(uint16_t raw, int slot, int channel, int range) {
  (void)channel;
  if (!good_slot(slot) || !good_range(range)) return 0;
  return static_cast<int16_t>(calibrate(raw, slot, range));
}

CTLIO_API int Q6099_15_ReadAIHex(int slot, int channel, int range, int16_t* value) {
  if (!value) return kBad;
  int32_t v = 0;
  int r = read_hex(slot, channel, range, &v);
  if (r == kOk) *value = static_cast<int16_t>(v);
  return r;
}

CTLIO_API int Q6099_15_ReadAI(int slot, int channel, int range, float* value) {
  if (!value) return kBad;
  int32_t v = 0;
  int r = read_hex(slot, channel, range, &v);
  if (r == kOk) *value = _16HexToFloat(static_cast<int16_t>(v), slot, range);
  return r;
}

// Not a pure read: for range 0, read_calibration may write the backup or main words and reload the
// cached gain.
CTLIO_API int Q6099_15_ReadGainOffset_Info(int slot, int range, uint16_t* gain, int16_t* offset) {
  if (!good_slot(slot) || !good_range(range) || !gain || !offset) return kBad;
  return status_of(read_calibration(slot, range, gain, offset));
}

CTLIO_API int Q6099_15_SetGainOffset_Info(int slot, int range, uint16_t gain, int16_t offset) {
  if (!good_slot(slot) || !good_range(range)) return kBad;
  return status_of(set_calibration(slot, range, gain, offset));
}

CTLIO_API int Q6099W_EEP_Read(int slot, int address, uint16_t* clocked) {
  if (!good_slot(slot) || address < 0 || address > 63 || !clocked) return kBad;
  Result<uint16_t> w = read_logical(slot, static_cast<unsigned>(address), clocked);
  return w ? *w : eep_code(w.failure());
}

CTLIO_API int q6099W_EEP_Write(int slot, int address, uint16_t value) {
  if (!good_slot(slot) || address < 0 || address > 63) return kBad;
  Result<uint16_t> sent = write_logical(slot, static_cast<unsigned>(address), value);
  return sent ? *sent : eep_code(sent.failure());
}

CTLIO_API int EEP_93c46_ReadWord(int slot, int address) {
  if (!good_slot(slot) || address < 0 || address > 63) return kBad;
  Result<uint16_t> w = read_raw(slot, static_cast<unsigned>(address));
  return w ? *w : eep_code(w.failure());
}

// Timeouts give 15 and other faults -1, unlike the -15 of the calls that use eep_code.
CTLIO_API int EEP_93c46_WriteWord(int slot, int address, uint16_t value) {
  if (!good_slot(slot) || address < 0 || address > 63) return kBad;
  auto m = chip(slot);
  Result<void> r = m.write(static_cast<unsigned>(address), value);
  if (r) return kOk;
  return r.failure().fault == Fault::Timeout ? kWriteTimeout : kBad;
}

// A 93C46 powers up with writing disabled and ignores programming until it gets this command.
CTLIO_API int EEP_93c46_WriteEnable(int slot) {
  if (!good_slot(slot)) return kBad;
  auto m = chip(slot);
  return m.write_enable() ? kOk : kBad;
}

CTLIO_API int EEP_93c46_WriteDisable(int slot) {
  if (!good_slot(slot)) return kBad;
  auto m = chip(slot);
  return m.write_disable() ? kOk : kBad;
}

}  // extern "C"
