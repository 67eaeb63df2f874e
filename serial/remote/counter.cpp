// serial/remote/counter.cpp: the remote counter module (two 32-bit
// counters, alarms, display, input levels, signal widths and gate mode).
#include <cmath>
#include <string>

#include "ctlio/remote.h"
#include "serial/remote/family.h"

using namespace ctlio::serial::remote;

namespace {

constexpr uint16_t kCounterModule = 0x3033;

// The common start of every member: the module code, then (when `counter`)
// the counter number in params[5].
uint16_t start(const uint16_t* params, bool counter) {
  if (params == nullptr) return kParameter;
  if (params[2] != kCounterModule) return kCodeUnsupported;
  if (counter && params[5] > 1) return kCounterChannel;
  return kOk;
}

Command cmd(const uint16_t* params, char lead) { return Command(lead, static_cast<uint8_t>(params[1])); }

uint16_t acknowledge(uint16_t* params, char* sendText, char* replyText, const Command& c, uint16_t bad) {
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, bang(3), bad).status;
}

// Eight hex digits at `at` into params[7] (high word) and params[8].
uint16_t read_counter_value(uint16_t* params, char* sendText, char* replyText, const Command& c, Expect e,
                            size_t at) {
  Call call = call_of(params, sendText, replyText);
  Reply r = call.exchange(c, e, kParameter);
  if (r.status != kOk) return r.status;
  auto v = parse_hex(part(r.data, at, 8));
  if (!v || r.data.size() < at + 8) return kBadReply;
  params[7] = static_cast<uint16_t>(*v >> 16);
  params[8] = static_cast<uint16_t>(*v & 0xFFFF);
  return kOk;
}

// A written counter value: 0 to 4294967295 (a little above is allowed and
// cut), eight hex digits.
bool counter_value(double v, uint32_t& out) {
  if (!(v >= 0.0 && v <= 4294967295.1)) return false;
  double t = std::trunc(v);
  out = t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
  return true;
}

// One digit character of a reply at `at` into *out (hex when `hex`).
uint16_t read_digit(uint16_t* params, char* sendText, char* replyText, const Command& c, int length, size_t at,
                    bool hex, uint16_t* out) {
  Call call = call_of(params, sendText, replyText);
  return read_digit_reply(call, c, length, at, hex, *out);
}

}  // namespace

CTLIO_API uint16_t CounterIn_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '#');
  c.digit(params[5]);
  return read_counter_value(params, sendText, replyText, c, gt(9), 1);
}

CTLIO_API uint16_t ReadCounterMaxValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '$');
  c.put('3').digit(params[5]);
  return read_counter_value(params, sendText, replyText, c, bang(11), 3);
}

CTLIO_API uint16_t SetCounterMaxValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  uint32_t v;
  if (!counter_value(value, v)) return kCounterValue;
  Command c = cmd(params, '$');
  c.put('3').digit(params[5]).hex(v, 8);
  return acknowledge(params, sendText, replyText, c, kCounterValue);
}

CTLIO_API uint16_t ReadAlarmLimitValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '@');
  c.put('R').put(params[5] == 0 ? 'P' : 'A');
  return read_counter_value(params, sendText, replyText, c, bang(11), 3);
}

CTLIO_API uint16_t SetAlarmLimitValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  uint32_t v;
  if (!counter_value(value, v)) return kCounterValue;
  Command c = cmd(params, '@');
  c.put(params[5] == 0 ? 'P' : 'S').put('A').hex(v, 8);
  return acknowledge(params, sendText, replyText, c, kCounterValue);
}

CTLIO_API uint16_t EnableCounterAlarm_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '@');
  c.put("EA").digit(params[5]);
  return acknowledge(params, sendText, replyText, c, kCounterChannel);
}

CTLIO_API uint16_t DisableCounterAlarm_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '@');
  c.put("DA").digit(params[5]);
  return acknowledge(params, sendText, replyText, c, kCounterChannel);
}

CTLIO_API uint16_t EnableCounterAlarm_3033D(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '@');
  c.put("EA").put(params[5] == 1 ? 'L' : 'M');
  return acknowledge(params, sendText, replyText, c, kCounterChannel);
}

CTLIO_API uint16_t DisableCounterAlarm_3033D(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '@');
  c.put("DA");
  return acknowledge(params, sendText, replyText, c, kParameter);
}

CTLIO_API uint16_t ReadCounterStatus_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '$');
  c.put('5').digit(params[5]);
  return read_digit(params, sendText, replyText, c, 4, 3, true, &params[7]);
}

CTLIO_API uint16_t ClearCounter_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '$');
  c.put('6').digit(params[5]);
  return acknowledge(params, sendText, replyText, c, kCounterChannel);
}

CTLIO_API uint16_t ReadOutputAlarmState_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '@');
  c.put("DI");
  Call call = call_of(params, sendText, replyText);
  Reply r = call.exchange(c, bang(8), kParameter);
  if (r.status != kOk) return r.status;
  int alarm = hex_digit(r.at(3)), d4 = digit_of(r.at(4)), d5 = digit_of(r.at(5));
  if (alarm < 0 || d4 < 0 || d5 < 0) return kBadReply;
  params[7] = static_cast<uint16_t>(alarm);
  params[8] = static_cast<uint16_t>(2 * d4 + d5);
  return kOk;
}

CTLIO_API uint16_t SetInputSignalMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '$');
  c.put('B').zero_plus(params[5]);
  return acknowledge(params, sendText, replyText, c, kParameter);
}

