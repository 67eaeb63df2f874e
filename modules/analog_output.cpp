// modules/analog_output.cpp: the four-channel 14-bit analog output module.
//
// The calibration codes of every channel are read once from the module's
// 93C46 EEPROM; every output turns its value into a converter code with
// them and writes it in two bytes, the second of which carries the channel
// and makes the converter take the code.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ctlio/analog_output.h"
#include "modules/analog_common.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"
#include "slot/chip/microwire.h"
#include "slot/slot_access.h"

namespace ctlio {
namespace {

// Registers.
constexpr uint32_t kId = 0, kEepLines = 0, kCodeLow = 1, kCodeHigh = 2, kFirmware = 4;
constexpr uint8_t kModuleId = 5;
// Firmware codes of the variants this driver does not serve (the last one
// is the FRAM module, which has a driver of its own).
constexpr uint8_t kRefusedFirmware[] = {0x80, 0xC0};
constexpr int kLibVersion = 0x3005;

constexpr int kOk = 0, kNotIdentified = -1, kBadSlot = -2, kBadChannel = -3, kBadValue = -4;
constexpr int kChannels = 4;
constexpr int32_t kTopCode = 16383;
constexpr std::chrono::microseconds kSettle{200};

// EEPROM word addresses per channel of the codes for +10 V, -10 V, 20 mA, 0 mA.
struct Words {
  unsigned vmax, vmin, imax, imin;
};
constexpr std::array<Words, kChannels> kWords{{{15, 7, 11, 3}, {47, 39, 43, 35}, {31, 23, 27, 19}, {63, 55, 59, 51}}};

// The scale factors of one channel, as derived at initialisation.
struct Scale {
  float v_gain = 0, v_offset = 0, i_gain = 0, i_offset = 0;
  int32_t v_span = 0, v_mid = 0, i_span = 0, i_base = 0;
};

struct SlotState {
  std::array<Scale, kChannels> scale{};
  std::array<float, kChannels> out_value{};   // last volts or mA asked for
  std::array<int16_t, kChannels> hex_value{};  // last code asked for
  uint8_t lines = 0;                            // shadow of the EEPROM line register
};
std::array<SlotState, 9> g_state{};

}  // namespace
}  // namespace ctlio

extern "C" {
CTLIO_API int32_t Vmax86[36];
CTLIO_API int32_t Vmin86[36];
CTLIO_API int32_t Imax86[36];
CTLIO_API int32_t Imin86[36];
CTLIO_API uint32_t Out_Delay_5086[9];
}

namespace ctlio {
namespace {

const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_state = {};
  for (int i = 0; i < 36; ++i) Vmax86[i] = Vmin86[i] = Imax86[i] = Imin86[i] = 0;
  for (auto& d : Out_Delay_5086) d = 0;
});

constexpr bool good_slot(int slot) { return slot >= 1 && slot <= 8; }
constexpr bool good_channel(int ch) { return ch >= 0 && ch < kChannels; }
constexpr int cell(int slot, int ch) { return slot * kChannels + ch; }

int check(int slot, int ch) {
  if (!good_slot(slot)) return kBadSlot;
  if (!good_channel(ch)) return kBadChannel;
  return kOk;
}

bool put(int slot, uint32_t reg, uint8_t value) { return slot::requests::write_byte(slot, reg, value).ok(); }

// The x87 unit of the 32-bit build keeps intermediates in extended
// precision; storing each one rounds it to what the 64-bit build computes.
using modules::analog::stored;
using modules::analog::stored_float;

// value * gain + offset, truncated toward zero; nothing for NaN or a sum no
// 32-bit integer holds.
Result<int32_t> scaled(float value, float gain, float offset) {
  const double product = stored(static_cast<double>(value) * static_cast<double>(gain));
  const double sum = stored(product + static_cast<double>(offset));
  if (!(sum > -2147483649.0 && sum < 2147483648.0)) return Failure{Fault::BadArgument};
  return static_cast<int32_t>(sum);
}

constexpr int32_t saturate(int64_t code) { return code < 0 ? 0 : code > kTopCode ? kTopCode : static_cast<int32_t>(code); }

// The two code bytes; the second, with the channel in bits 6 and 7, loads
// the converter. Then the output settles.
int write_code(int slot, int ch, int64_t wanted) {
  const int32_t code = saturate(wanted);
  const bool ok = put(slot, kCodeLow, static_cast<uint8_t>(code & 0xFF)) &&
                  put(slot, kCodeHigh, static_cast<uint8_t>(((code >> 8) & 0x3F) | (ch << 6)));
  platform::sleep_for(kSettle);
  return ok ? kOk : kNotIdentified;
}

