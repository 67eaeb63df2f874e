// modules/timer_counter.cpp: the eight-channel counter module built on 8254
// timer chips.
//
// The input counters count down in 8254 mode 0 from a count of 0 (65536);
// the library adds the distance between successive readings into a 64-bit
// total per channel, so counts stay exact across the 16-bit wrap as long
// as each channel is read once per 65535 pulses. The strobe register
// (register 1) carries both the timer chips' bus cycles and the EEPROM
// lines.
#include <array>
#include <chrono>

#include "ctlio/counter.h"
#include "ctlio/slot.h"
#include "ctlio/system.h"
#include "platform/result.h"
#include "platform/state_hooks.h"
#include "slot/chip/microwire.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

// Address 0 serves two purposes: reading it returns the module ID, writing it sets the inversion
// bits. That is why kId and kXor are equal.
constexpr uint32_t kId = 0, kXor = 0, kStrobe = 1, kClockMode = 4, kFilterLow = 5, kFilterHigh = 6,
                   kInputSelect = 7;
constexpr uint8_t kModuleId = 0x61, kControlStrobe = 0xEF, kIdle = 0xFF;
// EEPROM word addresses. The two mode blocks hold one word per channel (channel 3's mode is word
// 43), times and widths hold three words each, and the rest are single words.
constexpr unsigned kWordFreqModes = 32, kWordModes = 40, kWordTimes = 48, kWordXor = 52, kWordWidths = 56,
                   kWordFilters = 59, kWordMark = 62, kWordVersion = 63;
// kMark in word 62 tells q5033_InitDriver that the settings words are filled in. With another
// value there, it writes the defaults first.
constexpr uint16_t kMark = 0x5033, kLibVersion = 0x204;
constexpr int kOk = 0, kFailed = -1, kBadSlot = -2, kBadChannel = -3, kBadMode = -4, kInitTimeout = -15,
              kEepromTimeout = 15;
// These numbers are stored in the EEPROM and passed by callers, so changing them alters the
// meaning of settings already saved.
enum Mode : uint8_t { kPulseDir = 0, kUpDown = 1, kFreq = 2, kUp = 3 };
// In these modes an even channel and the odd one after it work as one unit, so mode changes and
// clears cover both.
constexpr bool pair_mode(unsigned m) { return m == kPulseDir || m == kUpDown; }

// Slot index 0 addresses slot 1.
constexpr std::array<int, 9> SlotAddr{1, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<uint8_t, 8> OrVal{1, 2, 4, 8, 16, 32, 64, 128};
constexpr std::array<uint8_t, 8> AndVal{0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

// The port carries control and data bytes. The two strobe fields go to the strobe register to
// choose a transfer, while latch and control are written to the port under kControlStrobe.
struct Selector {
  uint32_t port;
  uint8_t write_strobe, latch, read_strobe, control;
};
// Indexes 0 to 7 are the input channels and 8 to 10 the clocks of the three filter groups. The
// last three have no latch or read strobe because they are only written.
constexpr std::array<Selector, 11> kSelectors{{
    {0x10, 0x2F, 0x00, 0x1F, 0x30}, {0x10, 0x6F, 0x40, 0x5F, 0x70}, {0x14, 0x2F, 0x00, 0x1F, 0x30},
    {0x14, 0x6F, 0x40, 0x5F, 0x70}, {0x18, 0x2F, 0x00, 0x1F, 0x30}, {0x18, 0x6F, 0x40, 0x5F, 0x70},
    {0x10, 0xAF, 0x80, 0x9F, 0xB0}, {0x14, 0xAF, 0x80, 0x9F, 0xB0}, {0x1C, 0x2F, 0, 0, 0x36},
    {0x1C, 0x6F, 0, 0, 0x76},       {0x1C, 0xAF, 0, 0, 0xB6},
}};

// The EEPROM on the strobe register: the timer strobes stay idle (high)
// during a command.
constexpr std::chrono::microseconds kWordDeadline{10000};

struct Channel {
  uint8_t mode = kUp, freq_mode = 0;
  uint16_t last = 0;    // LowCnt: the previous reading
  uint64_t total = 0;   // pulses since the last clear
  bool window = false;  // a frequency window is open
  // window_start is in GetTimeTicks_ms() ticks. freq keeps the last result in Hz, which is
  // reported until the next window closes.
  uint32_t window_start = 0, freq = 0;
};
// Holds the current register contents, since changing one channel's bit means writing the whole
// byte again. Code that writes these registers must keep this state in step.
struct SlotState {
  std::array<Channel, 8> ch{};
  // Window lengths in milliseconds; a channel's freq_mode is the index of the one it uses.
  std::array<uint32_t, 3> update_time{330, 1000, 100};
  // Twice the filter width in microseconds, so 2 stands for 1 us.
  std::array<uint32_t, 3> lpf_count{2, 2, 2};
  uint8_t clock_mode = 0, filters = 0, xor_bits = 0;
  uint32_t lines = kIdle;  // Data93C46_5033
};
std::array<SlotState, 9> g_state{};
int gScanSlot = 1;

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_state = {};
  gScanSlot = 1;
});

