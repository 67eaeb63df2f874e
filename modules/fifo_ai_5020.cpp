// modules/fifo_ai_5020.cpp: the q5020W FIFO analog input module.
//
// Eight inputs are sampled together on every pacer tick; the module keeps
// the words in a FIFO whose state register tells empty, data, half full and
// overflow apart (there is no count). Its configuration byte is written
// whole, so the driver keeps it per slot. Calibration lives in a 24-series
// EEPROM on register 15, driven bit by bit.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "ctlio/fifo_ai.h"
#include "interrupts/controller.h"
#include "interrupts/registration.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/chip/i2c_bitbang.h"
#include "slot/slot_access.h"

// One pointer serves all slots: the per-slot handler table and g_irq are both built on it.
CTLIO_API ctlio_slot_isr isr5020 = nullptr;

namespace ctlio {
namespace {

using namespace std::chrono_literals;
using modules::analog::calibrate;
using modules::analog::stored;

// Registers.
constexpr uint32_t kId = 0, kConfig = 1, kDivLow = 2, kDivHigh = 3, kResultLow = 4, kResultHigh = 5,
                   kFifoLow = 6, kFifoHigh = 7, kConvert = 8, kFifo = 9, kChannels = 10, kIntType = 11,
                   kIntClear = 12, kTrigOut = 13, kEeprom = 15;
constexpr uint8_t kModuleId = 2;
// Configuration bits.
constexpr uint8_t kSlowBase = 0x01, kTriggerMode = 0x02, kHold = 0x04, kScan = 0x08, kRangeBit = 0x80;
// FIFO control and states.
constexpr uint8_t kFifoReset = 64, kFifoRun = 128;
// Any state other than these three is treated as nothing to read.
constexpr uint8_t kStateData = 0, kStateHalf = 8, kStateOverflow = 10;
// Half full means 2048 words, so a burst of 2040 stays below what is known to be there. Without
// that guarantee at most 8 words are taken, with a state check between them.
constexpr int kHalfBurst = 2040, kDataBurst = 8;

constexpr int kOk = 0, kFailed = -1, kOverflowed = -2, kBadChannel = -3, kBadRange = -4, kTimedOut = -5,
              kBadArgument = -7;
constexpr int kSlots = 9, kInputs = 8;
constexpr int kLibVersion = 0x1100;
constexpr int kConvertPolls = 32767;

// The configuration byte is changed here first and then written whole by put_config; the other
// fields remember what was last requested, for use by later calls.
struct SlotState {
  uint8_t config = 0;
  int range = 0, trigger_mode = 0, channels = 8;
  // The rate the pacer really runs at, not the one asked for. It stays 0 until the clock has been
  // programmed once, and the blocking read derives its waiting time from it.
  float rate = 0;
  bool first_dropped = false;  // the stale first word after a start was read
  bool isr = false;
  uint8_t int_type = 0, trig_out = 0;
  std::array<uint8_t, 4> lines{1, 0, 0, 0};  // write protect, SCL, SDA drive, SDA
  uint8_t ack = 0;
};

std::array<SlotState, kSlots> g_state{};
// Calibration, index (slot * 8 + channel) * 2 + range.
std::array<uint16_t, kSlots * kInputs * 2> g_gain{};
// Signed offsets at the same index as the gains. Both tables are filled by q5020W_ReadGainOffset
// and used by q5020W_CalibrationHEX, so conversions need no EEPROM access.
std::array<int16_t, kSlots * kInputs * 2> g_offset{};

constexpr interrupts::IsrTable kIsrForSlot = interrupts::isr_for_slot<&isr5020, false>();
interrupts::ModuleInterrupt g_irq{isr5020, kIsrForSlot};

// Until q5020W_Init has read the EEPROM, calibration works with these fill values.
const state_hooks::Reset reset_devices(state_hooks::Stage::Devices, [] {
  g_state = {};
  g_gain.fill(32768);
  g_offset.fill(0);
});
const state_hooks::Reset reset_handlers(state_hooks::Stage::Handlers, [] { g_irq.reset(); });

// Slot 0 is allowed here. A slot without an interrupt line is a separate matter, tested with
// interrupts::slot_bit before interrupt registers are touched.
constexpr bool good_slot(int slot) { return slot >= 0 && slot < kSlots; }
Result<uint8_t> rd(int slot, uint32_t offset) { return slot::requests::read_byte(slot, offset); }
Result<void> wr(int slot, uint32_t offset, uint8_t v) { return slot::requests::write_byte(slot, offset, v); }
int status_of(const Result<void>& r) { return r ? kOk : kFailed; }

// A failed read counts as no module.
bool is_module(int slot) {
  Result<uint8_t> id = rd(slot, kId);
  return id && *id == kModuleId;
}

Result<void> put_config(int slot) { return wr(slot, kConfig, g_state[slot].config); }

// The handler's overflow stop rewrites the configuration byte too: every
// change of the driver's copy and its write hold the slot's signal, so the
// handler never comes between them and neither change is lost. A hold
// inside the handler, where the signal is blocked already, changes nothing.
using Hold = interrupts::SignalHold;

// Sets or clears all the given bits in the copy only; nothing reaches the module until put_config.
void change(uint8_t& byte, uint8_t bits, bool on) { byte = static_cast<uint8_t>(on ? byte | bits : byte & ~bits); }

// Slot 1, channel 2, range 1 gives (8 + 2) * 2 + 1 = 21. The largest index, for slot 8, channel 7,
// range 1, is 143, the last of 144 elements. Arguments must have passed check first.
constexpr int cal_index(int slot, int channel, int range) { return (slot * kInputs + channel) * 2 + range; }

// The comparison is false for NaN, so NaN is refused along with zero, negative and infinite rates.
bool good_rate(float rate) { return rate > 0.0f && !std::isinf(rate); }

// Pacer for `rate` Hz (checked by the caller): base clock and divisor.
Result<float> divide_clock(int slot, float rate) {
  Hold hold(slot);
  SlotState& s = g_state[slot];
  uint32_t d;
  float actual;
  bool slow;
  // Rates outside 16 to 200000 Hz are moved to the nearest limit and not refused: 10 MHz / 50 =
  // 200000 Hz, and 1 MHz / 62500 = 16 Hz.
  if (rate > 200000.0f) {
    slow = false, d = 50, actual = 200000.0f;
  } else if (rate < 16.0f) {
    slow = true, d = 62500, actual = 16.0f;
  } else if (rate > 160.0f) {
    slow = false;
    // Dropping the fraction makes the real rate equal to or above the request: 30000 Hz gives 333
    // and so about 30030 Hz. The fast base is used only above 160 Hz, where the divisor stays
    // below 62500 and fits 16 bits.
    d = static_cast<uint32_t>(stored(1e7 / rate));
    actual = static_cast<float>(stored(1e7 / d));
  } else {
    slow = true;
    // At 160 Hz and below the slow base keeps the divisor in range: 160 Hz gives 6250, 16 Hz gives
    // 62500.
    d = static_cast<uint32_t>(stored(1e6 / rate));
    actual = static_cast<float>(stored(1e6 / d));
  }
  change(s.config, kSlowBase, slow);
  // The divider takes the divisor less one: 62500 is sent as 62499 = 0xF423, low byte 0x23, high
  // byte 0xF4. The braced list performs all three writes in order before the first failure is
  // looked for, so one failed write does not skip the others.
  const Result<void> r = interrupts::first_failure(
      {put_config(slot), wr(slot, kDivLow, static_cast<uint8_t>((d - 1) & 0xFF)),
       wr(slot, kDivHigh, static_cast<uint8_t>((d - 1) >> 8))});
  if (!r) return r.failure();
  // Recorded only when all writes succeeded, so the blocking read keeps the last rate known to be
  // in force.
  s.rate = actual;
  return actual;
}

Result<void> stop_scan(int slot) {
  Hold hold(slot);
  SlotState& s = g_state[slot];
  // The next start has a stale first word again, so the mark that it was read is withdrawn here.
  s.first_dropped = false;
  change(s.config, kScan, false);
  // The FIFO is emptied by raising and releasing its reset bit, so words not yet read are lost.
  return interrupts::first_failure({wr(slot, kFifo, kFifoReset), wr(slot, kFifo, 0), put_config(slot)});
}

Result<void> clear_int(int slot) {
  // If the mask cannot be set, the interrupt is not cleared either.
  if (auto r = interrupts::set_master_mask(slot, true); !r) return r;
  return wr(slot, kIntClear, 0);
}

Result<int16_t> fifo_word(int slot) {
  // The low byte is read before the high byte. Bytes 0xFE and 0xFF join to 0xFFFE, which as a
  // signed word is -2.
  Result<uint8_t> lo = rd(slot, kFifoLow);
  if (!lo) return lo.failure();
  Result<uint8_t> hi = rd(slot, kFifoHigh);
  if (!hi) return hi.failure();
  return static_cast<int16_t>(*lo | *hi << 8);
}

// One burst from the FIFO, up to `room` words: a half-full FIFO holds at
// least 2040 words; below that a word is read only while the state still
// shows data, so no read goes past the FIFO's end.
int burst(int slot, int16_t* out, int room, int& n) {
  // n counts the words already stored in out, also when a later read fails, so callers can keep
  // what arrived.
  n = 0;
  SlotState& s = g_state[slot];
  Result<uint8_t> st = rd(slot, kFifo);
  if (!st) return kFailed;
  // After an overflow no word is delivered: scanning stops and the FIFO is reset, and
  // q5020W_StartZelvo is needed before new data comes.
  if (*st == kStateOverflow) {
    (void)stop_scan(slot);
    return kOverflowed;
  }
  if (*st != kStateData && *st != kStateHalf) return kOk;
  // This happens once per start, with the first data seen. The state is read again afterwards
  // because the dropped word may have been the only one.
  if (!s.first_dropped) {
    // The word the FIFO holds from before the start.
    if (!fifo_word(slot)) return kFailed;
    s.first_dropped = true;
    if (!(st = rd(slot, kFifo))) return kFailed;
    if (*st != kStateData && *st != kStateHalf) return kOk;
  }
  if (*st == kStateHalf) {
    // No state check between these words: the half-full state already vouches for 2040 of them,
    // which saves a register read per word.
    const int want = std::min(room, kHalfBurst);
    for (; n < want; ++n) {
      Result<int16_t> w = fifo_word(slot);
      if (!w) return kFailed;
      out[n] = *w;
    }
    return kOk;
  }
  const int want = std::min(room, kDataBurst);
  while (n < want) {
    Result<int16_t> w = fifo_word(slot);
    if (!w) return kFailed;
    out[n++] = *w;
    // Leaves before the state read that would only matter for a further word.
    if (n == want) break;
    if (!(st = rd(slot, kFifo))) return kFailed;
    if (*st != kStateData && *st != kStateHalf) break;
  }
  return kOk;
}

// ------------------------------------------------------------- EEPROM
constexpr slot::chip::I2cLines kLines{kEeprom, 0x01, 0x02, 0x04, 0x08, kEeprom, 0x01};
// The control byte for writing; random_read sets its lowest bit to turn it into the read form.
constexpr uint8_t kControl = 0xA0;

// Works on the slot's saved line levels and acknowledge cell, so consecutive Bus objects carry on
// from the same pin state.
class Bus : public slot::chip::I2cBitBang {
 public:
  explicit Bus(int slot) : I2cBitBang(slot, kLines, g_state[slot].lines, g_state[slot].ack) {}
  Result<void> poll10(uint8_t control) {
    // Ten tries, spaced so that one polling outlasts a write cycle (5 ms).
    slot::chip::I2cPolling limits;
    limits.tries = 10;
    limits.pause = std::chrono::microseconds(600);
    return poll(control, limits);
  }
};

Result<void> write_enable(int slot) {
  Bus bus(slot);
  // A level of 0 on the write-control line permits writing; write_protect returns it to 1.
  bus.set(Bus::kWriteControl, 0);
  return bus.finish(true);
}

// After a write the device answers again once its cycle is over.
Result<void> write_protect(int slot) {
  Bus bus(slot);
  // A successful poll leaves the device addressed, so a stop has to end that transaction.
  // Protection is raised even when the device stayed silent.
  if (bus.poll10(kControl)) bus.stop();
  bus.set(Bus::kWriteControl, 1);
  return bus.finish(true);
}

Result<void> random_write(int slot, int address, uint8_t value) {
  Bus bus(slot);
  // Starting from a failure makes the loop run at least once. Up to three rounds of ten tries
  // cover the write cycle of the byte before, and a successful poll has already sent the control
  // byte.
  Result<void> polled = Failure{Fault::Timeout};
  for (int i = 0; i < 3 && !polled; ++i) polled = bus.poll10(kControl);
  if (!polled) return polled;
  bus.send(static_cast<uint8_t>(address));
  bool acked = bus.ack();
  // The value goes out only after the address was acknowledged; the stop is sent in either case to
  // free the bus.
  if (acked) {
    bus.send(value);
    acked = bus.ack();
  }
  bus.stop();
  return bus.finish(acked);
}

Result<uint8_t> random_read(int slot, int address) {
  Bus bus(slot);
  if (auto r = bus.poll10(kControl); !r) return r.failure();
  // The read begins as a write that sends only the address, which sets the device's address
  // pointer; the data follows after a second start with the read control byte.
  bus.send(static_cast<uint8_t>(address));
  bool acked = bus.ack();
  uint8_t b = 0;
  if (acked) {
    // SDA goes high before SCL. In the other order SDA would rise while the clock is high, which
    // the device takes as a stop, and the repeated start would be lost.
    bus.set(Bus::kSda, 1);
    bus.set(Bus::kScl, 1);
    bus.start();
    bus.send(kControl | 1);
    acked = bus.ack();
  }
  if (acked) b = bus.receive();
  bus.stop();
  if (auto r = bus.finish(acked); !r) return r.failure();
  return b;
}

// Words at consecutive even addresses, low byte first. Writing is enabled
// first and protected again whatever happened.
int write_words(int slot, int address, std::initializer_list<uint16_t> words) {
  Result<void> r = write_enable(slot);
  for (uint16_t w : words) {
    // Gain 0x8000 at address 36 puts 0x00 at 36 and 0x80 at 37. After the first failure r stays
    // false, so no further byte is written, and the words before it remain stored.
    for (int i = 0; r && i < 2; ++i) r = random_write(slot, address + i, static_cast<uint8_t>(w >> (8 * i)));
    address += 2;
  }
  // Runs regardless of r, and its own failure also makes the call fail.
  const Result<void> p = write_protect(slot);
  return r && p ? kOk : kFailed;
}

int read_words(int slot, int address, std::initializer_list<uint16_t*> words) {
  // Targets are filled one by one, so after a failure the earlier ones may already hold new
  // values.
  for (uint16_t* w : words) {
    Result<uint8_t> lo = random_read(slot, address);
    Result<uint8_t> hi = lo ? random_read(slot, address + 1) : Result<uint8_t>(lo.failure());
    if (!lo || !hi) return kFailed;
    *w = static_cast<uint16_t>(*lo | *hi << 8);
    address += 2;
  }
  return kOk;
}

int check(int slot, int channel, int range) {
  if (!good_slot(slot)) return kFailed;
  if (channel < 0 || channel >= kInputs) return kBadChannel;
  if (range < 0 || range > 1) return kBadRange;
  return kOk;
}

// Each channel and range takes four bytes, gain then offset. User values fill 0 to 63 and defaults
// 64 to 127: channel 3 in range 1 lies at 44 and at 108.
constexpr int user_pair(int channel, int range) { return 32 * range + 4 * channel; }
constexpr int default_pair(int channel, int range) { return 64 + 32 * range + 4 * channel; }

int set_pair(int slot, int channel, int range, uint16_t gain, int16_t offset, int address) {
  // The callers compute the address before the arguments are checked; it is not used unless they
  // pass.
  if (int r = check(slot, channel, range); r != kOk) return r;
  return write_words(slot, address, {gain, static_cast<uint16_t>(offset)});
}

int get_pair(int slot, int channel, int range, uint16_t* gain, int16_t* offset, int address) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (!gain || !offset) return kBadArgument;
  // Reading into locals first leaves the caller's values untouched when only half of the pair
  // could be read.
  uint16_t g = 0, o = 0;
  if (int r = read_words(slot, address, {&g, &o}); r != kOk) return r;
  *gain = g;
  *offset = static_cast<int16_t>(o);
  return kOk;
}

int set_date(int slot, int address, uint16_t y, uint16_t m, uint16_t d) {
  if (!good_slot(slot)) return kFailed;
  // A date takes six bytes, so the one at 200 ends at 205 and the next begins at 206.
  return write_words(slot, address, {y, m, d});
}

int get_date(int slot, int address, uint16_t* y, uint16_t* m, uint16_t* d) {
  if (!good_slot(slot)) return kFailed;
  if (!y || !m || !d) return kBadArgument;
  return read_words(slot, address, {y, m, d});
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int q5020W_GetLibVersion(void) { return kLibVersion; }

CTLIO_API int q5020W_GetFirmwareVersion(int slot) {
  if (!good_slot(slot)) return kFailed;
  // The version is the upper half of the EEPROM line register: a byte of 0x35 gives 3.
  Result<uint8_t> v = rd(slot, kEeprom);
  return v ? *v >> 4 : kFailed;
}

CTLIO_API int q5020W_Set_ADC_Config(int slot) {
  if (!good_slot(slot)) return kFailed;
  Hold hold(slot);
  // Success returns the configuration byte itself, 0 to 255, and not kOk.
  return put_config(slot) ? g_state[slot].config : kFailed;
}

CTLIO_API float q5020W_Divide_CLK(int slot, float rate) {
  // 0 stands for a bad argument here and, below, for a failed write; a successful call returns at
  // least 16.
  if (!good_slot(slot) || !good_rate(rate)) return 0.0f;
  Result<float> actual = divide_clock(slot, rate);
  return actual ? *actual : 0.0f;
}

CTLIO_API int q5020W_ClearINT(int slot) {
  if (!good_slot(slot) || !interrupts::slot_bit(slot)) return kFailed;
  return status_of(clear_int(slot));
}

CTLIO_API int q5020W_UnInstallZelvoISR(int slot) {
  if (!good_slot(slot)) return kFailed;
  SlotState& s = g_state[slot];
  s.isr = false;
  s.int_type = 0;
  // Must be asked before the uninstall, which ends the registration. With no handler registered,
  // the interrupt type register is cleared by the direct write below.
  const bool was = g_irq.installed(slot);
  const int given_back = g_irq.uninstall(slot, [](int n) { return interrupts::register_source_off(n, kIntType); });
  if (!was) (void)wr(slot, kIntType, 0);
  // The old action could not be put back: the handler stays registered.
  return was && given_back != 0 ? kFailed : kOk;
}

CTLIO_API int q5020W_Init(int slot) {
  if (!good_slot(slot) || !is_module(slot)) return kFailed;
  Hold hold(slot);
  SlotState& s = g_state[slot];
  // The hold bit is written alone first, then the byte is cleared, so the module leaves hold with
  // every other configuration bit off.
  s.config = kHold;
  if (!put_config(slot)) return kFailed;
  s.config = 0;
  s.range = s.trigger_mode = 0;
  if (!put_config(slot) || !divide_clock(slot, 200000.0f)) return kFailed;
  s.first_dropped = false;
  if (!wr(slot, kFifo, kFifoReset) || !wr(slot, kFifo, 0)) return kFailed;
  // Slots without an interrupt line skip this, and its failure does not stop the initialization.
  if (interrupts::slot_bit(slot)) (void)clear_int(slot);
  s.channels = 8;
  // The channel register takes twice the number of channels, so 16 stands for all eight, as in
  // q5020W_ConfigZelvo.
  if (!wr(slot, kChannels, 16) || !wr(slot, kTrigOut, 0)) return kFailed;
  s.trig_out = 0;
  for (int ch = 0; ch < kInputs; ++ch)
    for (int range = 0; range < 2; ++range) {
      uint16_t g;
      int16_t o;
      // Called for its effect on the calibration tables; g and o are discarded. A pair that cannot
      // be read leaves its table entry as it was.
      q5020W_ReadGainOffset(slot, ch, range, &g, &o);
    }
  q5020W_UnInstallZelvoISR(slot);
  return kOk;
}

CTLIO_API int q5020W_ConfigZelvo(int slot, int range, int channels, int trigger_mode, float rate, float* actual_rate) {
  if (!good_slot(slot)) return kFailed;
  if (range < 0 || range > 1) return kBadRange;
  if (!good_rate(rate)) return kBadArgument;
  Hold hold(slot);
  SlotState& s = g_state[slot];
  // The scan bit goes out cleared with the first put_config below, so sampling is off while range,
  // channels and clock change.
  change(s.config, kScan, false);
  s.range = range;
  s.trigger_mode = trigger_mode;
  change(s.config, kRangeBit, range == 1);
  // Only the lowest bit of trigger_mode reaches the module.
  change(s.config, kTriggerMode, (trigger_mode & 1) != 0);
  if (!put_config(slot)) return kFailed;
  // A count outside 1 to 8 is moved to the nearest limit: 0 becomes 1, 20 becomes 8.
  s.channels = std::clamp(channels, 1, kInputs);
  if (!wr(slot, kChannels, static_cast<uint8_t>(2 * s.channels))) return kFailed;
  Result<float> actual = divide_clock(slot, rate);
  if (!actual) return kFailed;
  if (actual_rate) *actual_rate = *actual;
  return kOk;
}

CTLIO_API int q5020W_StartZelvo(int slot) {
  if (!good_slot(slot)) return kFailed;
  Hold hold(slot);
  SlotState& s = g_state[slot];
  s.first_dropped = false;
  // The FIFO is emptied and set running before the scan bit is written, so it is ready for the
  // first sample.
  if (!wr(slot, kFifo, kFifoReset) || !wr(slot, kFifo, kFifoRun)) return kFailed;
  change(s.config, kScan, true);
  if (!put_config(slot)) return kFailed;
  // Clears an interrupt left from before the start, where the slot has a line for it.
  if (interrupts::slot_bit(slot)) (void)clear_int(slot);
  return status_of(interrupts::load_timeout_timer(32, 0, 32, 0));
}

CTLIO_API int q5020W_StopZelvo(int slot) {
  if (!good_slot(slot)) return kFailed;
  // Failing here leaves the interrupt uncleared.
  if (!stop_scan(slot)) return kFailed;
  if (interrupts::slot_bit(slot)) (void)clear_int(slot);
  return kOk;
}

CTLIO_API int q5020W_InstallZelvoISR(int slot, ctlio_slot_isr handler, int type) {
  if (!good_slot(slot)) return kFailed;
  // The type is written to an 8-bit register, so only 1 to 255 is accepted; 0 is the value used to
  // switch the source off.
  if (!handler || type <= 0 || type > 0xFF) return kBadArgument;
  if (!interrupts::slot_bit(slot) || !is_module(slot)) return kFailed;
  using Outcome = interrupts::ModuleInterrupt::Outcome;
  const Outcome o = g_irq.install(slot, handler, [type](int n) {
    return interrupts::register_source_on(n, kIntType, static_cast<uint8_t>(type));
  });
  if (o != Outcome::Installed) return kFailed;
  // Recorded only after a successful installation, so the state does not claim a handler that is
  // not there.
  g_state[slot].isr = true;
  g_state[slot].int_type = static_cast<uint8_t>(type);
  return kOk;
}

CTLIO_API int q5020W_ReadFIFO_ISR(int slot, int16_t* buffer, int* count) {
  if (!good_slot(slot)) return kFailed;
  if (!buffer || !count) return kBadArgument;
  int n = 0;
  // No size is passed, so the buffer must have room for 2040 words. The count is written on errors
  // too.
  const int r = burst(slot, buffer, kHalfBurst, n);
  *count = n;
  return r;
}

CTLIO_API int q5020W_Read_FIFO_NonBlock(int slot, int16_t* buffer, int maximum, int* count) {
  if (!good_slot(slot)) return kFailed;
  if (!buffer || !count || maximum < 0) return kBadArgument;
  int n = 0;
  // One call yields at most 2040 words however large maximum is; a count of 0 with kOk means
  // nothing was waiting.
  const int r = burst(slot, buffer, maximum, n);
  *count = n;
  return r;
}

CTLIO_API int q5020W_Read_FIFO_Block(int slot, int16_t* buffer, int maximum, int* count) {
  if (!good_slot(slot)) return kFailed;
  if (!buffer || !count || maximum < 0) return kBadArgument;
  const SlotState& s = g_state[slot];
  // Half a FIFO takes 2048 / (rate * channels).
  const double half_us = s.rate > 0 ? stored(2048e6 / (static_cast<double>(s.rate) * s.channels)) : 0.0;
  const auto [idle, pause] = modules::analog::block_wait(half_us);
  int done = 0;
  // This limits the time without data, not the whole call: each burst that brings words sets it
  // anew, so a slow but steady stream does not time out.
  auto deadline = platform::now() + idle;
  while (done < maximum) {
    int n = 0;
    const int r = burst(slot, buffer + done, maximum - done, n);
    done += n;
    // On an error or a timeout the words read so far stay in the buffer and are counted.
    if (r != kOk) {
      *count = done;
      return r;
    }
    if (n > 0) {
      deadline = platform::now() + idle;
      continue;
    }
    if (platform::now() >= deadline) {
      *count = done;
      return kTimedOut;
    }
    platform::sleep_for(pause);
  }
  *count = done;
  return kOk;
}

CTLIO_API int q5020W_Read_ADRaw(int slot, int count, int range, int16_t* raw) {
  if (!good_slot(slot)) return kFailed;
  if (range < 0 || range > 1) return kBadRange;
  if (!raw || count < 1 || count > kInputs) return kBadArgument;
  SlotState& s = g_state[slot];
  // Reconfiguring is skipped when the range already fits and no scan runs, so repeated single
  // reads go straight to the conversion.
  if (range != s.range || (s.config & kScan)) {
    // Hold is written before the range bit changes and released in the same write that applies the
    // new range and ends the scan. A running acquisition is therefore stopped by this call and
    // must be started again.
    change(s.config, kHold, true);
    if (!put_config(slot)) return kFailed;
    s.range = range;
    change(s.config, kRangeBit, range == 1);
    change(s.config, kScan | kHold, false);
    if (!put_config(slot)) return kFailed;
    s.first_dropped = false;
    if (!wr(slot, kFifo, 0)) return kFailed;
  }
  if (!wr(slot, kConvert, 1)) return kFailed;
  const auto end = platform::now() + 100ms;
  // Bit 0 stays set while the conversion runs. Both a poll count and 100 ms of time bound the
  // wait, so a module that never finishes cannot block the caller.
  for (int polls = 0;; ++polls) {
    Result<uint8_t> busy = rd(slot, kConvert);
    if (!busy) return kFailed;
    if (!(*busy & 1)) break;
    if (polls + 1 >= kConvertPolls || platform::now() >= end) return kTimedOut;
    platform::sleep_for(1us);
  }
  // All results come through the same two registers in channel order from 0. Reaching channel 5
  // therefore means reading channels 0 to 4 first, and count is a number of channels, not a
  // channel.
  for (int i = 0; i < count; ++i) {
    Result<uint8_t> lo = rd(slot, kResultLow);
    Result<uint8_t> hi = lo ? rd(slot, kResultHigh) : Result<uint8_t>(lo.failure());
    if (!lo || !hi) return kFailed;
    raw[i] = static_cast<int16_t>(*lo | *hi << 8);
  }
  return kOk;
}

CTLIO_API int q5020W_CalibrationHEX(int slot, int channel, int range, int16_t raw, int16_t* value) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (!value) return kBadArgument;
  // Uses the tables in memory, so the values last read with q5020W_ReadGainOffset apply.
  const int i = cal_index(slot, channel, range);
  *value = calibrate(raw, g_gain[i], g_offset[i]);
  return kOk;
}

CTLIO_API int q5020W_CalibrationFloat(int slot, int channel, int range, int16_t raw, float* value) {
  if (!value) return kBadArgument;
  // The remaining arguments are checked by the integer calibration, whose error code is passed on.
  // The scale is 5 for range 0 and 10 for range 1: a calibrated 16384 in range 1 gives 0.5 * 2 * 5
  // = 5.0.
  int16_t v = 0;
  if (int r = q5020W_CalibrationHEX(slot, channel, range, raw, &v); r != kOk) return r;
  *value = static_cast<float>(stored(stored(v / 32768.0) * (range + 1) * 5.0));
  return kOk;
}

CTLIO_API int q5020W_Read_AIHex(int slot, int channel, int range, int16_t* value) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (!value) return kBadArgument;
  int16_t raw[kInputs];
  // All eight inputs are converted and read even for one channel, so that raw[channel] is filled
  // whichever was asked for.
  if (int r = q5020W_Read_ADRaw(slot, kInputs, range, raw); r != kOk) return r;
  return q5020W_CalibrationHEX(slot, channel, range, raw[channel], value);
}