// Line register 0, then every bit high but the EEPROM lines: the idle state
// the module is left in. CS stays low, so the chip is not selected with a
// clock edge and left half way into a command.
constexpr uint8_t kIdleLines = 0xF1;
bool idle_lines(int slot) {
  const bool ok = put(slot, kEepLines, 0) && put(slot, kEepLines, kIdleLines);
  g_state[slot].lines = kIdleLines;
  return ok;
}

// One calibration word, stored least significant bit first.
Result<int32_t> read_word(int slot, unsigned address) {
  slot::chip::Microwire m(slot, slot::chip::kAnalogOutLines, slot::chip::Shadow(g_state[slot].lines));
  Result<uint16_t> w = m.read(address);
  if (!w) return w.failure();
  return static_cast<int32_t>(slot::chip::reverse_bits(*w, 16));
}

// A top and bottom code that are no calibration (erased words, a data line
// stuck high or low) give the converter's nominal full scale.
void sane_pair(int32_t& top, int32_t& bottom) {
  if (top > kTopCode || bottom > kTopCode || top <= bottom) {
    top = kTopCode;
    bottom = 0;
  }
}

Result<void> read_pair(int slot, unsigned top_word, unsigned bottom_word, int32_t& top, int32_t& bottom) {
  Result<int32_t> t = read_word(slot, top_word);
  if (!t) return t.failure();
  Result<int32_t> b = read_word(slot, bottom_word);
  if (!b) return b.failure();
  top = *t;
  bottom = *b;
  sane_pair(top, bottom);
  return {};
}

float voltage_gain(int32_t top, int32_t bottom) { return stored_float(static_cast<double>(top - bottom) / 20.0); }
float voltage_offset(int32_t top, int32_t bottom) {
  return stored_float(stored(static_cast<double>(bottom + top) * 0.5) + 0.5);
}
float current_gain(int32_t top, int32_t bottom) { return voltage_gain(top, bottom); }

void derive(int slot, int ch) {
  const int i = cell(slot, ch);
  Scale& s = g_state[slot].scale[ch];
  s.v_gain = voltage_gain(Vmax86[i], Vmin86[i]);
  s.v_offset = voltage_offset(Vmax86[i], Vmin86[i]);
  s.i_gain = current_gain(Imax86[i], Imin86[i]);
  s.i_offset = static_cast<float>(Imin86[i]);
  s.v_span = Vmax86[i] - Vmin86[i];
  s.v_mid = (Vmin86[i] + Vmax86[i]) / 2;
  s.i_span = Imax86[i] - Imin86[i];
  s.i_base = Imin86[i];
}

int float_out(int slot, int ch, float value, bool current) {
  if (int r = check(slot, ch); r != kOk) return r;
  SlotState& st = g_state[slot];
  const Scale& s = st.scale[ch];
  Result<int32_t> code = current ? scaled(value, s.i_gain, s.i_offset) : scaled(value, s.v_gain, s.v_offset);
  if (!code) return kBadValue;
  st.out_value[ch] = value;
  return write_code(slot, ch, *code);
}

int hex_out(int slot, int ch, int16_t value, bool current) {
  if (int r = check(slot, ch); r != kOk) return r;
  SlotState& st = g_state[slot];
  const Scale& s = st.scale[ch];
  st.hex_value[ch] = value;
  // Arithmetic shifts: a negative code scales below the offset.
  const int64_t code = current ? ((int64_t{value} * s.i_span) >> 15) + s.i_base
                               : ((int64_t{value} * s.v_span) >> 16) + s.v_mid;
  return write_code(slot, ch, code);
}

int fixed_out(int slot, int ch, int32_t value, bool current) {
  if (int r = check(slot, ch); r != kOk) return r;
  const Scale& s = g_state[slot].scale[ch];
  const int64_t code = current ? int64_t{value} * s.i_span / 20000 + s.i_base
                               : int64_t{value} * s.v_span / 20000 + s.v_mid;
  return write_code(slot, ch, code);
}

float float_readback(int slot, int ch) {
  if (check(slot, ch) != kOk) return std::numeric_limits<float>::quiet_NaN();
  return g_state[slot].out_value[ch];
}

int32_t hex_readback(int slot, int ch) {
  if (check(slot, ch) != kOk) return std::numeric_limits<int32_t>::min();
  return g_state[slot].hex_value[ch];
}

int read_codes(int slot, int ch, int32_t* top, int32_t* bottom, const int32_t* tops, const int32_t* bottoms) {
  if (int r = check(slot, ch); r != kOk) return r;
  if (!top || !bottom) return kBadChannel;
  *top = tops[cell(slot, ch)];
  *bottom = bottoms[cell(slot, ch)];
  return kOk;
}

}  // namespace
}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int Q5086_GetLibVersion(void) { return kLibVersion; }