constexpr bool good_slot(int s) { return s >= 0 && s <= 8; }
constexpr bool good_channel(int c) { return c >= 0 && c <= 7; }
// The slot is tested first, so a call with both arguments bad reports kBadSlot.
int check(int s, int c) {
  if (!good_slot(s)) return kBadSlot;
  if (!good_channel(c)) return kBadChannel;
  return kOk;
}
// Channels 0-1, 2-3 and 4-7 each share a filter clock: channel 5 gives group 2, which is selector
// 10.
constexpr unsigned group_of(int ch) { return ch < 2 ? 0 : ch < 4 ? 1 : 2; }

// The slot must already be validated, because it indexes SlotAddr without a bounds test.
bool put(int s, uint32_t reg, uint8_t v) { return slot::requests::write_byte(SlotAddr[s], reg, v).ok(); }
Result<uint8_t> get(int s, uint32_t reg) { return slot::requests::read_byte(SlotAddr[s], reg); }

slot::chip::Microwire eeprom(int s) {
  slot::chip::Microwire m(SlotAddr[s], slot::chip::kCounterLines, slot::chip::Shadow(g_state[s].lines));
  m.set_ready_timeout(kWordDeadline);
  return m;
}

Result<void> keep(int s, unsigned word, uint16_t value) { return eeprom(s).keep(word, value); }
// A timeout gets its own positive code, so callers must compare with kOk and not merely test for a
// negative value.
int keep_code(int s, unsigned word, uint16_t value) {
  Result<void> r = keep(s, word, value);
  if (r) return kOk;
  return r.fault() == Fault::Timeout ? kEepromTimeout : kFailed;
}

bool write8254(int s, unsigned sel, uint8_t control, uint16_t count) {
  const Selector& k = kSelectors[sel];
  // The order matters: the control byte goes out under the control strobe, then the count under
  // the counter's own strobe, low byte first. A count of 0x1234 is sent as 0x34, 0x12. The first
  // failed write ends the chain.
  return put(s, kStrobe, kControlStrobe) && put(s, k.port, control) && put(s, kStrobe, k.write_strobe) &&
         put(s, k.port, static_cast<uint8_t>(count)) && put(s, k.port, static_cast<uint8_t>(count >> 8)) &&
         put(s, kStrobe, kIdle);
}

// Latch first, then the two bytes: the latch holds them together.
Result<uint16_t> read8254(int s, unsigned sel) {
  const Selector& k = kSelectors[sel];
  if (!put(s, kStrobe, kControlStrobe) || !put(s, k.port, k.latch) || !put(s, kStrobe, k.read_strobe))
    return Failure{Fault::Io};
  Result<uint8_t> low = get(s, k.port);
  Result<uint8_t> high = get(s, k.port);
  // The strobes go back to idle before the two reads are checked, so a failed byte read does not
  // leave the read strobe selected.
  const bool idle = put(s, kStrobe, kIdle);
  if (!low || !high || !idle) return Failure{Fault::Io};
  return static_cast<uint16_t>(*high << 8 | *low);
}

bool write_filter_reg(int s, int ch) {
  // One byte of filter bits is split over two registers of four bits each: 0xA5 is written as 0x05
  // for channels 0-3 and 0x0A for channels 4-7.
  const uint8_t f = g_state[s].filters;
  return ch < 4 ? put(s, kFilterLow, f & 0x0F) : put(s, kFilterHigh, static_cast<uint8_t>(f >> 4));
}

