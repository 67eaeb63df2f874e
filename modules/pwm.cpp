// modules/pwm.cpp: the eight-channel PWM output module.
//
// A channel's high and low times are 16-bit counts of the 1 MHz time base
// divided by 2^divider; the library picks the smallest divider that fits
// both, keeps each channel's configuration and rewrites the module's
// registers from it.
#include <algorithm>
#include <array>
#include <cmath>

#include "ctlio/pwm.h"
#include "platform/result.h"
#include "platform/state_hooks.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

// Registers.
constexpr uint32_t kId = 0, kInputs = 1, kSyncMask = 2, kTrig1Mask = 3, kTrig2Mask = 4,
                   kSelected = 5, kSyncStop = 5, kFirmware = 6, kSyncStart = 6, kSelect = 7,
                   kActive = 7, kHighLow = 8, kHighHigh = 9, kLowLow = 10, kLowHigh = 11,
                   kBurstLow = 12, kBurstHigh = 13, kControl = 14, kStart = 15;
constexpr uint8_t kModuleId = 0x64;
constexpr int kLibVersion = 0x2003;

// kFailed covers both a failed access and a module with the wrong ID; kBadHigh also answers a
// refused frequency or a period under two ticks.
constexpr int kOk = 0, kFailed = -1, kBadSlot = -2, kBadChannel = -3, kNotSelected = -4,
              kBadHigh = -5, kBadLow = -6;

constexpr uint32_t kTicksPerSecond = 1000000;
// The divider is a shift, so 7 means 2^7 = 128, and the longest high or low time is 8388607 ticks,
// about 8.39 seconds.
constexpr unsigned kMaxDivider = 7;
// The largest time that still fits 16 bits at the largest divider.
constexpr uint32_t kMaxTicks = (0x10000u << kMaxDivider) - 1;

// high and low are register counts after the shift, not ticks: 50000 at divider 1 lasts 100000
// ticks. write_channel sends what is stored here, so a setter changes the struct first and then
// writes.
struct Config {
  uint32_t high = 0, low = 0, burst = 0;
  uint8_t divider = 0, enable = 0, count_mode = 0;
};

// pwmConfig and the programmed frequency (0.1 Hz) and duty (0.1 %).
std::array<std::array<Config, 8>, 9> pwmConfig{};
std::array<std::array<uint32_t, 8>, 9> true_freq{}, true_duty{};

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  pwmConfig = {};
  true_freq = {};
  true_duty = {};
});

