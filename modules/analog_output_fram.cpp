// modules/analog_output_fram.cpp: the eight-channel analog output module
// with FRAM.
//
// The converters take 24-bit frames written through registers 3, 2 and 1
// (the write of register 1 sends). The FRAM keeps the calibration, the
// dates and the frame sets the module's controller replays by itself: the
// power-on set (page 1), the safe set (page 2, after a module-watchdog
// expiry) and two retentive images (pages 3 and 4, written in turn so one
// is always whole; page 0 byte 0 names the one in force). The library keeps
// mirrors of current, power-on and safe values and rebuilds them from the
// FRAM at initialisation.
#include "ctlio/analog_output_fram.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "interrupts/registration.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

extern "C" {
// These two tables hold one entry per slot, channel and range: 9 x 8 x 6 = 432, laid out by
// cal_cell(). Slot 2, channel 3, range 1 is entry 2 * 48 + 3 * 6 + 1 = 115. They start at 0, which
// counts as no calibration, until the FRAM's pairs are loaded.
CTLIO_API uint16_t iDAGain[432];
CTLIO_API uint16_t iDAOffset[432];
// Float views of the same calibration, filled by keep_cal(). The code calculation reads only the
// integer tables, so a change made here alone does not alter an output.
CTLIO_API float fDAGain[432];
CTLIO_API float fDAOffset[432];
// The next nine arrays are three mirrors of range, 16-bit value and float value, with one cell per
// slot and channel (9 x 8 = 72). The 16-bit values are those before calibration; the FRAM holds
// the calibrated codes.
CTLIO_API int32_t CurrentChGain[72];
CTLIO_API uint16_t CurrentDAHex[72];
CTLIO_API float CurrentDA[72];
CTLIO_API int32_t PowerOnChGain[72];
CTLIO_API uint16_t PowerOnDAHex[72];
CTLIO_API float PowerOnDA[72];
CTLIO_API int32_t SafeChGain[72];
CTLIO_API uint16_t SafeDAHex[72];
CTLIO_API float SafeDA[72];
// Starts at 8 and becomes 4 or 8 in q5090U_Init(). Channel clamping, the start-up loops and the
// cleared FRAM region depend on it, so it must be set before any of them run.
CTLIO_API int32_t slotMaxCh[9] = {8, 8, 8, 8, 8, 8, 8, 8, 8};
CTLIO_API int32_t latticeFirm[9];
CTLIO_API int32_t Retentive[9];
CTLIO_API int32_t PowerOnEnStatus[9];
CTLIO_API int32_t needKeepCurrentDA[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
// Raised when a watchdog expiry is noticed. While it is set, output() either refuses the write or
// first resets the watchdog, as wdt_CanOverwrite decides.
CTLIO_API int32_t wdt_Happened[9];
CTLIO_API int32_t wdt_EnableStatus[9];
CTLIO_API int32_t wdt_CanOverwrite[9];
// Together with preChGain this tells whether a converter already has the wanted range, so that one
// frame can do instead of three. It names the slot of the last complete output: going from slot 1
// to slot 2 and back makes the first write to slot 1 send all three frames again.
CTLIO_API int32_t preSlot = -1;
CTLIO_API int32_t preChGain[72] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
CTLIO_API ctlio_slot_isr isr5090 = nullptr;
}

namespace ctlio {
namespace {

using modules::analog::stored;
using interrupts::SignalHold;

// Registers.
constexpr uint32_t kId = 0, kFrameLow = 1, kFrameHigh = 2, kFrameCommand = 3, kVariant = 4, kFramAddress = 5,
                   kFramPage = 6, kFramData = 7, kStatus = 11, kWdtCode = 15, kWdtInterrupt = 17, kWdtRefresh = 18,
                   kFirmware = 19;
constexpr uint8_t kModuleId = 5, kEightChannels = 0x80, kFourChannels = 0xC0;
// The writable bit is also the low bit of the two-bit state that state_of() extracts. States 1 and
// 3 therefore allow a FRAM write, while fram_read() waits for state 3 itself.
constexpr uint8_t kBusy = 0x02, kWritable = 0x04;
constexpr uint8_t kInterruptOn = 2, kRefresh = 0x55;
constexpr int kLibVersion = 0x2000;

constexpr int kOk = 0, kFail = -1, kBadChannel = -2, kBadRange = -3, kNullPointer = -4, kWatchdogExpired = -7;
constexpr int kNotThisModule = 0xFFFF;
constexpr int kSlots = 9, kMaxChannels = 8, kRanges = 6;

// FRAM page 0.
constexpr int kSetInForce = 0, kLastOutput = 1, kWdtEnableByte = 2, kWdtOverwriteByte = 3, kWdtCodeByte = 4,
              kWdtTimeoutByte = 5, kChipData = 10, kClearedMark = 253, kMark0 = 254, kMark1 = 255;
// Values of the byte at kSetInForce. The first selects the power-on set of page 1, the other two
// the retentive images of pages 3 and 4. Start-up replaces any other value with the first.
constexpr uint8_t kPowerOnSet = 0x11, kImage3 = 0x22, kImage4 = 0x62, kCleared = 0xAA;
constexpr uint8_t kMarkHigh = 0x60, kMarkEight = 0x90, kMarkFour = 0x86;
constexpr uint8_t kStatusPowerOn = 1, kStatusWatchdog = 2, kStatusNormal = 3;
// Calibration and date pages.
constexpr int kUserCal = 5, kDefaultCal = 6, kUserDate = 7, kDefaultDate = 8;
// The module grants the FRAM within this many converter frames.
constexpr int kFramWaits = 201;
constexpr int kBusyPolls = 200;

// The bytes are listed in the order they go to registers 3, 2 and 1, which is also their order in
// a stored frame.
struct Frame {
  uint8_t command, high, low;
};
constexpr Frame kDummy{0xFF, 0xFF, 0xFF};
constexpr Frame kPowerUp[2] = {{0x1C, 0x60, 0x04}, {0x3C, 0x60, 0x04}};

// Entry N of the trampolines calls isr5090 with N, slot 0 included.
constexpr interrupts::IsrTable kIsrForSlot = interrupts::isr_for_slot<&isr5090, true>();
interrupts::ModuleInterrupt g_irq{isr5090, kIsrForSlot};

// A value is code / per_unit + base. For 4 to 20 mA, 65536 codes over 16 mA give 4096 per mA, so
// 12 mA is (12 - 4) * 4096 = 32768.
struct RangeScale {
  double per_unit;   // codes per volt or milliampere
  double base;       // the value of code 0
  bool bipolar;      // signed codes
  double low, high;  // the span of the range
};

// The index is the range number of the public calls and of the FRAM. bipolar(), kGainDivisor and
// frames_of() rely on the same numbering, so a row cannot be moved or added here alone.
constexpr RangeScale kScales[] = {
    {13107.2, 0.0, false, 0.0, 5.0},    // 0 to 5 V
    {6553.6, 0.0, false, 0.0, 10.0},    // 0 to 10 V
    {6553.6, 0.0, true, -5.0, 5.0},     // -5 to +5 V
    {3276.8, 0.0, true, -10.0, 10.0},   // -10 to +10 V
    {4096.0, 4.0, false, 4.0, 20.0},    // 4 to 20 mA
    {3276.8, 0.0, false, 0.0, 20.0},    // 0 to 20 mA
};

const RangeScale* scale_of(int range) {
  return range >= 0 && range < static_cast<int>(std::size(kScales)) ? &kScales[range] : nullptr;
}

constexpr bool good_slot(int slot) { return slot >= 0 && slot < kSlots; }
constexpr bool good_range(int range) { return range >= 0 && range < kRanges; }
constexpr int cell(int slot, int ch) { return slot * kMaxChannels + ch; }
constexpr int cal_cell(int slot, int ch, int range) { return slot * 48 + ch * 6 + range; }
constexpr bool bipolar(int range) { return range == 2 || range == 3; }

// Flags the watchdog handler writes in signal context.
int32_t flag(int32_t& cell) { return std::atomic_ref<int32_t>(cell).load(std::memory_order_relaxed); }
// Relaxed atomics keep a single flag whole between the handler and normal code, but put no order
// on other memory. Steps that must not be split by the handler need a SignalHold as well.
void set_flag(int32_t& cell, int32_t v) { std::atomic_ref<int32_t>(cell).store(v, std::memory_order_relaxed); }

// With every entry at -1, the next output to each channel sends its range and enable frames again.
// Call it whenever the converters may have been set by something other than da().
void forget_ranges(int slot) {
  for (int ch = 0; ch < kMaxChannels; ++ch) set_flag(preChGain[cell(slot, ch)], -1);
}

// The range cache goes back to -1 rather than 0, because 0 is a valid range and would pass for one
// already sent.
void reset_tables() {
  for (int i = 0; i < 432; ++i) {
    iDAGain[i] = iDAOffset[i] = 0;
    fDAGain[i] = fDAOffset[i] = 0;
  }
  for (int i = 0; i < 72; ++i) {
    CurrentChGain[i] = PowerOnChGain[i] = SafeChGain[i] = 0;
    CurrentDAHex[i] = PowerOnDAHex[i] = SafeDAHex[i] = 0;
    CurrentDA[i] = PowerOnDA[i] = SafeDA[i] = 0;
    preChGain[i] = -1;
  }
  for (int s = 0; s < kSlots; ++s) {
    slotMaxCh[s] = 8;
    needKeepCurrentDA[s] = 1;
    latticeFirm[s] = Retentive[s] = PowerOnEnStatus[s] = 0;
    wdt_Happened[s] = wdt_EnableStatus[s] = wdt_CanOverwrite[s] = 0;
  }
  preSlot = -1;
}

const state_hooks::Reset reset_handlers(state_hooks::Stage::Handlers, [] { g_irq.reset(); });
const state_hooks::Reset reset_state(state_hooks::Stage::Devices, reset_tables);

// ---------------------------------------------------------------- registers
Result<uint8_t> in(int slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }
Result<void> out(int slot, uint32_t reg, uint8_t v) { return slot::requests::write_byte(slot, reg, v); }
int status(const Result<void>& r) { return r ? kOk : kFail; }
constexpr int state_of(uint8_t status) { return (status >> 2) & 3; }

// Returns the number of polls that saw the converter busy: 0 when it was free at once, 200 when it
// stayed busy throughout. A failed status read also ends the wait, with the count reached so far.
int wait_converter(int slot) {
  int polls = 0;
  for (; polls < kBusyPolls; ++polls) {
    Result<uint8_t> s = in(slot, kStatus);
    if (!s || !(*s & kBusy)) break;
  }
  return polls;
}

// Register 3, then 2, then 1 (which sends), then the converter's busy time.
Result<void> send(int slot, const Frame& f) {
  // Each write depends on the one before, so register 1 is not written, and nothing is sent,
  // unless the command and high bytes were accepted.
  Result<void> r = out(slot, kFrameCommand, f.command);
  if (r) r = out(slot, kFrameHigh, f.high);
  if (r) r = out(slot, kFrameLow, f.low);
  if (r) wait_converter(slot);
  return r;
}

// ---------------------------------------------------------------- FRAM
// Dummy frames until the module state satisfies `ready`, at most
// kFramWaits of them; a module that never grants the FRAM is a Timeout.
template <class Ready>
Result<void> wait_fram(int slot, Ready ready) {
  // The loop reads the status up to 202 times around 201 dummy frames, so the state is looked at
  // once more after the last frame. A module that is ready at the first look gets no dummy frame.
  for (int i = 0; i <= kFramWaits; ++i) {
    Result<uint8_t> s = in(slot, kStatus);
    if (!s) return s.failure();
    if (ready(*s)) return {};
    if (i == kFramWaits) break;
    if (Result<void> r = send(slot, kDummy); !r) return r;
  }
  return Failure{Fault::Timeout};
}

// The page is cut to five bits and the address to eight, so page 33 selects page 1. The selection
// lives in module registers shared by every FRAM access; the data register must be used before
// another access changes them.
Result<void> select(int slot, int page, int address) {
  Result<void> r = out(slot, kFramPage, static_cast<uint8_t>(page & 31));
  if (r) r = out(slot, kFramAddress, static_cast<uint8_t>(address));
  return r;
}

Result<uint8_t> fram_read(int slot, int page, int address) {
  // The watchdog handler uses the FRAM too. Without the hold it could change the page and address
  // registers between select() and the data read. Holds nest here: da() keeps one while it calls
  // fram_write(), which may call fram_read().
  SignalHold hold(slot);
  if (Result<void> r = wait_fram(slot, [](uint8_t s) { return state_of(s) == 3; }); !r) return r.failure();
  if (Result<void> r = select(slot, page, address); !r) return r.failure();
  return in(slot, kFramData);
}

Result<void> fram_write(int slot, int page, int address, uint8_t value) {
  SignalHold hold(slot);
  Result<void> r = wait_fram(slot, [](uint8_t s) { return (s & kWritable) != 0; });
  if (r) r = select(slot, page, address);
  if (r) r = out(slot, kFramData, value);
  if (!r) return r;
  // The byte that names the set in force is read back once.
  if ((page & 31) == 0 && address == kSetInForce) {
    // This byte decides which stored set is in force, so a write that did not take is reported as
    // BadReply instead of being found at the next power-on. The page test uses the masked number,
    // so page 32 counts as page 0 here as well.
    Result<uint8_t> back = fram_read(slot, 0, kSetInForce);
    if (!back) return back.failure();
    if (*back != value) return Failure{Fault::BadReply};
  }
  return {};
}

// Words are stored high byte first, as fram_put_word() writes them. Each byte is a full FRAM
// access with its own wait.
Result<uint16_t> fram_word(int slot, int page, int address) {
  Result<uint8_t> hi = fram_read(slot, page, address);
  if (!hi) return hi.failure();
  Result<uint8_t> lo = fram_read(slot, page, address + 1);
  if (!lo) return lo.failure();
  return static_cast<uint16_t>(*hi << 8 | *lo);
}

// The two bytes are separate writes. If the second fails, the word is left with its new high byte
// and its old low byte.
Result<void> fram_put_word(int slot, int page, int address, uint16_t v) {
  Result<void> r = fram_write(slot, page, address, static_cast<uint8_t>(v >> 8));
  if (r) r = fram_write(slot, page, address + 1, static_cast<uint8_t>(v));
  return r;
}

// Both ends are included: from 0 to 255 covers a whole page. It stops at the first failed byte,
// leaving the earlier ones filled.
Result<void> fram_fill(int slot, int page, int from, int to, uint8_t v) {
  for (int a = from; a <= to; ++a)
    if (Result<void> r = fram_write(slot, page, a, v); !r) return r;
  return {};
}

// A stored frame: its three bytes and a validity byte 0xFF (above byte 199,
// where no frame belongs, four zero bytes instead).
Result<void> store_frame(int slot, int page, int address, const Frame& f) {
  // The frames of the channels stay well below this limit: the last one, the enable frame of
  // channel 7, starts at 8 + 12 * 7 + 8 = 100 and ends at 103.
  const bool valid = address <= 199;
  const uint8_t bytes[4] = {valid ? f.command : uint8_t{0}, valid ? f.high : uint8_t{0}, valid ? f.low : uint8_t{0},
                            valid ? uint8_t{0xFF} : uint8_t{0}};
  for (int i = 0; i < 4; ++i)
    if (Result<void> r = fram_write(slot, page, address + i, bytes[i]); !r) return r;
  return {};
}

// The power-up frames take bytes 0 to 7 of a set's page, ahead of the channel frames that start at
// byte 8.
Result<void> store_power_up(int slot, int page) {
  Result<void> r = store_frame(slot, page, 0, kPowerUp[0]);
  if (r) r = store_frame(slot, page, 4, kPowerUp[1]);
  return r;
}

// The chip data of a set: range and code of each channel in page 0.
constexpr int chip_address(int set, int ch) { return kChipData + set * 30 + ch * 3; }

// Each set has 30 bytes and each channel 3 of them. Set 2, channel 3 starts at 10 + 60 + 9 = 79:
// the range there, the code in 80 and 81. The code is the calibrated one, which load_set() turns
// back through uncalibrated().
Result<void> store_chip(int slot, int set, int ch, int range, uint16_t code) {
  const int a = chip_address(set, ch);
  Result<void> r = fram_write(slot, 0, a, static_cast<uint8_t>(range));
  if (r) r = fram_put_word(slot, 0, a + 1, code);
  return r;
}

// ---------------------------------------------------------------- frames
struct Frames {
  Frame range, value, enable;
};

// Bit 5 of the command picks the second group of four channels and the low two bits the channel in
// it. Channel 5, range 3, code 0x8000 with firmware 2 gives 3D 40 13, then 21 80 00, then 3D 41
// 53. Ranges 4 and 5 give the same range bytes, and firmware 0 or 1 gets none. latticeFirm must
// therefore be read from the module before frames are built.
Frames frames_of(int slot, int ch, int range, uint16_t code) {
  const uint8_t command = static_cast<uint8_t>(ch < 4 ? (ch | 0x1C) : ((ch & 3) | 0x3C));
  const uint8_t value_command = static_cast<uint8_t>(ch < 4 ? ch : ((ch & 3) | 0x20));
  const bool ranged = latticeFirm[slot] > 1;
  const uint8_t field = ranged ? static_cast<uint8_t>(range == 4 ? 5 : range) : 0;
  const uint8_t range_byte = ranged ? static_cast<uint8_t>(range == 4 ? 0x15 : (range | 0x10)) : 0x10;
  return {{command, 0x40, range_byte},
          {value_command, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)},
          {command, 0x41, static_cast<uint8_t>(field | 0x50)}};
}

// Three four-byte frames per channel follow the eight power-up bytes. Channel 3 takes 44 to 55 and
// channel 7 takes 92 to 103, which is where the bounds 55 and 103, or 56 and 104, elsewhere come
// from.
constexpr int frame_address(int ch) { return 8 + 12 * ch; }

// The value frame sits 4 bytes into the channel's block. da() relies on this offset when it
// replaces the value alone.
Result<void> store_frames(int slot, int page, int ch, const Frames& f) {
  Result<void> r = store_frame(slot, page, frame_address(ch), f.range);
  if (r) r = store_frame(slot, page, frame_address(ch) + 4, f.value);
  if (r) r = store_frame(slot, page, frame_address(ch) + 8, f.enable);
  return r;
}

Result<void> send_all(int slot, const Frames& f) {
  Result<void> r = send(slot, f.range);
  if (r) r = send(slot, f.value);
  if (r) r = send(slot, f.enable);
  return r;
}

// ---------------------------------------------------------------- calibration
// A gain of 0 (never calibrated) or 0xFFFF (erased FRAM) is no calibration:
// the value goes out at its nominal code and the offset word, erased too,
// is not added. Every other gain and offset is used as stored.
constexpr bool no_calibration(uint16_t gain) { return gain == 0 || gain == 0xFFFF; }

// The converter code of a 16-bit value: 64-bit products, held at 65535 so a
// full-scale value with a gain and offset near the top never wraps to 0.
uint16_t calibrated(int slot, int ch, int range, uint16_t value) {
  const int k = cal_cell(slot, ch, range);
  // Bipolar values are signed and are shifted to an unsigned base: -32768 becomes 0, 0 becomes
  // 32768 and 32767 becomes 65535. With gain 61440 and offset 100, a base of 32768 gives (32768 *
  // 61440 >> 16) + 100 = 30820.
  const uint64_t base = bipolar(range) ? static_cast<uint64_t>(static_cast<int16_t>(value) + 32768) : value;
  if (no_calibration(iDAGain[k])) return static_cast<uint16_t>(base);
  const uint64_t code = ((base * iDAGain[k]) >> 16) + iDAOffset[k];
  return static_cast<uint16_t>(code > 0xFFFF ? 0xFFFF : code);
}

// The 16-bit value back from a stored converter code; without calibration
// the code is the nominal one.
uint16_t uncalibrated(int slot, int ch, int range, uint16_t code) {
  const int k = cal_cell(slot, ch, range);
  const int64_t gain = iDAGain[k], offset = iDAOffset[k];
  // The reverse of calibrated(), rounded to nearest by adding half the gain. Code 30820 with gain
  // 61440 and offset 100 gives 30720 * 65536 / 61440 = 32768, which is 0 in a bipolar range. A
  // gain of 0 takes the other branch, so it does not reach the division. The calibration tables
  // must be loaded before this is used.
  int64_t v = no_calibration(iDAGain[k]) ? code : ((int64_t{code} - offset) * 65536 + gain / 2) / gain;
  v = v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v;
  if (bipolar(range)) v -= 32768;
  return static_cast<uint16_t>(v);
}

// The width of each range in volts or milliamperes, equal to high minus low in kScales: 20 for -10
// to +10 V, 16 for 4 to 20 mA.
constexpr double kGainDivisor[kRanges] = {5, 10, 10, 20, 16, 20};

// The FRAM groups calibration by range first, unlike cal_cell(), which groups by channel. Channel
// 2, range 3 has its gain at (2 + 24) * 2 = 52 and its offset 128 bytes on, at 180. The last gain
// ends at 95, so the two areas do not meet.
constexpr int cal_address(int ch, int range) { return (ch + range * 8) * 2; }
constexpr int date_address(int ch, int range) { return (ch + range * 8) * 4; }

struct GainOffset {
  uint16_t gain, offset;
};

Result<GainOffset> read_cal(int slot, int page, int ch, int range) {
  Result<uint16_t> g = fram_word(slot, page, cal_address(ch, range));
  if (!g) return g.failure();
  Result<uint16_t> o = fram_word(slot, page, cal_address(ch, range) + 128);
  if (!o) return o.failure();
  return GainOffset{*g, *o};
}

// Writes the FRAM only. The tables that calibrated() reads change through keep_cal().
Result<void> write_cal(int slot, int page, int ch, int range, GainOffset c) {
  Result<void> r = fram_put_word(slot, page, cal_address(ch, range), c.gain);
  if (r) r = fram_put_word(slot, page, cal_address(ch, range) + 128, c.offset);
  return r;
}

void keep_cal(int slot, int ch, int range, GainOffset c) {
  const int k = cal_cell(slot, ch, range);
  iDAGain[k] = c.gain;
  iDAOffset[k] = c.offset;
  // Dividing by the width of the range gives codes per volt or milliampere: a gain word of 61440
  // in range 3 becomes 61440 / 20 = 3072.
  fDAGain[k] = static_cast<float>(c.gain / kGainDivisor[range]);
  fDAOffset[k] = static_cast<float>(c.offset);
}

Result<void> load_user_cal(int slot, int ch, int range) {
  Result<GainOffset> c = read_cal(slot, kUserCal, ch, range);
  if (!c) return c.failure();
  keep_cal(slot, ch, range, *c);
  return {};
}

// ---------------------------------------------------------------- mirrors
struct Mirror {
  // The pointers refer to the public arrays and own nothing. Writing through set() keeps the three
  // entries of a cell in step.
  int32_t* range;
  uint16_t* hex;
  float* value;
  void set(int i, int r, uint16_t h, float v) const {
    range[i] = r;
    hex[i] = h;
    value[i] = v;
  }
};
const Mirror kCurrent{CurrentChGain, CurrentDAHex, CurrentDA};
const Mirror kPowerOn{PowerOnChGain, PowerOnDAHex, PowerOnDA};
const Mirror kSafe{SafeChGain, SafeDAHex, SafeDA};

void copy_mirror(int slot, const Mirror& from, const Mirror& to) {
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    const int i = cell(slot, ch);
    // The arrays are public and may hold any number, so a range outside 0 to 5 is copied as 0. The
    // float is worked out again from the 16-bit value to match the range used.
    const int r = good_range(from.range[i]) ? from.range[i] : 0;
    to.set(i, r, from.hex[i], HexToFloat_6090(r, from.hex[i]));
  }
}

// The mirrors of one chip-data set: 0 current, 1 power-on, 2 safe, 3 and 4
// (the retentive images) both current and power-on.
Result<void> load_set(int slot, int set) {
  for (int ch = 0; ch < slotMaxCh[slot]; ++ch) {
    const int a = chip_address(set, ch);
    Result<uint8_t> stored_range = fram_read(slot, 0, a);
    if (!stored_range) return stored_range.failure();
    Result<uint16_t> code = fram_word(slot, 0, a + 1);
    if (!code) return code.failure();
    // An erased or damaged range byte, such as 0xFF, is read as range 0, so that it cannot index
    // past the calibration and scale tables.
    const int r = *stored_range > 5 ? 0 : *stored_range;
    const uint16_t h = uncalibrated(slot, ch, r, *code);
    const float v = HexToFloat_6090(r, h);
    const int i = cell(slot, ch);
    if (set == 0 || set >= 3) kCurrent.set(i, r, h, v);
    if (set == 1 || set >= 3) kPowerOn.set(i, r, h, v);
    if (set == 2) kSafe.set(i, r, h, v);
  }
  return {};
}

// ---------------------------------------------------------------- output
Result<void> da(int slot, int ch, int range, uint16_t code, int set) {
  // The set number selects the work. -1 sends the frames and records nothing; 1 and 2 store the
  // power-on or safe set without touching the converters; 0 is a normal output that both sends and
  // records. Any other number does nothing and succeeds.
  SignalHold hold(slot);
  const Frames f = frames_of(slot, ch, range, code);
  if (set == -1) return send_all(slot, f);
  if (set == 1 || set == 2) {
    Result<void> r = store_chip(slot, set, ch, range, code);
    if (r) r = store_frames(slot, set, ch, f);
    return r;
  }
  if (set != 0) return {};

  // The FRAM notes a normal output before the frames go out, so that the next start-up takes the
  // current values and not the power-on or safe ones as being on the terminals.
  Result<void> r = fram_write(slot, 0, kLastOutput, kStatusNormal);
  if (!r) return r;
  set_flag(wdt_Happened[slot], 0);
  const int i = cell(slot, ch);
  // Only when the same slot was written last and the channel kept its range can the range and
  // enable frames be left out. Whatever set the range otherwise has to call forget_ranges() for
  // this test to hold.
  const bool cached = preSlot == slot && preChGain[i] == range;
  // Until the frames are out the converter's range is unknown.
  set_flag(preChGain[i], -1);
  if (flag(Retentive[slot])) {
    // One image is finished and named in force before the other is touched. After a complete
    // output the byte names image 4, so the next output can rewrite image 3 while image 4 stays
    // whole, and the reverse in the second pass. The converter is sent its frames once, in the
    // first pass.
    for (int image : {3, 4}) {
      r = cached ? store_frame(slot, image, frame_address(ch) + 4, f.value) : store_frames(slot, image, ch, f);
      if (r && image == 3) r = cached ? send(slot, f.value) : send_all(slot, f);
      if (r) r = store_chip(slot, image, ch, range, code);
      if (r) r = fram_write(slot, 0, kSetInForce, image == 3 ? kImage3 : kImage4);
      if (!r) return r;
    }
  } else {
    // Without retention the current value goes to set 0, from which a later start-up in the normal
    // state rebuilds the current mirrors.
    r = store_chip(slot, 0, ch, range, code);
    if (r) r = cached ? send(slot, f.value) : send_all(slot, f);
    if (!r) return r;
  }
  // Reached only after every step succeeded. After a failure the entry stays at -1, so the next
  // attempt sends and stores all three frames.
  preSlot = slot;
  set_flag(preChGain[i], range);
  return {};
}

Result<void> reset_watchdog(int slot) {
  Result<void> r = fram_write(slot, 0, kWdtEnableByte, 0);
  if (r) r = fram_write(slot, 0, kLastOutput, kStatusNormal);
  if (!r) return r;
  // The flag drops only after both FRAM writes succeeded, so a failed reset leaves output()
  // refusing or retrying. The ranges are forgotten because the safe frames may have changed them.
  set_flag(wdt_Happened[slot], 0);
  forget_ranges(slot);
  return {};
}

// Slot, channel and range; a channel past the module's last one is its last.
int check(int slot, int& ch, int range) {
  // The channel is passed by reference and clamped in the caller's copy: channel 6 on a
  // four-channel module becomes 3. Slot faults are reported before channel faults, and those
  // before range faults.
  if (!good_slot(slot)) return kFail;
  if (ch < 0) return kBadChannel;
  if (!good_range(range)) return kBadRange;
  if (ch >= slotMaxCh[slot]) ch = slotMaxCh[slot] - 1;
  return kOk;
}

int output(int slot, int ch, int range, uint16_t hex, float value) {
  if (int e = check(slot, ch, range); e != kOk) return e;
  SignalHold hold(slot);  // the expiry check and the output are one step
  // After an expiry the safe values stay on the outputs until q5090U_ResetModuleWDT() is called,
  // unless overwriting was allowed in the configuration. A refused write changes neither mirrors
  // nor FRAM.
  if (flag(wdt_Happened[slot])) {
    if (!wdt_CanOverwrite[slot]) return kWatchdogExpired;
    if (!reset_watchdog(slot)) return kFail;
  }
  const int i = cell(slot, ch);
  // The mirrors take the requested, uncalibrated value before anything is sent, so they hold the
  // request even when da() fails. In retentive mode the latest output is also the next power-on
  // value, hence the second mirror.
  kCurrent.set(i, range, hex, value);
  if (flag(Retentive[slot])) kPowerOn.set(i, range, hex, value);
  return status(da(slot, ch, range, calibrated(slot, ch, range, hex), 0));
}

// Only FRAM and mirror are changed, not the converters, so an expired watchdog does not block it.
// Set 1 is the power-on set; the other caller value, 2, is the safe set.
int stored_value(int slot, int ch, int range, uint16_t hex, float value, int set) {
  if (int e = check(slot, ch, range); e != kOk) return e;
  (set == 1 ? kPowerOn : kSafe).set(cell(slot, ch), range, hex, value);
  return status(da(slot, ch, range, calibrated(slot, ch, range, hex), set));
}

// Answers from the library's memory without a module access. The type of the value pointer picks
// the float or the 16-bit entry, and the channel is clamped as in check().
template <class T>
int read_mirror(int slot, int ch, int* range, T* value, const Mirror& m) {
  if (!good_slot(slot)) return kFail;
  if (ch < 0) return kBadChannel;
  if (!range || !value) return kNullPointer;
  if (ch >= slotMaxCh[slot]) ch = slotMaxCh[slot] - 1;
  const int i = cell(slot, ch);
  *range = m.range[i];
  if constexpr (std::is_same_v<T, float>) {
    *value = m.value[i];
  } else {
    *value = m.hex[i];
  }
  return kOk;
}

// ---------------------------------------------------------------- start-up
Result<void> clear_frame_pages(int slot) {
  // The first byte after the last channel's frames: 8 + 12 * 4 = 56 or 8 + 12 * 8 = 104.
  // Everything from there to the end of pages 1 to 4 is filled.
  const int from = slotMaxCh[slot] == 4 ? 56 : 104;
  for (int page = 1; page <= 4; ++page)
    if (Result<void> r = fram_fill(slot, page, from, 255, 0xFF); !r) return r;
  return {};
}

// Finds out how the module came up, then rebuilds the library's view of it. The order matters: the
// FRAM marks first, then the calibration, which load_set() needs to turn codes back into values,
// then the set in force, and the mirrors last. Any failed access ends it with the tables partly
// loaded.
Result<void> load_startup_status(int slot) {
  Result<uint8_t> st = in(slot, kStatus);
  if (!st) return st.failure();
  int s = state_of(*st);
  if (s == kStatusWatchdog) {
    if (Result<void> r = out(slot, kWdtInterrupt, 0); !r) return r;
    (void)g_irq.release(slot);
  } else if (s == 1 || s == 3) {
    Result<uint8_t> last = fram_read(slot, 0, kLastOutput);
    if (!last) return last.failure();
    // The register alone can say normal when only the library restarted. If the FRAM still notes a
    // power-on or an expiry, no normal output has followed it, so that older state is kept:
    // register state 3 with byte 2 gives s = 2.
    if (s == 3 && *last == kStatusPowerOn) s = 1;
    if (s == 3 && *last == kStatusWatchdog) s = 2;
  } else {
    // State 0 is taken as a first power-on: the power-on set is put in force and the state noted
    // as such.
    Result<void> r = fram_write(slot, 0, kSetInForce, kPowerOnSet);
    if (r) r = fram_write(slot, 0, kLastOutput, kStatusPowerOn);
    if (!r) return r;
    s = 1;
  }

  Result<uint8_t> cleared = fram_read(slot, 0, kClearedMark);
  if (!cleared) return cleared.failure();
  if (*cleared != kCleared) {
    Result<void> r = clear_frame_pages(slot);
    // The mark is written after the fill, so a clearing that was cut short is done again at the
    // next start.
    if (r) r = fram_write(slot, 0, kClearedMark, kCleared);
    if (!r) return r;
  }

  Result<uint8_t> m0 = fram_read(slot, 0, kMark0);
  if (!m0) return m0.failure();
  Result<uint8_t> m1 = fram_read(slot, 0, kMark1);
  if (!m1) return m1.failure();
  const bool four = slotMaxCh[slot] == 4;
  if (*m0 == kMarkHigh && (*m1 == kMarkEight || *m1 == kMarkFour)) {
    // The FRAM was marked for eight channels but the module has four: the mark is corrected and
    // the frames of channels 4 to 7, from byte 56 on, are cleared.
    if (four && *m1 == kMarkEight) {
      Result<void> r = fram_write(slot, 0, kMark1, kMarkFour);
      if (r) r = clear_frame_pages(slot);
      if (!r) return r;
    }
  } else {
    Result<void> r = fram_write(slot, 0, kMark0, kMarkHigh);
    if (r) r = fram_write(slot, 0, kMark1, four ? kMarkFour : kMarkEight);
    if (!r) return r;
  }

  if (Result<void> r = fram_write(slot, 0, kLastOutput, static_cast<uint8_t>(s)); !r) return r;

  // Eight channels with six ranges take 48 pairs, or 192 byte reads, so this is the long part of
  // start-up.
  for (int ch = 0; ch < slotMaxCh[slot]; ++ch)
    for (int range = 0; range < kRanges; ++range)
      if (Result<void> r = load_user_cal(slot, ch, range); !r) return r;

  Result<uint8_t> in_force = fram_read(slot, 0, kSetInForce);
  if (!in_force) return in_force.failure();
  uint8_t set_byte = *in_force;
  if (set_byte == kImage3 || set_byte == kImage4) {
    PowerOnEnStatus[slot] = 2;
    set_flag(Retentive[slot], 1);
  } else {
    if (set_byte != kPowerOnSet)
      if (Result<void> r = fram_write(slot, 0, kSetInForce, kPowerOnSet); !r) return r;
    set_byte = kPowerOnSet;
    PowerOnEnStatus[slot] = 1;
    set_flag(Retentive[slot], 0);
  }
  // Used only in retentive mode, where the byte is one of the two image values.
  const int image = set_byte == kImage3 ? 3 : 4;

  // The safe mirrors are loaded in every case and first, because after an expiry they are copied
  // into the current ones below.
  if (Result<void> r = load_set(slot, 2); !r) return r;
  Result<void> r;
  // The current mirrors should show what the module replayed by itself: the power-on set or the
  // retentive image after power-on, the safe set after an expiry. In the normal state they show
  // the last output.
  if (s == 1) {
    if (PowerOnEnStatus[slot] == 1) {
      r = load_set(slot, 1);
      if (r) copy_mirror(slot, kPowerOn, kCurrent);
    } else {
      r = load_set(slot, 0);
      if (r) r = load_set(slot, image);
    }
  } else if (s == 2) {
    r = load_set(slot, 1);
    if (r) copy_mirror(slot, kSafe, kCurrent);
  } else {
    set_flag(wdt_Happened[slot], 0);
    if (!flag(Retentive[slot])) {
      r = load_set(slot, 0);
      if (r) r = load_set(slot, 1);
    } else {
      r = load_set(slot, image);
    }
  }
  return r;
}

// ---------------------------------------------------------------- watchdog
// 0.432 s steps, held within the register's 1 to 255 (a code of 0 or one
// past 255 would wrap to a much shorter time-out).
uint8_t watchdog_code(int timeout) {
  const int t = timeout < 0 ? 0 : timeout > 255 ? 255 : timeout;
  // 10 s gives 10 / 0.432 = 23.1, so code 23. A time-out of 0 gives code 1, and anything from 111
  // s up gives 255, so about 110 s is the longest the register can hold.
  const double steps = std::trunc(stored(t / 0.432));
  return static_cast<uint8_t>(steps < 1 ? 1 : steps > 255 ? 255 : steps);
}

// The module's interrupt source: its master-mask bit, then register 17.
// A refused write puts the mask bit back as it was.
Result<void> enable_watchdog_interrupt(int slot) {
  // The earlier mask state is read first so that the undo does not switch off a bit that was
  // already on. slot_bit() is dereferenced without a test, so the slot must have one;
  // InstallWDTISR() checks that.
  Result<uint8_t> mask = slot::read_system_register(interrupts::kMasterMask);
  if (!mask) return mask.failure();
  const bool was_on = (*mask & *interrupts::slot_bit(slot)) != 0;
  if (Result<void> r = interrupts::set_master_mask(slot, true); !r) return r;
  Result<void> r = out(slot, kWdtInterrupt, kInterruptOn);
  if (!r && !was_on) (void)interrupts::set_master_mask(slot, false);
  return r;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

// Truncates toward zero and holds the result at the ends of the range: 10 V in range 1 would be
// 65536 and becomes 65535. Bipolar results are signed, so -5 V in range 3 gives -16384, which
// callers cast to 0xC000. NaN and unknown ranges give 0.
CTLIO_API int32_t FloatToHex_6090(int range, float value) {
  const RangeScale* s = scale_of(range);
  if (s == nullptr || std::isnan(value)) return 0;
  const double code = std::trunc(stored(stored(static_cast<double>(value) - s->base) * s->per_unit));
  const double low = s->bipolar ? -32768.0 : 0.0, high = s->bipolar ? 32767.0 : 65535.0;
  return static_cast<int32_t>(code < low ? low : code > high ? high : code);
}

// Only the low 16 bits count, read as signed in a bipolar range: 0xC000 in range 3 is -16384 /
// 3276.8 = -5 V.
CTLIO_API float HexToFloat_6090(int range, int32_t code) {
  const RangeScale* s = scale_of(range);
  if (s == nullptr) return 0.0f;
  const double c = s->bipolar ? static_cast<int16_t>(code & 0xFFFF) : static_cast<uint16_t>(code & 0xFFFF);
  return static_cast<float>(stored(stored(c / s->per_unit) + s->base));
}

// NaN fails both comparisons and comes back unchanged; FloatToHex_6090() then turns it into 0. An
// unknown range leaves the value as it is.
CTLIO_API float CheckRange(int range, float value) {
  const RangeScale* s = scale_of(range);
  if (s == nullptr) return value;
  const float low = static_cast<float>(s->low), high = static_cast<float>(s->high);
  return value < low ? low : value > high ? high : value;
}

// Call this before the other functions of a slot: it sets the channel count and firmware number
// that the frames and FRAM layout need, and loads the calibration. The identity is checked before
// the first write, so another module in the slot is left alone and reported as 0xFFFF.
CTLIO_API int q5090U_Init(int slot) {
  if (!good_slot(slot) || !interrupts::slot_bit(slot)) return kFail;
  Result<uint8_t> id = in(slot, kId);
  Result<uint8_t> variant = in(slot, kVariant);
  if (!id || !variant) return kFail;
  if (*id != kModuleId || (*variant != kEightChannels && *variant != kFourChannels)) return kNotThisModule;
  if (!out(slot, kWdtInterrupt, 0) || !interrupts::set_master_mask(slot, true)) return kFail;
  (void)g_irq.release(slot);
  slotMaxCh[slot] = *variant == kEightChannels ? 8 : 4;
  (void)in(slot, kFramPage);
  forget_ranges(slot);
  Result<uint8_t> firmware = in(slot, kFirmware);
  if (!firmware) return kFail;
  latticeFirm[slot] = *firmware;
  return status(load_startup_status(slot));
}

// A value outside the range is clamped, not refused: 12 V in range 3 goes out as 10 V, with the
// value 32767.
CTLIO_API int q5090U_WriteAO(int slot, int channel, int range, float value) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  const float v = CheckRange(range, value);
  return output(slot, channel, range, static_cast<uint16_t>(FloatToHex_6090(range, v)), v);
}

CTLIO_API int q5090U_WriteAOHex(int slot, int channel, int range, uint16_t value) {
  // With a bad range check() cannot return success, so this yields the right error code, with slot
  // and channel faults still reported first.
  if (!good_range(range)) return check(slot, channel, range);
  return output(slot, channel, range, value, HexToFloat_6090(range, value));
}

CTLIO_API int q5090U_WritePowerOn_AO(int slot, int channel, int range, float value) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  const float v = CheckRange(range, value);
  return stored_value(slot, channel, range, static_cast<uint16_t>(FloatToHex_6090(range, v)), v, 1);
}