// Reloads a counter and clocks it three times through its inversion bit,
// with its filter and pair routing out of the way; both come back.
bool init8254(int s, int ch) {
  SlotState& st = g_state[s];
  bool ok = true;
  const bool filtered = st.filters & OrVal[ch];
  if (filtered) {
    st.filters &= AndVal[ch];
    // The call stands before "&& ok" here and in the steps below, so an earlier failure does not
    // skip it and the filter and routing are still put back.
    ok = write_filter_reg(s, ch) && ok;
  }
  // The clock mode register has one bit per pair, not per channel: channels 4 and 5 both map to
  // bit 2, value 0x04.
  const uint8_t pair_bit = OrVal[ch / 2];
  // Only the register loses the bit. st.clock_mode keeps it, and the restore further down depends
  // on that.
  ok = put(s, kClockMode, static_cast<uint8_t>(st.clock_mode & ~pair_bit)) && ok;
  ok = write8254(s, static_cast<unsigned>(ch), kSelectors[ch].control, 0) && ok;
  // Toggling relative to the current setting yields an edge whether or not the channel is
  // inverted: with xor_bits 0x04, channel 2 goes to 0x00 and back.
  const uint8_t flipped = static_cast<uint8_t>(st.xor_bits ^ OrVal[ch]);
  // An 8254 takes a newly written count into its counter only on a clock pulse, so without these
  // edges a channel with no input signal would not show the reload.
  for (int i = 0; i < 3; ++i) ok = put(s, kXor, flipped) && put(s, kXor, st.xor_bits) && ok;
  // If the first write of a round fails, the second is skipped, so the proper inversion bits are
  // written once more.
  ok = put(s, kXor, st.xor_bits) && ok;
  if (st.clock_mode & pair_bit) ok = put(s, kClockMode, st.clock_mode) && ok;
  if (filtered) {
    st.filters |= OrVal[ch];
    ok = write_filter_reg(s, ch) && ok;
  }
  return ok;
}

// The reading after a reload is the channel's zero point.
bool restart(int s, int ch) {
  Result<uint16_t> z = read8254(s, static_cast<unsigned>(ch));
  if (!z) return false;
  Channel& c = g_state[s].ch[ch];
  // Whatever the clocking left in the counter is absorbed here: if it reads 65534, a later 65530
  // counts as 4 pulses.
  c.last = *z;
  c.total = 0;
  return true;
}

// The reload has to come first, or the zero point would belong to the old count. If the reload
// fails, the total stays as it was.
bool clear_channel(int s, int ch) { return init8254(s, ch) && restart(s, ch); }

// Adds the pulses since the previous reading.
Result<uint64_t> update(int s, int ch) {
  Result<uint16_t> now = read8254(s, static_cast<unsigned>(ch));
  if (!now) return now.failure();
  Channel& c = g_state[s].ch[ch];
  // The counter runs down, so the distance is last minus now, cut to 16 bits to cover the wrap:
  // last 3 and now 65534 give 5. After a failed read nothing has changed, so the next good reading
  // includes the missed pulses.
  c.total += static_cast<uint16_t>(c.last - *now);
  c.last = *now;
  return c.total;
}

Result<uint8_t> read_inputs(int s, uint8_t low_selector) {
  uint8_t v = 0;
  for (uint8_t half = 0; half < 2; ++half) {
    // Each selector exposes four inputs in the low bits, so eight take two rounds. With
    // low_selector 8, selectors 8 and 12 are written; readings of 0x5 and then 0xA combine to
    // 0xA5.
    if (!put(s, kInputSelect, static_cast<uint8_t>(low_selector + 4 * half))) return Failure{Fault::Io};
    Result<uint8_t> r = get(s, kInputSelect);
    if (!r) return r;
    v |= static_cast<uint8_t>((*r & 0x0F) << (4 * half));
  }
  return v;
}

// The pair's first input level, as mode 0 reports it.
int first_input(int s, int ch) {
  Result<uint8_t> di = read_inputs(s, 8);
  if (!di) return kFailed;
  // Clearing the lowest bit takes an odd channel to its partner, so channels 4 and 5 both report
  // bit 4.
  return (*di >> (ch & ~1)) & 1;
}

// The mode on the chosen channels, without storing it.
Result<uint8_t> apply_mode(int s, int ch, int mode) {
  SlotState& st = g_state[s];
  const int even = ch & ~1;
  uint8_t chosen = OrVal[ch];
  // The change widens to both channels when the new mode needs a pair or the partner is in one
  // now, so no half pair remains. Setting channel 3 to kUp while channel 2 is kUpDown gives 0x0C,
  // and both become kUp.
  if (pair_mode(static_cast<unsigned>(mode)) || pair_mode(st.ch[ch ^ 1].mode))
    chosen = static_cast<uint8_t>(OrVal[even] | OrVal[even + 1]);
  for (int c = even; c <= even + 1; ++c) {
    if (!(chosen & OrVal[c])) continue;
    if (!init8254(s, c)) return Failure{Fault::Io};
    // Only kPulseDir sets the pair's routing bit; kUpDown clears it like the single modes.
    if (mode == kPulseDir) st.clock_mode |= OrVal[c / 2];
    else st.clock_mode &= AndVal[c / 2];
    if (!put(s, kClockMode, st.clock_mode)) return Failure{Fault::Io};
    st.ch[c].window = false;
    st.ch[c].freq = 0;
    st.ch[c].mode = static_cast<uint8_t>(mode);
    // The zero point is read after the routing write, so the total starts under the new mode.
    if (!restart(s, c)) return Failure{Fault::Io};
  }
  // The mask tells callers which channels really changed and therefore which mode words to store.
  return chosen;
}