constexpr std::array<uint8_t, 8> enArr{1, 2, 4, 8, 16, 32, 64, 128};
constexpr std::array<uint8_t, 8> disArr{0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

bool put(int slot, uint32_t reg, uint8_t value) { return slot::requests::write_byte(slot, reg, value).ok(); }

Result<uint8_t> get(int slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }

int check_args(int slot, int channel) {
  if (slot < 1 || slot > 8) return kBadSlot;
  if (channel < 0 || channel > 7) return kBadChannel;
  return kOk;
}

// Slot and channel before any access; then the module's ID.
int checkPara(int slot, int channel) {
  if (int r = check_args(slot, channel); r != kOk) return r;
  Result<uint8_t> id = get(slot, kId);
  return id && *id == kModuleId ? kOk : kFailed;
}

enum Op { kCounts = 0, kBurst = 1, kWriteControl = 2, kSoftStart = 3 };

// Selects the channel, confirms it, and writes one part of its
// configuration.
int write_channel(int slot, int channel, const Config& c, Op op) {
  // Register 7 takes the selection when written but reads as the active mask, so the confirmation
  // comes from register 5. The channel goes out as a single bit: channel 3 is 8.
  if (!put(slot, kSelect, enArr[channel])) return kFailed;
  Result<uint8_t> seen = get(slot, kSelected);
  if (!seen) return kFailed;
  // Without a match the values could land in another channel, so nothing further is written.
  if (*seen != enArr[channel]) return kNotSelected;
  bool ok = true;
  switch (op) {
    case kCounts:
      ok = put(slot, kHighLow, static_cast<uint8_t>(c.high)) &&
           put(slot, kHighHigh, static_cast<uint8_t>(c.high >> 8)) &&
           put(slot, kLowLow, static_cast<uint8_t>(c.low)) && put(slot, kLowHigh, static_cast<uint8_t>(c.low >> 8));
      break;
    case kBurst:
      ok = c.burst == 0 ? put(slot, kBurstLow, 1)
                        : put(slot, kBurstLow, static_cast<uint8_t>(c.burst)) &&
                              put(slot, kBurstHigh, static_cast<uint8_t>(c.burst >> 8));
      break;
    case kWriteControl:
      // Bits 0 to 2 carry the divider, bit 3 the enable and bit 4 the count mode: both on at
      // divider 3 gives 8 + 16 + 3 = 27. They share one byte, so changing one means resending the
      // stored others.
      ok = put(slot, kControl, static_cast<uint8_t>((c.enable ? 8 : 0) | (c.count_mode ? 16 : 0) | c.divider));
      break;
    case kSoftStart: {
      // Later firmware restarts a running channel on a start: leave it be.
      Result<uint8_t> fw = get(slot, kFirmware);
      if (!fw) return kFailed;
      if (*fw > 2) {
        Result<uint8_t> active = get(slot, kActive);
        if (!active) return kFailed;
        if (*active & enArr[channel]) return kOk;
      }
      ok = put(slot, kStart, 0);
      break;
    }
  }
  return ok ? kOk : kFailed;
}

// Read-modify-write of a channel mask register.
int change_mask(int slot, uint32_t reg, int channel, bool on) {
  // A failed read ends here, because a write built on an unknown mask would disturb the other
  // channels' bits.
  Result<uint8_t> v = get(slot, reg);
  if (!v) return kFailed;
  const uint8_t next = on ? (*v | enArr[channel]) : (*v & disArr[channel]);
  return put(slot, reg, next) ? kOk : kFailed;
}

// The smallest shift that brings `ticks` into 16 bits.
constexpr unsigned shift_for(uint32_t ticks) {
  // For 100000 ticks one shift gives 50000, so the answer is 1. The loop gives up at 7 even if the
  // value is still too large; set_counts refuses such values beforehand.
  unsigned s = 0;
  while (s < kMaxDivider && (ticks >> s) > 0xFFFF) ++s;
  return s;
}

void split(uint32_t* flags, uint8_t mask) {
  for (int i = 0; i < 8; ++i) flags[i] = (mask >> i) & 1u;
}

// The duty setters all end here. The 64-bit parameters let computed times arrive whole, so
// oversized ones are refused before the narrowing to 32 bits.
int set_counts(int slot, int channel, uint64_t high, uint64_t low) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  if (high > kMaxTicks) return kBadHigh;
  if (low > kMaxTicks) return kBadLow;
  if (high + low < 2) return kBadHigh;  // no period to divide
  const auto h = static_cast<uint32_t>(high), l = static_cast<uint32_t>(low);
  // Rounding the sum can leave the low count one above 16 bits: then the
  // next divider.
  unsigned d = std::max(shift_for(h), shift_for(l));
  uint32_t period = 0, high_reg = 0, low_reg = 0;
  for (;; ++d) {
    // The sum is shifted as a whole and the low count takes what the high count leaves, so the
    // period loses less than if both parts were cut. With high 3 and low 131071, divider 1 gives
    // 65537 - 1 = 65536, one too many; divider 2 gives a period of 32768 and counts 1 and 32767.
    period = (h + l) >> d;
    high_reg = h >> d;
    // Neither count may be 0: high 1000 with low 0 becomes 999 and 1, and a high time lost in the
    // shift becomes 1. The period is at least 2 here, so there is room for both corrections.
    if (high_reg >= period) high_reg = period - 1;
    if (high_reg == 0) high_reg = 1;
    low_reg = period - high_reg;
    if (low_reg <= 0xFFFF || d == kMaxDivider) break;
  }
  // Reached when divider 7 is still not enough: high 255 with low 8388607 gives a period of 65537
  // and a low count of 65536.
  if (low_reg > 0xFFFF) return kBadLow;
  Config& c = pwmConfig[slot][channel];
  c.high = high_reg;
  c.low = low_reg;
  c.divider = static_cast<uint8_t>(d);
  // Both figures describe the rounded counts, not the request. Counts 333 and 667 at divider 0
  // make 1000 ticks, a duty of 333 and a frequency of 10000, that is 1000.0 Hz.
  const uint64_t ticks = static_cast<uint64_t>(period) << d;
  true_duty[slot][channel] = static_cast<uint32_t>((uint64_t{high_reg} * 1000 + period / 2) / period);
  true_freq[slot][channel] = static_cast<uint32_t>((uint64_t{kTicksPerSecond} * 10 + ticks / 2) / ticks);
  if (int r = write_channel(slot, channel, c, kWriteControl); r != kOk) return r;
  if (int r = write_channel(slot, channel, c, kCounts); r != kOk) return r;
  if (c.count_mode == 1) {
    // A running burst restarts with the new times (later firmware).
    Result<uint8_t> fw = get(slot, kFirmware);
    if (!fw) return kFailed;
    if (*fw >= 3) {
      Result<uint8_t> active = get(slot, kActive);
      if (!active) return kFailed;
      // The start value names no channel; it relies on the selection write_channel made for the
      // counts just above, so no other channel may be selected in between.
      if ((*active & enArr[channel]) && !put(slot, kStart, 0)) return kFailed;
    }
  }
  return kOk;
}