CTLIO_API int q5090U_WriteSafe_AO(int slot, int channel, int range, float value) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  const float v = CheckRange(range, value);
  return stored_value(slot, channel, range, static_cast<uint16_t>(FloatToHex_6090(range, v)), v, 2);
}

CTLIO_API int q5090U_WritePowerOnHex_AO(int slot, int channel, int range, uint16_t value) {
  if (!good_range(range)) return check(slot, channel, range);
  return stored_value(slot, channel, range, value, HexToFloat_6090(range, value), 1);
}

CTLIO_API int q5090U_WriteSafeHex_AO(int slot, int channel, int range, uint16_t value) {
  if (!good_range(range)) return check(slot, channel, range);
  return stored_value(slot, channel, range, value, HexToFloat_6090(range, value), 2);
}

CTLIO_API int q5090U_ReadAO(int slot, int channel, int* range, float* value) {
  return read_mirror(slot, channel, range, value, kCurrent);
}
CTLIO_API int q5090U_ReadPowerOn_AO(int slot, int channel, int* range, float* value) {
  return read_mirror(slot, channel, range, value, kPowerOn);
}
CTLIO_API int q5090U_ReadSafe_AO(int slot, int channel, int* range, float* value) {
  return read_mirror(slot, channel, range, value, kSafe);
}
CTLIO_API int q5090U_ReadAOHex(int slot, int channel, int* range, uint16_t* value) {
  return read_mirror(slot, channel, range, value, kCurrent);
}
CTLIO_API int q5090U_ReadPowerOnHex_AO(int slot, int channel, int* range, uint16_t* value) {
  return read_mirror(slot, channel, range, value, kPowerOn);
}
CTLIO_API int q5090U_ReadSafeHex_AO(int slot, int channel, int* range, uint16_t* value) {
  return read_mirror(slot, channel, range, value, kSafe);
}