CTLIO_API int q5020W_Read_AI(int slot, int channel, int range, float* value) {
  if (int r = check(slot, channel, range); r != kOk) return r;
  if (!value) return kBadArgument;
  int16_t raw[kInputs];
  if (int r = q5020W_Read_ADRaw(slot, kInputs, range, raw); r != kOk) return r;
  return q5020W_CalibrationFloat(slot, channel, range, raw[channel], value);
}

CTLIO_API int q5020W_ConfigTrigOut(int slot, float rate, float* actual_rate) {
  if (!good_slot(slot)) return kFailed;
  if (!good_rate(rate)) return kBadArgument;
  // The trigger output shares the pacer with the acquisition, so this also changes the sampling
  // rate and the time the blocking read waits.
  Result<float> actual = divide_clock(slot, rate);
  if (!actual) return kFailed;
  if (actual_rate) *actual_rate = *actual;
  return kOk;
}

CTLIO_API int q5020W_Enable_TrigOut(int slot) {
  if (!good_slot(slot)) return kFailed;
  g_state[slot].trig_out = 1;
  return status_of(wr(slot, kTrigOut, 1));
}

CTLIO_API int q5020W_Disable_TrigOut(int slot) {
  if (!good_slot(slot)) return kFailed;
  g_state[slot].trig_out = 0;
  return status_of(wr(slot, kTrigOut, 0));
}