// Counts of a period in 1 MHz ticks and a duty in thousandths.
int set_period(int slot, int channel, uint64_t period, uint64_t per_mille) {
  // Above 1000 the high time would exceed the period and the subtraction below would wrap. The 500
  // rounds to nearest: half of a 3-tick period gives 2 high and 1 low.
  if (per_mille > 1000) per_mille = 1000;
  const uint64_t high = (per_mille * period + 500) / 1000;
  return set_counts(slot, channel, high, period - high);
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int q5091W_GetLibVersion(void) { return kLibVersion; }

CTLIO_API int q5091W_Init(int slot) {
  if (int r = checkPara(slot, 0); r != kOk) return r;
  if (!put(slot, kId, 0)) return kFailed;
  for (int ch = 0; ch < 8; ++ch)
    if (int r = q5091W_PWM_Stop(slot, ch); r != kOk) return r;
  return kOk;
}

CTLIO_API int q5091W_GetFirmwareVersion(int slot) {
  if (int r = checkPara(slot, 0); r != kOk) return r;
  Result<uint8_t> v = get(slot, kFirmware);
  return v ? *v : kFailed;
}

CTLIO_API int q5091W_SetPWMDutyCount(int slot, int channel, uint32_t high, uint32_t low) {
  return set_counts(slot, channel, high, low);
}

CTLIO_API int q5091W_SetPWMDuty(int slot, int channel, uint32_t hz, int duty) {
  uint64_t period;
  // A frequency of 0 is taken as 1 Hz, and above 500000 the period stays at two ticks, the
  // shortest set_counts accepts. Otherwise half the divisor is added to round: 3 Hz gives 333333
  // ticks.
  if (hz == 0) period = kTicksPerSecond;
  else if (hz > 500000) period = 2;
  else period = (hz / 2 + kTicksPerSecond) / hz;
  if (duty == 0) duty = 1;
  // Negative duties also become 99, not 1. At 1000 Hz a duty of 25 gives (25000 + 50) / 100 = 250
  // high and 750 low.
  if (duty < 0 || duty > 99) duty = 99;
  const uint64_t high = (static_cast<uint64_t>(duty) * period + 50) / 100;
  return set_counts(slot, channel, high, period - high);
}

CTLIO_API int q5091W_SetPWMDuty_Deci(int slot, int channel, uint32_t decihz, uint32_t deciduty) {
  if (int r = check_args(slot, channel); r != kOk) return r;
  if (decihz == 0) return kBadHigh;
  // The frequency is in tenths, hence the factor 10: a value of 3 gives 3333333 ticks. A period
  // under two ticks is refused by set_counts, where q5091W_SetPWMDuty would lengthen it.
  const uint64_t period = (decihz / 2 + uint64_t{kTicksPerSecond} * 10) / decihz;
  return set_period(slot, channel, period, deciduty);
}

CTLIO_API int q5091W_SetPWMDuty_Float(int slot, int channel, float hz, float duty) {
  if (int r = check_args(slot, channel); r != kOk) return r;
  // Tenths of a hertz, truncated; what is no frequency is refused.
  const double tenths = std::trunc(static_cast<double>(hz) * 10);
  // The negated test refuses NaN too, and 0.05 Hz has been truncated to 0 and fails as well. The
  // upper bound stops infinity before the conversion to an integer.
  if (!(tenths >= 1) || tenths > 4e9) return kBadHigh;
  const auto f = static_cast<uint64_t>(tenths);
  const uint64_t period = (f / 2 + uint64_t{kTicksPerSecond} * 10) / f;
  double d = std::trunc(static_cast<double>(duty) * 10);
  if (!(d > 0)) d = 0;
  if (d > 1000) d = 1000;
  // Truncated, unlike set_period: 50 % of a 3-tick period gives 1 high and 2 low.
  const uint64_t high = static_cast<uint64_t>(d) * period / 1000;
  return set_counts(slot, channel, high, period - high);
}

CTLIO_API int q5091W_GetRealPWMDuty_Deci(int slot, int channel, uint32_t* decihz, uint32_t* deciduty) {
  if (slot < 1 || slot > 8) return kBadSlot;
  if (channel < 0 || channel > 7 || !decihz || !deciduty) return kBadChannel;
  *decihz = true_freq[slot][channel];
  *deciduty = true_duty[slot][channel];
  return kOk;
}

CTLIO_API int q5091W_SetPWMCountMode(int slot, int channel, int mode) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  if (mode != 0 && mode != 1) return kFailed;
  Config& c = pwmConfig[slot][channel];
  c.count_mode = static_cast<uint8_t>(mode);
  // Entering count mode resets the burst to 1, so a longer burst has to be set after this call.
  // The count is written before the control bit that turns the mode on.
  if (mode == 1) {
    c.burst = 1;
    if (int r = write_channel(slot, channel, c, kBurst); r != kOk) return r;
  }
  return write_channel(slot, channel, c, kWriteControl);
}