// Changing the mode also drives every channel to 0 V in the -10 to +10 V range and stores that as
// its power-on value. Code 2 selects retention; any other code selects the fixed power-on set.
CTLIO_API int q5090U_SetPowerOnEnStatus(int slot, int status_code) {
  if (!good_slot(slot)) return kFail;
  set_flag(Retentive[slot], 0);
  const bool retentive = status_code == 2;
  Result<void> r;
  if (retentive) {
    // Both images get their power-up frames before one is named in force, and the retentive flag
    // is raised only after that byte was verified.
    r = store_power_up(slot, 3);
    if (r) r = store_power_up(slot, 4);
    if (r) r = fram_write(slot, 0, kSetInForce, kImage3);
    if (r) set_flag(Retentive[slot], 1);
  } else {
    r = store_power_up(slot, 1);
    if (r) r = fram_write(slot, 0, kSetInForce, kPowerOnSet);
  }
  if (!r) return kFail;
  // What q5090U_GetPowerOnEnStatus reports follows the choice at once.
  PowerOnEnStatus[slot] = retentive ? 2 : 1;
  forget_ranges(slot);
  int result = kOk;
  for (int ch = 0; ch < slotMaxCh[slot]; ++ch) {
    int a = q5090U_WritePowerOn_AO(slot, ch, 3, 0.0f);
    int b = q5090U_WriteAO(slot, ch, 3, 0.0f);
    // The first error is kept and returned, but the loop goes on so that the remaining channels
    // are still set.
    if (result == kOk) result = a != kOk ? a : b;
  }
  return result;
}