int mode_result(int s, int first) {
  // For a pulse and direction pair the result is the input level, so a return of 1 is a success
  // and not an error code.
  if (g_state[s].ch[first].mode != kPulseDir) return kOk;
  return first_input(s, first);
}

int first_of(uint8_t chosen) {
  for (int c = 0; c < 8; ++c)
    if (chosen & OrVal[c]) return c;
  return 0;
}

// The upper limit keeps the doubled count within 16 bits: 32767 gives 65534. Zero becomes 1, since
// a count of 0 would mean 65536 to the chip.
constexpr uint16_t clamp_width(uint32_t us) { return static_cast<uint16_t>(us == 0 ? 1 : us > 0x7FFF ? 0x7FFF : us); }
constexpr uint16_t clamp_time(uint32_t t) { return static_cast<uint16_t>(t < 10 ? 10 : t > 5000 ? 5000 : t); }

bool program_width(int s, unsigned group, uint16_t us) {
  g_state[s].lpf_count[group] = 2u * us;
  // Expects a width already passed through clamp_width. 100 us is programmed as 200.
  return write8254(s, 8 + group, kSelectors[8 + group].control, static_cast<uint16_t>(2 * us));
}

int read_pair(int s, int ch, int32_t* count, int32_t* overflow) {
  SetB1A5A6();
  if (int r = check(s, ch); r != kOk) return r;
  if (!count || !overflow) return kBadChannel;
  // Either channel of the pair may be named; the result is the even total minus the odd total.
  const int even = ch & ~1;
  Result<uint64_t> a = update(s, even);
  if (!a) return kFailed;
  Result<uint64_t> b = update(s, even + 1);
  // If this second read fails, the even channel's pulses are not lost: update() has already added
  // them to its total, and the next call reports them.
  if (!b) return kFailed;
  convert_32_31(static_cast<uint32_t>(*a), static_cast<uint32_t>(*a >> 32), static_cast<uint32_t>(*b),
                static_cast<uint32_t>(*b >> 32), count, overflow);
  return kOk;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API void SetB1A5A6(void) {}

CTLIO_API int q5033_GetLibVersion(void) { return kLibVersion; }

CTLIO_API char* q5033_GetLibDate(char* dst) {
  static constexpr char kDate[] = __DATE__;
  if (!dst) return dst;
  // sizeof includes the closing zero, so the caller's buffer needs 12 bytes for the 11 characters
  // of __DATE__.
  for (size_t i = 0; i < sizeof kDate; ++i) dst[i] = kDate[i];
  return dst;
}

CTLIO_API int Write8254(int slot, int selector, uint8_t control, uint16_t count) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  if (selector < 0 || selector > 10) return kBadChannel;
  // This bypasses the software state. Writing an input counter leaves Channel::last alone, so the
  // next count read treats the jump as pulses; writing a filter clock leaves lpf_count unchanged.
  return write8254(slot, static_cast<unsigned>(selector), control, count) ? kOk : kFailed;
}

CTLIO_API int Read8254(int slot, int selector) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  if (selector < 0 || selector > 7) return kBadChannel;  // the filter clocks are not read
  Result<uint16_t> v = read8254(slot, static_cast<unsigned>(selector));
  // A reading lies between 0 and 65535, so it cannot be mistaken for a negative error code.
  return v ? *v : kFailed;
}

CTLIO_API int Init8254(int slot, int channel) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  // Reloads the chip only. q5033_ClrCnt also takes a new zero point and resets the total.
  return init8254(slot, channel) ? kOk : kFailed;
}

CTLIO_API void convert_32_31(uint32_t aLo, uint32_t aHi, uint32_t bLo, uint32_t bHi, int32_t* val, int32_t* hi) {
  SetB1A5A6();
  // A 65-bit signed difference as sign and 64-bit magnitude.
  const uint64_t a = uint64_t{aHi} << 32 | aLo, b = uint64_t{bHi} << 32 | bLo;
  // Comparing first lets the smaller value be subtracted from the larger, so the unsigned
  // magnitude does not wrap.
  const bool negative = a < b;
  const uint64_t mag = negative ? b - a : a - b;
  // The low 31 bits go to val and the bits above to hi, both with the sign, so the difference is
  // hi * 2^31 + val. With a = 0 and b = 2147483653 this gives hi = -1 and val = -5.
  const auto h = static_cast<uint32_t>(mag >> 31), v = static_cast<uint32_t>(mag & 0x7FFFFFFF);
  if (val) *val = static_cast<int32_t>(negative ? 0u - v : v);
  if (hi) *hi = static_cast<int32_t>(negative ? 0u - h : h);
}

CTLIO_API int CommuEEP(int slot) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  auto m = eeprom(slot);
  m.begin();
  return m.status() ? kOk : kFailed;
}