CTLIO_API int q5091W_SetBurstCount(int slot, int channel, uint32_t count) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  Config& c = pwmConfig[slot][channel];
  c.burst = count;
  return write_channel(slot, channel, c, kBurst);
}

CTLIO_API int q5091W_PWM_Start(int slot, int channel) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  Config& c = pwmConfig[slot][channel];
  c.enable = 1;
  if (write_channel(slot, channel, c, kWriteControl) != kOk) return kFailed;
  return write_channel(slot, channel, c, kSoftStart);
}

CTLIO_API int q5091W_PWM_Stop(int slot, int channel) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  Config& c = pwmConfig[slot][channel];
  c.enable = 0;
  // At divider 3 with count mode off the module gets 3, which clears the enable bit, and then 11.
  // The second write follows only a successful first one and its result is dropped, so the return
  // value tells whether the stop itself was written.
  const int first = write_channel(slot, channel, c, kWriteControl);
  // The enable bit is set again so that a later start needs no rewrite.
  c.enable = 1;
  if (first == kOk) (void)write_channel(slot, channel, c, kWriteControl);
  return first;
}

CTLIO_API int q5091W_SetSyncChannel(int slot, int channel, int on) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  if (!on) return change_mask(slot, kSyncMask, channel, false);
  Config& c = pwmConfig[slot][channel];
  // The channel is enabled before it joins the sync mask; taking it off the mask leaves it
  // enabled.
  c.enable = 1;
  if (int r = write_channel(slot, channel, c, kWriteControl); r != kOk) return r;
  return change_mask(slot, kSyncMask, channel, true);
}