CTLIO_API int q5090U_GetPowerOnEnStatus(int slot, int* status_out) {
  if (!good_slot(slot)) return kFail;
  if (!status_out) return kNullPointer;
  *status_out = PowerOnEnStatus[slot];
  return kOk;
}

CTLIO_API int q5090U_SaveCurrentDA(int slot, int flag_value) {
  if (!good_slot(slot)) return kFail;
  // Held in memory only. A nonzero value makes q5090U_ProcessSafeValue() store the safe values as
  // the current set in the FRAM.
  needKeepCurrentDA[slot] = flag_value;
  return kOk;
}

// Brings the library's records into line after the module has put out its safe values. It sends no
// frames; it copies the safe mirrors to the current ones and, in retentive mode, the safe frames
// to both images.
CTLIO_API int q5090U_ProcessSafeValue(int slot) {
  if (!good_slot(slot)) return kFail;
  const bool retentive = flag(Retentive[slot]) != 0;
  forget_ranges(slot);
  if (retentive) {
    // Bytes 8 to 55 or 8 to 103 are the channel frames. The power-up frames in bytes 0 to 7 are
    // left as they are in each image.
    const int last = slotMaxCh[slot] == 4 ? 55 : 103;
    for (int a = 8; a <= last; ++a) {
      Result<uint8_t> b = fram_read(slot, 2, a);
      if (!b) return kFail;
      if (!fram_write(slot, 3, a, *b) || !fram_write(slot, 4, a, *b)) return kFail;
    }
  }
  for (int ch = 0; ch < slotMaxCh[slot]; ++ch) {
    const int i = cell(slot, ch);
    const int r = good_range(SafeChGain[i]) ? SafeChGain[i] : 0;
    const uint16_t h = SafeDAHex[i];
    const float v = HexToFloat_6090(r, h);
    kCurrent.set(i, r, h, v);
    if (needKeepCurrentDA[slot] && !store_chip(slot, 0, ch, r, calibrated(slot, ch, r, h))) return kFail;
    if (retentive) kPowerOn.set(i, r, h, v);
  }
  return kOk;
}