CTLIO_API int q5033_EepReadWord(int slot, int address, uint16_t* value) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  // An address outside the 64 words returns kFailed, while a null pointer returns kBadChannel. The
  // output is written only on success.
  if (address < 0 || address > 63) return kFailed;
  if (!value) return kBadChannel;
  Result<uint16_t> v = eeprom(slot).read(static_cast<unsigned>(address));
  if (!v) return kFailed;
  *value = *v;
  return kOk;
}

CTLIO_API int q5033_EepWriteWord(int slot, int address, uint16_t value) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  if (address < 0 || address > 63) return kFailed;
  // Only the EEPROM changes. A settings word written this way takes effect when q5033_InitDriver
  // next loads it.
  Result<void> r = eeprom(slot).write(static_cast<unsigned>(address), value);
  if (r) return kOk;
  return r.fault() == Fault::Timeout ? kEepromTimeout : kFailed;
}

CTLIO_API int q5033_EepWriteEnable(int slot) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  return eeprom(slot).write_enable() ? kOk : kFailed;
}

CTLIO_API int q5033_EepWriteDisable(int slot) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  return eeprom(slot).write_disable() ? kOk : kFailed;
}

CTLIO_API int q5033_RecoverDefaultSetting(int slot) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  SlotState& st = g_state[slot];
  st.xor_bits = 0;
  st.filters = 0;
  st.update_time = {330, 1000, 100};
  bool ok = put(slot, kXor, 0) && put(slot, kFilterLow, 0) && put(slot, kFilterHigh, 0);
  for (auto& c : st.ch) c.mode = kUp, c.freq_mode = 0;
  st.clock_mode = 0;
  ok = ok && put(slot, kClockMode, 0);
  // Clearing follows the inversion and routing writes so that the zero points are taken under the
  // default settings.
  for (int c = 0; c < 8 && ok; ++c) ok = clear_channel(slot, c);
  for (unsigned g = 0; g < 3 && ok; ++g) ok = program_width(slot, g, 1);
  // The EEPROM is not touched unless the module accepted every default.
  if (!ok) return kFailed;
  struct Word {
    unsigned address;
    uint16_t value;
  };
  // 26 is the exact number of words added below: 8 + 8 + 3 + 1 + 3 + 1 + 1 + 1. A new setting must
  // enlarge it.
  std::array<Word, 26> words{};
  size_t n = 0;
  for (unsigned c = 0; c < 8; ++c) words[n++] = {kWordModes + c, kUp};
  for (unsigned c = 0; c < 8; ++c) words[n++] = {kWordFreqModes + c, 0};
  words[n++] = {kWordTimes, 330};
  words[n++] = {kWordTimes + 1, 1000};
  words[n++] = {kWordTimes + 2, 100};
  words[n++] = {kWordXor, 0};
  for (unsigned g = 0; g < 3; ++g) words[n++] = {kWordWidths + g, 1};
  words[n++] = {kWordFilters, 0};
  // The mark follows all the settings. On an unmarked EEPROM, an interrupted run therefore leaves
  // no mark, and the next init writes the defaults again.
  words[n++] = {kWordMark, kMark};
  words[n++] = {kWordVersion, kLibVersion};
  for (const Word& w : words) {
    Result<void> r = keep(slot, w.address, w.value);
    if (!r) return r.fault() == Fault::Timeout ? kInitTimeout : kFailed;
  }
  return kOk;
}