CTLIO_API int Q5086_Initial(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  if (!idle_lines(slot)) return kNotIdentified;
  Result<uint8_t> id = slot::requests::read_byte(slot, kId);
  Result<uint8_t> fw = slot::requests::read_byte(slot, kFirmware);
  if (!id || !fw || *id != kModuleId) return kNotIdentified;
  for (uint8_t refused : kRefusedFirmware)
    if (*fw == refused) return kNotIdentified;

  std::array<int32_t, kChannels> vmax{}, vmin{}, imax{}, imin{};
  for (int ch = 0; ch < kChannels; ++ch) {
    const Words& w = kWords[ch];
    if (!read_pair(slot, w.vmax, w.vmin, vmax[ch], vmin[ch]) || !read_pair(slot, w.imax, w.imin, imax[ch], imin[ch]))
      return kNotIdentified;
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    const int i = cell(slot, ch);
    Vmax86[i] = vmax[ch];
    Vmin86[i] = vmin[ch];
    Imax86[i] = imax[ch];
    Imin86[i] = imin[ch];
    derive(slot, ch);
  }
  for (int ch = 0; ch < kChannels; ++ch)
    if (Q5086_VoltageOut(slot, ch, 0.0f) != kOk) return kNotIdentified;
  return idle_lines(slot) ? kOk : kNotIdentified;
}

CTLIO_API int Q5086_GetFirmwareVersion(int slot) {
  if (!good_slot(slot)) return kBadSlot;
  Result<uint8_t> v = slot::requests::read_byte(slot, kFirmware);
  return v ? *v : kNotIdentified;
}

CTLIO_API int Q5086_VoltageOut(int slot, int channel, float volts) { return float_out(slot, channel, volts, false); }
CTLIO_API int Q5086_CurrentOut(int slot, int channel, float milliamperes) {
  return float_out(slot, channel, milliamperes, true);
}
CTLIO_API int Q5086_VoltageOut_Hex(int slot, int channel, int16_t code) { return hex_out(slot, channel, code, false); }
CTLIO_API int Q5086_CurrentOut_Hex(int slot, int channel, int16_t code) { return hex_out(slot, channel, code, true); }
CTLIO_API int Q5086_VoltageOut_mV(int slot, int channel, int32_t millivolts) {
  return fixed_out(slot, channel, millivolts, false);
}
CTLIO_API int Q5086_CurrentOut_0001mA(int slot, int channel, int32_t microamperes) {
  return fixed_out(slot, channel, microamperes, true);
}

CTLIO_API float Q5086_VoltageOut_Readback(int slot, int channel) { return float_readback(slot, channel); }
CTLIO_API float Q5086_CurrentOut_Readback(int slot, int channel) { return float_readback(slot, channel); }
CTLIO_API int32_t Q5086_VoltageOut_Hex_Readback(int slot, int channel) { return hex_readback(slot, channel); }
CTLIO_API int32_t Q5086_CurrentOut_Hex_Readback(int slot, int channel) { return hex_readback(slot, channel); }

CTLIO_API int Q5086_ReadVoltageGain(int slot, int channel, int32_t* vmax, int32_t* vmin) {
  return read_codes(slot, channel, vmax, vmin, Vmax86, Vmin86);
}
CTLIO_API int Q5086_ReadCurrentGain(int slot, int channel, int32_t* imax, int32_t* imin) {
  return read_codes(slot, channel, imax, imin, Imax86, Imin86);
}

CTLIO_API int Q5086_ReadGainOffsetInfo(int slot, int channel, int type, float* gain, float* offset) {
  if (!good_slot(slot)) return kBadSlot;
  if (channel < 0 || !gain || !offset) return kBadChannel;
  const bool voltage = type == 0;
  float g = 0, o = voltage ? 0.5f : 0.0f;
  if (channel < kChannels) {
    const Words& w = kWords[channel];
    int32_t top = 0, bottom = 0;
    if (!(voltage ? read_pair(slot, w.vmax, w.vmin, top, bottom) : read_pair(slot, w.imax, w.imin, top, bottom))) {
      idle_lines(slot);
      return kNotIdentified;
    }
    g = voltage ? voltage_gain(top, bottom) : current_gain(top, bottom);
    o = voltage ? voltage_offset(top, bottom) : static_cast<float>(bottom);
  }
  *gain = g;
  *offset = o;
  return idle_lines(slot) ? kOk : kNotIdentified;
}

CTLIO_API int Q5086_SetDelay(int slot, uint32_t value) {
  if (!good_slot(slot)) return kBadSlot;
  Out_Delay_5086[slot] = value;
  return kOk;
}

CTLIO_API int Q5086_GetDelay(int slot, uint32_t* value) {
  if (!good_slot(slot)) return kBadSlot;
  if (!value) return kBadChannel;
  *value = Out_Delay_5086[slot];
  return kOk;
}

}  // extern "C"