// Stores the configuration in the FRAM first, then loads the time-out register and refreshes the
// watchdog. Enabling also needs the interrupt handler installed. Any earlier expiry is cleared on
// the way.
CTLIO_API int q5090U_SetModuleWDTConfig(int slot, uint16_t enable, int timeout, int overwrite) {
  if (!good_slot(slot) || !interrupts::slot_bit(slot)) return kFail;
  const uint8_t code = watchdog_code(timeout);
  const bool may_overwrite = overwrite >= 1;
  Result<void> r = fram_write(slot, 0, kLastOutput, kStatusNormal);
  if (!r) return kFail;
  set_flag(wdt_Happened[slot], 0);
  r = store_power_up(slot, 2);
  if (r) r = fram_write(slot, 0, kWdtEnableByte, static_cast<uint8_t>(enable > 255 ? 255 : enable));
  if (r) r = fram_write(slot, 0, kWdtCodeByte, code);
  if (r) r = fram_write(slot, 0, kWdtTimeoutByte, static_cast<uint8_t>(timeout < 0 ? 0 : timeout > 255 ? 255 : timeout));
  wdt_CanOverwrite[slot] = may_overwrite;
  if (r) r = fram_write(slot, 0, kWdtOverwriteByte, may_overwrite);
  if (r) r = out(slot, kWdtCode, code);
  if (r) r = out(slot, kWdtRefresh, kRefresh);
  if (!r) return kFail;

  if (enable < 1) {
    set_flag(wdt_EnableStatus[slot], 0);
    // The braced list evaluates all six calls before first_failure() looks at them, so a failed
    // write does not keep the rest of the interrupt from being switched off.
    r = interrupts::first_failure({out(slot, kWdtInterrupt, 0), slot::write_system_register(17, 0),
                                   slot::write_system_register(19, 0), slot::write_system_register(16, 0),
                                   slot::write_system_register(18, 0), interrupts::set_master_mask(slot, false)});
    (void)g_irq.release(slot);
    return status(r);
  }
  // Set before the handler is installed. WDTISR() clears it, and an expiry right after
  // installation would otherwise be overwritten with 1.
  set_flag(wdt_EnableStatus[slot], 1);
  if (InstallWDTISR(slot, WDTISR) == kOk && interrupts::load_timeout_timer(32, 0, 32, 0)) return kOk;
  // A watchdog nobody serves would put the safe values out unnoticed: it
  // is switched off again, and so is its interrupt.
  (void)g_irq.uninstall(slot, [](int s) { return out(s, kWdtInterrupt, 0); });
  set_flag(wdt_EnableStatus[slot], 0);
  (void)fram_write(slot, 0, kWdtEnableByte, 0);
  return kFail;
}

