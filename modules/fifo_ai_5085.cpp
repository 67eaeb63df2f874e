// modules/fifo_ai_5085.cpp: the q5085W FIFO analog input module.
//
// The module's own controller sits behind an isolated command interface:
// a command is a register number (bit 7: the command's flag) and a value,
// strobed in and then busy until the controller took it. The scan list,
// pacer and starts are commands; the samples come out of a byte FIFO, two
// reads per sample, low byte first. Calibration lives in the 24-series
// EEPROM on register 7, reached through the register-7 EEPROM routines.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ctlio/fifo_ai.h"
#include "ctlio/memory.h"
#include "interrupts/controller.h"
#include "interrupts/registration.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

// Drives the analog input module in two ways: paced scans whose samples are read from the FIFO in
// blocks, and single readings that select one input and wait for one word. q5085W_Init comes
// first, since it finds the board kind and jumper and fills the per-slot state and calibration
// tables that later calls use. A scan then runs through q5085W_ConfigZelvo, q5085W_StartZelvo and
// one of the FIFO readers, which deliver raw samples for the calibrate functions to convert.
// Single readings share the FIFO and command path with scans, so configuring, starting or stopping
// a scan drops the remembered single selection.
CTLIO_API ctlio_slot_isr isr5085 = nullptr;