CTLIO_API int q5020W_SetGainOffset(int slot, int channel, int range, uint16_t gain, int16_t offset) {
  // Writes the EEPROM only. Conversions go on with the old values until q5020W_ReadGainOffset or
  // q5020W_Init loads the new pair.
  return set_pair(slot, channel, range, gain, offset, user_pair(channel, range));
}

CTLIO_API int q5020W_ReadGainOffset(int slot, int channel, int range, uint16_t* gain, int16_t* offset) {
  const int r = get_pair(slot, channel, range, gain, offset, user_pair(channel, range));
  // The tables are indexed only after success, which also proves the arguments in range and the
  // pointers not null.
  if (r == kOk) {
    g_gain[cal_index(slot, channel, range)] = *gain;
    g_offset[cal_index(slot, channel, range)] = *offset;
  }
  return r;
}

CTLIO_API int q5020W_SetDefaultGainOffset(int slot, int channel, int range, uint16_t gain, int16_t offset) {
  return set_pair(slot, channel, range, gain, offset, default_pair(channel, range));
}

CTLIO_API int q5020W_ReadDefaultGainOffset(int slot, int channel, int range, uint16_t* gain, int16_t* offset) {
  // Leaves the calibration tables alone: defaults take effect only when written to the user pair
  // and read from there.
  return get_pair(slot, channel, range, gain, offset, default_pair(channel, range));
}

CTLIO_API int q5020W_SetUserDate(int slot, uint16_t y, uint16_t m, uint16_t d) { return set_date(slot, 200, y, m, d); }
CTLIO_API int q5020W_ReadUserDate(int slot, uint16_t* y, uint16_t* m, uint16_t* d) {
  return get_date(slot, 200, y, m, d);
}
CTLIO_API int q5020W_SetDefaultDate(int slot, uint16_t y, uint16_t m, uint16_t d) {
  return set_date(slot, 206, y, m, d);
}
CTLIO_API int q5020W_ReadDefaultDate(int slot, uint16_t* y, uint16_t* m, uint16_t* d) {
  return get_date(slot, 206, y, m, d);
}

}  // extern "C"