CTLIO_API int q5033_InitDriver(int slot) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  // Success returns a mask of zero or more and failure a negative code. The ID is checked before
  // anything is written to the slot.
  Result<uint8_t> id = get(slot, kId);
  if (!id || *id != kModuleId) return kFailed;
  SlotState& st = g_state[slot];
  auto m = eeprom(slot);
  // Every word is read before anything is applied or stored, so the
  // partner modes of a pair are the stored ones.
  std::array<uint16_t, 64> word{};
  auto load = [&](unsigned a) {
    Result<uint16_t> v = m.read(a);
    if (v) word[a] = *v;
    return v.ok();
  };
  if (!load(kWordMark)) return kFailed;
  if (word[kWordMark] != kMark) {
    if (int r = q5033_RecoverDefaultSetting(slot); r != kOk) return r;
  }
  // This also reads back the defaults if they were just written, so both cases continue from the
  // stored words.
  for (unsigned a = kWordFreqModes; a <= kWordFilters; ++a)
    if (!load(a)) return kFailed;

  st.clock_mode = 0;
  for (auto& c : st.ch) c.mode = kUp;  // single-channel modes then change one channel
  std::array<uint8_t, 8> applied{};
  for (int c = 0; c < 8;) {
    // Only the low byte counts, and values above 3 fall back to kUp. A stored 0x0102 runs as mode
    // 2 and is rewritten as 2 further down.
    unsigned mode = word[kWordModes + c] & 0xFF;
    if (mode > kUp) mode = kUp;
    Result<uint8_t> chosen = apply_mode(slot, c, static_cast<int>(mode));
    if (!chosen) return kFailed;
    for (int k = 0; k < 8; ++k)
      if (*chosen & OrVal[k]) applied[k] = static_cast<uint8_t>(mode);
    // A pair mode on an even channel settles its partner too, so the partner's own word is
    // skipped. If only the odd word names a pair mode, the even channel is set first and then
    // changed with it, and applied[] records the final mode of both.
    c += pair_mode(mode) && c % 2 == 0 ? 2 : 1;
  }
  st.xor_bits = static_cast<uint8_t>(word[kWordXor]);
  if (!put(slot, kXor, st.xor_bits)) return kFailed;
  // Changing an inversion bit can clock a counter, which is what init8254 relies on, so the zero
  // points taken in apply_mode are replaced.
  for (int c = 0; c < 8; ++c)
    if (!clear_channel(slot, c)) return kFailed;
  std::array<uint16_t, 3> widths{};
  for (unsigned g = 0; g < 3; ++g) {
    // The top bit is dropped before clamping: 0x8064 becomes 100, and 0x8000 becomes 0 and then 1.
    widths[g] = clamp_width(word[kWordWidths + g] & 0x7FFF);
    if (!program_width(slot, g, widths[g])) return kFailed;
  }
  st.filters = static_cast<uint8_t>(word[kWordFilters]);
  if (!put(slot, kFilterLow, st.filters & 0x0F) || !put(slot, kFilterHigh, static_cast<uint8_t>(st.filters >> 4)))
    return kFailed;
  std::array<uint8_t, 8> freq_modes{};
  for (int c = 0; c < 8; ++c) {
    const uint16_t f = word[kWordFreqModes + c];
    freq_modes[c] = static_cast<uint8_t>(f <= 2 ? f : 0);  // an index into the update times
    st.ch[c].freq_mode = freq_modes[c];
  }
  for (unsigned t = 0; t < 3; ++t) st.update_time[t] = word[kWordTimes + t];

  // Store only what init corrected.
  for (unsigned c = 0; c < 8; ++c) {
    // The timeout code is turned from 15 into -15 because a positive return from init is read as
    // an input mask.
    if (applied[c] != word[kWordModes + c])
      if (int r = keep_code(slot, kWordModes + c, applied[c]); r != kOk) return r == kEepromTimeout ? kInitTimeout : r;
    if (freq_modes[c] != word[kWordFreqModes + c])
      if (int r = keep_code(slot, kWordFreqModes + c, freq_modes[c]); r != kOk)
        return r == kEepromTimeout ? kInitTimeout : r;
  }
  for (unsigned g = 0; g < 3; ++g)
    if (widths[g] != word[kWordWidths + g])
      if (int r = keep_code(slot, kWordWidths + g, widths[g]); r != kOk) return r == kEepromTimeout ? kInitTimeout : r;

  int mask = 0;
  Result<uint8_t> di = read_inputs(slot, 8);
  if (!di) return kFailed;
  // Only even channels can appear, one per pulse and direction pair: first inputs high on channels
  // 0 and 4 give 17.
  for (int c = 0; c < 8; c += 2)
    if (st.ch[c].mode == kPulseDir && (*di & OrVal[c])) mask += OrVal[c];
  return mask;
}

CTLIO_API int q5033_SetChannelMode(int slot, int channel, int mode) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (mode < 0 || mode > 3) return kBadMode;
  Result<uint8_t> chosen = apply_mode(slot, channel, mode);
  if (!chosen) return kFailed;
  // Storing comes after the module has accepted the mode, so a timeout here means the new mode is
  // running but may not survive the next init.
  for (unsigned c = 0; c < 8; ++c)
    if (*chosen & OrVal[c])
      if (int r = keep_code(slot, kWordModes + c, static_cast<uint16_t>(mode)); r != kOk) return r;
  return mode_result(slot, first_of(*chosen));
}

CTLIO_API int q5033_ReadChannelMode(int slot, int channel, uint32_t* mode) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!mode) return kBadChannel;
  *mode = g_state[slot].ch[channel].mode;
  // The mode is also the return value, so 0 means kPulseDir as well as success.
  return static_cast<int>(*mode);
}

CTLIO_API int q5033_ClrCnt(int slot, int channel) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  const int even = channel & ~1;
  // A pair's count is the difference of two totals, so both must be cleared together. Testing the
  // even channel is enough because apply_mode gives both the same pair mode.
  const bool pair = pair_mode(g_state[slot].ch[even].mode);
  const int first = pair ? even : channel;
  for (int c = first; c <= (pair ? even + 1 : channel); ++c)
    if (!clear_channel(slot, c)) return kFailed;
  return mode_result(slot, first);
}