// Reads the FRAM, not the library's variables. The time-out is the requested number held to 0 to
// 255, not the 0.432 s step code. The outputs are written only when all three reads succeed.
CTLIO_API int q5090U_GetModuleWDTConfig(int slot, uint16_t* enable, int* timeout, int* overwrite) {
  if (!good_slot(slot)) return kFail;
  if (!enable || !timeout || !overwrite) return kNullPointer;
  Result<uint8_t> e = fram_read(slot, 0, kWdtEnableByte);
  if (!e) return kFail;
  Result<uint8_t> t = fram_read(slot, 0, kWdtTimeoutByte);
  if (!t) return kFail;
  Result<uint8_t> o = fram_read(slot, 0, kWdtOverwriteByte);
  if (!o) return kFail;
  *enable = *e;
  *timeout = *t;
  *overwrite = *o;
  return kOk;
}

CTLIO_API int q5090U_RefreshModuleWDT(int slot) {
  if (!good_slot(slot)) return kFail;
  return status(out(slot, kWdtRefresh, kRefresh));
}

// This also clears the stored enable byte; q5090U_SetModuleWDTConfig() writes it again.
CTLIO_API int q5090U_ResetModuleWDT(int slot) {
  if (!good_slot(slot)) return kFail;
  return status(reset_watchdog(slot));
}