CTLIO_API uint16_t ReadInputSignalMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '$');
  c.put('B');
  return read_digit(params, sendText, replyText, c, 4, 3, true, &params[7]);
}

CTLIO_API uint16_t PresetCounterValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  uint32_t v;
  if (!counter_value(value, v)) return kCounterValue;
  Command c = cmd(params, '@');
  c.put('P').digit(params[5]).hex(v, 8);
  return acknowledge(params, sendText, replyText, c, kCounterValue);
}

CTLIO_API uint16_t ReadPresetCounterValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '@');
  c.put('G').digit(params[5]);
  return read_counter_value(params, sendText, replyText, c, bang(11), 3);
}

CTLIO_API uint16_t StartCounting_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '$');
  c.put('5').zero_plus(params[5]).zero_plus(params[7] & 0xFF);
  return acknowledge(params, sendText, replyText, c, kParameter);
}

CTLIO_API uint16_t SetModuleMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '~');
  c.put('A').zero_plus(params[5]);
  return acknowledge(params, sendText, replyText, c, kParameter);
}

CTLIO_API uint16_t ReadModuleMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '~');
  c.put('A');
  return read_digit(params, sendText, replyText, c, 4, 3, false, &params[5]);
}

CTLIO_API uint16_t SetLevelVolt_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (uint16_t st = start(params, false)) return st;
  if (fvalues == nullptr) return kParameter;
  float v = fvalues[0];
  if (v != v) return kValueRange;
  if (v > 5.0f) return kOverRange;
  if (v < 0.0f) return kUnderRange;
  auto f = to_fixed(v, 1);
  if (!f || f->integer.size() != 1) return kOverRange;
  Command c = cmd(params, '$');
  c.put('1').put(params[5] != 0 ? 'H' : 'L').put(f->integer[0]).put(f->fraction[0]);
  return acknowledge(params, sendText, replyText, c, kValueRange);
}

CTLIO_API uint16_t ReadLevelVolt_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (uint16_t st = start(params, false)) return st;
  if (fvalues == nullptr) return kParameter;
  Command c = cmd(params, '$');
  c.put('1').put(params[5] != 0 ? 'H' : 'L');
  Call call = call_of(params, sendText, replyText);
  Reply r = call.exchange(c, bang(5), kParameter);
  if (r.status != kOk) return r.status;
  int units = digit_of(r.at(3)), tenths = digit_of(r.at(4));
  if (units < 0 || tenths < 0) return kBadReply;
  fvalues[0] = static_cast<float>(units) + 0.1f * static_cast<float>(tenths);
  return kOk;
}

CTLIO_API uint16_t SetMinSignalWidth_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, uint32_t width) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  if (width > 65535) return kCounterValue;
  Command c = cmd(params, '$');
  c.put('0').put(params[5] != 0 ? 'H' : 'L').dec(width, 5);
  return acknowledge(params, sendText, replyText, c, kCounterValue);
}

CTLIO_API uint16_t ReadMinSignalWidth_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, true)) return st;
  Command c = cmd(params, '$');
  c.put('0').put(params[5] != 0 ? 'H' : 'L');
  Call call = call_of(params, sendText, replyText);
  Reply r = call.exchange(c, bang(8), kParameter);
  if (r.status != kOk) return r.status;
  auto v = parse_digits(part(r.data, 3, 5));
  if (!v || *v > 0xFFFF) return kBadReply;
  params[7] = static_cast<uint16_t>(*v);
  return kOk;
}

CTLIO_API uint16_t SetGateMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  if (params[5] > 2) return kGateMode;
  Command c = cmd(params, '$');
  c.put('A').digit(params[5]);
  return acknowledge(params, sendText, replyText, c, kGateMode);
}

CTLIO_API uint16_t ReadGateMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params, false)) return st;
  Command c = cmd(params, '$');
  c.put('A');
  return read_digit(params, sendText, replyText, c, 4, 3, false, &params[5]);
}

CTLIO_API uint16_t DataToLED_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (uint16_t st = start(params, false)) return st;
  if (fvalues == nullptr) return kParameter;
  float v = fvalues[0];
  if (v != v) return kValueRange;
  if (v > 19999.0f) return kOverRange;
  if (v <= 0.0f) return kUnderRange;
  int decimals = v > 10000 ? 1 : v > 1000 ? 1 : v > 100 ? 2 : v > 10 ? 3 : v > 1 ? 4 : 5;
  auto text = fixed_field(v, 6, decimals, false, false);
  if (!text) return kValueRange;
  // The display shows six characters; only trailing decimals are dropped.
  Command c = cmd(params, '$');
  c.put('9').put(part(*text, 0, 6));
  return acknowledge(params, sendText, replyText, c, kValueRange);
}

CTLIO_API uint16_t SetConfiguration_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (params[1] > 255 || params[7] > 255 || params[8] > 1 || params[9] < 3 || params[9] > 10)
    return kParameter;
  if (params[2] != kCounterModule) return kCodeUnsupported;
  uint32_t format = (4u * (16u * params[10] + params[5])) & 0xFFFF;
  // Every field is two digits on the module; a wider one is not a configuration.
  if (format > 0xFF) return kParameter;
  Command c = cmd(params, '%');
  c.hex(params[7], 2).hex(params[8] == 0 ? 0x50 : 0x51, 2).hex(params[9], 2).hex(format, 2);
  return acknowledge(params, sendText, replyText, c, kParameter);
}