CTLIO_API int q5033_ClrCnt_All(int slot) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  SlotState& st = g_state[slot];
  // Frequency channels are left out because their last reading marks the start of an open window.
  // Zero points wait for a second pass, since reloading one channel briefly changes the routing
  // its partner shares.
  for (int c = 0; c < 8; ++c)
    if (st.ch[c].mode != kFreq && !init8254(slot, c)) return kFailed;
  for (int c = 0; c < 8; ++c)
    if (st.ch[c].mode != kFreq && !restart(slot, c)) return kFailed;
  return kOk;
}

CTLIO_API int q5033_SetXorRegister(int slot, int channel, int on) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  SlotState& st = g_state[slot];
  st.xor_bits = on ? (st.xor_bits | OrVal[channel]) : (st.xor_bits & AndVal[channel]);
  if (!put(slot, kXor, st.xor_bits)) return kFailed;
  if (int r = keep_code(slot, kWordXor, st.xor_bits); r != kOk) return r;
  // The flipped inversion can itself count an edge, so the channel, or its whole pair, starts
  // again from zero. The result may be 1, as for q5033_ClrCnt.
  return q5033_ClrCnt(slot, channel);
}

CTLIO_API int q5033_ReadXorRegister(int slot, int channel, uint32_t* on) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!on) return kBadChannel;
  *on = (g_state[slot].xor_bits >> channel) & 1u;
  return kOk;
}

CTLIO_API int q5033_SetLowPassFilter_Status(int slot, int channel, int on) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  SlotState& st = g_state[slot];
  st.filters = on ? (st.filters | OrVal[channel]) : (st.filters & AndVal[channel]);
  if (!write_filter_reg(slot, channel)) return kFailed;
  // One word holds the filter bits of all eight channels, so the whole byte is stored.
  return keep_code(slot, kWordFilters, st.filters);
}

CTLIO_API int q5033_ReadLowPassFilter_Status(int slot, int channel, uint32_t* on) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!on) return kBadChannel;
  *on = (g_state[slot].filters >> channel) & 1u;
  return kOk;
}

CTLIO_API int q5033_SetLowPassFilter_Us(int slot, int channel, uint16_t us) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  const unsigned g = group_of(channel);
  const uint16_t v = clamp_width(us);
  // The width belongs to the group: setting it for channel 5 changes channels 4 to 7.
  if (!program_width(slot, g, v)) return kFailed;
  return keep_code(slot, kWordWidths + g, v);
}

CTLIO_API int q5033_ReadLowPassFilter_Us(int slot, int channel, uint32_t* us) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!us) return kBadChannel;
  *us = g_state[slot].lpf_count[group_of(channel)] / 2;
  return kOk;
}

CTLIO_API int q5033_SetFreqMode(int slot, int channel, int mode) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (mode < 0 || mode > 2) return kBadMode;
  // An open window is not restarted; the next q5033_ReadFreq call measures it against the newly
  // chosen length.
  g_state[slot].ch[channel].freq_mode = static_cast<uint8_t>(mode);
  return keep_code(slot, kWordFreqModes + static_cast<unsigned>(channel), static_cast<uint16_t>(mode));
}

CTLIO_API int q5033_ReadFreqMode(int slot, int channel, uint32_t* mode) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!mode) return kBadChannel;
  *mode = g_state[slot].ch[channel].freq_mode;
  return kOk;
}

CTLIO_API int q5033_SetFreqUpdateTime(int slot, uint32_t t0, uint32_t t1, uint32_t t2) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  const uint32_t t[3] = {t0, t1, t2};
  for (unsigned i = 0; i < 3; ++i) {
    g_state[slot].update_time[i] = t[i];
    // Only the stored word is limited to 10..5000. A time of 5 applies as 5 now and as 10 after
    // the next init.
    if (int r = keep_code(slot, kWordTimes + i, clamp_time(t[i])); r != kOk) return r;
  }
  return kOk;
}

CTLIO_API int q5033_ReadFreqUpdateTime(int slot, uint32_t* t0, uint32_t* t1, uint32_t* t2) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  if (!t0 || !t1 || !t2) return kBadChannel;
  *t0 = g_state[slot].update_time[0];
  *t1 = g_state[slot].update_time[1];
  *t2 = g_state[slot].update_time[2];
  return kOk;
}