// Reports the library's flag without asking the module.
CTLIO_API int q5090U_GetModuleWDTStatus(int slot) {
  if (!good_slot(slot)) return kFail;
  return flag(wdt_Happened[slot]);
}

CTLIO_API int q5090U_GetModuleLastOutputStatus(int slot) {
  if (!good_slot(slot)) return kFail;
  Result<uint8_t> last = fram_read(slot, 0, kLastOutput);
  if (!last) return kFail;
  // Reading the status has an effect: an expiry noted in the FRAM raises wdt_Happened, so output()
  // applies its expiry rule from then on. Start-up does not raise the flag itself, so this is how
  // an expiry from before q5090U_Init() becomes visible to it.
  if (*last == kStatusWatchdog) {
    if (!out(slot, kWdtInterrupt, 0)) return kFail;
    set_flag(wdt_Happened[slot], 1);
  }
  return *last;
}

// A handler other than WDTISR() takes over its work: noting the expiry in the FRAM, raising
// wdt_Happened and forgetting the ranges do not happen by themselves.
CTLIO_API int InstallWDTISR(int slot, ctlio_slot_isr handler) {
  if (!good_slot(slot) || !interrupts::slot_bit(slot) || handler == nullptr) return kFail;
  return g_irq.install(slot, handler, enable_watchdog_interrupt) == interrupts::ModuleInterrupt::Outcome::Installed
             ? kOk
             : kFail;
}

// Runs in signal context and shares the FRAM registers with normal code, which is why those paths
// take a SignalHold. It has no caller to report to, so each step is tried whatever became of the
// one before.
CTLIO_API void WDTISR(int slot) {
  if (!good_slot(slot)) return;
  (void)out(slot, kWdtInterrupt, 0);
  (void)interrupts::set_master_mask(slot, true);
  (void)g_irq.release(slot);
  set_flag(wdt_EnableStatus[slot], 0);
  (void)fram_write(slot, 0, kWdtEnableByte, 0);
  (void)fram_write(slot, 0, kLastOutput, kStatusWatchdog);
  // Raised after the FRAM notes the expiry. From here output() no longer treats the channels as
  // freely writable.
  set_flag(wdt_Happened[slot], 1);
  // The module put its safe frames out: the converters' ranges may differ.
  forget_ranges(slot);
  (void)out(slot, kWdtInterrupt, 0);
}