namespace ctlio {
namespace {

using namespace std::chrono_literals;
using modules::analog::calibrate;
using modules::analog::stored;

// Registers.
constexpr uint32_t kId = 0, kStrobe = 0, kCmdValue = 1, kCmdRegister = 2, kStatus = 3, kCountLow = 4,
                   kCountHigh = 5, kUnlock = 5, kData = 6, kClear = 6, kLimit = 8, kIntEnable = 9, kBoard = 10;
constexpr uint8_t kModuleId = 8;
// Status bits.
constexpr uint8_t kBusy = 0x01, kOverflow = 0x08, kDataReady = 0x10, kLimitReached = 0x80;
// Commands.
constexpr uint8_t kDivLow = 0, kDivHigh = 1, kScanCount = 2, kStart = 3, kExtStart = 4, kSingleSelect = 5,
                  kSingleTake = 6, kTrigger = 7, kEntry0 = 16;
constexpr uint8_t kInfoRequest = 0x55;
// Compared with the high four bits of the kBoard register, which q5085W_Init keeps as board_kind.
constexpr int kCurrentBoard = 1;

// Errors are all negative, so functions that return a count, a version or a register value can
// share one int with them.
constexpr int kOk = 0, kNotModule = -1, kBadSlot = -2, kBadChannel = -3, kBadRange = -4, kNoData = -5,
              kOverflowed = -6, kBadArgument = -7, kTooFew = -9;
constexpr int kSlots = 9, kRanges = 5, kInputs = 16, kEntries = 16, kCurrentChannels = 8;
constexpr int kLibVersion = 0x2009;

// Samples per FIFO limit level, not bytes: level 4 stands for 128 samples, or 256 bytes. The last
// step goes from 512 straight to 2048, so the count can't be computed by doubling.
constexpr int kTriggerCount[8] = {8, 16, 32, 64, 128, 256, 512, 2048};
// Calibrated counts per unit of reading, by range: 16384 counts give 5.0 on range 0 and 10.0 on
// range 4.
constexpr double kScale[kRanges] = {3276.8, 6553.6, 13107.2, 26214.4, 1638.4};
// Stand in for a stored gain that can't be read or lies outside the accepted window; see
// q5085W_ReadGainOffset.
constexpr uint16_t kNominalGain[kRanges] = {32890, 32900, 32880, 32890, 32880};
constexpr uint16_t kNominalCurrentGain = 32880;

// EEPROM byte addresses.
constexpr int kStartupWord = 254, kCorrected = 62, kCorrection = 70, kUserDate = 100, kDefaultDate = 106,
              kImpedance = 112, kMark = 114;
constexpr uint16_t kMarkValue = 0x5085;

// Waits.
constexpr int kCommandPolls = 65535, kReadPolls = 3000, kInfoTries = 5000;
constexpr auto kPollPause = 2us;
// Time limits beside the poll counts: a loop ends at whichever comes first, so slow register reads
// can't stretch the wait to the full number of polls.
constexpr auto kCommandDeadline = 200ms, kInfoDeadline = 500ms;

// What was last programmed for one input. The channel is kept modulo 8, so the mode is what
// separates input 9 from input 1.
struct Entry {
  uint8_t range = 0, mode = 3, channel = 0;
};

struct SlotState {
  std::array<Entry, kInputs> ch{};
  // The selector decides which start command is used: 2 means kExtStart, otherwise kStart.
  // stop_scan relies on it to stop the same kind of start.
  uint8_t scan_mode = 0, trigger_source = 0, selector = 1;
  // Stays 8 until q5085W_Init finds the single-ended jumper and raises it to 16; BasicErrorCheck
  // takes its channel bound from here.
  int total_ch = 8;
  // Index into kTriggerCount, so it must stay within 0 to 7.
  int limit_level = 7;
  int board_kind = 0;
  bool single_ended = false;
  int scan_count = 0;  // the entries last programmed
  float rate = 0;      // the pacer rate last programmed
  uint8_t fifo = 0;    // the last status bits
  // Calls of q5085W_ReadFIFO_InISR since the last q5085W_StartZelvo, including calls that returned
  // no data.
  uint32_t int_count = 0;
};

// The input last selected for single readings. One instance serves all slots, so a reading on
// another slot forces a full selection again; -1 matches no valid request.
struct Cache {
  int slot = -1, channel = -1, range = -1;
};

std::array<SlotState, kSlots> g_state{};
Cache g_cache{};
uint32_t g_timeouts = 0;
// Calibration: index slot * 5 + range, and slot * 8 + channel.
std::array<uint16_t, kSlots * kRanges> g_gain{};
std::array<int16_t, kSlots * kRanges> g_offset{};
std::array<uint16_t, kSlots * kCurrentChannels> g_ma_gain{};
std::array<int16_t, kSlots * kCurrentChannels> g_ma_offset{};

constexpr interrupts::IsrTable kIsrForSlot = interrupts::isr_for_slot<&isr5085, false>();
// Keeps the installed handlers by slot; the install and uninstall calls pass it the callbacks that
// switch the module's own interrupt enable register.
interrupts::ModuleInterrupt g_irq{isr5085, kIsrForSlot};

// Puts the shared state back to its starting values. Gain 32768 and offset 0 stay in the tables
// until the EEPROM read functions replace them, so calibrating before q5085W_Init uses neither
// stored nor nominal values.
void reset_state() {
  g_state = {};
  g_cache = {};
  g_timeouts = 0;
  g_gain.fill(32768);
  g_offset.fill(0);
  g_ma_gain.fill(32768);
  g_ma_offset.fill(0);
}
// Constructing these objects registers the resets. Device state and interrupt handlers are reset
// in separate stages.
const state_hooks::Reset reset_devices(state_hooks::Stage::Devices, reset_state);
const state_hooks::Reset reset_handlers(state_hooks::Stage::Handlers, [] { g_irq.reset(); });

constexpr bool good_slot(int slot) { return slot >= 0 && slot < kSlots; }

Result<uint8_t> rd(int slot, uint32_t offset) { return slot::requests::read_byte(slot, offset); }
Result<void> wr(int slot, uint32_t offset, uint8_t v) { return slot::requests::write_byte(slot, offset, v); }
// Folds any fault into -1; callers that must tell a timeout from other faults, as info_status
// does, have to look at the Result itself.
int status_of(const Result<void>& r) { return r ? kOk : kNotModule; }

void forget_cache() { g_cache = {}; }

// One isolated command: register number with its flag, value, strobe; then
// the controller is busy until it took the command.
// The handler sends commands too (it stops an overflowed scan), so the
// slot's signal is held back until the controller took this one.
Result<void> to_iso(int slot, bool flag, uint8_t reg, uint8_t value) {
  interrupts::SignalHold hold(slot);
  // Register and value go out before the strobe, because the strobe hands both to the controller.
  // The flag is bit 7: stopping with kStart sends 3 | 0x80 = 0x83.
  if (auto r = wr(slot, kCmdRegister, static_cast<uint8_t>(reg | (flag ? 0x80 : 0))); !r) return r;
  if (auto r = wr(slot, kCmdValue, value); !r) return r;
  if (auto r = wr(slot, kStrobe, 0); !r) return r;
  const auto end = platform::now() + kCommandDeadline;
  // The status is read before the first pause, so a command taken at once costs no sleep.
  for (int polls = 0;; ++polls) {
    Result<uint8_t> st = rd(slot, kStatus);
    if (!st) return st.failure();
    if (!(*st & kBusy)) return {};
    // The controller never took the command: -1, not "no data".
    if (polls + 1 >= kCommandPolls || platform::now() >= end) return Failure{Fault::Refused};
    platform::sleep_for(kPollPause);
  }
}

// Mode 3 serves current boards and boards without the single-ended jumper. With the jumper, inputs
// 0 to 7 get mode 1 and 8 to 15 get mode 2, which makes up for entry_code keeping just the channel
// modulo 8.
uint8_t input_mode(const SlotState& s, int channel) {
  if (s.board_kind == kCurrentBoard || !s.single_ended) return 3;
  return channel < 8 ? 1 : 2;
}

// Packs range, mode and channel into one byte: range 1, mode 2, channel 9 gives 64 + 16 + 1 = 81.
// Two bits are left for the range, so range 4 would overflow to 0; callers turn it into 2 first.
uint8_t entry_code(int range, uint8_t mode, int channel) {
  return static_cast<uint8_t>(range * 64 + mode * 8 + channel % 8);
}

// Stopping is the start command with the flag set. The selector must still describe the running
// scan, so code that changes it has to stop the scan beforehand.
Result<void> stop_scan(int slot) {
  const SlotState& s = g_state[slot];
  return to_iso(slot, true, s.selector == 2 ? kExtStart : kStart, 1);
}

// The scan is stopped first; if that fails, the unlock register isn't written.
Result<void> unlock(int slot) {
  if (auto r = stop_scan(slot); !r) return r;
  return wr(slot, kUnlock, 1);
}

// Pulses the clear register 0, 1, 0 with a pause after the first two writes, so a call takes at
// least 2 ms.
Result<void> clear_fifo(int slot) {
  if (auto r = wr(slot, kClear, 0); !r) return r;
  platform::sleep_for(1ms);
  if (auto r = wr(slot, kClear, 1); !r) return r;
  platform::sleep_for(1ms);
  return wr(slot, kClear, 0);
}

// Reading the low byte latches the high one: the pair is not split by the
// handler's own count read.
Result<int> fifo_bytes(int slot) {
  interrupts::SignalHold hold(slot);
  Result<uint8_t> lo = rd(slot, kCountLow);
  if (!lo) return lo.failure();
  Result<uint8_t> hi = rd(slot, kCountHigh);
  if (!hi) return hi.failure();
  // Bytes, not samples: low 0x10 and high 0x02 give 528 bytes, which callers halve to 264 samples.
  return *lo + *hi * 256;
}

Result<uint8_t> fifo_status(int slot) {
  Result<uint8_t> st = rd(slot, kStatus);
  // A failed read leaves the previous status bits in place.
  if (st) g_state[slot].fifo = *st;
  return st;
}

// Reads `n` whole samples into `out`. A read that fails after taking part
// of the data empties the FIFO, so the next read starts on a sample again.
Result<void> read_samples(int slot, uint8_t* out, int n, int& done) {
  // The buffer needs 2 * n bytes. done is added to rather than set, so a caller can collect
  // several batches in one counter.
  for (int i = 0; i < 2 * n; ++i) {
    Result<uint8_t> b = rd(slot, kData);
    if (!b) {
      (void)clear_fifo(slot);
      return b.failure();
    }
    out[i] = *b;
    // Odd indexes are high bytes, so a sample counts once both halves are in: a failure at i = 5
    // has added 2.
    if (i % 2) ++done;
  }
  return {};
}

// Overflow: the scan stops, and what is left is read out up to `room`.
int drain_after_overflow(int slot, uint8_t* out, int room, int& done) {
  (void)stop_scan(slot);
  // The count is read again after each pass, which picks up samples that arrived before the stop
  // took effect. The loop ends when the room is used up or less than one whole sample is left.
  for (;;) {
    Result<int> bytes = fifo_bytes(slot);
    if (!bytes) return kNotModule;
    const int n = std::min(room - done, *bytes / 2);
    // This is the normal way out: the caller gets the samples in done together with the overflow
    // code.
    if (n <= 0) return kOverflowed;
    if (!read_samples(slot, out + 2 * done, n, done)) return kNotModule;
  }
}

bool is_module(int slot) {
  Result<uint8_t> id = rd(slot, kId);
  return id && *id == kModuleId;
}

// --------------------------------------------------------------- EEPROM
Result<uint16_t> eep_word(int slot, int address) {
  const int32_t v = EEP_ReadWord(slot, 0, address);
  // A negative result is an error, while the word 0xFFFF comes back as 65535 and remains a valid
  // value; q5085W_Init depends on that difference.
  if (v < 0) return Failure{Fault::Io, static_cast<int>(v)};
  return static_cast<uint16_t>(v);
}

int eep_put(int slot, int address, uint16_t value) { return EEP_WriteWord(slot, 0, address, value); }

// Writes (address, value) pairs in order, stopping at the first failure.
int eep_put_all(int slot, std::initializer_list<std::pair<int, uint16_t>> words) {
  // Nothing is rolled back: if the second word of a pair fails, the first is already stored.
  for (auto [address, value] : words)
    if (int r = eep_put(slot, address, value); r != 0) return r;
  return kOk;
}

// The offset lies two bytes after the gain. Both must be read before either output is written, so
// a failure leaves the caller's variables as they were.
int read_pair(int slot, int address, uint16_t* gain, int16_t* offset) {
  Result<uint16_t> g = eep_word(slot, address);
  Result<uint16_t> o = g ? eep_word(slot, address + 2) : Result<uint16_t>(g.failure());
  if (!g || !o) return kNotModule;
  *gain = *g;
  *offset = static_cast<int16_t>(*o);
  return kOk;
}

constexpr bool good_set(int set) { return set == 0 || set == 1; }
// Two sets of five gain and offset pairs, four bytes a pair: set 0 takes bytes 32 to 51 and set 1
// takes 52 to 71. Set 1, range 2 is at 32 + 20 + 8 = 60, with its offset at 62.
constexpr int default_pair(int set, int range) { return 32 + 20 * set + 4 * range; }
// For channels 1 to 7, at bytes 120 to 147. Channel 0 has no pair here; its callers use the range
// pairs instead.
constexpr int user_current_pair(int channel) { return 120 + 4 * (channel - 1); }
constexpr int default_current_pair(int set, int channel) { return 152 + 20 * set + 4 * (channel - 1); }

// The three words are stored as given, without a calendar check, and any EEPROM error comes back
// as -1.
int save_date(int slot, int address, uint16_t y, uint16_t m, uint16_t d) {
  if (!good_slot(slot)) return kBadSlot;
  return eep_put_all(slot, {{address, y}, {address + 2, m}, {address + 4, d}}) == 0 ? kOk : kNotModule;
}

int load_date(int slot, int address, uint16_t* y, uint16_t* m, uint16_t* d) {
  if (!good_slot(slot)) return kBadSlot;
  if (!y || !m || !d) return kBadArgument;
  // All three words are read before an output is written, so the caller doesn't get half a date.
  Result<uint16_t> a = eep_word(slot, address), b = eep_word(slot, address + 2), c = eep_word(slot, address + 4);
  if (!a || !b || !c) return kNotModule;
  *y = *a;
  *m = *b;
  *d = *c;
  return kOk;
}

// The information word: controller firmware in the high byte, the
// single-ended jumper in the low byte. The request goes through the scan
// count register, so the programmed count is sent again afterwards.
Result<uint16_t> information(int slot) {
  // With the scan stopped and the FIFO emptied, the next word to arrive can be taken as the answer
  // rather than as an old sample.
  if (auto r = stop_scan(slot); !r) return r.failure();
  if (auto r = clear_fifo(slot); !r) return r.failure();
  forget_cache();
  // The request goes out twice, first with the flag clear and then with it set; the second is
  // skipped if the first fails.
  Result<void> asked = to_iso(slot, false, kScanCount, kInfoRequest);
  if (asked) asked = to_iso(slot, true, kScanCount, kInfoRequest);
  // Preset to a timeout, so running out of tries or time reports exactly that without further
  // code.
  Result<uint16_t> word = Failure{Fault::Timeout};
  if (asked) {
    const auto end = platform::now() + kInfoDeadline;
    // The deadline is checked between calls of read_FIFO, which has its own poll limit, so the
    // last call may run past it. No data and overflow both lead to another try.
    for (int i = 0; i < kInfoTries && platform::now() < end; ++i) {
      uint16_t w = 0;
      const int r = read_FIFO(slot, &w);
      if (r == 1) {
        word = w;
        break;
      }
      if (r == kNotModule) {
        word = Failure{Fault::Io};
        break;
      }
    }
  }
  // Sent even when the request failed, since the count register may already hold the request
  // value. The order of the checks below keeps the first failure: a failed restore is reported if
  // a word did arrive.
  Result<void> restored = to_iso(slot, false, kScanCount, static_cast<uint8_t>(g_state[slot].scan_count));
  if (!asked) return asked.failure();
  if (word && !restored) return restored.failure();
  return word;
}

int info_status(const Result<uint16_t>& w) {
  if (w) return kOk;
  // Becomes -5 when no answer came in time. A command the controller refused is a different fault
  // and becomes -1.
  return w.fault() == Fault::Timeout ? kNoData : kNotModule;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int q5085W_GetLibVersion(void) { return kLibVersion; }

// The slot is checked first because it indexes g_state. The module identity is read from the
// hardware on each call that passes that check, and channels 8 to 15 pass only after q5085W_Init
// found the single-ended jumper.
CTLIO_API int BasicErrorCheck(int slot, int channel, int range) {
  if (!good_slot(slot)) return kBadSlot;
  if (!is_module(slot)) return kNotModule;
  if (channel < 0 || channel >= g_state[slot].total_ch) return kBadChannel;
  if (range < 0 || range >= kRanges) return kBadRange;
  return kOk;
}

CTLIO_API int q5085W_UnLockFIFO(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return status_of(unlock(slot));
}

CTLIO_API int q5085W_ClearFIFO(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return status_of(clear_fifo(slot));
}

CTLIO_API int q5085W_ClearInt(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  if (!interrupts::slot_bit(slot)) return kNotModule;
  // A braced list is evaluated left to right, so the status is cleared, the master mask set and
  // the status cleared again in that order. All three run even if an earlier one fails; the
  // failure is picked out afterwards.
  return status_of(interrupts::first_failure(
      {wr(slot, kStatus, 1), interrupts::set_master_mask(slot, true), wr(slot, kStatus, 1)}));
}

// Returns bytes; a sample takes two.
CTLIO_API int Get_FIFO_Count(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<int> n = fifo_bytes(slot);
  return n ? *n : kNotModule;
}

CTLIO_API int Set_FIFO_Limit(int slot, int level) {
  if (!good_slot(slot)) return kBadSlot;
  // The level indexes kTriggerCount in the read functions, so this check also keeps them inside
  // the table.
  if (level < 0 || level > 7) return kBadArgument;
  g_state[slot].limit_level = level;
  return status_of(wr(slot, kLimit, static_cast<uint8_t>(level)));
}

// Asks the module, whose level may differ from the one kept in g_state.
CTLIO_API int Get_FIFO_Limit(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint8_t> v = rd(slot, kLimit);
  return v ? *v : kNotModule;
}

// Sends kStart whatever the selector says, unlike q5085W_StartZelvo. Stop_Iso_Scan matches it,
// while stop_scan follows the selector.
CTLIO_API int Start_Iso_Scan(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return status_of(to_iso(slot, false, kStart, 1));
}

CTLIO_API int Stop_Iso_Scan(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return status_of(to_iso(slot, true, kStart, 1));
}

CTLIO_API int q5085W_GetFirmwareVer_L1(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint8_t> v = rd(slot, kBoard);
  // The low four bits are the version and the high four the board kind: 0x13 is version 3 on kind
  // 1.
  return v ? (*v & 0x0F) : kNotModule;
}

// Asking has side effects: information stops a running scan and empties the FIFO. An information
// word of 0x0201 gives 1 here and 2 from q5085W_GetFirmwareVer_L2.
CTLIO_API int q5085W_GetSingleEndJumper(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint16_t> w = information(slot);
  return w ? (*w & 0xFF) : info_status(w);
}

CTLIO_API int q5085W_GetFirmwareVer_L2(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint16_t> w = information(slot);
  return w ? (*w >> 8) : info_status(w);
}

CTLIO_API int q5085W_UnInstallZelvoISR(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  (void)unlock(slot);
  (void)clear_fifo(slot);
  (void)wr(slot, kStatus, 1);
  // Must be read before the uninstall, which changes it; the return value and the extra switch-off
  // below both depend on the earlier state.
  const bool was = g_irq.installed(slot);
  const int given_back = g_irq.uninstall(slot, [](int s) { return interrupts::register_source_off(s, kIntEnable); });
  // Not installed: the module interrupt goes off all the same.
  if (!was) (void)wr(slot, kIntEnable, 0);
  // The old action could not be put back: the handler stays registered.
  return was && given_back != 0 ? kNotModule : kOk;
}

CTLIO_API int q5085W_Init(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  if (!is_module(slot)) return kNotModule;
  SlotState& s = g_state[slot];
  Result<uint8_t> board = rd(slot, kBoard);
  if (!board) return kNotModule;
  // Needed early: it decides whether the jumper is asked for, which input modes apply and which
  // calibration set is loaded.
  s.board_kind = *board >> 4;
  (void)unlock(slot);
  (void)clear_fifo(slot);
  const bool current = s.board_kind == kCurrentBoard;
  if (!current) {
    const int jumper = q5085W_GetSingleEndJumper(slot);
    // An error from the jumper query is negative, so it counts as not single-ended and the slot
    // continues with 8 channels.
    s.single_ended = jumper == 1;
  } else {
    s.single_ended = false;
  }
  (void)stop_scan(slot);
  // Any installed handler is removed, so q5085W_InstallZelvoISR has to be called after
  // q5085W_Init.
  q5085W_UnInstallZelvoISR(slot);
  s.scan_mode = 0;
  s.trigger_source = 0;
  s.selector = 1;
  s.total_ch = s.single_ended ? 16 : 8;
  // Runs after single_ended is settled, because input_mode reads it. With the jumper, input 9
  // becomes mode 2, channel 1.
  for (int ch = 0; ch < kInputs; ++ch) s.ch[ch] = {0, input_mode(s, ch), static_cast<uint8_t>(ch % 8)};
  forget_cache();
  if (current) {
    // The results can be ignored: on a failed read the function puts the nominal gain and a zero
    // offset into the tables itself.
    for (int ch = 0; ch < kCurrentChannels; ++ch) {
      uint16_t g;
      int16_t o;
      q5085W_Read_mA_GainOffset(slot, ch, &g, &o);
    }
    return kOk;
  }
  for (int r = 0; r < kRanges; ++r) {
    uint16_t g;
    int16_t o;
    q5085W_ReadGainOffset(slot, r, &g, &o);
  }
  Result<uint16_t> mark = eep_word(slot, kStartupWord), corrected = eep_word(slot, kCorrected),
                   correction = eep_word(slot, kCorrection);
  // Bytes 62 and 70 are the offsets of ranges 2 and 4 in default set 1. If the startup word is
  // blank and the range 2 offset is zero, it is filled from the range 4 offset.
  if (mark && corrected && correction && *mark == 0xFFFF && *corrected == 0 && *correction != 0) {
    // The startup word is written after the copy succeeded. It then no longer reads 0xFFFF, so the
    // step isn't repeated, while a failed copy is tried again at the next q5085W_Init.
    if (eep_put(slot, kCorrected, *correction) == 0) (void)eep_put(slot, kStartupWord, kCorrected);
  }
  return kOk;
}

// Checks the whole scan list before touching the scan, so a bad entry leaves a running one alone.
// The count is 1 to 16 entries, and actual_rate may be null.
CTLIO_API int q5085W_ConfigZelvo(int slot, const uint8_t* channels, const uint8_t* ranges, int count, float rate,
                                 int trigger_mode, uint8_t scan_mode, int trigger_source, float* actual_rate) {
  if (!good_slot(slot)) return kBadSlot;
  // Writing the test as !(rate > 0) also rejects NaN, for which rate <= 0 would be false.
  if (!channels || !ranges || count < 1 || count > kEntries || !(rate > 0.0f) || std::isinf(rate))
    return kBadArgument;
  for (int i = 0; i < count; ++i)
    if (int r = BasicErrorCheck(slot, channels[i], ranges[i]); r != kOk) return r;
  SlotState& s = g_state[slot];
  forget_cache();
  // Uses the selector of the previous configuration, which is why the new one is stored further
  // down.
  if (!unlock(slot) || !clear_fifo(slot)) return kNotModule;

  // The pacer runs at 125000 / divisor. A rate of 30000 gives 4.17, rounded to 4, so the actual
  // rate is 31250.
  const double d = stored(125000.0 / static_cast<double>(rate));
  uint16_t divisor;
  float actual;
  if (d >= 65535.0) {
    divisor = 0xFFFF;
    // This is 125000 / 65535, the slowest rate the 16-bit divisor allows.
    actual = 1.9073777f;
  } else if (d < 1.0) {
    // Rates above 125000 end up here; divisor 0 is the special case that counts as 250000.
    divisor = 0;
    actual = 250000.0f;
  } else {
    // Can't overflow: d is below 65535 here, so d + 0.5 truncates to 65535 at most.
    divisor = static_cast<uint16_t>(stored(d + 0.5));
    actual = static_cast<float>(stored(125000.0 / divisor));
  }
  // The commands form a chain in r: after the first failure the rest are skipped.
  Result<void> r = to_iso(slot, false, kDivLow, static_cast<uint8_t>(divisor & 0xFF));
  if (r) r = to_iso(slot, false, kDivHigh, static_cast<uint8_t>(divisor >> 8));
  if (r) r = to_iso(slot, false, kScanCount, static_cast<uint8_t>(count));
  for (int i = 0; r && i < count; ++i) {
    const int ch = channels[i];
    // Range 4 is measured on hardware range 2, as entry_code has no room for it; just the
    // calibration and scale tell the two apart.
    const int range = ranges[i] == 4 ? 2 : ranges[i];
    s.ch[ch].range = static_cast<uint8_t>(range);
    s.ch[ch].channel = static_cast<uint8_t>(ch % 8);
    // Entry i goes to command register 16 + i, so 16 entries fill registers 16 to 31. A channel
    // may appear twice; its recorded range is then that of the last entry.
    r = to_iso(slot, false, static_cast<uint8_t>(kEntry0 + i), entry_code(range, s.ch[ch].mode, ch));
  }
  if (!r) return kNotModule;
  // Stored after the commands succeeded, because information sends this count back to the
  // controller.
  s.scan_count = count;
  s.scan_mode = scan_mode;
  s.trigger_source = static_cast<uint8_t>(trigger_source);
  // Any other trigger mode keeps the selector from before.
  if (trigger_mode == 1) s.selector = 2;
  else if (trigger_mode == 2) s.selector = 1;
  s.rate = actual;
  if (actual_rate) *actual_rate = actual;
  return kOk;
}

CTLIO_API int q5085W_StartZelvo(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  SlotState& s = g_state[slot];
  s.int_count = 0;
  forget_cache();
  // Unlock and clear are done twice, and a failure in either round ends the start.
  for (int i = 0; i < 2; ++i)
    if (!unlock(slot) || !clear_fifo(slot)) return kNotModule;
  // The count itself isn't used; the read just has to succeed before the scan is started.
  if (!fifo_bytes(slot)) return kNotModule;
  Result<void> r;
  // Mode 0 clears the trigger command and sends a start. The other modes send no start command
  // here, only the trigger code.
  switch (s.scan_mode) {
    case 0:
      r = to_iso(slot, false, kTrigger, 0);
      if (r) r = to_iso(slot, false, s.selector == 2 ? kExtStart : kStart, 1);
      break;
    case 1:
      // Source and selector share three bits: source 1 with selector 2 gives 4 + 2 = 6.
      r = to_iso(slot, false, kTrigger, static_cast<uint8_t>((s.trigger_source * 4 + s.selector) & 7));
      if (r)
        r = interrupts::load_timeout_timer(32, 0, 32, 0);
      break;
    default:
      // The same three bits, moved up to bits 3 to 5: source 1 with selector 1 gives 5 * 8 = 40.
      r = to_iso(slot, false, kTrigger, static_cast<uint8_t>(((s.selector + s.trigger_source * 4) * 8) & 0x38));
      break;
  }
  return status_of(r);
}

CTLIO_API int q5085W_StopZelvo(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  forget_cache();
  return status_of(stop_scan(slot));
}

CTLIO_API int q5085W_InstallZelvoISR(int slot, ctlio_slot_isr handler, int level) {
  if (!good_slot(slot)) return kBadSlot;
  if (!handler || level < 0 || level > 7) return kBadArgument;
  if (!interrupts::slot_bit(slot) || !is_module(slot)) return kNotModule;
  // Kept so a failed install can put the old level back. The new level is set before the interrupt
  // source goes on, so the first interrupt already follows it.
  const int before = g_state[slot].limit_level;
  if (Set_FIFO_Limit(slot, level) != kOk) return kNotModule;
  using Outcome = interrupts::ModuleInterrupt::Outcome;
  const Outcome o =
      g_irq.install(slot, handler, [](int s) { return interrupts::register_source_on(s, kIntEnable, 1); });
  if (o == Outcome::Installed) return kOk;
  (void)Set_FIFO_Limit(slot, before);
  return kNotModule;
}

// The count is filled in even when the result is -5 or -6, and an overflow also stops the scan. No
// samples are taken.
CTLIO_API int q5085W_IsFIFO(int slot, int* count) {
  if (!good_slot(slot)) return kBadSlot;
  if (!count) return kBadArgument;
  *count = 0;
  Result<uint8_t> st = fifo_status(slot);
  if (!st) return kNotModule;
  Result<int> bytes = fifo_bytes(slot);
  if (!bytes) return kNotModule;
  *count = *bytes / 2;
  if (*st & kOverflow) {
    (void)stop_scan(slot);
    return kOverflowed;
  }
  return (*st & kDataReady) ? kOk : kNoData;
}

// Takes exactly one batch for the level passed in, which isn't compared with the slot's own level.
// The buffer must hold twice kTriggerCount[level] bytes, 4096 for level 7.
CTLIO_API int q5085W_ReadFIFO_InISR(int slot, uint8_t* buffer, int level, int* count) {
  if (!good_slot(slot)) return kBadSlot;
  if (!buffer || !count || level < 0 || level > 7) return kBadArgument;
  *count = 0;
  ++g_state[slot].int_count;
  Result<uint8_t> st = fifo_status(slot);
  if (!st) return kNotModule;
  // Unlike q5085W_ReadFIFO, an overflow stops the scan but leaves the samples in the FIFO.
  if (*st & kOverflow) {
    (void)stop_scan(slot);
    return kOverflowed;
  }
  if (!(*st & kDataReady)) return kNoData;
  Result<int> bytes = fifo_bytes(slot);
  if (!bytes) return kNotModule;
  const int want = kTriggerCount[level];
  // Too few samples are left where they are, so a later call can still take the full batch.
  if (*bytes / 2 < want) return kTooFew;
  int done = 0;
  Result<void> r = read_samples(slot, buffer, want, done);
  *count = done;
  return r ? kOk : kNotModule;
}

// maximum counts samples, so the buffer needs twice as many bytes. On a failure, count still tells
// how many whole samples were stored.
CTLIO_API int q5085W_ReadFIFO(int slot, uint8_t* buffer, int maximum, int* count) {
  if (!good_slot(slot)) return kBadSlot;
  if (!buffer || !count || maximum < 0) return kBadArgument;
  *count = 0;
  Result<uint8_t> st = fifo_status(slot);
  if (!st) return kNotModule;
  int done = 0;
  if (*st & kOverflow) {
    const int r = drain_after_overflow(slot, buffer, maximum, done);
    *count = done;
    return r;
  }
  if (!(*st & kDataReady)) return kNoData;
  Result<int> bytes = fifo_bytes(slot);
  if (!bytes) return kNotModule;
  int n = std::min(maximum, *bytes / 2);
  // With the limit bit set, one call takes one batch at most: 300 waiting samples at level 4 give
  // 128, and without the bit all 300 if maximum allows.
  if (*st & kLimitReached) n = std::min(n, kTriggerCount[g_state[slot].limit_level]);
  Result<void> r = read_samples(slot, buffer, n, done);
  *count = done;
  return r ? kOk : kNotModule;
}

// Waits until maximum samples are in, reading batch by batch. An early return still reports in
// count what has been stored.
CTLIO_API int q5085W_ReadFIFO_BlockMode(int slot, uint8_t* buffer, int maximum, int* count) {
  if (!good_slot(slot)) return kBadSlot;
  if (!buffer || !count || maximum < 0) return kBadArgument;
  *count = 0;
  const SlotState& s = g_state[slot];
  const int batch = kTriggerCount[s.limit_level];
  // The pacer fills a batch in batch / rate.
  const double batch_us = s.rate > 0 ? stored(batch * 1e6 / s.rate) : 0.0;
  // At 1000 samples per second and level 4, batch_us is 128 * 1e6 / 1000 = 128000. With no rate
  // configured it is 0, which also avoids the division.
  const auto [idle, pause] = modules::analog::block_wait(batch_us);
  int done = 0;
  auto deadline = platform::now() + idle;
  while (done < maximum) {
    Result<uint8_t> st = fifo_status(slot);
    if (!st) {
      *count = done;
      return kNotModule;
    }
    if (*st & kOverflow) {
      const int r = drain_after_overflow(slot, buffer, maximum, done);
      *count = done;
      return r;
    }
    // The last batch may be shorter: a maximum of 300 with batches of 128 is read as 128, 128 and
    // 44.
    const int want = std::min(batch, maximum - done);
    // The limit bit follows the module's own level, which need not be the
    // one this process set: the count decides.
    bool ready = false;
    if (*st & (kLimitReached | kDataReady)) {
      Result<int> bytes = fifo_bytes(slot);
      if (!bytes) {
        *count = done;
        return kNotModule;
      }
      ready = *bytes / 2 >= want;
    }
    if (ready) {
      if (!read_samples(slot, buffer + 2 * done, want, done)) {
        *count = done;
        return kNotModule;
      }
      // The deadline starts afresh after a batch, so it limits the gap between batches and not the
      // whole call.
      deadline = platform::now() + idle;
      continue;
    }
    if (platform::now() >= deadline) {
      *count = done;
      return kNoData;
    }
    platform::sleep_for(pause);
  }
  *count = done;
  return kOk;
}

// Returns 1 for a word, not 0, and callers must test for that. After an overflow it returns -6 but
// still hands over the word.
CTLIO_API int read_FIFO(int slot, uint16_t* word) {
  if (!good_slot(slot)) return kBadSlot;
  if (!word) return kBadArgument;
  *word = 17;
  bool overflow = false;
  // One poll budget covers both bytes; it isn't reset for the second.
  int polls = 0;
  uint8_t bytes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    for (;;) {
      Result<uint8_t> st = rd(slot, kStatus);
      if (!st) {
        if (i == 1) (void)clear_fifo(slot);
        return kNotModule;
      }
      if (*st & kOverflow) overflow = true;
      if (*st & kDataReady) break;
      if (++polls >= kReadPolls) {
        // Half a word was taken: empty the FIFO so no later word comes
        // shifted by one byte, and select afresh before the next reading.
        if (i == 1) {
          (void)clear_fifo(slot);
          forget_cache();
        }
        return kNoData;
      }
      platform::sleep_for(kPollPause);
    }
    Result<uint8_t> b = rd(slot, kData);
    if (!b) {
      if (i == 1) (void)clear_fifo(slot);
      return kNotModule;
    }
    bytes[i] = *b;
  }
  *word = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return overflow ? kOverflowed : 1;
}

// Repeating the last selection sends just the take command. A new one empties the FIFO first, so
// no sample of the previous input is taken for the new reading.
CTLIO_API int q5085W_Set_ChannelGain(int slot, int channel, int range) {
  if (int r = BasicErrorCheck(slot, channel, range); r != kOk) return r;
  SlotState& s = g_state[slot];
  const int hw = range == 4 ? 2 : range;
  if (g_cache.slot == slot && g_cache.channel == channel && g_cache.range == range)
    return status_of(to_iso(slot, false, kSingleTake, 1));
  if (!clear_fifo(slot)) return kNotModule;
  // Holds the range as requested, so ranges 2 and 4 count as different selections although both
  // use hardware range 2. It is dropped below if a command fails.
  g_cache = {slot, channel, range};
  s.ch[channel].range = static_cast<uint8_t>(hw);
  s.ch[channel].channel = static_cast<uint8_t>(channel % 8);
  Result<void> r = to_iso(slot, false, kSingleSelect, entry_code(hw, s.ch[channel].mode, channel));
  if (r) r = to_iso(slot, false, kSingleTake, 1);
  if (!r) forget_cache();
  return status_of(r);
}

CTLIO_API int q5085W_ReadADRaw(int slot, int channel, int range, uint16_t* raw) {
  if (!raw) return kBadArgument;
  *raw = 0;
  if (int r = q5085W_Set_ChannelGain(slot, channel, range); r != kOk) return r;
  uint16_t w = 0;
  const int r = read_FIFO(slot, &w);
  // Turns the 1 of read_FIFO into 0. On overflow raw stays 0, although a word was read.
  if (r != 1) return r;
  *raw = w;
  return kOk;
}

CTLIO_API int q5085W_CalibrateDataHex(int slot, int range, int16_t raw, int16_t* value) {
  if (!good_slot(slot)) return kBadSlot;
  if (range < 0 || range >= kRanges) return kBadRange;
  if (!value) return kBadArgument;
  // The tables are flat: slot 2, range 3 is index 2 * 5 + 3 = 13. No hardware is read, so the
  // values come from the last EEPROM load.
  const int i = slot * kRanges + range;
  *value = calibrate(raw, g_gain[i], g_offset[i]);
  return kOk;
}

CTLIO_API int q5085W_CalibrateData(int slot, int range, int16_t raw, float* value) {
  if (!value) return kBadArgument;
  int16_t v = 0;
  // This call also validates the range, so it has to come before kScale is indexed. On range 0, a
  // calibrated 8192 becomes 2.5.
  if (int r = q5085W_CalibrateDataHex(slot, range, raw, &v); r != kOk) return r;
  *value = static_cast<float>(stored(v / kScale[range]));
  return kOk;
}

CTLIO_API int q5085W_Calibrate_CH_mA_Hex(int slot, int channel, int16_t raw, int16_t* value) {
  if (!good_slot(slot)) return kBadSlot;
  if (channel < 0 || channel >= kCurrentChannels) return kBadChannel;
  if (!value) return kBadArgument;
  // Boards of another kind have no calibration per channel, so the pair of range 4 is used for all
  // eight.
  if (g_state[slot].board_kind != kCurrentBoard) return q5085W_CalibrateDataHex(slot, 4, raw, value);
  const int i = slot * kCurrentChannels + channel;
  *value = calibrate(raw, g_ma_gain[i], g_ma_offset[i]);
  return kOk;
}

CTLIO_API int q5085W_Calibrate_CH_mA(int slot, int channel, int16_t raw, float* value) {
  if (!value) return kBadArgument;
  int16_t v = 0;
  if (int r = q5085W_Calibrate_CH_mA_Hex(slot, channel, raw, &v); r != kOk) return r;
  *value = static_cast<float>(stored(v / kScale[4]));
  return kOk;
}

CTLIO_API int q5085W_ReadAIHex(int slot, int channel, int range, int16_t* value) {
  if (!value) return kBadArgument;
  *value = 0;
  uint16_t raw = 0;
  if (int r = q5085W_ReadADRaw(slot, channel, range, &raw); r != kOk) return r;
  // The raw word is reinterpreted as signed: 0xFFFF becomes -1.
  return q5085W_CalibrateDataHex(slot, range, static_cast<int16_t>(raw), value);
}

CTLIO_API int q5085W_ReadAI(int slot, int channel, int range, float* value) {
  if (!value) return kBadArgument;
  *value = 0;
  uint16_t raw = 0;
  if (int r = q5085W_ReadADRaw(slot, channel, range, &raw); r != kOk) return r;
  return q5085W_CalibrateData(slot, range, static_cast<int16_t>(raw), value);
}

CTLIO_API int getFIFOStatus(int slot, uint8_t* status) {
  if (!good_slot(slot)) return kBadSlot;
  if (!status) return kBadArgument;
  Result<uint8_t> st = fifo_status(slot);
  if (!st) return kNotModule;
  // Fills five bytes from the highest bit down: status[0] is the limit bit, status[3] data ready
  // and status[4] overflow. The busy bit isn't included.
  const int bits[5] = {7, 6, 5, 4, 3};
  for (int i = 0; i < 5; ++i) status[i] = static_cast<uint8_t>((*st >> bits[i]) & 1);
  return kOk;
}

// ------------------------------------------------------------ calibration
CTLIO_API int q5085W_ReadGainOffset(int slot, int range, uint16_t* gain, int16_t* offset) {
  if (!good_slot(slot)) return kBadSlot;
  if (range < 0 || range >= kRanges) return kBadRange;
  if (!gain || !offset) return kBadArgument;
  uint16_t g = 0;
  int16_t o = 0;
  const int r = read_pair(slot, 4 * range, &g, &o);
  if (r != kOk) o = 0;
  // Gains from 25001 to 39999 are accepted. A gain outside is replaced while a readable offset is
  // kept, and the result stays 0; after a failed read the fallback is stored and the error still
  // returned.
  if (r != kOk || g <= 25000 || g >= 40000) g = kNominalGain[range];
  g_gain[slot * kRanges + range] = g;
  g_offset[slot * kRanges + range] = o;
  *gain = g;
  *offset = o;
  return r;
}

// Writes the EEPROM alone. The tables used for calibration change at the next
// q5085W_ReadGainOffset or q5085W_Init.
CTLIO_API int q5085W_SetGainOffset_Info(int slot, int range, uint16_t gain, int16_t offset) {
  if (!good_slot(slot)) return kBadSlot;
  if (range < 0 || range >= kRanges) return kBadRange;
  const auto o = static_cast<uint16_t>(offset);
  if (int r = eep_put_all(slot, {{4 * range, gain}, {4 * range + 2, o}}); r != 0) return r;
  // Bytes 16 and 18 are the pair of range 4, which is measured on hardware range 2 and so gets the
  // same values.
  if (range == 2) return eep_put_all(slot, {{16, gain}, {18, o}});
  return kOk;
}

CTLIO_API int q5085W_Read_mA_GainOffset(int slot, int channel, uint16_t* gain, int16_t* offset) {
  if (!good_slot(slot)) return kBadSlot;
  if (channel < 0 || channel >= kCurrentChannels) return kBadChannel;
  if (!gain || !offset) return kBadArgument;
  uint16_t g = 0;
  int16_t o = 0;
  // Channel 0 takes the range 4 pair at byte 16; channel 1 starts at 120.
  const int r = read_pair(slot, channel == 0 ? 16 : user_current_pair(channel), &g, &o);
  if (r != kOk) o = 0;
  if (r != kOk || g <= 25000 || g >= 40000) g = kNominalCurrentGain;
  g_ma_gain[slot * kCurrentChannels + channel] = g;
  g_ma_offset[slot * kCurrentChannels + channel] = o;
  *gain = g;
  *offset = o;
  return r;
}

CTLIO_API int q5085W_Set_mA_GainOffset_Info(int slot, int channel, uint16_t gain, int16_t offset) {
  if (!good_slot(slot)) return kBadSlot;
  if (channel < 0 || channel >= kCurrentChannels) return kBadChannel;
  const auto o = static_cast<uint16_t>(offset);
  // Channel 0 is written to all five range pairs, including the one at byte 16 that
  // q5085W_Read_mA_GainOffset reads back.
  if (channel == 0) {
    for (int r = 0; r < kRanges; ++r)
      if (int e = eep_put_all(slot, {{4 * r, gain}, {4 * r + 2, o}}); e != 0) return e;
    return kOk;
  }
  const int a = user_current_pair(channel);
  return eep_put_all(slot, {{a, gain}, {a + 2, o}});
}

CTLIO_API int q5085W_SaveDefaultSetting(int slot, int range, uint16_t gain, int16_t offset, int set) {
  if (!good_slot(slot)) return kBadSlot;
  if (range < 0 || range >= kRanges) return kBadRange;
  if (!good_set(set)) return kBadArgument;
  const auto o = static_cast<uint16_t>(offset);
  const int a = default_pair(set, range);
  if (int r = eep_put_all(slot, {{a, gain}, {a + 2, o}}); r != 0) return r;
  // Range 4 of the same set gets a copy, as in q5085W_SetGainOffset_Info; a caller wanting another
  // value there must save range 4 afterwards.
  if (range == 2) {
    const int b = default_pair(set, 4);
    return eep_put_all(slot, {{b, gain}, {b + 2, o}});
  }
  return kOk;
}

CTLIO_API int q5085W_LoadDefaultSetting(int slot, int range, uint16_t* gain, int16_t* offset, int set) {
  if (!good_slot(slot)) return kBadSlot;
  if (range < 0 || range >= kRanges) return kBadRange;
  if (!gain || !offset || !good_set(set)) return kBadArgument;
  // Delivers the stored words as they are, without the gain window or the nominal fallback of
  // q5085W_ReadGainOffset.
  return read_pair(slot, default_pair(set, range), gain, offset);
}

CTLIO_API int q5085W_SaveDefault_mA_Setting(int slot, int channel, uint16_t gain, int16_t offset, int set) {
  if (!good_slot(slot)) return kBadSlot;
  if (channel < 0 || channel >= kCurrentChannels) return kBadChannel;
  if (!good_set(set)) return kBadArgument;
  const auto o = static_cast<uint16_t>(offset);
  if (channel == 0) {
    for (int r = 0; r < kRanges; ++r) {
      const int a = default_pair(set, r);
      if (int e = eep_put_all(slot, {{a, gain}, {a + 2, o}}); e != 0) return e;
    }
    return kOk;
  }
  const int a = default_current_pair(set, channel);
  return eep_put_all(slot, {{a, gain}, {a + 2, o}});
}

CTLIO_API int q5085W_LoadDefault_mA_Setting(int slot, int channel, uint16_t* gain, int16_t* offset, int set) {
  if (!good_slot(slot)) return kBadSlot;
  if (channel < 0 || channel >= kCurrentChannels) return kBadChannel;
  if (!gain || !offset || !good_set(set)) return kBadArgument;
  // Channel 0 comes from the range 4 pair of the set, at byte 48 for set 0 and 68 for set 1.
  return read_pair(slot, channel == 0 ? default_pair(set, 4) : default_current_pair(set, channel), gain, offset);
}

// Copies a default set over the user values in the EEPROM, stopping at the first error with the
// earlier pairs already replaced. The calibration tables in memory keep their old values until
// they are read again.
CTLIO_API int q5085W_RecoverDefaultSetting(int slot, int set) {
  if (!good_slot(slot)) return kBadSlot;
  if (!good_set(set)) return kBadArgument;
  uint16_t g = 0;
  int16_t o = 0;
  if (g_state[slot].board_kind == kCurrentBoard) {
    for (int ch = 0; ch < kCurrentChannels; ++ch) {
      if (int r = q5085W_LoadDefault_mA_Setting(slot, ch, &g, &o, set); r != kOk) return r;
      if (int r = q5085W_Set_mA_GainOffset_Info(slot, ch, g, o); r != kOk) return r;
    }
    return kOk;
  }
  // Ascending order matters: writing range 2 also overwrites range 4, and the later pass for range
  // 4 puts its own default back.
  for (int range = 0; range < kRanges; ++range) {
    if (int r = q5085W_LoadDefaultSetting(slot, range, &g, &o, set); r != kOk) return r;
    if (int r = q5085W_SetGainOffset_Info(slot, range, g, o); r != kOk) return r;
  }
  return kOk;
}

CTLIO_API uint16_t q5085W_EEP_ReadWord(int slot, int block, int address) {
  // A byte that cannot be read stands as the low byte of its error code.
  const auto byte = [&](int a) { return static_cast<uint8_t>(EEP_ReadChar(slot, block, a)); };
  const uint8_t lo = byte(address);
  const uint8_t hi = byte(address + 1);
  return static_cast<uint16_t>(lo | hi << 8);
}

CTLIO_API int q5085W_EEP_WriteWord(int slot, int block, int address, uint16_t value) {
  return EEP_WriteWord(slot, block, address, value);
}

CTLIO_API int q5085W_SaveUserDate(int slot, uint16_t y, uint16_t m, uint16_t d) {
  return save_date(slot, kUserDate, y, m, d);
}
CTLIO_API int q5085W_LoadUserDate(int slot, uint16_t* y, uint16_t* m, uint16_t* d) {
  return load_date(slot, kUserDate, y, m, d);
}
CTLIO_API int q5085W_SaveDefaultDate(int slot, uint16_t y, uint16_t m, uint16_t d) {
  return save_date(slot, kDefaultDate, y, m, d);
}
CTLIO_API int q5085W_LoadDefaultDate(int slot, uint16_t* y, uint16_t* m, uint16_t* d) {
  return load_date(slot, kDefaultDate, y, m, d);
}

CTLIO_API int q5085W_GetSelectedImpedency(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint16_t> w = eep_word(slot, kImpedance);
  return w ? *w : kNotModule;
}

CTLIO_API int q5085W_SelectedImpedency(int slot, uint16_t value) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint16_t> w = eep_word(slot, kImpedance);
  // An unchanged value costs no EEPROM write. If the read fails, the write is tried anyway.
  if (w && *w == value) return kOk;
  return eep_put(slot, kImpedance, value) == 0 ? kOk : kNotModule;
}

CTLIO_API int q5085W_SaveMark(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  return eep_put(slot, kMark, kMarkValue) == 0 ? kOk : kNotModule;
}

CTLIO_API int q5085W_HasSaveMark(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint16_t> w = eep_word(slot, kMark);
  // A failed read gives 0, the same as a missing mark.
  return w && *w == kMarkValue ? 1 : 0;
}

CTLIO_API int q5085W_DumpEEP(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  for (int a = 0; a < 256; a += 2) {
    const uint16_t w = q5085W_EEP_ReadWord(slot, 0, a);
    // Words of 0xFFFF are skipped as blank, so their addresses are absent from the output.
    if (w == 0xFFFF) continue;
    // High words are shown as small negative numbers, which suits offsets: 0xFFFE prints as -2 and
    // 0xF001 as -4095. Below that they print unsigned, so gains stay positive.
    if (w >= 0xF001) std::printf("[%03d][%d]\n", a, static_cast<int>(static_cast<int16_t>(w)));
    else std::printf("[%03d][%u]\n", a, static_cast<unsigned>(w));
  }
  return kOk;
}

CTLIO_API void TimerOutISR(void) {
  // Counts the timeout, then takes the timer handler out, so one installation is meant for one
  // timeout. GetTimerOut returns the running total.
  ++g_timeouts;
  UnInstallTimerOutIsr();
}

CTLIO_API uint32_t GetTimerOut(void) { return g_timeouts; }

}  // extern "C"