CTLIO_API int q5033_ReadCntUp(int slot, int channel, uint32_t* count, uint32_t* overflow) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!count || !overflow) return kBadChannel;
  // The 64-bit total is split over the two outputs: 4294967301 pulses give count 5 and overflow 1.
  Result<uint64_t> t = update(slot, channel);
  if (!t) return kFailed;
  *count = static_cast<uint32_t>(*t);
  *overflow = static_cast<uint32_t>(*t >> 32);
  return kOk;
}

CTLIO_API int q5033_ReadCntUpDown(int slot, int channel, int32_t* count, int32_t* overflow) {
  return read_pair(slot, channel, count, overflow);
}
CTLIO_API int q5033_ReadCntPulseDir(int slot, int channel, int32_t* count, int32_t* overflow) {
  return read_pair(slot, channel, count, overflow);
}

CTLIO_API int q5033_ReadFreq(int slot, int channel, uint32_t* hz) {
  SetB1A5A6();
  if (int r = check(slot, channel); r != kOk) return r;
  if (!hz) return kBadChannel;
  Channel& c = g_state[slot].ch[channel];
  const uint32_t window = g_state[slot].update_time[c.freq_mode % 3];
  Result<uint16_t> now_count = read8254(slot, static_cast<unsigned>(channel));
  if (!now_count) return kFailed;
  const uint32_t now = GetTimeTicks_ms();
  // The call does not wait. The first one opens the window and reports 0, and later ones repeat
  // the last result until the window closes. c.last is shared with update(), so a count read on
  // this channel moves the window's starting reading.
  if (!c.window) {
    c.window = true;
    c.window_start = now;
    c.last = *now_count;
    c.freq = 0;
    *hz = 0;
    return kOk;
  }
  // Unsigned subtraction stays right when the tick counter wraps: a start of 4294967290 and a now
  // of 10 give 16 ms.
  const uint32_t elapsed = now - c.window_start;
  const uint32_t d = static_cast<uint16_t>(c.last - *now_count);
  // Closing early above 32767 pulses keeps the distance from passing the 16-bit wrap unnoticed. In
  // the normal case, 3310 pulses in 331 ms with a 330 ms window give 10000 Hz.
  if (elapsed > window || d > 32767) {
    // Half the counter used within one millisecond: count that millisecond.
    const uint32_t ms = elapsed == 0 ? 1 : elapsed;
    c.freq = static_cast<uint32_t>(static_cast<double>(d) * 1000.0 / ms);
    c.window_start = now;
    c.last = *now_count;
  }
  *hz = c.freq;
  return kOk;
}

CTLIO_API int q5033_ReadDI_Xor(int slot, uint32_t* di) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  if (!di) return kBadChannel;
  Result<uint8_t> v = read_inputs(slot, 0);
  if (!v) return kFailed;
  *di = *v;
  return kOk;
}

CTLIO_API int q5033_ReadDI_XorLPF(int slot, uint32_t* di) {
  SetB1A5A6();
  if (!good_slot(slot)) return kBadSlot;
  if (!di) return kBadChannel;
  // Selector 8 is also what first_input and q5033_InitDriver read, so these levels match the ones
  // they report.
  Result<uint8_t> v = read_inputs(slot, 8);
  if (!v) return kFailed;
  *di = *v;
  return kOk;
}

CTLIO_API int q5033_AutoScan(void) {
  SetB1A5A6();
  // The module by its ID byte, which is the same on every board; slots 1
  // to 8 in turn.
  int found = 0;
  // Each call serves at most one module. The search stops on the first slot that answers with the
  // ID and gives up after one full round.
  for (int tries = 0; tries < 8 && !found; ++tries) {
    Result<uint8_t> id = get(gScanSlot, kId);
    if (id && *id == kModuleId) found = gScanSlot;
    else gScanSlot = gScanSlot < 8 ? gScanSlot + 1 : 1;
  }
  if (found) {
    uint32_t u = 0, o = 0;
    int32_t v = 0, ov = 0;
    const SlotState& st = g_state[found];
    // The values read are thrown away. The purpose is the side effect: update() brings the totals
    // forward before a counter can wrap, and q5033_ReadFreq closes windows that are due.
    for (int c = 0; c < 8; ++c) {
      switch (st.ch[c].mode) {
        case kUpDown:
        case kPulseDir:
          (void)q5033_ReadCntUpDown(found, c, &v, &ov);
          // read_pair has already updated both counters, so the odd partner is skipped.
          if (c % 2 == 0) ++c;
          break;
        case kFreq: (void)q5033_ReadFreq(found, c, &u); break;
        default: (void)q5033_ReadCntUp(found, c, &u, &o); break;
      }
    }
  }
  // Stepping past the slot just served gives the others their turn: with modules in slots 2 and 5,
  // successive calls serve 2, 5, 2. More modules therefore need more frequent calls.
  gScanSlot = gScanSlot < 8 ? gScanSlot + 1 : 1;
  return 0;
}

}  // extern "C"