// Changes the stored pair only. Outputs use it once q5090U_ReadAO_GainOffset() or q5090U_Init()
// has loaded it.
CTLIO_API int q5090U_WriteAO_GainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  return status(write_cal(slot, kUserCal, channel, range, {gain, offset}));
}

CTLIO_API int q5090U_SaveAO_DefaultGainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  return status(write_cal(slot, kDefaultCal, channel, range, {gain, offset}));
}

CTLIO_API int q5090U_ReadAO_GainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  if (!gain || !offset) return kNullPointer;
  Result<GainOffset> c = read_cal(slot, kUserCal, channel, range);
  if (!c) return kFail;
  // Reading also refreshes the tables, so the pair applies from the next output of this channel
  // and range.
  keep_cal(slot, channel, range, *c);
  *gain = c->gain;
  *offset = c->offset;
  return kOk;
}

// Unlike the user pair, the default pair is only returned; the tables keep the calibration in use.
CTLIO_API int q5090U_LoadAO_DefaultGainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  if (!gain || !offset) return kNullPointer;
  Result<GainOffset> c = read_cal(slot, kDefaultCal, channel, range);
  if (!c) return kFail;
  *gain = c->gain;
  *offset = c->offset;
  return kOk;
}

// Copies the default pairs over the user pairs in the FRAM. The tables are not reloaded here, and
// a failure part way leaves the pairs before it already replaced.
CTLIO_API int q5090U_RecoverAODefaultSetting(int slot) {
  if (!good_slot(slot)) return kFail;
  for (int ch = 0; ch < slotMaxCh[slot]; ++ch)
    for (int range = 0; range < kRanges; ++range) {
      Result<GainOffset> c = read_cal(slot, kDefaultCal, ch, range);
      if (!c || !write_cal(slot, kUserCal, ch, range, *c)) return kFail;
    }
  return kOk;
}

namespace {
// Four bytes per channel and range: the year high byte first, then month and day, stored
// unchecked. Channel 2, range 3 takes (2 + 24) * 4 = 104 to 107.
int save_date(int slot, int channel, int range, uint16_t year, uint8_t month, uint8_t day, int page) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  const int a = date_address(channel, range);
  Result<void> r = fram_put_word(slot, page, a, year);
  if (r) r = fram_write(slot, page, a + 2, month);
  if (r) r = fram_write(slot, page, a + 3, day);
  return status(r);
}

int load_date(int slot, int channel, int range, uint16_t* year, uint8_t* month, uint8_t* day, int page) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  if (!year || !month || !day) return kNullPointer;
  const int a = date_address(channel, range);
  Result<uint16_t> y = fram_word(slot, page, a);
  if (!y) return kFail;
  Result<uint8_t> m = fram_read(slot, page, a + 2);
  if (!m) return kFail;
  Result<uint8_t> d = fram_read(slot, page, a + 3);
  if (!d) return kFail;
  *year = *y;
  *month = *m;
  *day = *d;
  return kOk;
}
}  // namespace

CTLIO_API int q5090U_SaveUserDate(int slot, int channel, int range, uint16_t year, uint8_t month, uint8_t day) {
  return save_date(slot, channel, range, year, month, day, kUserDate);
}
CTLIO_API int q5090U_SaveDefaultDate(int slot, int channel, int range, uint16_t year, uint8_t month, uint8_t day) {
  return save_date(slot, channel, range, year, month, day, kDefaultDate);
}
CTLIO_API int q5090U_LoadUserDate(int slot, int channel, int range, uint16_t* year, uint8_t* month, uint8_t* day) {
  return load_date(slot, channel, range, year, month, day, kUserDate);
}
CTLIO_API int q5090U_LoadDefaultDate(int slot, int channel, int range, uint16_t* year, uint8_t* month, uint8_t* day) {
  return load_date(slot, channel, range, year, month, day, kDefaultDate);
}

// Sends the two power-up frames directly, with a pause after each, instead of leaving them to a
// stored set.
CTLIO_API int q5090U_InitDC2DC(int slot) {
  if (!good_slot(slot)) return kFail;
  if (!send(slot, kPowerUp[0])) return kFail;
  platform::sleep_for(std::chrono::microseconds(500));
  if (!send(slot, kPowerUp[1])) return kFail;
  platform::sleep_for(std::chrono::microseconds(200));
  return kOk;
}

// Erases the whole FRAM: page 0 to 0 and pages 1 to 15 to 0xFF, which includes both calibrations,
// the dates and every stored set. Gains then read 0xFFFF, which counts as no calibration. With
// page 0 cleared, the next q5090U_Init() falls back to the power-on set.
CTLIO_API int q5090U_InitCalibration(int slot) {
  if (!good_slot(slot)) return kFail;
  Result<uint8_t> firmware = in(slot, kFirmware);
  if (!firmware) return kFail;
  latticeFirm[slot] = *firmware;
  if (q5090U_InitDC2DC(slot) != kOk) return kFail;
  Result<void> r = fram_fill(slot, 0, 0, 255, 0);
  for (int page = 1; r && page <= 15; ++page) r = fram_fill(slot, page, 0, 255, 0xFF);
  if (r) r = fram_write(slot, 0, kMark0, kMarkHigh);
  if (r) r = fram_write(slot, 0, kMark1, slotMaxCh[slot] == 4 ? kMarkFour : kMarkEight);
  return status(r);
}

// The page is not checked because select() keeps its low five bits; the address is, since it would
// otherwise be cut to eight bits unnoticed.
CTLIO_API int q5090U_FRAM_ReadByte(int slot, int page, int address, uint8_t* value) {
  if (!good_slot(slot) || address < 0 || address > 255) return kFail;
  if (!value) return kNullPointer;
  Result<uint8_t> b = fram_read(slot, page, address);
  if (!b) return kFail;
  *value = *b;
  return kOk;
}

// Writes past the library's tables: mirrors, calibration and retentive flag keep their values
// until they are loaded again.
CTLIO_API int q5090U_FRAM_WriteByte(int slot, int page, int address, uint8_t value) {
  if (!good_slot(slot) || address < 0 || address > 255) return kFail;
  return status(fram_write(slot, page, address, value));
}

// The first argument is ignored. The result is a poll count from 0 to 200, not a status.
CTLIO_API int q5090U_WaitDA(int, int slot) {
  if (!good_slot(slot)) return kFail;
  return wait_converter(slot);
}

// Takes a finished converter code: no calibration is applied, no mirror is updated and an expired
// watchdog does not stop it. With set 0 it clears the expiry flag, as any normal output does.
CTLIO_API int q5090U_DA(int slot, int channel, int range, uint16_t code, int set) {
  if (int e = check(slot, channel, range); e != kOk) return e;
  return status(da(slot, channel, range, code, set));
}

CTLIO_API int q5090U_GetFirmwareVersion(int slot, int* version) {
  if (!good_slot(slot)) return kFail;
  if (!version) return kNullPointer;
  Result<uint8_t> v = in(slot, kFirmware);
  if (!v) return kFail;
  *version = *v;
  return kOk;
}

CTLIO_API int q5090U_GetLibVersion(void) { return kLibVersion; }

// Returns the byte as 0 to 255, so -1 is unambiguous as the error.
CTLIO_API int In(int slot, int reg) {
  if (!good_slot(slot) || reg < 0) return kFail;
  Result<uint8_t> v = in(slot, static_cast<uint32_t>(reg));
  return v ? *v : kFail;
}

CTLIO_API int Ou(int slot, int reg, uint8_t value) {
  if (!good_slot(slot) || reg < 0) return kFail;
  return status(out(slot, static_cast<uint32_t>(reg), value));
}

}  // extern "C"