CTLIO_API int q5091W_GetSyncChannel(int slot, uint32_t flags[8]) {
  if (!flags) return slot < 1 || slot > 8 ? kBadSlot : kBadChannel;
  if (int r = checkPara(slot, 0); r != kOk) return r;
  Result<uint8_t> v = get(slot, kSyncMask);
  if (!v) return kFailed;
  split(flags, *v);
  return kOk;
}

CTLIO_API int q5091W_Sync_Start(int slot) {
  if (int r = checkPara(slot, 0); r != kOk) return r;
  return put(slot, kSyncStart, 1) ? kOk : kFailed;
}

CTLIO_API int q5091W_Sync_Stop(int slot) {
  if (int r = checkPara(slot, 0); r != kOk) return r;
  return put(slot, kSyncStop, 1) ? kOk : kFailed;
}

CTLIO_API int q5091W_SetHardwareTrigChannel(int slot, int channel, int mode) {
  if (int r = checkPara(slot, channel); r != kOk) return r;
  if (mode < 0 || mode > 2) return kFailed;
  if (mode == 0) {
    if (int r = change_mask(slot, kTrig1Mask, channel, false); r != kOk) return r;
    return change_mask(slot, kTrig2Mask, channel, false);
  }
  Config& c = pwmConfig[slot][channel];
  c.enable = 1;
  if (int r = write_channel(slot, channel, c, kWriteControl); r != kOk) return r;
  // The comparisons end with the channel in one mask: mode 2 clears it in the first and then sets
  // it in the second.
  if (int r = change_mask(slot, kTrig1Mask, channel, mode == 1); r != kOk) return r;
  return change_mask(slot, kTrig2Mask, channel, mode == 2);
}

CTLIO_API int q5091W_GetHardwareTrigChannel(int slot, int channel, int32_t* mode) {
  if (int r = check_args(slot, channel); r != kOk) return r;
  if (!mode) return kBadChannel;
  if (int r = checkPara(slot, channel); r != kOk) return r;
  Result<uint8_t> one = get(slot, kTrig1Mask);
  if (!one) return kFailed;
  Result<uint8_t> two = get(slot, kTrig2Mask);
  if (!two) return kFailed;
  // A channel found in both masks matches no mode, so the caller gets -1 in mode together with
  // kFailed.
  const bool a = *one & enArr[channel], b = *two & enArr[channel];
  *mode = a && b ? -1 : a ? 1 : b ? 2 : 0;
  return a && b ? kFailed : kOk;
}

CTLIO_API int q5091W_GetPWMActiveState(int slot, uint32_t* mask, uint32_t flags[8]) {
  if (!mask || !flags) return slot < 1 || slot > 8 ? kBadSlot : kBadChannel;
  if (int r = checkPara(slot, 0); r != kOk) return r;
  Result<uint8_t> fw = get(slot, kFirmware);
  if (!fw) return kFailed;
  uint8_t active = 0;
  // Firmware 2 and below yields mask 0 with success, so a 0 from it says nothing about the
  // outputs.
  if (*fw > 2) {
    Result<uint8_t> v = get(slot, kActive);
    if (!v) return kFailed;
    active = *v;
  }
  *mask = active;
  split(flags, active);
  return kOk;
}

CTLIO_API int q5091W_GetDI(int slot, uint32_t* mask, uint32_t flags[8]) {
  if (!mask || !flags) return slot < 1 || slot > 8 ? kBadSlot : kBadChannel;
  if (int r = checkPara(slot, 0); r != kOk) return r;
  Result<uint8_t> v = get(slot, kInputs);
  if (!v) return kFailed;
  // The inputs are reported inverted: raw 0xFE becomes 0x01, so flags[0] is 1. The cast drops the
  // upper bits that ~ sets after promotion to int.
  const auto di = static_cast<uint8_t>(~*v);
  *mask = di;
  split(flags, di);
  return kOk;
}

}  // extern "C"
